#include "commands/record_printer.h"

#include <algorithm>
#include <iterator>
#include <numeric>

#if (defined(__x86_64__) || defined(_M_X64)) && !defined(VELK_PORTABLE_STEPS)
#define VELK_SSE2_TEXT_ENDS 1
#include <emmintrin.h>
#else
#define VELK_SSE2_TEXT_ENDS 0
#endif

#include "commands/printer_digits.h"
#include "record/decimal.h"
#include "record/field_codec.h"
#include "record/little_words.h"

// With GCC and Clang on x86-64 the loop is built a second time, as RunBmi2, for processors with
// the BMI1 and BMI2 instructions (record_printer_bmi2.cc); the portable twin has the one loop.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELK_PORTABLE_STEPS)
#define VELK_BMI2_LOOP 1
#else
#define VELK_BMI2_LOOP 0
#endif

namespace velk {

using printer_digits::DIGITS;
using printer_digits::ExpandLineFeeds;
using printer_digits::PutEightEvenly;
using printer_digits::PutFour;
using printer_digits::PutSignedEightEvenly;
using printer_digits::PutSignedTen;
using printer_digits::PutTen;

// Built as the BMI2 loop, this source gives that loop alone: the rest is built once.
#if !defined(VELK_STEPS_ONLY)

RecordPrinter::Loop RecordPrinter::FastestLoop() {
#if VELK_BMI2_LOOP
  __builtin_cpu_init();  // a printer made before main may come before the system's own call
  if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")) {
    return __builtin_cpu_supports("avx2") ? Loop::AVX2 : Loop::BMI2;
  }
#endif
  return Loop::ANY_PROCESSOR;
}

RecordPrinter::RecordPrinter(const FieldPlan& plan, Loop loop)
    : bmi2(loop != Loop::ANY_PROCESSOR && FastestLoop() != Loop::ANY_PROCESSOR),
      recordBits(plan.recordBits()),
      fields(plan.fields()) {
  longestLine = 2;
  for (const PlannedField& field : fields) {
    // A CHAR field's bytes may all be LF, each written as two.
    longestLine +=
        1 + (field.kind == FieldKind::CHAR ? 2 * static_cast<std::size_t>(field.bytes)
                                           : static_cast<std::size_t>(MAX_DECIMAL_CHARS));
  }
  // Per step: it loads its word, rather than reading the one a step before it loaded.
  std::vector<bool> loads;
  // Records start at the bit offsets that are multiples of the width's share of 8: after that
  // many records the next one starts at bit 0 again.
  std::size_t cycle = 8 / std::gcd(recordBits, std::size_t{8});
  for (std::size_t r = 0; r < cycle; ++r) {
    std::size_t recordFirst = steps.size();
    std::size_t start = r * recordBits;  // the record's first bit in the cycle
    // The first byte of the word the record's steps loaded last, if any.  A field that lies
    // within that word is read from it: most fields are narrow, and a word holds several.
    bool loaded = false;
    std::uint32_t wordByte = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const PlannedField& field = fields[i];
      std::size_t bit = start + field.bitOffset;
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
      bool load = false;
      if (ReadsWord(step.op)) {
        int at = static_cast<int>(8 * (step.byteOffset - wordByte)) + step.shift;
        if (loaded && at + field.bits <= 64) {
          step.byteOffset = wordByte;
          step.shift = static_cast<std::uint8_t>(at);
          step.left = static_cast<std::uint8_t>(64 - field.bits - at);
        } else {
          loaded = true;
          wordByte = step.byteOffset;
          load = true;
        }
      }
      // The field's bits from the shift on, which the mask keeps when it has any.
      step.extract =
          static_cast<std::uint16_t>(step.shift | (step.mask == 0 ? 0 : field.bits) << 8);
      if (!load) PairWithLast(recordFirst, step);
      steps.push_back(step);
      loads.push_back(load);
    }
    bool last = r + 1 == cycle;
    if (fields.empty()) {
      Step end{};
      end.op = Op::END_EMPTY;
      end.field = static_cast<std::uint32_t>(last ? 0 : (steps.size() + 1) * sizeof(Step));
      end.bytes = static_cast<std::uint32_t>(last ? cycle * recordBits / 8 : 0);
      steps.push_back(end);
      loads.push_back(false);
      continue;
    }
    // The step that runs last: a pair's second never runs itself.
    std::size_t lastRun = steps.size() - 1;
    if (lastRun > recordFirst && IsPair(steps[lastRun - 1].op)) --lastRun;
    steps[lastRun].ending = last ? Ending::CYCLE : Ending::RECORD;
    steps[lastRun].cycleBytes = static_cast<std::uint32_t>(last ? cycle * recordBits / 8 : 0);
  }
