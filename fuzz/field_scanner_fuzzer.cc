// The text field scanner over any line, flags and comment character, driven the way the import
// drives it: field after field until it finds none.
//
// Input: the flag byte, the comment character, then the line (its first 0 byte ends it).
//
// Besides surviving every input: each field lies inside the text before the result, the result
// never passes the terminator, the quote state stays 0 or 1, and the loop ends.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "commands/field_scanner.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk::fuzz::InputReader input(data, size);
  std::uint8_t flags = input.Byte();
  auto commentChar = static_cast<char>(input.Byte());
  std::string text(input.Rest());
  const char* line = text.c_str();
  std::size_t end = std::strlen(line);

  int quoteState = static_cast<int>(flags >> 6 & 1);  // the state an earlier line may leave
  std::size_t offset = 0;
  // Each field takes at least one byte, so there are never more fields than bytes.
  for (std::size_t fields = 0;; ++fields) {
    velk::fuzz::Check(fields <= end, "the scan does not move on");
    std::size_t start = 0;
    std::size_t length = 0;
    int stateBefore = quoteState;
    std::size_t advance =
        velk::ScanField(line + offset, &start, &length, &quoteState, commentChar, flags);
    velk::fuzz::Check(quoteState == 0 || quoteState == 1, "quote state out of range");
    if (advance == 0) {
      velk::fuzz::Check(length == 0, "a length without a field");
      velk::fuzz::Check(quoteState == stateBefore, "no field, yet the quote state changed");
      break;
    }
    velk::fuzz::Check(offset + advance <= end, "the scan passed the end of the line");
    velk::fuzz::Check(start + length <= advance, "the field reaches past the scan");
    offset += advance;
  }
  return 0;
}
