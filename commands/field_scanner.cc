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

// Bit 8i + 7 of flags to bit i: the multiplier moves each to bit 56 + i, no two products on the
// same bit.
constexpr std::uint64_t GatherHighBits(std::uint64_t flags) {
  return ((flags >> 7) * 0x0102040810204080ull) >> 56;
}

// The bits of the stops at or past size cleared in the last two words.
void ClearPastEnd(std::size_t size, std::uint64_t* stops) {
  if (size % 64 == 0) return;
  std::uint64_t kept = ~(~std::uint64_t{0} << (size % 64));
  stops[size / 64 * 2] &= kept;
  stops[size / 64 * 2 + 1] &= kept;
}

void FindStopsPortable(const char* text, std::size_t size, std::uint64_t* stops) {
  for (std::size_t at = 0; at < size; at += 64) {
    std::uint64_t separators = 0;
    std::uint64_t others = 0;
    for (int eight = 0; eight < 8; ++eight) {
      std::uint64_t word = LoadLittle64(text + at + 8 * eight);
      auto is = [word](char c) {
        return ExactZeroBytes(word ^ EachByte(static_cast<std::uint8_t>(c)));
      };
      separators |= GatherHighBits(is('\t') | is(',')) << 8 * eight;
      others |= GatherHighBits(is('\n') | is('\r') | is('"') | is(BLOCK_COMMENT_CHAR) |
                               ExactZeroBytes(word))
                << 8 * eight;
    }
    stops[at / 64 * 2] = separators;
    stops[at / 64 * 2 + 1] = others;
  }
  ClearPastEnd(size, stops);
}

#if VELK_X86_64_VECTORS

void FindStopsSse2(const char* text, std::size_t size, std::uint64_t* stops) {
  auto each = [](char c) { return _mm_set1_epi8(c); };
  const __m128i tab = each('\t'), comma = each(','), lineFeed = each('\n'), cr = each('\r'),
                quote = each('"'), comment = each(BLOCK_COMMENT_CHAR), zero = _mm_setzero_si128();
  for (std::size_t at = 0; at < size; at += 64) {
    std::uint64_t separators = 0;
    std::uint64_t others = 0;
    for (int sixteen = 0; sixteen < 4; ++sixteen) {
      __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 16 * sixteen));
      __m128i separatorHits =
          _mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, comma));
      __m128i otherHits = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed), _mm_cmpeq_epi8(bytes, cr)),
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, comment)),
                       _mm_cmpeq_epi8(bytes, zero)));
      auto bitsOf = [](__m128i hits) {
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hits))};
      };
      separators |= bitsOf(separatorHits) << 16 * sixteen;
      others |= bitsOf(otherHits) << 16 * sixteen;
    }
    stops[at / 64 * 2] = separators;
    stops[at / 64 * 2 + 1] = others;
  }
  ClearPastEnd(size, stops);
}

// The other stops differ in their low four bits (0, 2, 3, A and D), so one table lookup by the
// low four bits of a byte gives the only one that byte could be, and one comparison tells
// whether it is.  The table's other entries are 0, which no byte with their low bits equals.
__attribute__((target("avx2"))) void FindStopsAvx2(const char* text, std::size_t size,
                                                   std::uint64_t* stops) {
  static_assert(BLOCK_COMMENT_CHAR == 0x23, "the table holds the comment character at 3");
  const __m256i candidates =
      _mm256_setr_epi8(0, 0, '"', '#', 0, 0, 0, 0, 0, 0, '\n', 0, 0, '\r', 0, 0,  // both halves
                       0, 0, '"', '#', 0, 0, 0, 0, 0, 0, '\n', 0, 0, '\r', 0, 0);
  const __m256i lowBits = _mm256_set1_epi8(0x0F);
  const __m256i tab = _mm256_set1_epi8('\t');
  const __m256i comma = _mm256_set1_epi8(',');
  for (std::size_t at = 0; at < size; at += 64) {
    // Two halves of 32 bytes; no lambda for them, which would lose this function's target.
    std::uint64_t separators = 0;
    std::uint64_t others = 0;
    for (int half = 0; half < 2; ++half) {
      __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 32 * half));
      __m256i separatorHits =
          _mm256_or_si256(_mm256_cmpeq_epi8(bytes, tab), _mm256_cmpeq_epi8(bytes, comma));
      __m256i otherHits = _mm256_cmpeq_epi8(
          _mm256_shuffle_epi8(candidates, _mm256_and_si256(bytes, lowBits)), bytes);
      separators |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(separatorHits))}
                    << 32 * half;
      others |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(otherHits))}
                << 32 * half;
    }
    stops[at / 64 * 2] = separators;
    stops[at / 64 * 2 + 1] = others;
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
