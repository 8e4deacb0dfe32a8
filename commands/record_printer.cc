#include "commands/record_printer.h"

#include <algorithm>
#include <numeric>

#include "record/decimal.h"
#include "record/field_codec.h"
#include "record/little_words.h"

namespace velk {

namespace {

constexpr std::int64_t SMALL_LIMIT = 10000;
// -8192 is the least value of a signed field of 14 bits, the widest whose values all have at
// most four digits: such fields print from the table alone, signs included.
constexpr std::int64_t SMALL_NEGATIVE = 8192;

// digits[PADDED + v] is the text of v padded to four digits; the text of v itself is at
// digits[SMALL_NEGATIVE + v].
constexpr std::int64_t PADDED = SMALL_NEGATIVE + SMALL_LIMIT;

// The text of every number from -8192 to 9999 followed by a tab, the first character lowest and
// the length of the number in the top byte; then the numbers below 10^4 padded with zeros to four
// digits, with the tab.  One load and one store print up to four digits and the tab; the bytes
// stored past the tab are overwritten by whatever follows.
struct DigitTable {
  std::uint64_t entries[PADDED + SMALL_LIMIT];
  constexpr DigitTable() : entries() {
    for (std::int64_t v = -SMALL_NEGATIVE; v < SMALL_LIMIT; ++v) {
      std::uint64_t magnitude = static_cast<std::uint64_t>(v < 0 ? -v : v);
      std::uint64_t four = 0;
      for (std::uint64_t place = 1000, shift = 0; place > 0; place /= 10, shift += 8) {
        four |= ('0' + magnitude / place % 10) << shift;
      }
      std::uint64_t digits = magnitude >= 1000 ? 4 : magnitude >= 100 ? 3 : magnitude >= 10 ? 2 : 1;
      std::uint64_t text = four >> (8 * (4 - digits));
      if (v < 0) {
        text = text << 8 | '-';
        ++digits;  // the sign counts as a character of the text
      }
      entries[SMALL_NEGATIVE + v] = text | std::uint64_t{'\t'} << (8 * digits) | digits << 56;
      if (v >= 0) entries[PADDED + v] = four | std::uint64_t{'\t'} << 32;
    }
  }
};
constexpr DigitTable DIGITS;

// The helpers below take the table as digits, always DIGITS.entries: the printer's loop holds
// its address in a register instead of working it out at every use.
// -8192 <= v < 10^4, its text and the tab.
inline char* PutFour(const std::uint64_t* digits, std::int64_t v, char* out) {
  std::uint64_t entry = digits[v + SMALL_NEGATIVE];
  StoreLittle64(out, entry);
  return out + (entry >> 56) + 1;
}

// 0 < v < 10^4 without the tab, for the digits in front of others.
inline char* PutLeading(const std::uint64_t* digits, std::uint64_t v, char* out) {
  std::uint64_t entry = digits[v + SMALL_NEGATIVE];
  StoreLittle64(out, entry);
  return out + (entry >> 56);
}

// v < 10^8.
inline char* PutEight(const std::uint64_t* digits, std::uint64_t v, char* out) {
  if (v < SMALL_LIMIT) return PutFour(digits, static_cast<std::int64_t>(v), out);
  auto v32 = static_cast<std::uint32_t>(v);
  out = PutLeading(digits, v32 / SMALL_LIMIT, out);
  StoreLittle64(out, digits[PADDED + v32 % SMALL_LIMIT]);
  return out + 5;
}

// v < 2^32 < 10^10.
inline char* PutTen(const std::uint64_t* digits, std::uint64_t v, char* out) {
  constexpr std::uint64_t EIGHT_DIGITS = 100000000;
  if (v < EIGHT_DIGITS) return PutEight(digits, v, out);
  out = PutLeading(digits, v / EIGHT_DIGITS, out);
  auto low = static_cast<std::uint32_t>(v % EIGHT_DIGITS);
  StoreLittle64(out, digits[PADDED + low / SMALL_LIMIT]);
  StoreLittle64(out + 4, digits[PADDED + low % SMALL_LIMIT]);
  return out + 9;
}

// A '-' for a negative value, which is then printed as its magnitude.
inline std::uint64_t PutSign(std::int64_t v, char** out) {
  auto negative = static_cast<std::uint64_t>(v >> 63);  // all ones or 0
  **out = '-';
  *out += negative & 1;
  return (static_cast<std::uint64_t>(v) ^ negative) - negative;
}

}  // namespace

RecordPrinter::RecordPrinter(const FieldPlan& plan)
    : recordBits(plan.recordBits()), fields(plan.fields()) {
  longestLine = 2;
  for (const PlannedField& field : fields) {
    // A CHAR field's bytes may all be LF, each written as two.
    longestLine +=
        1 + (field.kind == FieldKind::CHAR ? 2 * static_cast<std::size_t>(field.bytes)
                                           : static_cast<std::size_t>(MAX_DECIMAL_CHARS));
  }
  // Records start at the bit offsets that are multiples of the width's share of 8; the others
  // get no steps.
  for (std::size_t phase = 0; phase < 8; phase += std::gcd(recordBits, std::size_t{8})) {
    phaseStart[phase] = steps.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const PlannedField& field = fields[i];
      std::size_t bit = phase + field.bitOffset;
      Step step{};
      step.byteOffset = static_cast<std::uint32_t>(bit / 8);
      step.shift = static_cast<std::uint8_t>(bit % 8);
      step.left = static_cast<std::uint8_t>(64 - field.bits - static_cast<int>(step.shift));
      step.right = static_cast<std::uint8_t>(64 - field.bits);
      step.field = static_cast<std::uint32_t>(i);
      step.bytes = static_cast<std::uint32_t>(field.bytes);
      step.mask = field.kind != FieldKind::CHAR ? field.reading.mask
                  : field.bytes <= 7            ? (std::uint64_t{1} << field.bits) - 1
                                                : 0;
      bool oneWord = step.shift + field.bits <= 64;
      bool isSigned = field.kind == FieldKind::SIGNED;
      int digitBits = isSigned ? field.bits - 1 : field.bits;  // a magnitude's bits
      if (field.kind == FieldKind::CHAR) {
        step.op = field.bytes == 0 ? Op::EMPTY_CHAR : field.bytes <= 7 ? Op::CHAR : Op::LONG_CHAR;
      } else if (!oneWord || field.bits > 32) {
        step.op = Op::INT;
      } else if (digitBits <= 13) {  // below 2^13 < 10^4
        step.op = isSigned ? Op::S4 : Op::U4;
      } else if (digitBits <= 26) {  // below 2^26 < 10^8
        step.op = isSigned ? Op::S8 : Op::U8;
      } else {
        step.op = isSigned ? Op::S10 : Op::U10;
      }
      steps.push_back(step);
    }
    Step end{};
    end.op = fields.empty() ? Op::END_EMPTY : Op::END;
    end.field = static_cast<std::uint32_t>((phase + recordBits) % 8);  // resolved below
    end.bytes = static_cast<std::uint32_t>((phase + recordBits) / 8);
    steps.push_back(end);
  }
  const void* const* codes = nullptr;
  Run(nullptr, 0, nullptr, &codes);
  for (Step& step : steps) {
    if (step.op == Op::END || step.op == Op::END_EMPTY) {
      step.field = static_cast<std::uint32_t>(phaseStart[step.field]);
    }
    if (codes != nullptr) step.code = codes[static_cast<std::size_t>(step.op)];
  }
}