#if VELK_BMI2_LOOP
  if (loop == Loop::AVX2 && FastestLoop() == Loop::AVX2) {
    lanes = PlanLanes(fields, recordBits, longestLine);
  }
#endif
  const void* const* codes = nullptr;
  if (bmi2) {
    RunBmi2(nullptr, 0, nullptr, &codes);
  } else {
    Run(nullptr, 0, nullptr, &codes);
  }
  for (std::size_t k = 0; k < steps.size(); ++k) {
    Step& step = steps[k];
    std::size_t entry = static_cast<std::size_t>(step.op) +
                        OPS * (static_cast<std::size_t>(step.ending) + (loads[k] ? ENDINGS : 0));
    if (codes != nullptr) step.code = codes[entry];
  }
}

bool RecordPrinter::ReadsWord(Op op) {
  return op != Op::INT && op != Op::EMPTY_CHAR && op != Op::LONG_CHAR && op != Op::END_EMPTY;
}

bool RecordPrinter::IsPair(Op op) { return op >= Op::U4_U4; }

void RecordPrinter::PairWithLast(std::size_t recordFirst, const Step& step) {
  // The seconds a pair can have, in the order of their pairs with each first.
  static constexpr Op SECONDS[] = {Op::U4, Op::S4, Op::U8, Op::S8, Op::U10, Op::S10, Op::CHAR};
  const Op* second = std::find(std::begin(SECONDS), std::end(SECONDS), step.op);
  std::size_t last = steps.size() - 1;
  if (steps.size() == recordFirst || second == std::end(SECONDS)) return;
  Op firstOp = steps[last].op;
  if (firstOp != Op::U4 && firstOp != Op::S4) return;
  // The last step must be a field's own, not a pair's second.
  if (last > recordFirst && IsPair(steps[last - 1].op)) return;
  auto pairs = static_cast<int>(firstOp == Op::U4 ? Op::U4_U4 : Op::S4_U4);
  steps[last].op = static_cast<Op>(pairs + (second - std::begin(SECONDS)));
}

char* RecordPrinter::Print(const std::uint8_t* stream, std::size_t bits, char* out) const {
  if (bits == 0 || recordBits == 0) return out;
  std::size_t records = (bits + recordBits - 1) / recordBits;
#if VELK_BMI2_LOOP
  if (lanes != nullptr) return RunLanes(stream, records, out);
#endif
  return bmi2 ? RunBmi2(stream, records, out, nullptr) : Run(stream, records, out, nullptr);
}

std::size_t RecordPrinter::TextRoom(std::size_t records) const {
  // Whole-word stores reach up to 8 bytes past a field's text, a long CHAR field's up to 64.  The
  // lanes' texts begin LANE_GAP_BYTES apart beyond the most each could take.
  return records * longestLine + 64 + LANES * LANE_GAP_BYTES;
}

#if !VELK_BMI2_LOOP
char* RecordPrinter::RunBmi2(const std::uint8_t* stream, std::size_t records, char* out,
                             const void* const** codes) const {
  return Run(stream, records, out, codes);  // never called: no processor runs the BMI2 loop
}
#endif

#endif  // !defined(VELK_STEPS_ONLY)

