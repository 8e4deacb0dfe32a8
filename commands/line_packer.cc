#include "commands/line_packer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "commands/line_packing.h"
#include "platform/text_fold.h"
#include "record/decimal.h"
#include "record/field_codec.h"

// The packing of a plain line is one call a line, worth having in the loop over lines.
#if defined(__GNUC__)
#define VELK_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define VELK_ALWAYS_INLINE inline
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELK_PACK_LANES 1
// The lanes' loop, and everything inlined into it, may take AVX2 and the bit instructions of
// BMI1, BMI2 and POPCNT, which every processor with AVX2 has.  Its helpers carry the same target,
// and are never lambdas, which would lose it.
#define VELK_LANES_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define VELK_LANES_INLINE __attribute__((target("avx2,bmi,bmi2,popcnt"), always_inline)) inline
#else
#define VELK_PACK_LANES 0
#endif

namespace velk {

namespace {

PackLoop currentLoop = PackLoopsHere().back();

constexpr std::size_t LANES = 4;

// The longest text of a number the field holds, in bytes: its digits and its sign.
std::size_t LongestNumberText(const PlannedField& field) {
  bool sign = field.kind == FieldKind::SIGNED;
  auto bits = static_cast<unsigned>(field.bits - (sign ? 1 : 0));
  std::uint64_t largest =
      bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - (sign ? 0 : 1);
  std::size_t digits = 1;
  for (; largest >= 10; largest /= 10) ++digits;
  return digits + (sign ? 1 : 0);
}

// The low count bytes of word, count <= 7, with no branch on count.
inline std::uint64_t LowBytes(std::uint64_t word, std::size_t count) {
  return word & ((~std::uint64_t{0} >> 1) >> (63 - 8 * count));
}

// Packs the line from line up to next with the field scanner, every field stored in the record
// at stream.  The scanner reads the line as text mode does, up to a 0 byte, which takes the place
// of the byte after the line's LF meanwhile; when a CR LF ends the line, the LF moves onto the CR.
void PackScannedLine(const FieldPlan& plan, char* line, char* next, std::uint8_t* stream,
                     int* quote) {
  char* stop = next;
  char* lf = nullptr;
  char* folded = nullptr;
  if (next > line && next[-1] == '\n') {
    lf = next - 1;
    folded = line + TextLineEnd(line, static_cast<std::size_t>(lf - line));
    if (folded != lf) {
      *folded = '\n';
      stop = lf;
    }
  }
  char kept = *stop;
  *stop = '\0';
  PackLine(plan, line, 0, stream, quote);
  *stop = kept;
  if (folded != lf) *folded = '\r';  // as it was, should the batch be packed again
}

}  // namespace

LinePacker::LinePacker(const RecordDescriptor& descriptor, std::size_t batchRecordBytes)
    : plan(descriptor), recordBits(plan.recordBits()) {
  // Records come in whole groups of 2 * B bytes, as many as fit a batch's bytes.
  batchLines = GroupsWithin(batchRecordBytes, recordBits) * RECORDS_PER_GROUP;
  // A batch may end after any number of lines whose records fill whole bytes, a group or less:
  // a batch of long lines then holds no more of them than it must.
  while (cutLines * recordBits % 8 != 0) cutLines *= 2;
  std::size_t fieldBits = plan.fieldBits();
  recordRoom = (std::max(fieldBits, recordBits) + 7) / 8 + 2 * STREAM_PADDING_BYTES;
  stepsServe = !plan.fields().empty() && fieldBits <= recordBits;
  unusedBits = stepsServe ? recordBits - fieldBits : 0;
  if (!stepsServe) return;
  std::size_t gathered = 0;  // bits of the word being gathered
  for (const PlannedField& field : plan.fields()) {
    Step step{};
    step.bits = static_cast<std::size_t>(field.bits);
    step.bytes = static_cast<std::uint8_t>(field.bytes);
    step.mask = field.kind != FieldKind::CHAR ? field.reading.mask
                : field.bytes <= 7            ? (std::uint64_t{1} << field.bits) - 1
                                              : 0;
    if (field.kind == FieldKind::CHAR) {
      step.op = field.bytes <= 7 ? Op::SHORT_CHAR : Op::LONG_CHAR;
    } else {
      step.op = step.bits <= BitWriter::MAX_PUT_BITS ? Op::NUMBER : Op::WIDE_NUMBER;
    }
    bool gatheredOp = step.op == Op::NUMBER || step.op == Op::SHORT_CHAR;
    // The word gathered so far goes out before a field that does not fit it or is put alone.
    if (gathered > 0 && (!gatheredOp || gathered + step.bits > BitWriter::MAX_PUT_BITS)) {
      steps.back().flushBits = static_cast<std::uint8_t>(gathered);
      gathered = 0;
    }
    if (gatheredOp) {
      step.shift = static_cast<std::uint8_t>(gathered);
      gathered += step.bits;
    }
    steps.push_back(step);
  }
  if (gathered > 0) steps.back().flushBits = static_cast<std::uint8_t>(gathered);
  lanesServe = VELK_PACK_LANES && stepsServe && currentLoop == PackLoop::AVX2;
  std::size_t at = 0;  // the field's first bit in the record
  for (std::size_t i = 0; i < steps.size() && lanesServe; ++i) {
    const Step& step = steps[i];
    LaneStep lane{};
    LaneKind kind = LaneKind::SHORT_CHAR;
    if (step.op == Op::NUMBER) {
      std::size_t longest = LongestNumberText(plan.fields()[i]);
      bool isSigned = plan.fields()[i].kind == FieldKind::SIGNED;
      kind = longest > 8 ? LaneKind::WIDE_NUMBER : isSigned ? LaneKind::SIGNED : LaneKind::UNSIGNED;
      if (longest > 16) lanesServe = false;
    } else if (step.op == Op::SHORT_CHAR) {
      kind = LaneKind::SHORT_CHAR;
    } else {
      lanesServe = false;
    }
    std::size_t shift = at % 64;
    std::fill_n(lane.mask, LANES, step.mask);
    std::fill_n(lane.shift, LANES, shift);
    std::fill_n(lane.carry, LANES, 64 - shift);
    std::fill_n(lane.keptBits, LANES, 8 * (step.bytes + 1));
    lane.op = LaneOp(kind, shift + step.bits >= 64);
    at += step.bits;
    laneSteps.push_back(lane);
  }
  if (!lanesServe) return;
  auto fill = [](std::uint64_t* lanes, std::uint64_t value) { std::fill_n(lanes, LANES, value); };
  LaneConstants& c = laneConstants;
  fill(c.zeroDigits, EachByte('0'));
  fill(c.minusAtTop, std::uint64_t{'-'} << 56);
  fill(c.digitPairs, 0x010A010A010A010Au);  // each 16 bits: 1 << 8 | 10
  fill(c.digitFours, 0x0001006400010064u);  // each 32 bits: 1 << 16 | 100
  fill(c.tenThousand, 10000);
  fill(c.hundredMillion, 100000000);
  fill(c.nines, EachByte(9));
  // Fields of no bits at all still have a word, to which they put nothing.
  laneWords = std::max<std::size_t>((at + 63) / 64, 1);
  lastWordBits = at - 64 * (laneWords - 1);
  lastRecordBits = lastWordBits + unusedBits;
  shiftedPutServes = recordBits >= 8 && laneWords <= 4 && lastRecordBits <= 56;
  for (std::size_t lane = 0; lane < LANES; ++lane) c.recordStarts[lane] = lane * recordBits;
}

VELK_ALWAYS_INLINE void LinePacker::PackPlainLine(const char* text, const std::uint32_t* ends,
                                                  BitWriter* writer) const {
  // The writer in a local: its stores could alias anything in memory.
  BitWriter line = *writer;
  std::uint64_t gathered = 0;
  // 32 bits wide, the byte before a line at 0 gives 0.
  std::size_t begin = std::uint32_t{ends[-1] + 1u};
  for (const Step& step : steps) {
    const char* field = text + begin;
    std::size_t length = *ends - begin;
    begin = *ends + 1;
    ++ends;
    // Most fields are numbers gathered with others: they are told apart first.
    if (step.op == Op::NUMBER) {
      gathered |= (ParseDelimitedDecimal({field, length}) & step.mask) << step.shift;
    } else if (step.op == Op::SHORT_CHAR) {
      gathered |= LowBytes(LoadLittle64(field), std::min<std::size_t>(length, step.bytes))
                  << step.shift;
    } else if (step.op == Op::WIDE_NUMBER) {
      std::uint64_t value = ParseDelimitedDecimal({field, length}) & step.mask;
      line.Put(value & 0xFFFFFFFF, 32);
      line.Put(value >> 32, step.bits - 32);
    } else {
      for (std::size_t m = 0; m < step.bytes; m += 7) {
        std::size_t piece = std::min<std::size_t>(step.bytes - m, 7);
        std::size_t taken = length > m ? std::min(length - m, piece) : 0;
        line.Put(taken == 0 ? 0 : LowBytes(LoadLittle64(field + m), taken), 8 * piece);
      }
    }
    if (step.flushBits != 0) {
      line.Put(gathered, step.flushBits);
      gathered = 0;
    }
  }
  if (unusedBits != 0) line.PutZeros(unusedBits);
  *writer = line;
}

void LinePacker::PackOtherLine(ImportBatch& batch, BlockScanner& scanner, int* quote,
                               BitWriter& writer) const {
  std::uint8_t* record = batch.record.data();
  std::memset(record, 0, recordRoom);
  // Copies in locals: the record's stores could alias anything in memory.
  const PlannedField* fields = plan.fields().data();
  auto take = [fields, record](std::size_t i, std::string_view text) {
    const PlannedField& field = fields[i];
    if (field.kind == FieldKind::CHAR) {
      WriteCharBits(field.bitOffset, record, field.bytes, text);
    } else {
      InsertBits(field.bitOffset, record, field.code, ParseDelimitedDecimal(text));
    }
  };
  // A line the splitter gives up on is stored whole by the scanner, every field again.
  if (*quote != 0 || !scanner.SplitLine(plan.fields().size(), take)) {
    if (*quote != 0) scanner.SkipLine();
    PackScannedLine(plan, scanner.lineBegin(), scanner.lineEnd(), record, quote);
  }
  writer.PutStream(record, recordBits);
}

VELK_ALWAYS_INLINE void LinePacker::PackNextLine(ImportBatch& batch, BlockScanner& scanner,
                                                 int* quote, BitWriter& writer) const {
  const std::uint32_t* ends = nullptr;
  if (*quote == 0 && stepsServe && (ends = scanner.SplitPlainLine(steps.size())) != nullptr) {
    PackPlainLine(batch.text.data(), ends, &writer);
  } else {
    PackOtherLine(batch, scanner, quote, writer);
  }
}

void LinePacker::PackBatch(ImportBatch& batch, int quote) const {
  batch.startQuote = quote;
  if (batch.records == nullptr) {
    // Every Put stores a whole word, up to STREAM_PADDING_BYTES past the last record's byte.
    std::size_t groups = batchLines / RECORDS_PER_GROUP;
    batch.records.reset(new std::uint8_t[groups * 2 * recordBits + STREAM_PADDING_BYTES]);
  }
  batch.record.resize(recordRoom);
  BitWriter writer(batch.records.get());
  // The lanes reserve the ends of a group of lines at once.
  BlockScanner scanner(batch.text.data(), batch.textSize, &batch.stops, &batch.ends,
                       LANES * (steps.size() + 1));
  // The lanes take offsets in 32 bits, and read up to 16 bytes before a field's end.
  if (lanesServe && batch.textSize < (std::size_t{1} << 31) - 64) {
    PackLinesInLanes(batch, scanner, &quote, writer);
  } else {
    PackLines(batch, scanner, &quote, writer);
  }
  batch.endQuote = quote;
}

void LinePacker::PackLines(ImportBatch& batch, BlockScanner& scanner, int* quote,
                           BitWriter& writer) const {
  for (std::size_t r = 0; r < batch.lines; ++r) PackNextLine(batch, scanner, quote, writer);
}

std::vector<PackLoop> PackLoopsHere() {
  std::vector<PackLoop> loops = {PackLoop::PORTABLE};
#if VELK_PACK_LANES
  // Asked before main too, so the processor is read first.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt")) {
    loops.push_back(PackLoop::AVX2);
  }
#endif
  return loops;
}

