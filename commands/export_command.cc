#include "commands/export_command.h"

#include <cstdio>
#include <memory>
#include <string>

#include "commands/join_path.h"
#include "commands/layout_walk.h"
#include "layout/section_index.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/child_process.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/path_bytes.h"
#include "record/descriptor.h"

namespace velk {
namespace {

// The dump reads the descriptor from here, by this relative name, in the directory both share.
constexpr char DESCRIPTOR_FILE[] = "tmp.bin";
constexpr char RECORD_EXTENSION[] = ".BIN";
constexpr char DELETE_DESCRIPTOR_LINE[] = "del tmp.bin\n";
constexpr int EXPORT_ARGUMENTS = 4;  // layout, record directory, text directory, extension

int RunLine(const std::string& line) {
  // The child shares standard output; what we printed so far must come out before its output.
  StdoutFlush();
  return RunCommandLine(line);
}

bool WriteDescriptorFile(const SectionIndex& index) {
  std::FILE* file = OpenForWriting(DESCRIPTOR_FILE);
  if (file == nullptr) {
    Report(MSG_TEMP_OPEN);
    return false;
  }
  RecordDescriptor descriptor;
  auto length = static_cast<std::size_t>(index.BuildDescriptor(descriptor));
  bool written = std::fwrite(descriptor.data(), 1, length, file) == length;
  SystemError why = LastRuntimeError();
  if (std::fclose(file) != 0 && written) {
    why = LastRuntimeError();
    written = false;
  }
  if (!written) Report(MSG_TEMP_WRITE, {ReasonText(why)});
  return written;
}

// The text file always gets the separator after textDirectory, "out\" giving "out\\N.txt" as
// the interpreter accepts, except after an empty one: "\N.txt" would be the root directory.
std::string TextPath(const char* textDirectory, const char* textExtension,
                     const std::string& name) {
  std::string path = textDirectory;
  if (*textDirectory != '\0') path += '\\';
  return path + name + textExtension;
}

std::string DumpLine(const std::string& recordPath, const std::string& textPath) {
  return "velk velk2csv tmp.bin \"" + recordPath + "\" > " + textPath + "\n";
}

// Writing the first of two paths that name one file would destroy the other before it is read:
// a slip such as "vkd2csv def.ini data data .BIN" is enough to empty every record file.
bool ReportSameFile(const std::string& written, const std::string& read) {
  if (!IsSameFile(written.c_str(), read.c_str())) return false;
  Report(MSG_SAME_FILE, {PathAsOpened(written), PathAsOpened(read)});
  return true;
}

// A failed line is named in the message without its line end.
bool RunAndCheck(const std::string& line) {
  if (RunLine(line) == 0) return true;
  Report(MSG_COMMAND_FAILED, {std::string_view(line).substr(0, line.size() - 1)});
  return false;
}

}  // namespace

int ExportCommand(int count, const char* const* args) {
  std::unique_ptr<SectionIndex> index =
      LoadLayoutArgument(count, args, EXPORT_ARGUMENTS, MSG_EXPORT_USAGE);
  if (index == nullptr) return EXPORT_FAILED;

  bool descriptorWritten = false;
  // The name goes into a command line and into paths: the walk lets no refused one reach either.
  SectionOutcome outcome = ForEachSection(*index, args[1], [&](SectionIndex& layout, int s) {
    std::string name = layout.SectionName(s);
    std::string recordPath = JoinPath(args[2], name, RECORD_EXTENSION);
    std::string textPath = TextPath(args[3], args[4], name);
    if (ReportSameFile(textPath, recordPath) || ReportSameFile(DESCRIPTOR_FILE, recordPath)) {
      return SectionOutcome::FAILED;
    }
    if (!WriteDescriptorFile(layout)) return SectionOutcome::STOP;
    descriptorWritten = true;
    if (ReportSameFile(textPath, DESCRIPTOR_FILE) || !RunAndCheck(DumpLine(recordPath, textPath))) {
      return SectionOutcome::FAILED;
    }
    return SectionOutcome::DONE;
  });
  if (outcome == SectionOutcome::STOP) return EXPORT_FAILED;
  int status = outcome == SectionOutcome::DONE ? EXPORT_OK : EXPORT_FAILED;
  if (descriptorWritten && !RunAndCheck(DELETE_DESCRIPTOR_LINE)) status = EXPORT_FAILED;
  return status;
}

}  // namespace velk
