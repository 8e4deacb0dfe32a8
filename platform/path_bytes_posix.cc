#include "platform/path_bytes.h"

namespace velk {
namespace {

bool NoLeadBytes(unsigned char) { return false; }

bool Cp932LeadBytes(unsigned char byte) { return IsCp932LeadByte(byte); }

}  // namespace

// File names here are bytes with no code page of their own: UTF-8 where they are valid UTF-8,
// and otherwise most likely Shift-JIS written on Windows.
LeadByteTest LeadByteTestFor(std::string_view text) {
  return IsValidUtf8(text) ? NoLeadBytes : Cp932LeadBytes;
}

std::string PathAsOpened(std::string_view path) { return ToPosixPath(path); }

}  // namespace velk
