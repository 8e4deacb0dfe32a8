// Splitting a line of a text record file into fields without copying them.
//
// A field ends at a separator chosen by the flags; double quotes protect separators, line feeds
// included, and are not part of the field.  The quote state belongs to the caller and lasts from
// field to field and from line to line, so an unbalanced quote carries over.
//
// ScanField reads a field a byte at a time.  The import reads millions of lines, so BlockScanner
// first finds, over a whole block of lines and with vector instructions where the processor has
// them, every byte at which a field or a line may end, and then splits the lines from those
// bytes alone.  A line that holds a double quote or a 0 byte, or starts inside quotes, is left to
// ScanField, which gives the same fields as the block scan wherever both apply.

#ifndef VELK_COMMANDS_FIELD_SCANNER_H_
#define VELK_COMMANDS_FIELD_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/text_fold.h"
#include "record/little_words.h"

namespace velk {

constexpr std::uint8_t SCAN_LF = 0x01;     // a line feed outside quotes ends the field
constexpr std::uint8_t SCAN_TAB = 0x02;    // a tab outside quotes ends the field
constexpr std::uint8_t SCAN_COMMA = 0x04;  // a comma outside quotes ends the field
// A space outside quotes ends the field, and leading spaces are skipped.
constexpr std::uint8_t SCAN_SPACE = 0x08;
constexpr std::uint8_t SCAN_KEEP_BLANKS = 0x80;  // leading blanks are not skipped at all

// Finds the next field of the 0-terminated text at line.  On return the field is the *length
// bytes at line + *start.  Returns the offset of the first byte after the field and its
// separator, or 0 when there is no field: at the end of the text, at a line feed or a carriage
// return, or at commentChar (where a caller that advances by the result stays).  Unless
// SCAN_KEEP_BLANKS is set, leading tabs (and spaces with SCAN_SPACE) are skipped first.  Bytes
// between a closing quote and the next separator are dropped.  *quoteState is 1 inside double
// quotes and 0 outside; it is read and updated only when there is a field.
inline std::size_t ScanField(const char* line, std::size_t* start, std::size_t* length,
                             int* quoteState, char commentChar, std::uint8_t flags);

// Defined here so that the import's loop, which calls it for every field of every line, can
// inline it.

namespace internal {

// For each byte: the flag that makes it a separator, SCAN_QUOTE and SCAN_END for the double
// quote and the terminator, and SCAN_STOP for all the bytes that stop a run of plain content.
// The scan then tells what stopped a run from this byte alone.
constexpr std::uint8_t SCAN_QUOTE = 0x10;
constexpr std::uint8_t SCAN_END = 0x20;
constexpr std::uint8_t SCAN_STOP = 0x40;
struct ScanClass {
  std::uint8_t flags[256] = {};
  constexpr ScanClass() {
    flags[static_cast<unsigned char>('\n')] = SCAN_LF | SCAN_STOP;
    flags[static_cast<unsigned char>('\t')] = SCAN_TAB | SCAN_STOP;
    flags[static_cast<unsigned char>(',')] = SCAN_COMMA | SCAN_STOP;
    flags[static_cast<unsigned char>(' ')] = SCAN_SPACE | SCAN_STOP;
    flags[static_cast<unsigned char>('"')] = SCAN_QUOTE | SCAN_STOP;
    flags[0] = SCAN_END | SCAN_STOP;
  }
};
inline constexpr ScanClass SCAN_CLASS;

// The offset of the first byte at or after i that stops a run; the terminator is one.  Four
// bytes a turn: each byte is read only once the byte before it is known not to be the
// terminator, so the scan never reads past it.
inline std::size_t SkipPlain(const char* line, std::size_t i) {
  auto stops = [line](std::size_t at) {
    return (SCAN_CLASS.flags[static_cast<unsigned char>(line[at])] & SCAN_STOP) != 0;
  };
  for (;; i += 4) {
    if (stops(i)) return i;
    if (stops(i + 1)) return i + 1;
    if (stops(i + 2)) return i + 2;
    if (stops(i + 3)) return i + 3;
  }
}

}  // namespace internal

inline std::size_t ScanField(const char* line, std::size_t* start, std::size_t* length,
                             int* quoteState, char commentChar, std::uint8_t flags) {
  // The work is done on locals and stored once: stores through the pointers could alias line,
  // and would have to be repeated after every byte read.
  std::size_t first = 0;
  if ((flags & SCAN_KEEP_BLANKS) == 0) {
    while (line[first] == '\t' || (line[first] == ' ' && (flags & SCAN_SPACE) != 0)) ++first;
  }
  char ch = line[first];
  if (ch == '\r' || ch == '\0' || ch == '\n' || ch == commentChar) {
    *start = first;
    *length = 0;
    return 0;
  }
  int quote = *quoteState;
  // at is always first + fieldLength + dropped: every step moves the scan on by one byte, so it
  // never passes the terminator.  Runs of plain bytes are taken whole; most fields are one run
  // ended by a separator, and leave the loop at its first test.
  std::size_t at = internal::SkipPlain(line, first);
  std::size_t fieldLength = at - first;
  std::size_t dropped = 0;  // bytes consumed after a closing quote
  std::size_t next;
  for (;;) {
    std::uint8_t stop = internal::SCAN_CLASS.flags[static_cast<unsigned char>(line[at])];
    // A separator outside quotes, the usual stop, is tested first; neither the quote nor the
    // terminator is a separator.
    constexpr std::uint8_t SEPARATORS = SCAN_LF | SCAN_TAB | SCAN_COMMA | SCAN_SPACE;
    if (quote == 0 && (stop & flags & SEPARATORS) != 0) {
      next = at + 1;
      break;
    }
    if ((stop & internal::SCAN_QUOTE) != 0) {
      if (quote == 1) {
        quote = 0;
        ++dropped;
      } else {
        // An opening quote moves the field's start past it.  A quote met after the field has
        // begun does the same, so the bytes already counted then shift by one.
        quote = 1;
        ++first;
      }
    } else if ((stop & internal::SCAN_END) != 0) {
      next = at;
      break;
    } else if (dropped == 0) {
      ++fieldLength;
    } else {
      ++dropped;
    }
    ++at;
    std::size_t plain = internal::SkipPlain(line, at);
    if (dropped == 0) {
      fieldLength += plain - at;
    } else {
      dropped += plain - at;
    }
    at = plain;
  }
  *start = first;
  *length = fieldLength;
  *quoteState = quote;
  return next;
}

// Sets bit i of stops[k] where byte 64 * k + i of text is a tab, a comma, a LF, a double quote or
// a 0 byte, for every k < (size + 63) / 64; the bits of the bytes from size on are 0.
// Requires: the 63 bytes after text + size are readable (their values do not matter).
void FindStops(const char* text, std::size_t size, std::uint64_t* stops);

// How FindStops searches: a portable form for any processor and the vector forms of x86-64
// processors.  All of them find the same stops.
enum class StopSearch { PORTABLE, SSE2, AVX2 };

// The forms this processor runs, PORTABLE first; FindStops uses the last unless told otherwise.
std::vector<StopSearch> StopSearchesHere();

// Makes FindStops search with one of StopSearchesHere() and returns the form used before: tests
// and benchmarks run each.  Not while FindStops runs on another thread.
StopSearch UseStopSearch(StopSearch search);

// Splits the lines of a block one after the other into the fields that ScanField gives with the
// flags SCAN_LF | SCAN_TAB | SCAN_COMMA | SCAN_KEEP_BLANKS, reading each line as text mode does
// (a CR LF ends it like a LF).
class BlockScanner {
 public:
  // text holds size bytes of whole lines as a file holds them, each but the last ended by its LF,
  // and 64 spare bytes after them; text[size] is set to 0.  stops is room the scanner reuses.
  BlockScanner(char* lines, std::size_t bytes, char comment, std::vector<std::uint64_t>* stops)
      : text(lines), size(bytes), commentChar(comment) {
    text[size] = '\0';  // a stop that ends the last line
    stops->resize(size / 64 + 1);
    FindStops(text, size + 1, stops->data());
    words = stops->data();
    bits = words[0];
  }

