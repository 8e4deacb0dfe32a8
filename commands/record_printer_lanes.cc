// The record printer's lanes: where the processor has AVX2, a run of records is cut in twelve
// parts, and the same field of a record of each part is printed at once, one record in each
// 64-bit lane of three vectors.  The digits come from multiplies and shifts, with no table to
// wait on and no branch on a value's length; each lane writes its part's text at a place of its
// own, and the texts are then moved together.
//
// The parts hold whole cycles of records (see the steps in record_printer.h), so a field lies at
// the same bit of its word in every lane, and one shift takes it out of all of them.

#include <algorithm>
#include <cstring>
#include <numeric>

#include "commands/printer_digits.h"
#include "commands/record_printer.h"
#include "record/field_codec.h"
#include "record/little_words.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELK_PRINT_LANES 1
// The lanes' loop, and everything inlined into it, may take AVX2 and the bit instructions of
// BMI1 and BMI2, which every processor with AVX2 has.  Its helpers carry the same target.
#define VELK_LANES_TARGET __attribute__((target("avx2,bmi,bmi2")))
#define VELK_LANES_INLINE __attribute__((target("avx2,bmi,bmi2"), always_inline)) inline
#else
#define VELK_PRINT_LANES 0
#endif

namespace velk {

#if VELK_PRINT_LANES

namespace {

// Three vectors of four lanes.  Each field's digits are a long chain of multiplies and shifts,
// and the processor holds only so many vector steps waiting: the same step of each vector, one
// after the other, keeps three chains going at once (BM_FormatShortAndLongRecord: 162 us with one
// vector, 105 with two, 100 with three; four keep too many values to stay in registers).
constexpr std::size_t VECTOR_LANES = 4;
constexpr std::size_t VECTORS = 3;
static_assert(VECTORS * VECTOR_LANES == RecordPrinter::LANES, "the lanes the text has room for");
constexpr std::size_t LANES = RecordPrinter::LANES;
// The records of a lane in a run, at most: the lanes' texts of this many lines stay within a
// core's cache for the usual descriptors, and are moved together from there.
constexpr std::size_t LANE_RECORDS_MOST = 64;
constexpr std::size_t LANE_TEXTS_BYTES = 32 * 1024;

// How a step prints its field: as an unsigned or a signed number of at most 2, 4 or 8 digits
// (the splits of fewer digits are left out), or of 9 or 10, or as CHAR text of up to 7 bytes; with
// 16 bytes a lane (wide) where the text and its separator may pass 8; and where its text goes.
// Whether a tab or the line's CR LF follows it is no part of the op: the step tells which
// constants to take (see SeparatorConstant), and the code of one op serves both.  Every op is
// code of its own in one long function, which compilers with sanitizers take minutes over.
enum LaneKind : std::uint8_t { U2, S2, U4, S4, U8, S8, U10, S10, TEXT };
// Storing a lane's text costs more than the text itself: its place is taken out of the vector
// for each lane, and moved on after.  A text of at most 8 bytes is therefore held (HOLD), where it
// and the next step's fit 16, and that step stores both at once (AFTER_HELD), in 16 bytes a lane.
enum LaneEnd : std::uint8_t { STORE, HOLD, AFTER_HELD };
constexpr std::size_t OPS_A_KIND = 5;  // STORE, wide STORE, HOLD, AFTER_HELD, wide AFTER_HELD
constexpr std::uint8_t LaneOp(LaneKind kind, LaneEnd end, bool wide) {
  std::size_t variant = end == STORE ? 0 : end == HOLD ? 2 : 3;
  return static_cast<std::uint8_t>(OPS_A_KIND * kind + variant + (wide ? 1 : 0));
}
constexpr LaneKind KindOf(std::uint8_t op) { return static_cast<LaneKind>(op / OPS_A_KIND); }
constexpr bool IsWide(std::uint8_t op) { return op % OPS_A_KIND == 1 || op % OPS_A_KIND == 4; }
constexpr LaneEnd EndOf(std::uint8_t op) {
  return op % OPS_A_KIND < 2 ? STORE : op % OPS_A_KIND == 2 ? HOLD : AFTER_HELD;
}

struct LaneStep {
  // The same in every lane, as vectors the instructions take from memory as they are.
  std::uint64_t shift[VECTOR_LANES];  // the field's first bit in the word loaded
  std::uint64_t mask[VECTOR_LANES];   // its bits once shifted to bit 0
  // Signed: the largest value its bits hold, 2^(bits - 1) - 1, and 2^bits, less which a negative
  // field is its magnitude.
  std::uint64_t signLimit[VECTOR_LANES];
  std::uint64_t span[VECTOR_LANES];
  std::uint32_t byteOffset;  // of the word to load, from the cycle's first byte
  bool load;                 // loads its word, rather than reading the one loaded before it
  bool last;                 // the field is the record's last: the line's CR LF follows it
  std::uint8_t op;           // a LaneOp
  const void* code;          // where the code of op begins: see PrintLanes
};
constexpr std::size_t LANE_OPS = OPS_A_KIND * (TEXT + 1);

VELK_LANES_TARGET void PrintLanes(const LaneStep* first, const std::uint8_t* stream,
                                  std::size_t laneBytes, std::size_t cycleBytes, std::size_t cycles,
                                  std::uint64_t* places, const void* const** codes);

}  // namespace

struct PrinterLanes {
  // Of a cycle of records, as in the printer's own steps, and one more that ends the cycle.
  std::vector<LaneStep> steps;
  std::size_t cycle;  // records a cycle
  std::size_t cycleBytes;
  std::size_t laneRecords;  // of a lane in a run: a multiple of cycle
};

std::shared_ptr<const PrinterLanes> RecordPrinter::PlanLanes(
    const std::vector<PlannedField>& fields, std::size_t recordBits, std::size_t longestLine) {
  if (fields.empty()) return nullptr;
  for (const PlannedField& field : fields) {
    if (field.kind == FieldKind::CHAR ? field.bytes > 7 : field.bits > 32) return nullptr;
  }
  auto plan = std::make_shared<PrinterLanes>();
  plan->cycle = 8 / std::gcd(recordBits, std::size_t{8});
  plan->cycleBytes = plan->cycle * recordBits / 8;
  std::size_t most = std::min(LANE_RECORDS_MOST, LANE_TEXTS_BYTES / LANES / longestLine);
  plan->laneRecords = std::max(plan->cycle, most / plan->cycle * plan->cycle);
  std::vector<std::size_t> longestTexts;  // of each step, with its separator
  for (std::size_t r = 0; r < plan->cycle; ++r) {
    bool loaded = false;
    std::size_t wordByte = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const PlannedField& field = fields[i];
      std::size_t bit = r * recordBits + field.bitOffset;
      int bits = field.kind == FieldKind::CHAR ? 8 * field.bytes : field.bits;
      LaneStep step{};
      std::size_t at = 8 * (bit / 8 - wordByte) + bit % 8;
      step.load = !loaded || at + static_cast<std::size_t>(bits) > 64;
      if (step.load) {
        wordByte = bit / 8;
        at = bit % 8;
        loaded = true;
      }
      step.byteOffset = static_cast<std::uint32_t>(wordByte);
      std::uint64_t mask = bits == 0 ? 0 : (std::uint64_t{1} << bits) - 1;
      bool isSigned = field.kind == FieldKind::SIGNED;
      std::fill_n(step.shift, VECTOR_LANES, at);
      std::fill_n(step.mask, VECTOR_LANES, mask);
      std::fill_n(step.signLimit, VECTOR_LANES, isSigned ? mask >> 1 : 0);
      std::fill_n(step.span, VECTOR_LANES, mask + 1);
      bool last = i + 1 == fields.size();
      std::size_t longest = static_cast<std::size_t>(bits) / 8;  // CHAR
      LaneKind kind = TEXT;
      if (field.kind != FieldKind::CHAR) {
        std::uint64_t magnitude = isSigned ? std::uint64_t{1} << (bits - 1) : mask;
        kind = magnitude < 100 ? U2 : magnitude < 10000 ? U4 : magnitude < 100000000 ? U8 : U10;
        if (isSigned) kind = static_cast<LaneKind>(kind + 1);
        longest = isSigned ? 1 : 0;
        for (; magnitude > 0; magnitude /= 10) ++longest;
        longest = std::max<std::size_t>(longest, 1);
      }
      longest += last ? 2 : 1;
      step.last = last;
      step.op = LaneOp(kind, STORE, longest > 8);
      plan->steps.push_back(step);
      longestTexts.push_back(longest);
    }
  }
  // Pairs of steps within a cycle: the held text does not wait past the cycle's end, where the
  // lanes' run may end.
  for (std::size_t i = 0; i + 1 < plan->steps.size(); ++i) {
    std::size_t both = longestTexts[i] + longestTexts[i + 1];
    if (longestTexts[i] > 8 || both > 16) continue;
    LaneStep& first = plan->steps[i];
    LaneStep& second = plan->steps[i + 1];
    first.op = LaneOp(KindOf(first.op), HOLD, false);
    second.op = LaneOp(KindOf(second.op), AFTER_HELD, IsWide(second.op));
    ++i;
  }
  const void* const* codes = nullptr;
  PrintLanes(nullptr, nullptr, 0, 0, 0, nullptr, &codes);
  for (LaneStep& step : plan->steps) step.code = codes[step.op + (step.load ? LANE_OPS : 0)];
  LaneStep end{};
  end.code = codes[2 * LANE_OPS];
  plan->steps.push_back(end);
  return plan;
}

