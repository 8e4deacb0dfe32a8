#include "commands/export_command.h"

#include <cstdio>
#include <memory>
#include <string>

#include "commands/dump_command.h"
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

// A failed child's message is the last line it printed; this much of its output is read back to
// find it, however many records came before.
constexpr std::size_t CHILD_OUTPUT_TAIL = 4096;

// Bytes that would end a quoted word or change it: the command interpreter expands %NAME% even
// inside double quotes, and a line break ends the command.
constexpr char UNQUOTABLE_BYTES[] = "\"%\r\n";

// Writing the first of two paths that name one file would destroy the other before it is read:
// a slip such as "vkd2csv def.ini data data .BIN" is enough to empty every record file.
bool ReportSameFile(const std::string& written, const std::string& read) {
  if (!IsSameFile(written.c_str(), read.c_str())) return false;
  Report(MSG_SAME_FILE, {PathAsOpened(written), PathAsOpened(read)});
  return true;
}

int RunLine(const std::string& line, CommandFault* fault) {
  // The child shares standard output; what we printed so far must come out before its output.
  StdoutFlush();
  return RunCommandLine(line, fault);
}

// A failed line is named in the message without its line end.
bool RunAndCheck(const std::string& line) {
  if (RunLine(line, nullptr) == 0) return true;
  Report(MSG_COMMAND_FAILED, {std::string_view(line).substr(0, line.size() - 1)});
  return false;
}

// The most bytes a temporary's name adds to the name of the file it stands beside: the process,
// a count and a try, in decimal, between ".velk-" and ".tmp".
constexpr std::size_t TEMPORARY_ENDING_ROOM = 64;

// A file the export makes, removed when the scope it belongs to ends unless it was handed on:
// whatever cuts the export short, running out of memory included, takes it along, as an
// interrupt does.  The removal may run while the stack unwinds from a failed allocation, so it
// allocates nothing; and the path it takes, as the system opens it, has its room made before the
// file exists, so that nothing can fail between the file's making and its owning.  The file is
// held from its making on, and only that very file is ever removed: another run's file made
// under the same name since, once this one was deleted, stays.
class OwnFile {
 public:
  OwnFile() = default;
  ~OwnFile() { held.RemoveIfHeld(native.c_str(), nullptr); }
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;

  bool owned() const { return held.held(); }

  // Before a file is made at path, or beside it under a name that adds to path's (a temporary).
  void Expect(const std::string& path) {
    native = PathAsOpened(path);
    expected = path.size();
    native.reserve(native.size() + TEMPORARY_ENDING_ROOM);
  }

  // Once the file Expect was told of is made, at path, and open as made when that is not null:
  // owned before anything may fail.  Returns false with *error set when it cannot be held; the
  // file, still the one just made, is then removed.  Closes made, unless it returns true.
  bool Own(const std::string& path, std::FILE* made, SystemError* error) {
    native.append(path, expected, std::string::npos);
    try {
      if (held.Hold(native.c_str(), made, error)) {
        held.RemoveOnInterrupt(path.c_str());
        return true;
      }
    } catch (...) {
      Discard(made);
      throw;
    }
    Discard(made);
    return false;
  }

  // Removes the file unless the path leads to another by now.  Returns false with *error set
  // when it is still there and could not be removed.
  bool Remove(SystemError* error) { return held.RemoveIfHeld(native.c_str(), error); }

  // The file is no longer the export's to remove: it took the text file's place.
  void HandOn() { held.Release(); }

 private:
  void Discard(std::FILE* made) {
    if (made != nullptr) std::fclose(made);  // an open file cannot be removed on Windows
    // Not held yet, it is still the file just made.
    if (owned()) {
      held.RemoveIfHeld(native.c_str(), nullptr);
    } else {
      std::remove(native.c_str());
    }
  }

  std::string native;
  std::size_t expected = 0;  // the bytes of the path Expect was given
  HeldFile held;             // removed with it on an interrupt
};

// "tmp.bin" belongs to the export that created it, from then until it is deleted at the end.  One
// that is already there is another export's, running now in the same folder, or the user's own:
// either way it is neither written nor deleted.
class DescriptorFile {
 public:
  // Writes the descriptor of index's current section, creating the file on the first call.
  // Returns false after printing why it cannot be written; the export then stops.
  bool Write(const SectionIndex& index, const char* layoutPath) {
    std::FILE* file = own.owned() ? OpenForWriting(DESCRIPTOR_FILE) : Create(layoutPath);
    if (file == nullptr) return false;
    RecordDescriptor descriptor;
    auto length = static_cast<std::size_t>(index.BuildDescriptor(descriptor));
    // A short tmp.bin is a descriptor all the same: the child would dump by it and succeed.
    SystemError why;
    bool written = WriteAndClose(file, descriptor.data(), length, &why);
    if (!written) Report(MSG_TEMP_WRITE, {ReasonText(why)});
    return written;
  }

