#include "commands/field_scanner.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELK_X86_64_VECTORS 1
#endif

namespace velk {
namespace {

using FindStopsFunction = void (*)(const char* text, std::size_t size, std::uint64_t* stops);

// The high bit of each byte of word that is 0, and no other bit: unlike ZeroBytes, no carry
// crosses a byte, so every flag is true.
constexpr std::uint64_t ExactZeroBytes(std::uint64_t word) {
  return ~(((word & EachByte(0x7F)) + EachByte(0x7F)) | word) & EachByte(0x80);
}

// The stops among the 8 bytes at p, bit i for byte i.
inline std::uint64_t StopsOfEight(const char* p) {
  std::uint64_t word = LoadLittle64(p);
  std::uint64_t flags = ExactZeroBytes(word ^ EachByte('\t')) |
                        ExactZeroBytes(word ^ EachByte(',')) |
                        ExactZeroBytes(word ^ EachByte('\n')) |
                        ExactZeroBytes(word ^ EachByte('"')) | ExactZeroBytes(word);
  // Bit 8i + 7 of flags to bit i: the multiplier moves each to bit 56 + i, with no two products
  // on the same bit.
  return ((flags >> 7) * 0x0102040810204080ull) >> 56;
}

// The bits of the stops at or past size cleared in the last word.
void ClearPastEnd(std::size_t size, std::uint64_t* stops) {
  if (size % 64 != 0) stops[size / 64] &= ~(~std::uint64_t{0} << (size % 64));
}

void FindStopsPortable(const char* text, std::size_t size, std::uint64_t* stops) {
  for (std::size_t at = 0; at < size; at += 64) {
    std::uint64_t word = 0;
    for (int eight = 0; eight < 8; ++eight) word |= StopsOfEight(text + at + 8 * eight) << 8 * eight;
    stops[at / 64] = word;
  }
  ClearPastEnd(size, stops);
}

#if VELK_X86_64_VECTORS

void FindStopsSse2(const char* text, std::size_t size, std::uint64_t* stops) {
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t at = 0; at < size; at += 64) {
    std::uint64_t word = 0;
    for (int sixteen = 0; sixteen < 4; ++sixteen) {
      __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 16 * sixteen));
      __m128i hits = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, comma)),
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed), _mm_cmpeq_epi8(bytes, quote)),
                       _mm_cmpeq_epi8(bytes, zero)));
      word |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hits))} << 16 * sixteen;
    }
    stops[at / 64] = word;
  }
  ClearPastEnd(size, stops);
}

// The five stops differ in their low four bits (0, 2, 9, A and C), so one table lookup by the low
// four bits of a byte gives the only stop that byte could be, and one comparison tells whether it
// is.  The other entries are 0, which no byte of their low bits equals.
__attribute__((target("avx2"))) void FindStopsAvx2(const char* text, std::size_t size,
                                                   std::uint64_t* stops) {
  const __m256i candidates = _mm256_setr_epi8(
      0, 0, '"', 0, 0, 0, 0, 0, 0, '\t', '\n', 0, ',', 0, 0, 0,  // the same in both halves
      0, 0, '"', 0, 0, 0, 0, 0, 0, '\t', '\n', 0, ',', 0, 0, 0);
  const __m256i lowBits = _mm256_set1_epi8(0x0F);
  for (std::size_t at = 0; at < size; at += 64) {
    __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
    __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 32));
    __m256i firstHits = _mm256_cmpeq_epi8(
        _mm256_shuffle_epi8(candidates, _mm256_and_si256(first, lowBits)), first);
    __m256i secondHits = _mm256_cmpeq_epi8(
        _mm256_shuffle_epi8(candidates, _mm256_and_si256(second, lowBits)), second);
    stops[at / 64] = std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(firstHits))} |
                     std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(secondHits))}
                         << 32;
  }
  ClearPastEnd(size, stops);
}

#endif  // VELK_X86_64_VECTORS

FindStopsFunction FunctionOf(StopSearch search) {
  switch (search) {
#if VELK_X86_64_VECTORS
    case StopSearch::SSE2:
      return FindStopsSse2;
    case StopSearch::AVX2:
      return FindStopsAvx2;
#endif
    default:
      return FindStopsPortable;
  }
}

StopSearch current = StopSearchesHere().back();
FindStopsFunction currentFunction = FunctionOf(current);

}  // namespace

std::vector<StopSearch> StopSearchesHere() {
  std::vector<StopSearch> searches = {StopSearch::PORTABLE};
#if VELK_X86_64_VECTORS
  searches.push_back(StopSearch::SSE2);  // every x86-64 processor has it
  // The processor's own answer, which also asks whether the system saves the wide registers.
  // Asked before main too, so the processor is read first.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) searches.push_back(StopSearch::AVX2);
#endif
  return searches;
}

StopSearch UseStopSearch(StopSearch search) {
  StopSearch previous = current;
  current = search;
  currentFunction = FunctionOf(search);
  return previous;
}

void FindStops(const char* text, std::size_t size, std::uint64_t* stops) {
  currentFunction(text, size, stops);
}

}  // namespace velk