namespace {

using printer_digits::ExpandLineFeeds;

// The lanes' constants, each the same in every lane, as vectors in memory: the instructions take
// them from there as they are, where the compiler would build most of them from an immediate at
// every use.
enum LaneConstant {
  ONE,
  TWO,
  ALL_ONES,
  TEXT_ENDS,  // 0xF5 in every byte: see the CHAR fields
  EIGHT_EACH_BYTE,
  EIGHT_EACH_BUT_TOP,  // and 0 in the top byte, for the last digit
  EIGHT,
  DIGIT_ZEROS,  // '0' in every byte
  SIXTY_FOUR,
  MINUS,
  LOW_BYTE,
  HIGH_FOUR,   // the multiplier of the split at 10^4
  FOUR_SPLIT,  // 2^32 - 10^4
  HUNDREDTH,   // in every 16 bits
  TWO_SPLIT,   // 2^16 - 100, in every 32 bits
  TENTH,       // in every 16 bits
  ONE_SPLIT,   // 2^8 - 10, in every 16 bits
  REVERSE,     // the bytes of each lane in the other order
  HIGH_TWO,    // the multiplier of the split at 10^8
  TEN_EIGHTH,  // 10^8
  TOP_SPLIT,   // 1 - 10 * 2^8, in every 16 bits
  NINE,
  NINETY_NINE,
  NINE_NINETY_NINE,
  FIFTY_SIX,
  THREE,
  LANE_CONSTANTS
};

// The constants that differ as a text ends in a tab or in the CR LF of its line's end, the same
// for both at the same place.  A number whose digits are put below its separator has them in the
// lane's top byte (a tab) or top two (a CR LF).
enum SeparatorConstant {
  SEPARATOR,
  SEPARATOR_BITS,
  ORDER_BELOW,        // the shuffle that puts the digits below the separator
  DIGIT_ZEROS_BELOW,  // the text's other bytes: '0' below the separator
  COUNTED_BELOW,      // 8 in each digit's byte but the last's
  LAST_DIGIT_ZEROS,   // the bits below the last digit
  // '0' in the two bytes of the ninth and tenth digits of ten, and the separator above them;
  // and the bits of the ten and the separator.
  TEN_TOP_ZEROS,
  TEN_BITS,
  SEPARATOR_CONSTANTS
};

struct LaneConstants {
  alignas(32) std::uint64_t values[LANE_CONSTANTS][VECTOR_LANES];
};

constexpr LaneConstants MakeLaneConstants() {
  using namespace printer_digits;
  LaneConstants c{};
  const std::uint64_t values[LANE_CONSTANTS] = {
      1,
      2,
      ~std::uint64_t{0},
      0xF5F5F5F5F5F5F5F5,
      0x0808080808080808,
      0x0008080808080808,
      8,
      0x3030303030303030,
      64,
      '-',
      0xFF,
      HIGH_FOUR_MULTIPLIER,
      (std::uint64_t{1} << 32) - 10000,
      0x147B147B147B147B,  // 5243: below 10^4, x * 5243 >> 19 is x / 100
      0x0000FF9C0000FF9C,
      0x199A199A199A199A,  // 6554: below 100, x * 6554 >> 16 is x / 10
      0x00F600F600F600F6,
      0x0001020304050607,
      HIGH_TWO_MULTIPLIER,
      100000000,
      0xF601F601F601F601,
      9,
      99,
      999,
      56,
      3,
  };
  for (int i = 0; i < LANE_CONSTANTS; ++i) {
    for (std::size_t lane = 0; lane < VECTOR_LANES; ++lane) c.values[i][lane] = values[i];
  }
  // The byte shuffle counts within each half of the vector: its upper lane of each takes the
  // bytes 8 to 15.
  c.values[REVERSE][1] = c.values[REVERSE][3] = 0x08090A0B0C0D0E0F;
  return c;
}
constexpr LaneConstants LANE_CONSTANT_VALUES = MakeLaneConstants();

struct SeparatorConstants {
  alignas(32) std::uint64_t values[2][SEPARATOR_CONSTANTS][VECTOR_LANES];  // tab, then CR LF
};

constexpr SeparatorConstants MakeSeparatorConstants() {
  SeparatorConstants c{};
  const std::uint64_t values[2][SEPARATOR_CONSTANTS] = {
      {'\t', 8, 0x8000010203040506, 0x0930303030303030, 0x0000080808080808, 48, 0x093030, 88},
      {'\r' | '\n' << 8, 16, 0x8080000102030405, 0x0A0D303030303030, 0x0000000808080808, 40,
       0x0A0D3030, 96},
  };
  for (int end = 0; end < 2; ++end) {
    for (int i = 0; i < SEPARATOR_CONSTANTS; ++i) {
      for (std::size_t lane = 0; lane < VECTOR_LANES; ++lane) {
        c.values[end][i][lane] = values[end][i];
      }
    }
  }
  c.values[0][ORDER_BELOW][1] = c.values[0][ORDER_BELOW][3] = 0x8008090A0B0C0D0E;
  c.values[1][ORDER_BELOW][1] = c.values[1][ORDER_BELOW][3] = 0x808008090A0B0C0D;
  return c;
}
constexpr SeparatorConstants SEPARATOR_CONSTANT_VALUES = MakeSeparatorConstants();

// The separator constants of step s's text.
VELK_LANES_INLINE const __m256i* SeparatorOf(const LaneStep& s) {
  return reinterpret_cast<const __m256i*>(SEPARATOR_CONSTANT_VALUES.values[s.last ? 1 : 0]);
}

// What the lanes' helpers share: the constants, and 0 in a register.
struct Lanes {
  const __m256i* k;
  __m256i zero;
};

VELK_LANES_INLINE __m256i Vector(const std::uint64_t* v) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
}