  // Splits the next line for a caller that is outside quotes: calls take(i, field) for each
  // field i < fieldCount that holds text, in order; the fields it is not given are empty.  Each
  // field's text is followed by a byte that is no digit, with 8 bytes readable past it.  Returns
  // false when a double quote or a 0 byte comes before the separator that ends the line's field
  // fieldCount - 1: then take may have been given some fields, and the line is the caller's to
  // split with ScanField.  Either
  // way the scanner moves on to the next line, and lineBegin() and lineEnd() tell where this one
  // lay.  Requires: a line is left.
  template <typename Take>
  bool SplitLine(std::size_t fieldCount, Take&& take);

  // Moves on past the next line without splitting it.  Requires: a line is left.
  void SkipLine() {
    begin = next;
    SkipFrom(begin);
  }

  // The line last split or skipped: from lineBegin() up to lineEnd(), its LF included.
  char* lineBegin() const { return text + begin; }
  char* lineEnd() const { return text + next; }

 private:
  // The next stop, taken.
  std::size_t TakeStop() {
    while (bits == 0) bits = words[++word];
    std::size_t at = word * 64 + static_cast<std::size_t>(LowestSetBit(bits));
    bits &= bits - 1;
    return at;
  }

  // Goes on from the line after the LF at or after offset.
  void SkipFrom(std::size_t offset) {
    const void* lf = std::memchr(text + offset, '\n', size - offset);
    next = lf == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(lf) - text) + 1;
    word = next / 64;
    bits = words[word] & ~std::uint64_t{0} << (next % 64);
  }

