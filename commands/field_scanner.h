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

// The comment character of the block scan, the import's: the stops are found for it alone.
constexpr char BLOCK_COMMENT_CHAR = '#';

// Finds the stops of the block of size bytes at text, two words for every 64 bytes: for byte
// 64 * k + i, bit i of stops[2 * k + 1] is set where it is a byte other than a separator that
// matters to a field (a LF, a CR, a double quote, a 0 byte or BLOCK_COMMENT_CHAR), and bit i of
// stops[2 * k] where it is one of those or a separator (a tab or a comma), for every
// k < (size + 63) / 64: the offsets of all stops are taken from the one word.  The bits of the
// bytes from size on are 0.  Requires: the 63 bytes after text + size are readable (their values do
// not matter).
void FindStops(const char* text, std::size_t size, std::uint64_t* stops);

// How FindStops searches: a portable form for any processor and the vector forms of x86-64
// processors.  All of them find the same stops.
enum class StopSearch { PORTABLE, SSE2, AVX2 };

// The forms this processor runs, PORTABLE first; FindStops uses the last unless told otherwise.
std::vector<StopSearch> StopSearchesHere();

// Makes FindStops search with one of StopSearchesHere() and returns the form used before: tests
// and benchmarks run each.  Not while FindStops runs on another thread.
StopSearch UseStopSearch(StopSearch search);

namespace internal {

// The number of bits set in word.
inline int SetBitCount(std::uint64_t word) {
#if defined(__GNUC__)
  return __builtin_popcountll(word);
#else
  word -= (word >> 1) & EachByte(0x55);
  word = (word & EachByte(0x33)) + ((word >> 2) & EachByte(0x33));
  return static_cast<int>(((word + (word >> 4)) & EachByte(0x0F)) * EachByte(1) >> 56);
#endif
}

// One kind of stop of a block, taken in order.
struct StopRun {
  const std::uint64_t* words = nullptr;  // every other word of the block's stops: this kind's
  const std::uint64_t* word = nullptr;   // the word taken from
  std::size_t base = 0;                  // the offset of its first byte
  std::uint64_t bits = 0;                // its stops not taken yet

  StopRun() = default;
  explicit StopRun(const std::uint64_t* kindWords)
      : words(kindWords), word(kindWords), base(0), bits(kindWords[0]) {}

  std::size_t Take() {
    while (bits == 0) {
      word += 2;
      base += 64;
      bits = *word;
    }
    std::size_t at = base + static_cast<unsigned>(LowestSetBit(bits));
    bits &= bits - 1;
    return at;
  }

  // The stops from offset on are left to take.
  void MoveTo(std::size_t offset) {
    word = words + 2 * (offset / 64);
    base = offset / 64 * 64;
    bits = *word & ~std::uint64_t{0} << (offset % 64);
  }
};

}  // namespace internal

// Writes the offset of every stop of the words of stops from word *word on, both kinds together
// and in order, to out, and returns where they end; stops after word last - 1 are not taken, nor
// words once out has passed outLimit.  Leaves *word at the first word not taken.  Up to 8
// entries past those returned are written over (their values do not matter), so out must have
// room for outLimit + 72.  Uses the form of the stop search in use.
std::uint32_t* FlattenStops(const std::uint64_t* stops, std::size_t* word, std::size_t last,
                            std::uint32_t* out, const std::uint32_t* outLimit);

// Splits the lines of a block one after the other into the fields that ScanField gives with the
// flags SCAN_LF | SCAN_TAB | SCAN_COMMA | SCAN_KEEP_BLANKS and the comment character
// BLOCK_COMMENT_CHAR, reading each line as text mode does (a CR LF ends it like a LF).
//
// A plain line (see SplitPlainLine) is told from the offsets of the block's stops, both kinds
// in one array: its fields end at its next fieldCount entries, the last its line's end, so the
// array is the fields' ends, and two compares tell whether the line is one.  The array is a
// window of some hundreds of entries, refilled from the stops as lines are taken and the entries
// not taken yet carried over, so that it stays small whatever the block's size.
class BlockScanner {
 public:
  // The entries a window holds at least: some thirty lines of fifteen fields.
  static constexpr std::size_t WINDOW_ENTRIES = 512;

  // The block is the first bytes bytes at lines: whole lines as a file holds them, each but the
  // last ended by its LF, and 64 spare bytes after them; lines[bytes] is set to 0.  stops and
  // ends are room the scanner reuses.  mostStops: the most entries asked for at once, by Reserve
  // or by SplitPlainLine (fieldCount + 1).
  BlockScanner(char* lines, std::size_t bytes, std::vector<std::uint64_t>* stops,
               std::vector<std::uint32_t>* ends, std::size_t mostStops);

