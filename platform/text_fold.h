// Text mode on reading, done by the program itself so that every platform reads the same
// lines: CR LF reads as LF, a CR not followed by LF is kept, and the byte 0x1A ends the text.
// A UTF-8 byte order mark at the very start of a file is no part of its text either: editors on
// Windows put one before text they save as UTF-8.

#ifndef VELK_PLATFORM_TEXT_FOLD_H_
#define VELK_PLATFORM_TEXT_FOLD_H_

#include <cstddef>
#include <cstdio>

namespace velk {

constexpr char END_OF_TEXT_BYTE = '\x1a';

// The UTF-8 byte order mark, which the readers skip where a file starts with it.
constexpr char UTF8_BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";
constexpr std::size_t UTF8_BYTE_ORDER_MARK_BYTES = sizeof UTF8_BYTE_ORDER_MARK - 1;

// Where the line whose LF is line[lf] ends as text mode reads it: at a CR right before that LF,
// which the LF takes the place of, else at the LF itself.  Whatever holds a line's bytes as the
// file has them asks here; the line starts at line[0], so a CR before it is another line's.
inline std::size_t TextLineEnd(const char* line, std::size_t lf) {
  return lf > 0 && line[lf - 1] == '\r' ? lf - 1 : lf;
}

// Moves file, just opened or rewound, past a UTF-8 byte order mark at its start; any other first
// bytes stay to be read.  Returns false when reading or seeking failed.
bool SkipByteOrderMark(std::FILE* file);

}  // namespace velk

#endif  // VELK_PLATFORM_TEXT_FOLD_H_