PackLoop UsePackLoop(PackLoop loop) {
  PackLoop previous = currentLoop;
  currentLoop = loop;
  return previous;
}

#if VELK_PACK_LANES

namespace {

VELK_LANES_INLINE __m128i LoadRow(const std::uint32_t* row) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
}

VELK_LANES_INLINE __m256i LoadEight(const std::uint32_t* entries) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries));
}

// A value held once for each lane.
VELK_LANES_INLINE __m256i Lanes(const std::uint64_t* lanes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
}

// The 8 bytes of each lane's text from its offset plus delta on.  The delta goes into the base
// address, which the loop then keeps in a register instead of a vector of it; that address may
// lie before the text (no lane reads there), so it is worked out as an integer.
VELK_LANES_INLINE __m256i GatherWords(const char* text, __m128i offsets, std::ptrdiff_t delta) {
  std::uintptr_t base = reinterpret_cast<std::uintptr_t>(text) + static_cast<std::uintptr_t>(delta);
  return _mm256_i32gather_epi64(reinterpret_cast<const long long*>(base), offsets, 1);
}

// The lesser of a and b in each lane, both below 2^63.
VELK_LANES_INLINE __m256i MinLanes(__m256i a, __m256i b) {
  return _mm256_blendv_epi8(a, b, _mm256_cmpgt_epi64(a, b));
}