// statement for each vector of lanes, H.
#define VELK_EACH(statement) \
  _Pragma("GCC unroll 8") for (int H = 0; H < static_cast<int>(VECTORS); ++H) { statement; }

// The words at p in each lane, the lanes beginning laneBytes apart.
VELK_LANES_INLINE void LoadLanes(const std::uint8_t* p, std::size_t laneBytes, __m256i* words) {
  VELK_EACH({
    const std::uint8_t* q = p + VECTOR_LANES * H * laneBytes;
    __m128i low = _mm_set_epi64x(static_cast<long long>(LoadLittle64(q + laneBytes)),
                                 static_cast<long long>(LoadLittle64(q)));
    __m128i high = _mm_set_epi64x(static_cast<long long>(LoadLittle64(q + 3 * laneBytes)),
                                  static_cast<long long>(LoadLittle64(q + 2 * laneBytes)));
    words[H] = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  });
}

// The eight decimal digits of each v < 10^8, one a byte from 0 to 9, the most significant in the
// lowest byte, as the text is stored.  Each step splits every part in two, the quotient in the
// upper half and the remainder in the lower one (the part plus the quotient times the half's
// weight less the divisor), by multiplies exact for the parts' range; the last puts the bytes in
// the text's order.
// The splits that leave only parts of 0 are left out: below BOUND, 10^8, 10^4 or 100.  order,
// the last step's shuffle, may instead leave the top byte or two for a separator, dropping as many
// digits, which must then be 0.
template <std::uint64_t BOUND>
VELK_LANES_INLINE void EightDigits(const Lanes& l, const __m256i* v, __m256i* x, __m256i order) {
  const __m256i* k = l.k;
  __m256i part[VECTORS];
  VELK_EACH(x[H] = v[H]);
  if (BOUND > 10000) {
    VELK_EACH(part[H] = _mm256_srli_epi64(_mm256_mul_epu32(x[H], k[HIGH_FOUR]),
                                          printer_digits::HIGH_FOUR_SHIFT));
    VELK_EACH(x[H] = _mm256_add_epi64(x[H], _mm256_mul_epu32(part[H], k[FOUR_SPLIT])));
  }
  if (BOUND > 100) {
    VELK_EACH(part[H] = _mm256_srli_epi16(_mm256_mulhi_epu16(x[H], k[HUNDREDTH]), 3));
    VELK_EACH(x[H] = _mm256_add_epi32(x[H], _mm256_mullo_epi32(part[H], k[TWO_SPLIT])));
  }
  VELK_EACH(part[H] = _mm256_mulhi_epu16(x[H], k[TENTH]));
  VELK_EACH(x[H] = _mm256_add_epi16(x[H], _mm256_mullo_epi16(part[H], k[ONE_SPLIT])));
  VELK_EACH(x[H] = _mm256_shuffle_epi8(x[H], order));
}

