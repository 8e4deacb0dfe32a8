/*
 * Supplies scratch files, captured console text and values decoded from raw fuzz bytes. The first
 * ScratchDir call makes the directory and registers its removal; later calls share the same path.
 * InputReader moves one cursor forward, so the order of calls decides what each byte means, and
 * FieldsFrom draws its field count and codes through that cursor.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/console.h"

namespace velk {
namespace fuzz {
namespace {

namespace fs = std::filesystem;

std::string* scratch = nullptr;

void RemoveScratch() {
  std::error_code ignored;
  if (scratch != nullptr) fs::remove_all(*scratch, ignored);
}

}  // namespace

const std::string& ScratchDir() {
  if (scratch == nullptr) {
    std::error_code error;
    fs::path base =
        fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "velk-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch directory");
    scratch = new std::string(pattern + "/");
    std::atexit(RemoveScratch);
  }
  return *scratch;
}

std::string WriteScratchFile(const std::string& name, std::string_view bytes) {
  std::string path = ScratchDir() + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the stream, so a late write error shows in the state tested next.
  out.close();
  if (!out) Fail("cannot write a scratch file");
  return path;
}

std::string ReadScratchFile(const std::string& name) {
  std::ifstream in(ScratchDir() + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CapturedOutput::CapturedOutput() { SetStdoutSinkForTesting(&sink); }

CapturedOutput::~CapturedOutput() { SetStdoutSinkForTesting(nullptr); }

const std::string& CapturedOutput::text() {
  StdoutFlush();
  return sink;
}

std::uint8_t InputReader::Byte() { return used < size ? data[used++] : 0; }

std::uint16_t InputReader::Word() {
  // Read in its own statement because the operands of | have no fixed order; bytes 34 12 give
  // 0x1234.
  std::uint16_t low = Byte();
  return static_cast<std::uint16_t>(low | (Byte() << 8));
}

std::string_view InputReader::Bytes(std::size_t count) {
  // Compared with what is left, since used + count could wrap around; used never passes size.
  if (count > size - used) count = size - used;
  std::string_view bytes(reinterpret_cast<const char*>(data) + used, count);
  used += count;
  return bytes;
}

void Fail(const char* what) {
  std::fprintf(stderr, "velk fuzz: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

RecordDescriptor FieldsFrom(InputReader& input, std::size_t maxFields, int maxCharBytes,
                            int* bits) {
  // Zeroed, so the byte after the last code already ends the list.
  RecordDescriptor descriptor{};
  std::size_t fieldCount = input.Byte() % maxFields + 1;
  *bits = 0;
  for (std::size_t i = 0; i < fieldCount; ++i) {
    int code = static_cast<std::int8_t>(input.Byte());
    if (code == 0) code = 1;  // INT 0 would end the field list
    if (code < -MAX_INT_BITS) code = -(code & MAX_INT_BITS) - 1;
    // A longer CHAR wraps to 0 to maxCharBytes bytes: with a limit of 19, width 25 becomes 25 % 20
    // = 5.
    if (code > CHAR_CODE_BASE + maxCharBytes) {
      code = CHAR_CODE_BASE + (code - CHAR_CODE_BASE) % (maxCharBytes + 1);
    }
    descriptor[2 + i] = static_cast<std::uint8_t>(code);
    *bits += FieldBits(static_cast<FieldCode>(code));
  }
  return descriptor;
}

}  // namespace fuzz
}  // namespace velk