  // Runs "del tmp.bin" when this export created it, and makes sure it is gone: an interpreter
  // may report success for a del that did nothing.  Another export in the same folder may have
  // made its own "tmp.bin" as soon as this one's was deleted; that one stays.  Returns false
  // after printing what failed.
  bool Delete() {
    if (!own.owned()) return true;
    bool deleted = RunAndCheck(DELETE_DESCRIPTOR_LINE);
    SystemError error;
    if (!own.Remove(&error)) {
      Report(MSG_TEMP_REMOVE, {DESCRIPTOR_FILE, ReasonText(error)});
      deleted = false;
    }
    return deleted;
  }

 private:
  std::FILE* Create(const char* layoutPath) {
    // Told apart from any other file in the way, so that nobody is asked to delete their layout.
    if (ReportSameFile(DESCRIPTOR_FILE, layoutPath)) return nullptr;
    bool existed = false;
    SystemError error;
    own.Expect(DESCRIPTOR_FILE);
    std::FILE* file = CreateForWriting(DESCRIPTOR_FILE, &existed, &error);
    if (file == nullptr) {
      if (existed) {
        Report(MSG_DESCRIPTOR_FILE_EXISTS, {DESCRIPTOR_FILE});
      } else {
        Report(MSG_TEMP_OPEN);
      }
      return nullptr;
    }
    if (!own.Own(DESCRIPTOR_FILE, file, &error)) {
      Report(MSG_TEMP_OPEN);
      return nullptr;
    }
    return file;
  }

  OwnFile own;  // removed without "del" when the export ends before Delete
};

// The text file always gets the separator after textDirectory, "out\" giving "out\\N.txt" as
// the interpreter accepts, except after an empty one: "\N.txt" would be the root directory.
std::string TextPath(const char* textDirectory, const char* textExtension,
                     const std::string& name) {
  std::string path = textDirectory;
  if (*textDirectory != '\0') path += '\\';
  return path + name + textExtension;
}

// Both paths in double quotes: blanks, ';', '=' and ',' separate words for the interpreter.
std::string DumpLine(const std::string& recordPath, const std::string& target) {
  return "velk velk2csv tmp.bin \"" + recordPath + "\" > \"" + target + "\"\n";
}

// The last line of what the child printed into path, without its line end: the dump's message
// when it failed.  Empty when it printed nothing or path cannot be read.
std::string LastLineOf(const std::string& path) {
  std::FILE* file = OpenForReading(path.c_str());
  if (file == nullptr) return "";
  std::string tail;
  if (SeekToLastBytes(file, CHILD_OUTPUT_TAIL)) {
    tail.resize(CHILD_OUTPUT_TAIL);
    tail.resize(std::fread(tail.data(), 1, tail.size(), file));
  }
  std::fclose(file);
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  std::size_t lineStart = tail.find_last_of("\r\n");
  return lineStart == std::string::npos ? tail : tail.substr(lineStart + 1);
}

// The child's last words name the record file in the bytes it was given: where those are a
// name spelled in UTF-8, they are shown as typed, as our own messages show it, and not read as
// code page 932 with the rest of the line.
void RelayChildLine(const std::string& output, const std::string& recordShown) {
  std::size_t from = 0;
  for (std::size_t at;
       !recordShown.empty() && (at = output.find(recordShown, from)) != std::string::npos;
       from = at + recordShown.size()) {
    StdoutWrite(std::string_view(output).substr(from, at - from));
    StdoutWriteName(recordShown);
  }
  StdoutWrite(std::string_view(output).substr(from));
  StdoutWrite("\n");
}

// Says why a section's child did not give its text: what kept the line from running, or else
// the child's own last words.
void ReportChildFailure(const std::string& line, const CommandFault& fault,
                        const std::string& textPath, const std::string& recordPath,
                        const std::string& output) {
  switch (fault.step) {
    case CommandFault::Step::NONE:
      if (!output.empty()) RelayChildLine(output, PathAsOpened(recordPath));
      break;
    case CommandFault::Step::LINE:
      Report(MSG_COMMAND_FAILED, {std::string_view(line).substr(0, line.size() - 1)});
      break;
    case CommandFault::Step::TARGET:
      Report(MSG_TEXT_CREATE, {PathAsOpened(textPath), ReasonText(fault.error)});
      break;
    case CommandFault::Step::PROGRAM:
    case CommandFault::Step::INTERPRETER:
      Report(MSG_PROGRAM_START, {fault.subject, ReasonText(fault.error)});
      break;
  }
}