  char* text;
  std::size_t size;
  char commentChar;
  const std::uint64_t* words = nullptr;
  std::size_t word = 0;    // of the stops taken from
  std::uint64_t bits = 0;  // the stops of that word not taken yet
  std::size_t begin = 0;   // the line last split
  std::size_t next = 0;    // where the next line starts
};

template <typename Take>
bool BlockScanner::SplitLine(std::size_t fieldCount, Take&& take) {
  // The work is done on locals, stored back once: the fields' stores may alias any member.
  const char* lines = text;
  const char comment = commentChar;
  const std::size_t end = size;
  const std::uint64_t* stopWords = words;
  std::size_t at = next;  // where the field begins
  std::size_t lineStart = at;
  std::size_t stopWord = word;
  std::uint64_t stopBits = bits;
  std::size_t field = 0;
  bool split = true;
  for (;;) {
    while (stopBits == 0) stopBits = stopWords[++stopWord];
    std::size_t stop = stopWord * 64 + static_cast<std::size_t>(LowestSetBit(stopBits));
    stopBits &= stopBits - 1;
    char ch = lines[stop];
    if (ch == '\t' || ch == ',') {
      if (field < fieldCount && stop != at) {
        // A field that begins with a CR or the comment character ends the line's fields.
        char first = lines[at];
        if (first == '\r' || first == comment) {
          field = fieldCount;
        } else {
          take(field, std::string_view(lines + at, stop - at));
        }
      }
      ++field;
      at = stop + 1;
      continue;
    }
    if (ch == '\n' || stop == end) {
      std::size_t last =
          ch == '\n' ? lineStart + TextLineEnd(lines + lineStart, stop - lineStart) : stop;
      if (field < fieldCount && last > at && lines[at] != '\r' && lines[at] != comment) {
        take(field, std::string_view(lines + at, last - at));
      }
      next = stop == end ? end : stop + 1;
      break;
    }
    // A double quote or a 0 byte: past the line's fields nothing but its end matters.
    if (field < fieldCount && stop != at && (lines[at] == '\r' || lines[at] == comment)) {
      field = fieldCount;
    }
    if (field < fieldCount) {
      split = false;
      begin = lineStart;
      SkipFrom(stop);
      return false;
    }
  }
  begin = lineStart;
  word = stopWord;
  bits = stopBits;
  return split;
}

}  // namespace velk

#endif  // VELK_COMMANDS_FIELD_SCANNER_H_