// The value of the eight digits of each lane, one a byte (0 to 9), the first byte the most
// significant: pairs, fours, then all eight.
template <typename Constants>
VELK_LANES_INLINE __m256i EightDigitsValues(__m256i digits, const Constants& c) {
  __m256i pairs = _mm256_maddubs_epi16(digits, Lanes(c.digitPairs));
  __m256i fours = _mm256_madd_epi16(pairs, Lanes(c.digitFours));
  return _mm256_add_epi64(_mm256_mul_epu32(fours, Lanes(c.tenThousand)),
                          _mm256_srli_epi64(fours, 32));
}

// Splits up to four plain lines, their ends reserved first; returns how many, and in lanes the
// entry of each one's byte before it in the window.  Four lines that end alike, nearly always,
// are told plain at once.
VELK_LANES_INLINE std::size_t SplitLanes(std::size_t fieldCount, BlockScanner& scanner,
                                         const std::uint32_t** lanes) {
  scanner.Reserve(LANES * (fieldCount + 1));
  std::size_t stride;
  if (const std::uint32_t* first = scanner.SplitPlainLines(fieldCount, LANES, &stride)) {
    for (std::size_t lane = 0; lane < LANES; ++lane) lanes[lane] = first - 1 + lane * stride;
    return LANES;
  }
  std::size_t split = 0;
  for (; split < LANES; ++split) {
    const std::uint32_t* ends = scanner.SplitPlainLine(fieldCount);
    if (ends == nullptr) break;
    lanes[split] = ends - 1;
  }
  return split;
}

