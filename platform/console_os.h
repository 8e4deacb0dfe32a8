// The system calls behind console.cc, one file per platform.

#ifndef VELK_PLATFORM_CONSOLE_OS_H_
#define VELK_PLATFORM_CONSOLE_OS_H_

#include <cstddef>

namespace velk {

// Called once before the first write: makes standard output a plain byte stream.
void PrepareStdoutBytes();

// Writes all size bytes to standard output.  Returns false on any failure.
bool WriteStdoutBytes(const char* data, std::size_t size);

}  // namespace velk

#endif  // VELK_PLATFORM_CONSOLE_OS_H_