  // Splits the next line for a caller that is outside quotes when it is a plain one: exactly
  // fieldCount >= 1 fields, none of them holding a double quote, a 0 byte, a CR or the comment
  // character, and a LF or CR LF at its end.  Nearly every line of a record file is one, and
  // nothing else is looked at for it.  Returns ends, where ends[i] is the offset in the block at
  // which field i ends (the byte there is no digit, with 8 bytes readable past it), and field i
  // begins just after ends[i - 1], the first after ends[-1] (0xFFFFFFFF for a line at 0): the
  // entries stay until the next Reserve or split, and up to 7 entries past the last one the
  // window holds may be read (their values do not matter).  Returns nullptr having moved on not at
  // all when the line is not plain.
  const std::uint32_t* SplitPlainLine(std::size_t fieldCount) {
    // The line's end, if it is plain, is the first of the other stops: a line that holds
    // another one is told apart by it before the window is needed.
    internal::StopRun other = others;
    std::size_t limit = other.Take();
    std::size_t taken = fieldCount;
    if (text[limit] != '\n') {
      if (text[limit] != '\r' || text[limit + 1] != '\n') return nullptr;
      other.Take();  // the LF after the CR
      ++taken;
    }
    if (cursor + fieldCount + 1 > filled && !Refill(fieldCount + 1)) return nullptr;
    const std::uint32_t* lineEnds = ends + cursor;
    // The stop after the line's fieldCount - 1 separators is its end: the line has as many.
    if (lineEnds[fieldCount - 1] != limit) return nullptr;
    others = other;
    cursor += taken;
    return lineEnds;
  }

  // Splits the next count lines at once when each is plain and all end alike, by LF or by CR
  // LF, as count calls of SplitPlainLine would: returns the first one's ends, each next line's
  // stride entries after the one before, with *stride set.  Returns nullptr having moved on not
  // at all when any of them is not plain or they end in different ways, or the window does not
  // hold them all (Reserve them first).
  const std::uint32_t* SplitPlainLines(std::size_t fieldCount, std::size_t count,
                                       std::size_t* stride) {
    if (filled == 0 || cursor + count * fieldCount > filled) return nullptr;
    const std::uint32_t* first = ends + cursor;
    const bool crLf = text[first[fieldCount - 1]] == '\r';
    const std::size_t step = fieldCount + (crLf ? 1 : 0);
    if (cursor + count * step > filled) return nullptr;
    // Each line's last entry but its LF ends it as the line's first other stop would (the LF
    // after a CR is a stop, so it is the next entry)...
    std::uint64_t wrong = 0;
    if (crLf) {
      for (std::size_t l = 0; l < count; ++l) {
        wrong |= LoadLittle16(text + first[l * step + fieldCount - 1]) ^ ('\n' << 8 | '\r');
      }
    } else {
      for (std::size_t l = 0; l < count; ++l) {
        wrong |= static_cast<unsigned char>(text[first[l * step + fieldCount - 1]]) ^ '\n';
      }
    }
    if (wrong != 0) return nullptr;
    // ... when the lines hold no other stops than their ends: then all their other entries are
    // separators, as many as each line's fields less one.
    std::size_t from = std::uint32_t{first[-1] + 1u};
    std::size_t last = first[count * step - 1];  // the last line's LF
    if (OtherStops(from, last) != count * (crLf ? 2 : 1)) return nullptr;
    others.MoveTo(last + 1);
    cursor += count * step;
    *stride = step;
    return first;
  }

  // Makes sure the next count <= mostStops entries are in the window, as far as the block has
  // them, so that the splits of plain lines that take no more than them keep each other's ends.
  void Reserve(std::size_t count) {
    // A window behind the lines is brought up, and filled for mostStops, by the first split.
    if (filled != 0 && cursor + count > filled) Refill(count);
  }

  // Splits the next line for a caller that is outside quotes: calls take(i, field) for each
  // field i < fieldCount that holds text, in order; the fields it is not given are empty.  Each
  // field's text is followed by a byte that is no digit, with 8 bytes readable past it.  Returns
  // false when a double quote or a 0 byte comes among the line's first fieldCount fields (before
  // the separator that ends the last of them, and before a field that begins with a CR or the
  // comment character, which ends the line's fields): then take may have been given some fields,
  // and the line is the caller's to split with ScanField.  Either way the scanner moves on to the
  // next line, and lineBegin() and lineEnd() tell where this one lay.  Requires: a line is left.
  template <typename Take>
  bool SplitLine(std::size_t fieldCount, Take&& take);

  // Moves on past the next line without splitting it.  Requires: a line is left.
  void SkipLine() {
    begin = NextLine();
    SkipFrom(begin);
  }

  // The line last split by SplitLine or skipped: from lineBegin() up to lineEnd(), its LF
  // included.
  char* lineBegin() const { return text + begin; }
  char* lineEnd() const { return text + next; }