namespace {

// The field's bits as a sign-extended value, from the word at its first byte.
inline std::int64_t SignedBits(std::uint64_t word, int left, int right) {
  return static_cast<std::int64_t>(word << left) >> right;
}

constexpr std::uint16_t LINE_END = '\r' | '\n' << 8;  // CR LF, as stored in one go

// The search for a CHAR field's end.  Text rarely holds the bytes 2 and 8, which alone share with
// 0 and LF the bits that 0xF5 leaves: the first byte of the field's word that is any of the four
// is the text's end, unless it is not 0 (a LF to be written as CR LF, or a 2 or an 8 to look
// past).  Its constants stay in registers in the printer's loop: as immediates each would take an
// instruction of its own at every field.
#if VELK_SSE2_TEXT_ENDS
// SSE2, which every x86-64 processor has, compares the eight bytes at once and hands back a bit
// for each: fewer instructions than the same test on a general register, and no shift to turn a
// bit's place into a byte's.  The portable twin keeps the general registers' test, which the other
// processors run, so that the tests run it too.
struct TextEnds {
  __m128i bits = _mm_set1_epi8(static_cast<char>(0xF5));
  __m128i zero = _mm_setzero_si128();
};
inline unsigned FirstStop(std::uint64_t word, const TextEnds& ends) {
  __m128i kept = _mm_and_si128(_mm_cvtsi64_si128(static_cast<long long>(word)), ends.bits);
  return static_cast<unsigned>(
      LowestSetBit(static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(kept, ends.zero)))));
}
#else
struct TextEnds {
  std::uint64_t bits = EachByte(0xF5);
  std::uint64_t ones = EachByte(1);
  std::uint64_t highs = EachByte(0x80);
};
// This is LowestZeroByte(word & EachByte(0xF5)).
inline unsigned FirstStop(std::uint64_t word, const TextEnds& ends) {
  std::uint64_t kept = word & ends.bits;
  return static_cast<unsigned>(LowestSetBit((kept - ends.ones) & ~kept & ends.highs)) / 8;
}
#endif

// A CHAR field of up to 7 bytes, held in the low bytes of word with 0 above them, and its tab.
inline char* PutShortChar(std::uint64_t word, const TextEnds& ends, char* out) {
  std::size_t size = FirstStop(word, ends);  // byte 7 is always 0
  StoreLittle64(out, word);
  // The stop's byte is read from the word, not from the text just stored: a load from a store
  // still in flight waited on it, and held up the steps behind it.
  if ((word >> (8 * size) & 0xFF) != 0) {
    size = ExpandLineFeeds(out, static_cast<std::size_t>(LowestZeroByte(word)));
  }
  out[size] = '\t';
  return out + size + 1;
}

}  // namespace

// The steps run one after another, each jumping straight to the next one's code: with the
// compilers that can take a label's address, a field costs one indirect jump and no loop around
// a switch.  Elsewhere (or built with VELK_PORTABLE_STEPS, as a test does) the same steps run
// from a switch.  VELK_NEXT() goes on to the step at s.  The code of an op that reads the
// record's bits (VELK_WORD_STEP) has a second entry, op_LOAD, for the steps that load their word
// first; the switch loads every step's word, which for the others is the word already loaded.
// VELK_FIELD(STEP, op, advance, print) is the code of a field's op, STEP one of those two, print
// the field's printing, advance the steps it takes: with label addresses once for each ending
// (op, op_END, op_END_CYCLE), so that none is looked at while printing; from the switch once,
// looking at the step's ending.
#if defined(__GNUC__) && !defined(VELK_PORTABLE_STEPS)
#define VELK_THREADED_STEPS 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#define VELK_STEP(op) \
  op:
#define VELK_WORD_STEP(op)                                 \
  op##_LOAD : word = LoadLittle64(record + s->byteOffset); \
  op:
#define VELK_NEXT() goto * s->code
#define VELK_FIELD(STEP, op, advance, ...) \
  STEP(op) {                               \
    __VA_ARGS__                            \
    s += advance;                          \
    VELK_NEXT();                           \
  }                                        \
  STEP(op##_END) {                         \
    __VA_ARGS__                            \
    VELK_END_LINE();                       \
    s += advance;                          \
    VELK_NEXT();                           \
  }                                        \
  STEP(op##_END_CYCLE) {                   \
    __VA_ARGS__                            \
    VELK_END_LINE();                       \
    record += s->cycleBytes;               \
    s = first;                             \
    VELK_NEXT();                           \
  }
#else
#define VELK_THREADED_STEPS 0
#define VELK_STEP(op) case Op::op:
#define VELK_WORD_STEP(op) case Op::op:
#define VELK_NEXT() goto dispatch
#define VELK_FIELD(STEP, op, advance, ...) \
  STEP(op) {                               \
    __VA_ARGS__                            \
    if (s->ending != Ending::NONE) {       \
      VELK_END_LINE();                     \
      if (s->ending == Ending::CYCLE) {    \
        record += s->cycleBytes;           \
        s = first;                         \
        VELK_NEXT();                       \
      }                                    \
    }                                      \
    s += advance;                          \
    VELK_NEXT();                           \
  }
#endif

// The record's last tab becomes its line's end; the last record ends the loop.
#define VELK_END_LINE()                                            \
  StoreLittle16(out - 1, LINE_END); /* in place of the last tab */ \
  ++out;                                                           \
  if (--records == 0) return out

#if !defined(VELK_RUN)
#define VELK_RUN Run
#define VELK_RUN_TARGET
#endif

// The unsigned field of step s, from the word its step loaded.  The BMI build takes it out in one
// instruction, with the start and the width of the field as one operand (extract); the others
// shift it down and mask it.
#if defined(VELK_EXTRACT_BITS)
#define VELK_UNSIGNED(s) __builtin_ia32_bextr_u64(word, (s).extract)
#else
#define VELK_UNSIGNED(s) ((word >> (s).shift) & (s).mask)
#endif