// Turns the four lines' runs of count entries of the window, from lanes on, into rows of four,
// one entry of each line in a row: eight rows at a time, by 4 x 4 transposes in both halves of
// the vectors.  Reads up to 7 entries past each run, which the window allows, and writes whole
// blocks of eight rows.
VELK_LANES_INLINE void TransposeLanes(const std::uint32_t* const* lanes, std::size_t count,
                                      std::uint32_t* rows) {
  for (std::size_t k = 0; k < count; k += 8, rows += 8 * LANES) {
    __m256i r0 = LoadEight(lanes[0] + k), r1 = LoadEight(lanes[1] + k);
    __m256i r2 = LoadEight(lanes[2] + k), r3 = LoadEight(lanes[3] + k);
    __m256i low01 = _mm256_unpacklo_epi32(r0, r1), high01 = _mm256_unpackhi_epi32(r0, r1);
    __m256i low23 = _mm256_unpacklo_epi32(r2, r3), high23 = _mm256_unpackhi_epi32(r2, r3);
    // Rows 0 and 4, 1 and 5, and so on, each pair in the two halves of a vector.
    __m256i rows04 = _mm256_unpacklo_epi64(low01, low23);
    __m256i rows15 = _mm256_unpackhi_epi64(low01, low23);
    __m256i rows26 = _mm256_unpacklo_epi64(high01, high23);
    __m256i rows37 = _mm256_unpackhi_epi64(high01, high23);
    auto* out = reinterpret_cast<__m256i*>(rows);
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(rows04, rows15, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(rows26, rows37, 0x20));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(rows04, rows15, 0x31));
    _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(rows26, rows37, 0x31));
  }
}

}  // namespace