// Eight times the count of the low bytes of each lane before its first byte of 0 in zeros, as
// counted (8 in a byte counted, else 0): the run of all-ones bytes at its bottom, which is where
// adding 1 carries through.
VELK_LANES_INLINE __m256i RunBits(const Lanes& l, __m256i zeros, __m256i counted) {
  __m256i run = _mm256_andnot_si256(_mm256_add_epi64(zeros, l.k[ONE]), zeros);
  return _mm256_sad_epu8(_mm256_and_si256(run, counted), l.zero);
}

// The text of 16 bytes a lane, low and high, shifted down by bits, 0 to 127.  The shifts of AVX2
// give 0 for any count past 63, even one that went below 0.
VELK_LANES_INLINE void ShiftDown(const Lanes& l, __m256i& low, __m256i& high, __m256i bits) {
  __m256i sixtyFour = l.k[SIXTY_FOUR];
  low = _mm256_or_si256(_mm256_or_si256(_mm256_srlv_epi64(low, bits),
                                        _mm256_sllv_epi64(high, _mm256_sub_epi64(sixtyFour, bits))),
                        _mm256_srlv_epi64(high, _mm256_sub_epi64(bits, sixtyFour)));
  high = _mm256_srlv_epi64(high, bits);
}

// Puts the separator of e (SeparatorOf) after the text, which takes bits bits in each lane, and
// counts it in bits.
template <bool WIDE>
VELK_LANES_INLINE void PutSeparator(const Lanes& l, const __m256i* e, __m256i& low, __m256i& high,
                                    __m256i& bits) {
  __m256i separator = e[SEPARATOR];
  low = _mm256_or_si256(low, _mm256_sllv_epi64(separator, bits));
  if (WIDE) {
    __m256i sixtyFour = l.k[SIXTY_FOUR];
    high = _mm256_or_si256(
        high, _mm256_or_si256(_mm256_srlv_epi64(separator, _mm256_sub_epi64(sixtyFour, bits)),
                              _mm256_sllv_epi64(separator, _mm256_sub_epi64(bits, sixtyFour))));
  }
  bits = _mm256_add_epi64(bits, e[SEPARATOR_BITS]);
}

