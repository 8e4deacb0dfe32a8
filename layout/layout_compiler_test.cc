/*
 * Compiles one-section layouts and compares the result byte for byte with a hand-written
 * descriptor. The expected bytes are the bit total, low byte first, then one code per field and a
 * closing 0. Cases cover odd spellings of groups and widths outside the checked range as well as
 * ordinary rows.
 */
#include "layout/layout_compiler.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "layout/section_index.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::ScopedTempDir;
using testing::WriteBytes;

// The descriptor bytes of section s, as long as BuildDescriptor says.
std::string Compile(SectionIndex& index, int s) {
  // BuildDescriptor takes its section from current, so this must be set before the call.
  index.current = s;
  RecordDescriptor descriptor;
  // A filler that is not 0 exposes a byte counted in the length but not written.
  descriptor.fill(0xEE);
  int length = index.BuildDescriptor(descriptor);
  // The length is passed explicitly because descriptors contain 0 bytes, which would end a C
  // string early.
  return std::string(reinterpret_cast<const char*>(descriptor.data()),
                     static_cast<std::size_t>(length));
}

std::string Bytes(std::vector<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// In the first case 3 * 8 + 5 + 4 * 2 gives 37 bits; -5 is stored as 0xFB, and SHORT adds nothing.
// In the wide record, 1000 * 63 = 63000 is 0xF618, stored as 0x18, 0xF6.
TEST(SectionIndex, CompilesSectionsToTheirExactDescriptors) {
  ScopedTempDir dir;
  struct {
    const char* name;
    std::string layout;
    std::string descriptor;
  } cases[] = {
      {"every kind", "[S]\nCHAR 3\nINT -5\nINT[4] 2\nSHORT 9\n",
       Bytes({37, 0, 67, 0xFB, 2, 2, 2, 2, 0})},
      {"no field rows", "[S]\n", Bytes({0, 0, 0})},
      {"group without digits", "[S]\nINT[ 2\nINT[x] 2\n", Bytes({0, 0, 0})},
      {"group without bracket", "[S]\nINT[12 1\n",
       Bytes({12, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0})},
      {"group closed", "[S]\nINT[12] -1\n",
       Bytes({12, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0})},
      {"widest fields", "[S]\nINT 63\nINT -63\nCHAR 63\nCHAR 0\n",
       Bytes({0x76, 0x02, 63, 0xC1, 127, 64, 0})},  // 63 + 63 + 504 = 630
      {"width from a sign and digits", "[S]\nINT +7 # seven\nint 3\nINT\t-2,x,y\n",
       Bytes({9, 0, 7, 0xFE, 0})},
      // Unchecked widths keep their low bits, whatever their size.
      {"extreme widths", "[S]\nCHAR 2147483647\nINT -2147483648\nINT 70\n",
       Bytes({0x3E, 0x00, 0x3F, 0x00, 70, 0})},
      // 63000 bits; CHAR[2] is no type word.
      {"wide record", "[S]\nCHAR[2] 3\nINT[1000] 63\n",
       Bytes({0x18, 0xF6}) + std::string(1000, '\x3f') + std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    WriteBytes("t.ini", c.layout);
    SectionIndex index("t.ini");
    EXPECT_EQ(Compile(index, 0), c.descriptor) << c.name;
  }
}

}  // namespace
}  // namespace velk