struct LinePacker::LaneState {
  const std::uint32_t* laneEnds;  // the row of the field's ends
  std::uint64_t* words;           // where the next word goes
  __m128i before;                 // the byte before each lane's field
  __m256i word;                   // the record word being filled, in each lane
  // Each lane's kept bytes less '0' at their largest, unsigned: above 9 when one was no digit.
  __m256i largest;
  // The shift counts that take each lane's first byte down, or'ed: below 0 when a field was
  // longer than its lanes' window.
  __m256i counts;
};

// One field of the four lines, its op known to the compiler: no test of its kind is left.
template <std::uint8_t OP>
VELK_LANES_INLINE void LinePacker::ValueLane(const LaneStep& step, const LaneConstants& c,
                                             const char* text, LaneState& s) {
  constexpr bool WORD_ENDS = (OP & 1) != 0;
  constexpr auto KIND = static_cast<LaneKind>(OP / 2);
  const __m256i ones = _mm256_set1_epi64x(-1);
  s.laneEnds += LANES;
  __m128i end = LoadRow(s.laneEnds);
  __m128i span = _mm_sub_epi32(end, s.before);  // length + 1, the field's bytes and the one before
  __m256i spanBits = _mm256_slli_epi64(_mm256_cvtepu32_epi64(span), 3);
  __m256i value;
  // The digits of a number end at the field's end: the 8 (or 16) bytes before it hold them at
  // their top, and the field's first byte too, where its sign may be.  The shifts of AVX2 give
  // 0 for counts of 64 or more (or below 0), which leaves out the bytes of the other word.
  if (KIND == LaneKind::UNSIGNED || KIND == LaneKind::SIGNED) {
    __m256i low = GatherWords(text, end, -8);
    __m256i lowShift = _mm256_sub_epi64(_mm256_set1_epi64x(72), spanBits);  // 64 - 8 * length
    __m256i digits = _mm256_sub_epi8(low, Lanes(c.zeroDigits));
    s.counts = _mm256_or_si256(s.counts, lowShift);
    if (KIND == LaneKind::UNSIGNED) {
      // Every byte kept must be a digit: a minus sign is none here, and its group goes to the
      // lines alone, which read it.
      digits = _mm256_and_si256(digits, _mm256_sllv_epi64(ones, lowShift));
      s.largest = _mm256_max_epu8(s.largest, digits);
      value = EightDigitsValues(digits, c);
    } else {
      // The first byte alone, at the top.
      __m256i negative = _mm256_cmpeq_epi64(_mm256_slli_epi64(_mm256_srlv_epi64(low, lowShift), 56),
                                            Lanes(c.minusAtTop));
      // The top bytes of the digits, a minus sign left out.
      __m256i keep =
          _mm256_sllv_epi64(ones, _mm256_sub_epi64(lowShift, _mm256_slli_epi64(negative, 3)));
      digits = _mm256_and_si256(digits, keep);
      s.largest = _mm256_max_epu8(s.largest, digits);
      value = EightDigitsValues(digits, c);
      value = _mm256_sub_epi64(_mm256_xor_si256(value, negative), negative);
    }
    value = _mm256_and_si256(value, Lanes(step.mask));
  } else if (KIND == LaneKind::WIDE_NUMBER) {
    __m256i low = GatherWords(text, end, -8);
    __m256i lowShift = _mm256_sub_epi64(_mm256_set1_epi64x(72), spanBits);  // 64 - 8 * length
    __m256i digits = _mm256_sub_epi8(low, Lanes(c.zeroDigits));
    __m256i high = GatherWords(text, end, -16);
    __m256i highShift = _mm256_sub_epi64(_mm256_set1_epi64x(136), spanBits);  // 128 - 8 * length
    s.counts = _mm256_or_si256(s.counts, highShift);
    __m256i first =
        _mm256_or_si256(_mm256_srlv_epi64(low, lowShift), _mm256_srlv_epi64(high, highShift));
    __m256i negative = _mm256_cmpeq_epi64(_mm256_slli_epi64(first, 56), Lanes(c.minusAtTop));
    __m256i signBits = _mm256_slli_epi64(negative, 3);
    // The low word's top digits, as many as there are up to 8, and the high word's others.
    // The counts are small, so one below 0 is below 0 in both its 32-bit halves: the 32-bit
    // maximum makes it 0 as a 64-bit maximum would, which AVX2 does not have.
    __m256i lowKeep =
        _mm256_max_epi32(_mm256_sub_epi64(lowShift, signBits), _mm256_setzero_si256());
    digits = _mm256_and_si256(digits, _mm256_sllv_epi64(ones, lowKeep));
    __m256i highDigits =
        _mm256_and_si256(_mm256_sub_epi8(high, Lanes(c.zeroDigits)),
                         _mm256_sllv_epi64(ones, _mm256_sub_epi64(highShift, signBits)));
    s.largest = _mm256_max_epu8(s.largest, _mm256_max_epu8(digits, highDigits));
    value = _mm256_add_epi64(
        EightDigitsValues(digits, c),
        _mm256_mul_epu32(EightDigitsValues(highDigits, c), Lanes(c.hundredMillion)));
    value = _mm256_sub_epi64(_mm256_xor_si256(value, negative), negative);
    value = _mm256_and_si256(value, Lanes(step.mask));
  } else {
    // A SHORT_CHAR field: its bytes from its first on, as many as it has up to its length.
    // The least is taken of the spans of bits in 64 bits: a span of 2^29 bytes or more has
    // bits in the upper half, which a 32-bit minimum would compare apart.
    __m256i bytes = GatherWords(text, s.before, 1);
    __m256i kept = MinLanes(spanBits, Lanes(step.keptBits));
    value = _mm256_andnot_si256(
        _mm256_sllv_epi64(ones, _mm256_sub_epi64(kept, _mm256_set1_epi64x(8))), bytes);
  }
  s.word = _mm256_or_si256(s.word, _mm256_sllv_epi64(value, Lanes(step.shift)));
  if (WORD_ENDS) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.words), s.word);
    s.words += LANES;
    s.word = _mm256_srlv_epi64(value, Lanes(step.carry));
  }
  s.before = end;
}

