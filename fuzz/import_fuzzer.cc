// The import over any layout file and any text file.
//
// Input: the layout file up to the first 0 byte, then the text file, which every section whose
// name is a plain file name reads as its own.
//
// Besides surviving every input: the import gives one of its statuses; it writes nothing but
// record files in the record directory, and no temporary is left; a section whose text was
// there packs into ceil(lines * B / 8) bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "commands/import_command.h"
#include "fuzz/fuzz_support.h"
#include "layout/section_index.h"
#include "layout/section_name.h"
#include "record/descriptor.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// The lines the import reads: a UTF-8 byte order mark at the start is no text, a byte 1A ends
// the text, and a last line may lack its LF.
std::size_t CountLines(std::string_view text) {
  if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);
  text = text.substr(0, text.find('\x1a'));
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines + (!text.empty() && text.back() != '\n');
}

bool IsPlainName(const std::string& name) {
  return IsSafeSectionName(name) && name.find_first_of("\\/") == std::string::npos;
}

void ImportOne(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t cut = input.find('\0');
  if (cut == std::string_view::npos) cut = input.size();
  std::string_view text = input.substr(cut == input.size() ? cut : cut + 1);
  std::string layoutPath = fuzz::WriteScratchFile("import.ini", input.substr(0, cut));
  std::string textDir = fuzz::ScratchDir() + "text";
  std::string recordDir = fuzz::ScratchDir() + "records";
  fs::remove_all(textDir);
  fs::remove_all(recordDir);
  fs::create_directory(textDir);
  fs::create_directory(recordDir);

  // Record width of every section name that appears once, for the sizes to expect.
  std::map<std::string, int> widths;
  std::map<std::string, int> seen;
  bool loads = true;
  try {
    SectionIndex index(layoutPath.c_str());
    RecordDescriptor descriptor;
    for (int s = 0; s < index.sectionCount(); ++s) {
      std::string name = index.SectionName(s);
      if (!IsPlainName(name)) continue;
      index.current = s;
      index.BuildDescriptor(descriptor);
      widths[name] = RecordBits(descriptor);
      ++seen[name];
      // A name too long for the file system gets no text file; the import must say so.
      std::ofstream(textDir + "/" + name + ".CSV", std::ios::binary)
          .write(text.data(), static_cast<std::streamsize>(text.size()));
    }
  } catch (int) {
    loads = false;
  }

  const char* args[] = {"csv2vkd", layoutPath.c_str(), textDir.c_str(), recordDir.c_str(), ".BIN",
                        nullptr};
  fuzz::CapturedOutput output;
  int status = ImportCommand(5, args);
  fuzz::Check(status == IMPORT_OK || status == IMPORT_FAILED, "unexpected import status");
  fuzz::Check(loads || status == IMPORT_FAILED, "an unloadable layout imported");
  fuzz::Check(status == IMPORT_OK || !output.text().empty(), "a failure without a message");

  std::size_t lines = CountLines(text);
  for (const fs::directory_entry& entry : fs::directory_iterator(recordDir)) {
    std::string file = entry.path().filename().string();
    fuzz::Check(file.size() > 4 && file.compare(file.size() - 4, 4, ".BIN") == 0,
                "a file other than a record file, or a temporary left behind");
    std::string name = file.substr(0, file.size() - 4);
    fuzz::Check(widths.count(name) == 1, "a record file no section names");
    if (seen[name] != 1) continue;
    auto bits = static_cast<std::size_t>(widths[name]);
    fuzz::Check(entry.file_size() == (lines * bits + 7) / 8, "record file of the wrong size");
  }
  std::size_t inScratch = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(fuzz::ScratchDir())) {
    (void)entry;
    ++inScratch;
  }
  fuzz::Check(inScratch == 3, "a file written outside the record directory");
}

}  // namespace
}  // namespace velk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk::ImportOne(data, size);
  return 0;
}