char* RecordPrinter::Print(const std::uint8_t* stream, std::size_t bits, char* out) const {
  if (bits == 0 || recordBits == 0) return out;
  return Run(stream, (bits + recordBits - 1) / recordBits, out, nullptr);
}

std::size_t RecordPrinter::TextRoom(std::size_t records) const {
  // Whole-word stores reach up to 8 bytes past a field's text, a long CHAR field's up to 64.
  return records * longestLine + 64;
}

namespace {

// The field's bits as an unsigned or a sign-extended value, from the word at its first byte.
inline std::uint64_t UnsignedBits(std::uint64_t word, int shift, std::uint64_t mask) {
  return (word >> shift) & mask;
}
inline std::int64_t SignedBits(std::uint64_t word, int left, int right) {
  return static_cast<std::int64_t>(word << left) >> right;
}

// Turns each LF of the size bytes at text into CR LF, moving the bytes after it, and returns the
// new size.  Rare enough to be done a byte at a time, from the back.
std::size_t ExpandLineFeeds(char* text, std::size_t size) {
  std::size_t to = size + static_cast<std::size_t>(std::count(text, text + size, '\n'));
  std::size_t grown = to;
  for (std::size_t from = size; from-- > 0;) {
    text[--to] = text[from];
    if (text[from] == '\n') text[--to] = '\r';
  }
  return grown;
}

// A CHAR field of up to 7 bytes, held in the low bytes of word with 0 above them, and its tab.
inline char* PutShortChar(std::uint64_t word, char* out) {
  // Text rarely holds the bytes 2 and 8, which alone share with 0 and LF the bits that 0xF5
  // leaves: the first byte that is any of the four is the text's end, unless it is not 0 (a LF
  // to be written as CR LF, or a 2 or an 8 to look past).  Byte 7 is always 0.
  std::uint64_t stops = ZeroBytes(word & EachByte(0xF5));
  auto size = static_cast<std::size_t>(LowestSetBit(stops) / 8);
  StoreLittle64(out, word);
  if (out[size] != 0) size = ExpandLineFeeds(out, static_cast<std::size_t>(LowestZeroByte(word)));
  out[size] = '\t';
  return out + size + 1;
}

}  // namespace