VELK_LANES_TARGET bool LinePacker::ValueLanes(const char* text, const std::uint32_t* laneEnds,
                                              std::uint64_t* words) const {
  const LaneConstants& c = laneConstants;
  LaneState s;
  s.laneEnds = laneEnds;
  s.words = words;
  s.before = LoadRow(laneEnds);
  s.word = s.largest = s.counts = _mm256_setzero_si256();
  // One jump a field, to the steps of its op alone.
  for (const LaneStep& step : laneSteps) {
    switch (step.op) {
      case LaneOp(LaneKind::UNSIGNED, false):
        ValueLane<LaneOp(LaneKind::UNSIGNED, false)>(step, c, text, s);
        break;
      case LaneOp(LaneKind::UNSIGNED, true):
        ValueLane<LaneOp(LaneKind::UNSIGNED, true)>(step, c, text, s);
        break;
      case LaneOp(LaneKind::SIGNED, false):
        ValueLane<LaneOp(LaneKind::SIGNED, false)>(step, c, text, s);
        break;
      case LaneOp(LaneKind::SIGNED, true):
        ValueLane<LaneOp(LaneKind::SIGNED, true)>(step, c, text, s);
        break;
      case LaneOp(LaneKind::WIDE_NUMBER, false):
        ValueLane<LaneOp(LaneKind::WIDE_NUMBER, false)>(step, c, text, s);
        break;
      case LaneOp(LaneKind::WIDE_NUMBER, true):
        ValueLane<LaneOp(LaneKind::WIDE_NUMBER, true)>(step, c, text, s);
        break;
      case LaneOp(LaneKind::SHORT_CHAR, false):
        ValueLane<LaneOp(LaneKind::SHORT_CHAR, false)>(step, c, text, s);
        break;
      case LaneOp(LaneKind::SHORT_CHAR, true):
        ValueLane<LaneOp(LaneKind::SHORT_CHAR, true)>(step, c, text, s);
        break;
      default:
        __builtin_unreachable();  // every op is one of those: no test of its range
    }
  }
  // The last word, when the fields end within it.
  if (lastWordBits != 64) _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.words), s.word);
  __m256i over = _mm256_subs_epu8(s.largest, Lanes(c.nines));
  return _mm256_testz_si256(over, over) != 0 &&
         _mm256_movemask_pd(_mm256_castsi256_pd(s.counts)) == 0;
}

