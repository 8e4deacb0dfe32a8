// Standard output in text mode, the same bytes on every platform: each LF written goes out as
// CR LF.  All output of the program, records and messages alike, passes through here.
//
// The program's text is code page 932.  A pipe or a file gets it byte for byte.  Where it is
// read by a person it is made readable instead: converted to UTF-8 for a POSIX terminal whose
// locale's character set is UTF-8, written as wide characters to a Windows console.  The
// environment variable VELK_OUTPUT forces either: "cp932" the program's bytes everywhere,
// "utf-8" the converted text everywhere (a Windows console keeps its wide characters).

#ifndef VELK_PLATFORM_CONSOLE_H_
#define VELK_PLATFORM_CONSOLE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace velk {

// Gives each standard stream the program was started without (descriptor 0, 1 or 2 closed) a
// stand-in that fails every read and write as the closed stream does, so that no file the
// program opens takes its number: with standard input closed, the first file opened would be
// read a second time as "-", with standard output closed a file being written would receive the
// messages.  The stand-ins are not inherited: a child finds the streams as the program did.  Call
// before anything is opened.  Nothing to do on Windows, where a new file never takes the place of
// a standard handle.
void ReserveClosedStandardStreams();

// Buffers size bytes for standard output, turning each LF into CR LF.
void StdoutWrite(const char* data, std::size_t size);
inline void StdoutWrite(std::string_view text) { StdoutWrite(text.data(), text.size()); }

// Buffers a name (a path, a section name) for standard output.  Where names are spelled in UTF-8
// (valid UTF-8 names on POSIX) and standard output is being converted, it goes out unconverted,
// so that a person reads the name they typed; otherwise it is text like any other.
void StdoutWriteName(std::string_view name);

// Buffers size bytes that are already in that form, every line ended by CR LF, unchanged.  For
// output made in bulk, which puts CR LF in place as it goes and so spares a second pass over its
// bytes; a large block goes to the system in one call, without a copy.
void StdoutWriteCrLf(const char* data, std::size_t size);

// Writes out everything buffered, the first byte of a double-byte character still waiting for
// its second one included.  Returns false when any write to standard output has failed
// since the program started (a full disk, a closed pipe), so the caller can fail loudly.
bool StdoutFlush();

// True until a write to standard output fails; lets a long command stop early.
bool StdoutHealthy();

// Fixes the form of standard output now and takes VELK_OUTPUT out of the environment, so that
// the programs started from here on write the program's own bytes: the export's children write
// the text files, which must hold the records' bytes whatever form the person asked to read.
void KeepStdoutFormFromChildren();

// While sink is not null, output is appended to *sink (already folded to CR LF) instead of
// going to standard output: converted to UTF-8 as for a terminal when utf8, else the program's
// bytes.  Flushes what was buffered before switching.
void SetStdoutSinkForTesting(std::string* sink, bool utf8 = false);

}  // namespace velk

#endif  // VELK_PLATFORM_CONSOLE_H_
