// A layout file of any bytes, loaded, checked and compiled section by section.
//
// Besides surviving every input: a layout that CheckLayout accepts must compile to descriptors
// that every reader serves, whose width is the sum of their fields; and a section name that
// IsSafeSectionName accepts must stay inside the directory it is joined to.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/join_path.h"
#include "commands/layout_walk.h"
#include "fuzz/fuzz_support.h"
#include "layout/layout_check.h"
#include "layout/section_index.h"
#include "layout/section_name.h"
#include "platform/path_bytes.h"
#include "record/descriptor.h"

namespace velk {
namespace {

// Judged on the POSIX path the name turns into, component by component, and on the bytes a
// command line would give another meaning to.  Windows drops trailing dots and blanks from a
// component, so one made of them alone with two dots or more climbs like "..".
bool StaysInside(const std::string& name) {
  bool inside = true;
  ForEachSingleByte(name, [&](std::size_t i) {
    auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || std::string_view("\"<>|&^%:").find(name[i]) != std::string_view::npos) {
      inside = false;
    }
  });
  std::string path = ToPosixPath(name);
  if (path.empty() || path[0] == '/') return false;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    std::string_view component(path.data() + begin, end - begin);
    std::size_t dots = 0;
    bool dotsAndBlanks = true;
    for (char c : component) {
      if (c == '.') ++dots;
      if (c != '.' && c != ' ') dotsAndBlanks = false;
    }
    if (dotsAndBlanks && dots >= 2) inside = false;
    begin = end + 1;
  }
  return inside;
}

void CheckCompiled(SectionIndex& index, bool accepted) {
  RecordDescriptor descriptor;
  for (int s = 0; s < index.sectionCount(); ++s) {
    index.current = s;
    descriptor.fill(0xEE);  // no byte may be left over from before
    int length = index.BuildDescriptor(descriptor);
    fuzz::Check(length >= 3 && static_cast<std::size_t>(length) <= DESCRIPTOR_BYTES,
                "descriptor length out of its buffer");
    fuzz::Check(descriptor[static_cast<std::size_t>(length) - 1] == 0, "descriptor unterminated");
    if (!accepted) continue;
    fuzz::Check(FieldCount(descriptor) == length - 3, "an accepted layout compiled a 0 code");
    fuzz::Check(HasValidFieldCodes(descriptor), "an accepted layout compiled an invalid code");
    int bits = 0;
    for (int i = 0; i < FieldCount(descriptor); ++i) bits += FieldBits(FieldCodeAt(descriptor, i));
    fuzz::Check(bits == RecordBits(descriptor), "record width is not the sum of its fields");
  }
}

void LoadLayout(const std::uint8_t* data, std::size_t size) {
  std::string path = fuzz::WriteScratchFile(
      "layout.ini", std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::CapturedOutput output;
  try {
    SectionIndex index(path.c_str());
    for (int s = 0; s < index.sectionCount(); ++s) {
      for (int row = 0; row < index.RowCount(s); ++row) {
        for (int column = 0; index.Cell(s, row, column) != nullptr; ++column) {
        }
        index.LineNumber(s, row);
      }
      std::string name = index.SectionName(s);
      if (IsSafeSectionName(name)) {
        fuzz::Check(StaysInside(name), "an accepted section name leaves its directory");
        fuzz::Check(JoinPath("dir", name, ".BIN").compare(0, 4, "dir\\") == 0,
                    "the record path does not start in its directory");
      }
    }
    bool accepted = CheckLayout(index, path.c_str()).empty();
    fuzz::Check(output.text().empty(), "the layout check printed");
    bool loaded = LoadCheckedLayout(path.c_str()) != nullptr;
    fuzz::Check(loaded == accepted && accepted == output.text().empty(),
                "the loader's verdict and its messages differ");
    CheckCompiled(index, accepted);
  } catch (int code) {
    fuzz::Check(code == LAYOUT_NO_SECTION, "a readable layout file was called unreadable");
  }
}

}  // namespace
}  // namespace velk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk::LoadLayout(data, size);
  return 0;
}
