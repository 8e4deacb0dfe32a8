#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/path_bytes.h"

namespace velk {
namespace {

bool ActiveCodePageLeadBytes(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

}  // namespace

// The system converts every name we pass with the active code page, so that is the reading
// that decides which 0x5C bytes are separators.
LeadByteTest LeadByteTestFor(std::string_view) { return ActiveCodePageLeadBytes; }

std::string PathAsOpened(std::string_view path) { return std::string(path); }

}  // namespace velk