VELK_RUN_TARGET char* RecordPrinter::VELK_RUN(const std::uint8_t* stream, std::size_t records,
                                              char* out, const void* const** codes) const {
  const std::uint8_t* record = stream;
  const Step* first = steps.data();
  const Step* s = first;
  std::uint64_t word = 0;  // every step that reads it comes after one that loads it
  const std::uint64_t* digits = DIGITS.entries;
  TextEnds ends;
#if VELK_THREADED_STEPS
  asm("" : "+r"(digits));  // an address the compiler must keep, not work out again
#if VELK_SSE2_TEXT_ENDS
  asm("" : "+x"(ends.bits), "+x"(ends.zero));  // and values
#else
  asm("" : "+r"(ends.bits), "+r"(ends.ones), "+r"(ends.highs));
#endif
// The entries of the ops, with the ending E, for the steps that read the word loaded before
// them and, LOAD_ being _LOAD, for those that load their own.
#define VELK_CODES(E, LOAD_)                                                                     \
  &&U4##E##LOAD_, &&S4##E##LOAD_, &&U8##E##LOAD_, &&S8##E##LOAD_, &&U10##E##LOAD_,               \
      &&S10##E##LOAD_, &&INT##E, &&EMPTY_CHAR##E, &&CHAR##E##LOAD_, &&LONG_CHAR##E, &&END_EMPTY, \
      VELK_PAIR_CODES(U4, E, LOAD_), VELK_PAIR_CODES(S4, E, LOAD_)
#define VELK_PAIR_CODES(F, E, LOAD_)                                              \
  &&F##_U4##E##LOAD_, &&F##_S4##E##LOAD_, &&F##_U8##E##LOAD_, &&F##_S8##E##LOAD_, \
      &&F##_U10##E##LOAD_, &&F##_S10##E##LOAD_, &&F##_CHAR##E##LOAD_
  static const void* const CODES[] = {VELK_CODES(, ),           VELK_CODES(_END, ),
                                      VELK_CODES(_END_CYCLE, ), VELK_CODES(, _LOAD),
                                      VELK_CODES(_END, _LOAD),  VELK_CODES(_END_CYCLE, _LOAD)};
#undef VELK_CODES
#undef VELK_PAIR_CODES
  static_assert(sizeof CODES / sizeof CODES[0] == 2 * ENDINGS * OPS, "every op's entries");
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
    // How each op that reads the word prints the field of step t.
#define VELK_PRINT_U4(t) out = PutFour(digits, static_cast<std::int64_t>(VELK_UNSIGNED(t)), out);
#define VELK_PRINT_S4(t) out = PutFour(digits, SignedBits(word, (t).left, (t).right), out);
#define VELK_PRINT_U8(t) out = PutEightEvenly(digits, VELK_UNSIGNED(t), out);
#define VELK_PRINT_S8(t) \
  out = PutSignedEightEvenly(digits, SignedBits(word, (t).left, (t).right), out);
#define VELK_PRINT_U10(t) out = PutTen(digits, VELK_UNSIGNED(t), out);
#define VELK_PRINT_S10(t) out = PutSignedTen(digits, SignedBits(word, (t).left, (t).right), out);
#define VELK_PRINT_CHAR(t) out = PutShortChar(VELK_UNSIGNED(t), ends, out);
#define VELK_ONE(op) VELK_FIELD(VELK_WORD_STEP, op, 1, VELK_PRINT_##op(*s))
#define VELK_PAIR(a, b) \
  VELK_FIELD(VELK_WORD_STEP, a##_##b, 2, VELK_PRINT_##a(s[0]) VELK_PRINT_##b(s[1]))
#define VELK_PAIRS(a) \
  VELK_PAIR(a, U4)    \
  VELK_PAIR(a, S4)    \
  VELK_PAIR(a, U8)    \
  VELK_PAIR(a, S8)    \
  VELK_PAIR(a, U10)   \
  VELK_PAIR(a, S10)   \
  VELK_PAIR(a, CHAR)
    VELK_ONE(U4)
    VELK_ONE(S4)
    VELK_ONE(U8)
    VELK_ONE(S8)
    VELK_ONE(U10)
    VELK_ONE(S10)
    VELK_ONE(CHAR)
    VELK_PAIRS(U4)
    VELK_PAIRS(S4)
    VELK_FIELD(VELK_STEP, INT, 1, {
      const PlannedField& field = fields[s->field];
      out = FormatDecimal(ExtractBits(8 * s->byteOffset + s->shift, record, field.reading), out);
      *out++ = '\t';
    })
    VELK_FIELD(VELK_STEP, LONG_CHAR, 1, {
      std::size_t size =
          ReadCharBits(8 * s->byteOffset + s->shift, record, static_cast<int>(s->bytes), out);
      if (std::find(out, out + size, '\n') != out + size) size = ExpandLineFeeds(out, size);
      out += size;
      *out++ = '\t';
    })
    VELK_FIELD(VELK_STEP, EMPTY_CHAR, 1, *out++ = '\t';)
#undef VELK_PRINT_U4
#undef VELK_PRINT_S4
#undef VELK_PRINT_U8
#undef VELK_PRINT_S8
#undef VELK_PRINT_U10
#undef VELK_PRINT_S10
#undef VELK_PRINT_CHAR
#undef VELK_ONE
#undef VELK_PAIR
#undef VELK_PAIRS
    VELK_STEP(END_EMPTY) {
      StoreLittle16(out, LINE_END);
      out += 2;
      if (--records == 0) return out;
      record += s->bytes;
      s = reinterpret_cast<const Step*>(reinterpret_cast<const char*>(first) + s->field);
      VELK_NEXT();
    }
  }
  return out;  // never reached: every step goes on to another
}

#if VELK_THREADED_STEPS
#pragma GCC diagnostic pop
#endif
#undef VELK_STEP
#undef VELK_WORD_STEP
#undef VELK_RUN
#undef VELK_RUN_TARGET
#undef VELK_NEXT
#undef VELK_FIELD
#undef VELK_END_LINE
#undef VELK_UNSIGNED
#undef VELK_SSE2_TEXT_ENDS
#undef VELK_THREADED_STEPS

}  // namespace velk