// Stores each lane's text of bits bits at its place in ends, 8 bytes of it or 16 (WIDE_STORE),
// and moves ends past it.
template <bool WIDE_STORE>
VELK_LANES_INLINE void Store(const __m256i* low, const __m256i* high, const __m256i* bits,
                             __m256i* ends) {
  VELK_EACH({
    char* a0 = reinterpret_cast<char*>(_mm256_extract_epi64(ends[H], 0));
    char* a1 = reinterpret_cast<char*>(_mm256_extract_epi64(ends[H], 1));
    char* a2 = reinterpret_cast<char*>(_mm256_extract_epi64(ends[H], 2));
    char* a3 = reinterpret_cast<char*>(_mm256_extract_epi64(ends[H], 3));
    if (WIDE_STORE) {
      __m256i even = _mm256_unpacklo_epi64(low[H], high[H]);
      __m256i odd = _mm256_unpackhi_epi64(low[H], high[H]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(a0), _mm256_castsi256_si128(even));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(a1), _mm256_castsi256_si128(odd));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(a2), _mm256_extracti128_si256(even, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(a3), _mm256_extracti128_si256(odd, 1));
    } else {
      __m128i first = _mm256_castsi256_si128(low[H]);
      __m128i second = _mm256_extracti128_si256(low[H], 1);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(a0), first);
      _mm_storeh_pi(reinterpret_cast<__m64*>(a1), _mm_castsi128_ps(first));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(a2), second);
      _mm_storeh_pi(reinterpret_cast<__m64*>(a3), _mm_castsi128_ps(second));
    }
    ends[H] = _mm256_add_epi64(ends[H], _mm256_srli_epi64(bits[H], 3));
  });
}

// The text the step before held, and its bits: see LaneEnd.
struct Held {
  __m256i low[VECTORS];
  __m256i bits[VECTORS];
};

// Stores each lane's text of bits bits, or holds it, or stores it after the text held, as the
// step's op says.  Requires: low and high hold 0 past the text, where a next text is put.
template <std::uint8_t OP>
VELK_LANES_INLINE void Finish(const Lanes& l, __m256i* low, __m256i* high, __m256i* bits,
                              Held& held, __m256i* ends) {
  constexpr LaneEnd END = EndOf(OP);
  if (END == STORE) {
    Store<IsWide(OP)>(low, high, bits, ends);
  } else if (END == HOLD) {
    VELK_EACH({
      held.low[H] = low[H];
      held.bits[H] = bits[H];
    });
  } else {
    // The text moved up past the held one: its low word's top into the high word, the high
    // word's own bits never past the 16 bytes.  After a held text of 8 bytes the shift of 64
    // gives 0, and that of 0 the whole low word.
    VELK_EACH({
      __m256i up = _mm256_srlv_epi64(low[H], _mm256_sub_epi64(l.k[SIXTY_FOUR], held.bits[H]));
      high[H] = IsWide(OP) ? _mm256_or_si256(up, _mm256_sllv_epi64(high[H], held.bits[H])) : up;
      low[H] = _mm256_or_si256(held.low[H], _mm256_sllv_epi64(low[H], held.bits[H]));
      bits[H] = _mm256_add_epi64(bits[H], held.bits[H]);
    });
    Store<true>(low, high, bits, ends);
  }
}

