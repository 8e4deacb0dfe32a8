// Shared by the fuzz targets: a scratch directory for the files the commands read and write, the
// console pointed at a buffer so nothing reaches the terminal, and a loud stop for any broken
// property (libFuzzer records an abort as a crash together with its input).

#ifndef VELK_FUZZ_FUZZ_SUPPORT_H_
#define VELK_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "record/descriptor.h"

namespace velk {
namespace fuzz {

// A directory of this process's own, made on first use (in memory where the system offers it,
// since every run writes files) and removed with its contents when the process exits.  Ends
// with '/'.
const std::string& ScratchDir();

// Writes bytes to the file name inside ScratchDir() and returns its path.
std::string WriteScratchFile(const std::string& name, std::string_view bytes);

// The whole file, or an empty string when it cannot be read.
std::string ReadScratchFile(const std::string& name);

// Standard output goes to text() while the object lives.
class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Everything written so far, LF already folded to CR LF.
  const std::string& text();

 private:
  std::string sink;
};

// Reads the input front to back: fixed-size numbers first, the rest as bytes.  Reading past
// the end gives zeros and empty strings, so every input is a valid one.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

  std::uint8_t Byte();
  std::uint16_t Word();  // little-endian
  std::string_view Bytes(std::size_t count);
  std::string_view Rest() { return Bytes(size - used); }
  std::size_t left() const { return size - used; }

 private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t used = 0;
};

// A descriptor of 1 to maxFields fields read from the input, a byte a field code: integers of 1
// to 63 bits, signed or not, and CHAR fields of up to maxCharBytes bytes (at most
// MAX_CHAR_BYTES).  Its width is left for the caller to set; *bits is its fields' bits.
RecordDescriptor FieldsFrom(InputReader& input, std::size_t maxFields, int maxCharBytes, int* bits);

// Prints what broke and aborts.
[[noreturn]] void Fail(const char* what);
inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

}  // namespace fuzz
}  // namespace velk

#endif  // VELK_FUZZ_FUZZ_SUPPORT_H_