// The steps run one after another, each jumping straight to the next one's code: with the
// compilers that can take a label's address, a field costs one indirect jump and no loop around
// a switch.  Elsewhere (or built with VELK_PORTABLE_STEPS, as a test does) the same steps run
// from a switch.  VELK_NEXT() goes on to the step at s.
#if defined(__GNUC__) && !defined(VELK_PORTABLE_STEPS)
#define VELK_THREADED_STEPS 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#define VELK_STEP(op) \
  op:
#define VELK_NEXT()                              \
  do {                                           \
    word = LoadLittle64(record + s->byteOffset); \
    goto * s->code;                              \
  } while (0)
#else
#define VELK_THREADED_STEPS 0
#define VELK_STEP(op) case Op::op:
#define VELK_NEXT() goto dispatch
#endif

char* RecordPrinter::Run(const std::uint8_t* stream, std::size_t records, char* out,
                         const void* const** codes) const {
  const std::uint8_t* record = stream;
  const Step* first = steps.data();
  const Step* s = first;
  std::uint64_t word;
  const std::uint64_t* digits = DIGITS.entries;
#if VELK_THREADED_STEPS
  asm("" : "+r"(digits));  // an address the compiler must keep, not work out again
  static const void* const CODES[] = {&&U4,  &&S4,         &&U8,   &&S8,        &&U10, &&S10,
                                      &&INT, &&EMPTY_CHAR, &&CHAR, &&LONG_CHAR, &&END, &&END_EMPTY};
  if (codes != nullptr) {
    *codes = CODES;
    return out;
  }
  VELK_NEXT();
  {
#else
  if (codes != nullptr) {
    *codes = nullptr;
    return out;
  }
dispatch:
  word = LoadLittle64(record + s->byteOffset);
  switch (s->op) {
#endif
    VELK_STEP(U4) {
      out = PutFour(digits, static_cast<std::int64_t>(UnsignedBits(word, s->shift, s->mask)), out);
      ++s;
      VELK_NEXT();
    }
    VELK_STEP(S4) {
      out = PutFour(digits, SignedBits(word, s->left, s->right), out);
      ++s;
      VELK_NEXT();
    }
    VELK_STEP(U8) {
      out = PutEight(digits, UnsignedBits(word, s->shift, s->mask), out);
      ++s;
      VELK_NEXT();
    }
    VELK_STEP(S8) {
      std::uint64_t magnitude = PutSign(SignedBits(word, s->left, s->right), &out);
      out = PutEight(digits, magnitude, out);
      ++s;
      VELK_NEXT();
    }
    VELK_STEP(U10) {
      out = PutTen(digits, UnsignedBits(word, s->shift, s->mask), out);
      ++s;
      VELK_NEXT();
    }
    VELK_STEP(S10) {
      std::uint64_t magnitude = PutSign(SignedBits(word, s->left, s->right), &out);
      out = PutTen(digits, magnitude, out);
      ++s;
      VELK_NEXT();
    }
    VELK_STEP(INT) {
      const PlannedField& field = fields[s->field];
      out = FormatDecimal(ExtractBits(8 * s->byteOffset + s->shift, record, field.reading), out);
      *out++ = '\t';
      ++s;
      VELK_NEXT();
    }
    VELK_STEP(CHAR) {
      out = PutShortChar(UnsignedBits(word, s->shift, s->mask), out);
      ++s;
      VELK_NEXT();
    }
    VELK_STEP(LONG_CHAR) {
      std::size_t size =
          ReadCharBits(8 * s->byteOffset + s->shift, record, static_cast<int>(s->bytes), out);
      if (std::find(out, out + size, '\n') != out + size) size = ExpandLineFeeds(out, size);
      out += size;
      *out++ = '\t';
      ++s;
      VELK_NEXT();
    }
    VELK_STEP(EMPTY_CHAR) {
      *out++ = '\t';
      ++s;
      VELK_NEXT();
    }
    VELK_STEP(END) {
      out[-1] = '\r';  // in place of the last field's tab
      *out++ = '\n';
      goto next_record;
    }
    VELK_STEP(END_EMPTY) {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
      goto next_record;
    }
  }
next_record:
  if (--records == 0) return out;
  record += s->bytes;
  s = first + s->field;
  VELK_NEXT();
}

#if VELK_THREADED_STEPS
#pragma GCC diagnostic pop
#endif
#undef VELK_STEP
#undef VELK_NEXT
#undef VELK_THREADED_STEPS

}  // namespace velk
