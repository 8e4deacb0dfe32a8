// Standard output in text mode, the same bytes on every platform: each LF written goes out as
// CR LF.  All output of the program, records and messages alike, passes through here.

#ifndef VELK_PLATFORM_CONSOLE_H_
#define VELK_PLATFORM_CONSOLE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace velk {

// Buffers size bytes for standard output, turning each LF into CR LF.
void StdoutWrite(const char* data, std::size_t size);
inline void StdoutWrite(std::string_view text) { StdoutWrite(text.data(), text.size()); }

// Buffers size bytes that are already in that form, every line ended by CR LF, unchanged.  For
// output made in bulk, which puts CR LF in place as it goes and so spares a second pass over its
// bytes; a large block goes to the system in one call, without a copy.
void StdoutWriteCrLf(const char* data, std::size_t size);

// Writes out everything buffered.  Returns false when any write to standard output has failed
// since the program started (a full disk, a closed pipe), so the caller can fail loudly.
bool StdoutFlush();

// True until a write to standard output fails; lets a long command stop early.
bool StdoutHealthy();

// While sink is not null, output is appended to *sink (already folded to CR LF) instead of
// going to standard output.  Flushes what was buffered before switching.
void SetStdoutSinkForTesting(std::string* sink);

}  // namespace velk

#endif  // VELK_PLATFORM_CONSOLE_H_