// A number field of the lanes' records, from their words.
template <std::uint8_t OP>
VELK_LANES_INLINE void PrintNumber(const Lanes& l, const LaneStep& s, const __m256i* words,
                                   Held& held, __m256i* ends) {
  constexpr LaneKind KIND = KindOf(OP);
  constexpr bool SIGNED = KIND % 2 != 0;
  constexpr bool TEN = KIND == U10 || KIND == S10;
  constexpr std::uint64_t BOUND = KIND <= S2 ? 100 : KIND <= S4 ? 10000 : 100000000;
  // A field whose text and separator fit 8 bytes has its digits put below the separator, which
  // is there before the leading zeros are shifted out: no shift and no OR to put it in after.
  constexpr bool SEPARATED = !TEN && !IsWide(OP);
  // A signed field whose text and tab fit 8 bytes has fewer than 8 digits: a leading 0 to spare.
  constexpr bool SHORT_SIGNED = SIGNED && SEPARATED;
  const __m256i* k = l.k;
  const __m256i* e = SeparatorOf(s);
  __m256i m[VECTORS];
  __m256i negative[VECTORS];
  __m256i low[VECTORS];
  __m256i high[VECTORS];
  __m256i bits[VECTORS];  // of the text in each lane
  __m256i digits[VECTORS];
  VELK_EACH(m[H] = _mm256_and_si256(_mm256_srlv_epi64(words[H], Vector(s.shift)), Vector(s.mask)));
  if (SIGNED) {
    VELK_EACH(negative[H] = _mm256_cmpgt_epi64(m[H], Vector(s.signLimit)));
    VELK_EACH(m[H] = _mm256_blendv_epi8(m[H], _mm256_sub_epi64(Vector(s.span), m[H]), negative[H]));
  }
  VELK_EACH(high[H] = l.zero);
  if (TEN) {
    // The two digits above the last eight, first, then those eight.
    __m256i top[VECTORS];
    VELK_EACH(top[H] = _mm256_srli_epi64(_mm256_mul_epu32(m[H], k[HIGH_TWO]),
                                         printer_digits::HIGH_TWO_SHIFT));
    VELK_EACH(m[H] = _mm256_sub_epi64(m[H], _mm256_mul_epu32(top[H], k[TEN_EIGHTH])));
    EightDigits<BOUND>(l, m, digits, k[REVERSE]);
    // top < 43: its tens in the low byte, its units in the next.
    VELK_EACH(m[H] = _mm256_mulhi_epu16(top[H], k[TENTH]));
    VELK_EACH(top[H] = _mm256_add_epi16(_mm256_slli_epi16(top[H], 8),
                                        _mm256_mullo_epi16(m[H], k[TOP_SPLIT])));
    VELK_EACH(low[H] = _mm256_or_si256(top[H], _mm256_slli_epi64(digits[H], 16)));
    VELK_EACH(high[H] = _mm256_srli_epi64(digits[H], 48));
    // The leading zeros: of low's eight digits, and where all are 0, of the ninth; the tenth is
    // printed even when it is 0.  The separator is put above the tenth before they are shifted
    // out, as in a field of fewer digits.
    VELK_EACH({
      __m256i zeros = RunBits(l, _mm256_cmpeq_epi8(low[H], l.zero), k[EIGHT_EACH_BYTE]);
      __m256i more = RunBits(l, _mm256_cmpeq_epi8(high[H], l.zero),
                             _mm256_and_si256(k[EIGHT], _mm256_cmpeq_epi64(low[H], l.zero)));
      zeros = _mm256_add_epi64(zeros, more);
      low[H] = _mm256_or_si256(low[H], k[DIGIT_ZEROS]);
      high[H] = _mm256_or_si256(high[H], e[TEN_TOP_ZEROS]);
      ShiftDown(l, low[H], high[H], zeros);
      bits[H] = _mm256_sub_epi64(e[TEN_BITS], zeros);
    });
  } else {
    // Where the digits end, the bytes counted as leading zeros when 0, and the text's other bytes.
    __m256i order = SEPARATED ? e[ORDER_BELOW] : k[REVERSE];
    EightDigits<BOUND>(l, m, digits, order);
    // The last digit is printed even when it is 0.  Below 10^4 the digits are counted from the
    // value, beside the splits rather than after them: each compare gives -1 for a digit more.
    VELK_EACH({
      __m256i zeros;
      if (BOUND <= 10000) {
        __m256i more = _mm256_cmpgt_epi64(m[H], k[NINE]);
        if (BOUND > 100) {
          more = _mm256_add_epi64(more,
                                  _mm256_add_epi64(_mm256_cmpgt_epi64(m[H], k[NINETY_NINE]),
                                                   _mm256_cmpgt_epi64(m[H], k[NINE_NINETY_NINE])));
        }
        zeros = _mm256_add_epi64(SEPARATED ? e[LAST_DIGIT_ZEROS] : k[FIFTY_SIX],
                                 _mm256_slli_epi64(more, 3));
      } else {
        zeros = RunBits(l, _mm256_cmpeq_epi8(digits[H], l.zero),
                        SEPARATED ? e[COUNTED_BELOW] : k[EIGHT_EACH_BUT_TOP]);
      }
      __m256i text = _mm256_or_si256(digits[H], SEPARATED ? e[DIGIT_ZEROS_BELOW] : k[DIGIT_ZEROS]);
      if (SHORT_SIGNED) {
        // A leading zero is kept for the sign, and turned into it: '0' less 3 is '-'.
        zeros = _mm256_sub_epi64(zeros, _mm256_and_si256(negative[H], k[EIGHT]));
        text = _mm256_sub_epi64(text,
                                _mm256_sllv_epi64(_mm256_and_si256(negative[H], k[THREE]), zeros));
      }
      low[H] = _mm256_srlv_epi64(text, zeros);
      bits[H] = _mm256_sub_epi64(k[SIXTY_FOUR], zeros);
    });
  }
  if (SIGNED && !SHORT_SIGNED) {
    if (IsWide(OP)) {
      VELK_EACH(high[H] = _mm256_blendv_epi8(
                    high[H],
                    _mm256_or_si256(_mm256_slli_epi64(high[H], 8), _mm256_srli_epi64(low[H], 56)),
                    negative[H]));
    }
    VELK_EACH(low[H] = _mm256_blendv_epi8(
                  low[H], _mm256_or_si256(_mm256_slli_epi64(low[H], 8), k[MINUS]), negative[H]));
    VELK_EACH(bits[H] = _mm256_add_epi64(bits[H], _mm256_and_si256(negative[H], k[EIGHT])));
  }
  if (!SEPARATED && !TEN) {
    VELK_EACH(PutSeparator<IsWide(OP)>(l, e, low[H], high[H], bits[H]));
  }
  Finish<OP>(l, low, high, bits, held, ends);
}