template <std::size_t WORDS>
VELK_LANES_INLINE void LinePacker::PutLaneRecords(const std::uint64_t* words,
                                                  BitWriter* writer) const {
  const std::size_t count = WORDS != 0 ? WORDS : laneWords;
  const std::uint64_t* lastWords = words + LANES * (count - 1);
  BitWriter line = *writer;  // in a local: its stores could alias anything in memory
  for (std::size_t lane = 0; lane < LANES; ++lane) {
    line.PutWords(words + lane, count - 1, LANES);
    // The last word goes by Put, which stores the bits its last byte holds.
    std::uint64_t last = lastWords[lane];
    if (lastWordBits > BitWriter::MAX_PUT_BITS) {
      line.Put(last & 0xFFFFFFFF, 32);
      line.Put(last >> 32, lastWordBits - 32);
    } else {
      line.Put(last, lastWordBits);
    }
    if (unusedBits != 0) line.PutZeros(unusedBits);
  }
  *writer = line;
}

// The low 64 bits of v, and the next 64.
VELK_LANES_INLINE std::uint64_t LowWord(__m128i v) {
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
}
VELK_LANES_INLINE std::uint64_t HighWord(__m128i v) {
  return static_cast<std::uint64_t>(_mm_extract_epi64(v, 1));
}

template <std::size_t WORDS>
VELK_LANES_INLINE void LinePacker::PutShiftedLaneRecords(const std::uint64_t* words,
                                                         BitWriter* writer) const {
  const LaneConstants& c = laneConstants;
  std::uint8_t* base = writer->next();
  const std::size_t used = writer->pendingCount();
  // Record r begins at bit used + r * B from base: at byte (used + r * B) / 8, up by the rest.
  const __m256i up = _mm256_and_si256(
      _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(used)), Lanes(c.recordStarts)),
      _mm256_set1_epi64x(7));
  const __m256i down = _mm256_sub_epi64(_mm256_set1_epi64x(64), up);  // 64 shifts out all
  __m256i shifted[WORDS];
  __m256i below = _mm256_setzero_si256();
  for (std::size_t i = 0; i < WORDS; ++i) {
    __m256i word = Lanes(words + LANES * i);
    shifted[i] = _mm256_or_si256(_mm256_sllv_epi64(word, up), _mm256_srlv_epi64(below, down));
    below = word;
  }
  // Under the first bits of each record, in its first byte, go the last ones of the record
  // before it (the writer's own bits for the first): the last bits of its last word and, where
  // that holds fewer than the shift, the top ones of the word before it.  Every bit above a
  // record's last one is 0, and the shifts out of range give 0.
  const auto lastBits = static_cast<long long>(lastRecordBits);
  __m256i last = _mm256_permute4x64_epi64(Lanes(words + LANES * (WORDS - 1)), 0x90);
  __m256i tail =
      _mm256_or_si256(_mm256_srlv_epi64(last, _mm256_sub_epi64(_mm256_set1_epi64x(lastBits), up)),
                      _mm256_sllv_epi64(last, _mm256_sub_epi64(up, _mm256_set1_epi64x(lastBits))));
  if (WORDS > 1) {
    __m256i beforeLast = _mm256_permute4x64_epi64(Lanes(words + LANES * (WORDS - 2)), 0x90);
    tail = _mm256_or_si256(
        tail,
        _mm256_srlv_epi64(beforeLast, _mm256_sub_epi64(_mm256_set1_epi64x(64 + lastBits), up)));
  }
  __m128i pending = _mm_cvtsi64_si128(static_cast<long long>(writer->pendingBits()));
  tail = _mm256_blend_epi32(tail, _mm256_castsi128_si256(pending), 0x03);
  shifted[0] = _mm256_or_si256(shifted[0], tail);
  // The records' words in order, each record's first byte stored after the last of the one
  // before it.
  std::uint8_t* at[LANES];
  for (std::size_t lane = 0; lane < LANES; ++lane) at[lane] = base + (used + lane * recordBits) / 8;
  __m128i high[WORDS];
  for (std::size_t i = 0; i < WORDS; ++i) high[i] = _mm256_extracti128_si256(shifted[i], 1);
  for (std::size_t i = 0; i < WORDS; ++i) {
    StoreLittle64(at[0] + 8 * i, LowWord(_mm256_castsi256_si128(shifted[i])));
  }
  for (std::size_t i = 0; i < WORDS; ++i) {
    StoreLittle64(at[1] + 8 * i, HighWord(_mm256_castsi256_si128(shifted[i])));
  }
  for (std::size_t i = 0; i < WORDS; ++i) StoreLittle64(at[2] + 8 * i, LowWord(high[i]));
  for (std::size_t i = 0; i < WORDS; ++i) StoreLittle64(at[3] + 8 * i, HighWord(high[i]));
  // The last record's last byte holds the bits it ends with.
  std::size_t end = used + LANES * recordBits;
  std::size_t lastUp = (used + (LANES - 1) * recordBits) % 8;
  writer->MoveTo(base + end / 8, HighWord(high[WORDS - 1]) >> ((lastUp + lastRecordBits) & ~7u),
                 end % 8);
}