// The child writes a temporary beside the text file, which takes the text file's place only
// once the child has succeeded: a failed section leaves its text file exactly as it was.
SectionOutcome DumpSection(const std::string& recordPath, const std::string& textPath) {
  SystemError error;
  // A text file behind a link is updated where it lies; a folder, a device or a named pipe in
  // its place is no text file to replace.
  std::string target;
  if (!ResolveReplacementTarget(textPath.c_str(), &target)) {
    error.kind = SystemErrorKind::NOT_A_FILE;
    Report(MSG_TEXT_REPLACE, {PathAsOpened(textPath), ReasonText(error)});
    return SectionOutcome::FAILED;
  }
  OwnFile own;
  own.Expect(target);
  std::string temporary = CreateTemporaryBeside(target.c_str(), &error);
  if (temporary.empty()) {
    Report(MSG_TEXT_CREATE, {PathAsOpened(textPath), ReasonText(error)});
    return SectionOutcome::FAILED;
  }
  if (!own.Own(temporary, nullptr, &error)) {
    Report(MSG_TEXT_CREATE, {PathAsOpened(textPath), ReasonText(error)});
    return SectionOutcome::FAILED;
  }
  std::string line = DumpLine(recordPath, temporary);
  CommandFault fault;
  int status = RunLine(line, &fault);
  // The temporary is looked for as well as the status: Wine's interpreter reports success for a
  // redirection that failed.
  std::FILE* written = status == 0 ? OpenForReading(temporary.c_str()) : nullptr;
  if (written != nullptr) {
    std::fclose(written);
    if (RenameOver(temporary.c_str(), target.c_str(), &error)) {
      own.HandOn();
      return SectionOutcome::DONE;
    }
    Report(MSG_TEXT_REPLACE, {PathAsOpened(textPath), ReasonText(error)});
  } else {
    Report(MSG_EXPORT_SECTION_FAILED,
           {PathAsOpened(recordPath), PathAsOpened(textPath), std::to_string(status)});
    // Only a dump that failed with its own message ends its output with it; a killed child or one
    // whose writes failed (a full disk) leaves a record's text there, no message.
    bool dumpSpoke = status >= DUMP_DESCRIPTOR_UNOPENED && status <= DUMP_RECORDS_UNREADABLE;
    ReportChildFailure(line, fault, textPath, recordPath, dumpSpoke ? LastLineOf(temporary) : "");
  }
  return SectionOutcome::FAILED;
}

// The directories and the extension go into command lines inside double quotes.
bool QuotableArguments(const char* const* args) {
  bool quotable = true;
  for (int i = 2; i <= EXPORT_ARGUMENTS; ++i) {
    if (std::string_view(args[i]).find_first_of(UNQUOTABLE_BYTES) == std::string_view::npos) {
      continue;
    }
    Report(MSG_PATH_UNQUOTABLE, {args[i]});
    quotable = false;
  }
  return quotable;
}

}  // namespace

int ExportCommand(int count, const char* const* args) {
  // A child's output is a text file, never a person's screen: it gets the records' own bytes.
  KeepStdoutFormFromChildren();
  std::unique_ptr<SectionIndex> index =
      LoadLayoutArgument(count, args, EXPORT_ARGUMENTS, MSG_EXPORT_USAGE);
  if (index == nullptr || !AcceptDistinctSectionNames(*index, args[1], args[4]) ||
      !QuotableArguments(args)) {
    return EXPORT_FAILED;
  }

  const char* layoutPath = args[1];
  DescriptorFile descriptor;
  // The name goes into a command line and into paths: the walk lets no refused one reach either.
  SectionOutcome outcome = ForEachSection(*index, layoutPath, [&](SectionIndex& layout, int s) {
    std::string name = layout.SectionName(s);
    std::string recordPath = JoinPath(args[2], name, RECORD_EXTENSION);
    std::string textPath = TextPath(args[3], args[4], name);
    if (ReportSameFile(textPath, recordPath) || ReportSameFile(DESCRIPTOR_FILE, recordPath) ||
        ReportSameFile(textPath, layoutPath)) {
      return SectionOutcome::FAILED;
    }
    // The child shares our standard input and reads a path that leads to it from there: a record
    // file that is a link to /dev/null, exported with no input, would give an empty text file.
    if (IsOwnStandardInput(recordPath.c_str())) {
      Report(MSG_RECORD_NOT_A_FILE, {PathAsOpened(recordPath)});
      return SectionOutcome::FAILED;
    }
    if (!descriptor.Write(layout, layoutPath)) return SectionOutcome::STOP;
    if (ReportSameFile(textPath, DESCRIPTOR_FILE)) return SectionOutcome::FAILED;
    return DumpSection(recordPath, textPath);
  });
  bool deleted = descriptor.Delete();
  return outcome == SectionOutcome::DONE && deleted ? EXPORT_OK : EXPORT_FAILED;
}

}  // namespace velk