// A CHAR field that holds a LF, or a byte 2 or 8 before its end, in any lane: each lane's text is
// printed as the printer's loops print it, at places, which move on past it.  (No vector crosses
// a call: MinGW's GCC would keep one on a stack it cannot align.)
__attribute__((noinline)) void PrintTextAlone(const std::uint64_t* words, std::uint64_t* places,
                                              bool last) {
  for (std::size_t lane = 0; lane < LANES; ++lane) {
    char* out = reinterpret_cast<char*>(places[lane]);
    StoreLittle64(out, words[lane]);
    out += ExpandLineFeeds(out, static_cast<std::size_t>(LowestZeroByte(words[lane])));
    if (last) {
      StoreLittle16(out, '\r' | '\n' << 8);
      out += 2;
    } else {
      *out++ = '\t';
    }
    places[lane] = reinterpret_cast<std::uint64_t>(out);
  }
}

// A CHAR field of up to 7 bytes of the lanes' records, from their words.  The text ends at
// its first 0 byte; it is searched as the printer's loops search it, for the first byte that is
// 0, LF, 2 or 8, the bytes that alone keep no bit of 0xF5.
template <std::uint8_t OP>
VELK_LANES_INLINE void PrintText(const Lanes& l, const LaneStep& s, const __m256i* words,
                                 Held& held, __m256i* ends) {
  const __m256i* k = l.k;
  __m256i text[VECTORS];
  __m256i bits[VECTORS];
  __m256i low[VECTORS];
  __m256i high[VECTORS];
  __m256i past[VECTORS];
  VELK_EACH(text[H] =
                _mm256_and_si256(_mm256_srlv_epi64(words[H], Vector(s.shift)), Vector(s.mask)));
  VELK_EACH({
    __m256i stops = _mm256_cmpeq_epi8(_mm256_and_si256(text[H], k[TEXT_ENDS]), l.zero);
    bits[H] = RunBits(l, _mm256_xor_si256(stops, k[ALL_ONES]), k[EIGHT_EACH_BYTE]);
    past[H] = _mm256_srlv_epi64(text[H], bits[H]);
  });
  __m256i anyPast = past[0];
  for (std::size_t h = 1; h < VECTORS; ++h) anyPast = _mm256_or_si256(anyPast, past[h]);
  if (!_mm256_testz_si256(anyPast, k[LOW_BYTE])) {
    // The text held goes first, and nothing is held after this one.
    if (EndOf(OP) == AFTER_HELD) {
      Store<false>(held.low, held.low, held.bits, ends);
    }
    std::uint64_t texts[LANES];
    std::uint64_t places[LANES];
    VELK_EACH({
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(texts + VECTOR_LANES * H), text[H]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(places + VECTOR_LANES * H), ends[H]);
    });
    PrintTextAlone(texts, places, s.last);
    VELK_EACH(ends[H] = Vector(places + VECTOR_LANES * H));
    if (EndOf(OP) == HOLD) {
      VELK_EACH({
        held.low[H] = l.zero;
        held.bits[H] = l.zero;
      });
    }
    return;
  }
  VELK_EACH({
    low[H] = _mm256_andnot_si256(_mm256_sllv_epi64(k[ALL_ONES], bits[H]), text[H]);
    high[H] = l.zero;
    PutSeparator<IsWide(OP)>(l, SeparatorOf(s), low[H], high[H], bits[H]);
  });
  Finish<OP>(l, low, high, bits, held, ends);
}

// Prints cycles cycles of records in each lane, the lanes' records beginning at stream and
// laneBytes apart, their texts at places, which move on to where the texts end.  Each step jumps
// straight to the next one's code, as in the printer's loops: one indirect jump a field, each
// from a place of its own, which the processor foresees better than the one jump of a switch
// (BM_FormatShortAndLongRecord: about 6% less time).
// With codes not null, it only tells where the code of each step begins: codes[op] for a step
// that reads the words loaded before it, codes[LANE_OPS + op] for one that loads its own, and
// codes[2 * LANE_OPS] for the end of a cycle.
VELK_LANES_TARGET void PrintLanes(const LaneStep* first, const std::uint8_t* stream,
                                  std::size_t laneBytes, std::size_t cycleBytes, std::size_t cycles,
                                  std::uint64_t* places, const void* const** codes) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#define VELK_LANE_CODES(KIND, LOAD_) \
  &&KIND##_0##LOAD_, &&KIND##_1##LOAD_, &&KIND##_2##LOAD_, &&KIND##_3##LOAD_, &&KIND##_4##LOAD_