 private:
  // Where the next line starts: after the entry before the cursor, which is the LF that ends the
  // line before it (or where the window was restarted), so that the split of plain lines need
  // not keep it; while the window is behind, where SplitLine or SkipLine left off.
  std::size_t NextLine() const { return filled != 0 ? std::uint32_t{ends[cursor - 1] + 1u} : next; }

  // The stops other than separators from offset from to offset last, both included.
  std::size_t OtherStops(std::size_t from, std::size_t last) const {
    std::size_t word = from / 64;
    std::uint64_t bits = stopWords[2 * word + 1] & ~std::uint64_t{0} << (from % 64);
    std::size_t count = 0;
    for (; word < last / 64; bits = stopWords[2 * ++word + 1]) {
      count += static_cast<std::size_t>(internal::SetBitCount(bits));
    }
    bits &= ~std::uint64_t{0} >> (63 - last % 64);
    return count + static_cast<std::size_t>(internal::SetBitCount(bits));
  }

  // Goes on from the line after the LF at or after offset.
  void SkipFrom(std::size_t offset) {
    const void* lf = std::memchr(text + offset, '\n', size - offset);
    next = lf == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(lf) - text) + 1;
    MoveTo(next);
  }

  // Puts the stops in step with the line that starts at next, the window only once it is needed
  // again: the lines that are not plain often come in runs, as in a file of quoted fields, and
  // most of them are told apart without it.
  void MoveTo(std::size_t offset) {
    separators.MoveTo(offset);
    others.MoveTo(offset);
    if (filled != 0) {
      behindFilled = filled;
      filled = 0;
    }
  }

  // Brings the window up to the next line when it is behind, with mostStops entries if the block
  // has them; carries the entries not taken yet, and the one before them, to its start and fills
  // the rest; returns whether count entries are there now.
  bool Refill(std::size_t count);
  // Empties the window, to be filled from offset on.
  void RestartWindow(std::size_t offset);

  char* text;
  std::size_t size;
  const std::uint64_t* stopWords;
  internal::StopRun separators;  // every stop, for SplitLine, which puts them in step first
  internal::StopRun others;
  std::uint32_t* ends;             // the window: ends[cursor - 1] is the byte before the next line
  const std::uint32_t* endsLimit;  // no word is flattened once the entries have passed it
  std::size_t reserveStops;        // mostStops
  std::size_t cursor = 1;
  std::size_t filled = 1;        // 0 while the window is behind the lines
  std::size_t behindFilled = 0;  // and then what it was
  std::size_t flatWord = 0;  // the next word of stops to flatten
  std::size_t flatEnd = 0;   // and the one after the last: 0 when the offsets do not fit
  std::size_t begin = 0;     // the line last split by SplitLine or skipped
  std::size_t next = 0;      // and the one after it, where the window is behind
};

template <typename Take>
bool BlockScanner::SplitLine(std::size_t fieldCount, Take&& take) {
  // The work is done on locals, stored back once: the fields' stores may alias any member.
  const char* lines = text;
  const std::size_t end = size;
  std::size_t lineStart = NextLine();
  separators.MoveTo(lineStart);  // the split of plain lines leaves them behind
  internal::StopRun separator = separators;
  internal::StopRun other = others;
  begin = lineStart;
  std::size_t at = lineStart;        // where the field begins
  std::size_t limit = other.Take();  // the next byte that is no plain text, nor a separator
  std::size_t field = 0;
  for (;;) {
    // The fields up to the limit, which nearly always is the line's end.
    std::size_t stop = separator.Take();
    while (stop < limit && field < fieldCount) {
      if (stop != at) take(field, std::string_view(lines + at, stop - at));
      ++field;
      at = stop + 1;
      stop = separator.Take();
    }
    char ch = lines[limit];
    bool crLf = ch == '\r' && lines[limit + 1] == '\n';
    if (ch == '\n' || crLf || limit == end) {
      if (field < fieldCount && limit > at) take(field, std::string_view(lines + at, limit - at));
      std::size_t after = crLf ? limit + 2 : limit == end ? end : limit + 1;
      next = after;
      MoveTo(after);
      return true;
    }
    if (field < fieldCount) {
      if (ch == '"' || ch == '\0') {
        SkipFrom(limit);
        return false;
      }
      // A CR or the comment character: where a field begins it ends the line's fields;
      // elsewhere it is text.
      if (limit == at) field = fieldCount;
    }
    // The separator taken is not past the limit any longer: it is taken again from past the
    // limit, which is among the stops it takes from.  There are none between the field's
    // start and the limit, or they would have ended fields.
    separator.MoveTo(limit + 1);
    limit = other.Take();
  }
}

}  // namespace velk

#endif  // VELK_COMMANDS_FIELD_SCANNER_H_
