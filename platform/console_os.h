// The system calls behind console.cc, one file per platform.

#ifndef VELK_PLATFORM_CONSOLE_OS_H_
#define VELK_PLATFORM_CONSOLE_OS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace velk {

// What standard output receives: the program's own bytes (code page 932), or the same text made
// readable where it is shown, as UTF-8 bytes or as a Windows console's wide characters.
enum class StdoutForm { BYTES, UTF8, WIDE };

// Called once before the first write: makes standard output a plain byte stream and returns the
// form that suits it when nothing forces one (UTF8 for a terminal that shows UTF-8, WIDE for a
// Windows console, BYTES for everything else).
StdoutForm PrepareStdout();

// Writes all size bytes to standard output.  Returns false on any failure.
bool WriteStdoutBytes(const char* data, std::size_t size);

// Writes the UTF-8 text utf8 to the Windows console as wide characters.  Returns false on any
// failure.  Only for the WIDE form, which only Windows chooses.
bool WriteStdoutWide(const char* utf8, std::size_t size);

// Appends to out the UTF-8 form of the code page 932 text data, with the system's own
// conversion: each character converted, each byte that starts no character of code page 932
// as it is.  Returns how many bytes it took: all of them, or all but a last byte that starts a
// double-byte character whose second byte has yet to come.
std::size_t ConvertCp932ToUtf8(const char* data, std::size_t size, std::string& out);

// Takes the variable name out of this process's environment, and so out of its children's.
void RemoveEnvironmentVariable(const char* name);

// True when name is spelled in UTF-8 rather than code page 932, as names valid in UTF-8 are on
// POSIX systems; never on Windows, where every name is in the active code page.
bool IsUtf8Name(std::string_view name);

}  // namespace velk

#endif  // VELK_PLATFORM_CONSOLE_OS_H_