VELK_LANES_TARGET void LinePacker::PackLinesInLanes(ImportBatch& batch, BlockScanner& scanner,
                                                    int* quote, BitWriter& writer) const {
  const char* text = batch.text.data();
  const std::size_t fieldCount = steps.size();
  batch.laneWords.resize(LANES * laneWords);
  std::uint64_t* words = batch.laneWords.data();
  // The group's rows of ends, from the bytes before its lines on, in whole blocks of eight.
  batch.laneEnds.resize(LANES * ((fieldCount + 1 + 7) / 8 * 8));
  std::uint32_t* laneEnds = batch.laneEnds.data();
  const std::uint32_t* lanes[LANES];
  for (std::size_t r = 0; r < batch.lines;) {
    if (*quote == 0 && batch.lines - r >= LANES) {
      std::size_t split = SplitLanes(fieldCount, scanner, lanes);
      bool valued = false;
      // No lane may read before the text: the first group of a batch may start too near it.
      if (split == LANES && std::uint32_t{*lanes[0] + 1u} >= 16) {
        TransposeLanes(lanes, fieldCount + 1, laneEnds);
        valued = ValueLanes(text, laneEnds, words);
      }
      if (valued) {
        // The records go out one after the other, each word stored whole, as a line at a time
        // puts them: OR-ed in at their places instead, the words of records that share a byte
        // each waited for the store before it to reach the cache.  Records of up to four words,
        // nearly all, go out with no loop over their words, shifted in the vectors where they
        // can be.
        constexpr std::size_t SHIFTED = 8;
        switch (laneWords + (shiftedPutServes ? SHIFTED : 0)) {
          case 1:
            PutLaneRecords<1>(words, &writer);
            break;
          case 2:
            PutLaneRecords<2>(words, &writer);
            break;
          case 3:
            PutLaneRecords<3>(words, &writer);
            break;
          case 4:
            PutLaneRecords<4>(words, &writer);
            break;
          case SHIFTED + 1:
            PutShiftedLaneRecords<1>(words, &writer);
            break;
          case SHIFTED + 2:
            PutShiftedLaneRecords<2>(words, &writer);
            break;
          case SHIFTED + 3:
            PutShiftedLaneRecords<3>(words, &writer);
            break;
          case SHIFTED + 4:
            PutShiftedLaneRecords<4>(words, &writer);
            break;
          default:
            PutLaneRecords<0>(words, &writer);
            break;
        }
        r += LANES;
        continue;
      }
      for (std::size_t lane = 0; lane < split; ++lane) {
        PackPlainLine(text, lanes[lane] + 1, &writer);
      }
      r += split;
      if (split == LANES) continue;
    }
    // A line that is not plain, or one of the last few lines.
    PackNextLine(batch, scanner, quote, writer);
    ++r;
  }
}

#else

void LinePacker::PackLinesInLanes(ImportBatch& batch, BlockScanner& scanner, int* quote,
                                  BitWriter& writer) const {
  PackLines(batch, scanner, quote, writer);  // never called: no processor here has the lanes
}

#endif  // VELK_PACK_LANES

}  // namespace velk
