// Paths as byte strings in the Windows manner: '\' separates components.  Which 0x5C bytes are
// separators depends on the encoding: in code page 932 a 0x5C may be the second byte of a
// double-byte character (表 is 0x95 0x5C) and then belongs to that character.

#ifndef VELK_PLATFORM_PATH_BYTES_H_
#define VELK_PLATFORM_PATH_BYTES_H_

#include <string>
#include <string_view>

namespace velk {

// True for the bytes that start a double-byte character in code page 932.
constexpr bool IsCp932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool IsValidUtf8(std::string_view text);

using LeadByteTest = bool (*)(unsigned char byte);

// The test for the bytes that start a double-byte character of text, as this platform reads
// names and paths.  On Windows: the lead bytes of the active code page (IsDBCSLeadByte), whatever
// text holds, since the system reads every name in that code page.  Elsewhere: none for valid
// UTF-8 text, which has no double-byte characters in this sense (none of its bytes is below 0x80
// inside a multibyte sequence), and those of code page 932 for any other.
LeadByteTest LeadByteTestFor(std::string_view text);

// Calls visit(i) for the offset i of every byte of text that is a character of its own (a
// single-byte character, never the second byte of a double-byte one), in order, double-byte
// characters read as LeadByteTestFor(text) says.
template <typename Visit>
void ForEachSingleByte(std::string_view text, Visit visit) {
  LeadByteTest isLead = LeadByteTestFor(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    visit(i);
    if (isLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ++i;
  }
}

// path with every separator '\' turned into '/', for the POSIX file system.
std::string ToPosixPath(std::string_view path);

// path as the system opens it and as messages show it: ToPosixPath(path) on POSIX, path itself on
// Windows.
std::string PathAsOpened(std::string_view path);

// True when the last character of path is the separator '\'.
bool EndsWithSeparator(std::string_view path);

}  // namespace velk

#endif  // VELK_PLATFORM_PATH_BYTES_H_