#define VELK_LANE_KINDS_CODES(LOAD_)                                                      \
  VELK_LANE_CODES(U2, LOAD_), VELK_LANE_CODES(S2, LOAD_), VELK_LANE_CODES(U4, LOAD_),     \
      VELK_LANE_CODES(S4, LOAD_), VELK_LANE_CODES(U8, LOAD_), VELK_LANE_CODES(S8, LOAD_), \
      VELK_LANE_CODES(U10, LOAD_), VELK_LANE_CODES(S10, LOAD_), VELK_LANE_CODES(TEXT, LOAD_)
  static const void* const CODES[] = {VELK_LANE_KINDS_CODES(), VELK_LANE_KINDS_CODES(_LOAD),
                                      &&CYCLE_END};
#undef VELK_LANE_KINDS_CODES
#undef VELK_LANE_CODES
  static_assert(sizeof CODES / sizeof CODES[0] == 2 * LANE_OPS + 1, "every op's entries");
  if (codes != nullptr) {
    *codes = CODES;
    return;
  }
  Lanes l{reinterpret_cast<const __m256i*>(LANE_CONSTANT_VALUES.values), _mm256_setzero_si256()};
  // Kept where they are: an address to take the constants from, not their values, and 0.
  asm("" : "+r"(l.k), "+x"(l.zero));
  __m256i ends[VECTORS];
  VELK_EACH(ends[H] = Vector(places + VECTOR_LANES * H));
  const LaneStep* s = first;
  __m256i words[VECTORS];
  Held held;
  VELK_EACH({
    words[H] = l.zero;
    held.low[H] = l.zero;
    held.bits[H] = l.zero;
  });
  goto * s->code;
#define VELK_LANE_STEP(PRINT, KIND, VARIANT)                                       \
  KIND##_##VARIANT##_LOAD : LoadLanes(stream + s->byteOffset, laneBytes, words);   \
  KIND##_##VARIANT : PRINT<OPS_A_KIND * KIND + VARIANT>(l, *s, words, held, ends); \
  ++s;                                                                             \
  goto * s->code;
#define VELK_LANE_STEPS(PRINT, KIND) \
  VELK_LANE_STEP(PRINT, KIND, 0)     \
  VELK_LANE_STEP(PRINT, KIND, 1)     \
  VELK_LANE_STEP(PRINT, KIND, 2)     \
  VELK_LANE_STEP(PRINT, KIND, 3)     \
  VELK_LANE_STEP(PRINT, KIND, 4)
  VELK_LANE_STEPS(PrintNumber, U2)
  VELK_LANE_STEPS(PrintNumber, S2)
  VELK_LANE_STEPS(PrintNumber, U4)
  VELK_LANE_STEPS(PrintNumber, S4)
  VELK_LANE_STEPS(PrintNumber, U8)
  VELK_LANE_STEPS(PrintNumber, S8)
  VELK_LANE_STEPS(PrintNumber, U10)
  VELK_LANE_STEPS(PrintNumber, S10)
  VELK_LANE_STEPS(PrintText, TEXT)
#undef VELK_LANE_STEPS
#undef VELK_LANE_STEP
CYCLE_END:
  stream += cycleBytes;
  s = first;
  if (--cycles > 0) goto * s->code;
  VELK_EACH(_mm256_storeu_si256(reinterpret_cast<__m256i*>(places + VECTOR_LANES * H), ends[H]));
#pragma GCC diagnostic pop
}

#undef VELK_EACH

}  // namespace

char* RecordPrinter::RunLanes(const std::uint8_t* stream, std::size_t records, char* out) const {
  const PrinterLanes& plan = *lanes;
  while (records >= LANES * plan.cycle) {
    std::size_t laneRecords =
        std::min(plan.laneRecords, records / (LANES * plan.cycle) * plan.cycle);
    std::size_t laneBytes = laneRecords / plan.cycle * plan.cycleBytes;
    std::size_t room = laneRecords * longestLine + LANE_GAP_BYTES;
    std::uint64_t ends[LANES];
    for (std::size_t lane = 0; lane < LANES; ++lane) {
      ends[lane] = reinterpret_cast<std::uint64_t>(out + lane * room);
    }
    PrintLanes(plan.steps.data(), stream, laneBytes, plan.cycleBytes, laneRecords / plan.cycle,
               ends, nullptr);
    char* end = reinterpret_cast<char*>(ends[0]);
    for (std::size_t lane = 1; lane < LANES; ++lane) {
      const char* text = out + lane * room;
      std::size_t size = static_cast<std::size_t>(reinterpret_cast<char*>(ends[lane]) - text);
      std::memmove(end, text, size);
      end += size;
    }
    out = end;
    stream += LANES * laneBytes;
    records -= LANES * laneRecords;
  }
  if (records == 0) return out;
  return RunBmi2(stream, records, out, nullptr);
}

#else

std::shared_ptr<const PrinterLanes> RecordPrinter::PlanLanes(const std::vector<PlannedField>&,
                                                             std::size_t, std::size_t) {
  return nullptr;
}

char* RecordPrinter::RunLanes(const std::uint8_t* stream, std::size_t records, char* out) const {
  return Run(stream, records, out, nullptr);  // never called: no plan has lanes
}

#endif

}  // namespace velk
