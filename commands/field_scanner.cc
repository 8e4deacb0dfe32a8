#include "commands/field_scanner.h"

#include <algorithm>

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
    stops[at / 64 * 2] = separators | others;
    stops[at / 64 * 2 + 1] = others;
  }
  ClearPastEnd(size, stops);
}

using FlattenFunction = std::uint32_t* (*)(const std::uint64_t* stops, std::size_t* word,
                                           std::size_t last, std::uint32_t* out,
                                           const std::uint32_t* outLimit);

// Eight offsets a turn with no test, as many turns as the word has stops: the turns are known
// from the count alone, so no branch waits on the bits.  Past the word's last stop the top bit,
// set so that there always is a lowest set bit, gives offsets that the next word writes over.
std::uint32_t* FlattenPortable(const std::uint64_t* stops, std::size_t* word, std::size_t last,
                               std::uint32_t* out, const std::uint32_t* outLimit) {
  std::size_t k = *word;
  for (; k < last && out <= outLimit; ++k) {
    std::uint64_t bits = stops[2 * k];
    auto base = static_cast<std::uint32_t>(64 * k);
    std::uint32_t* end = out + internal::SetBitCount(bits);
    for (; out < end; out += 8) {
      for (int i = 0; i < 8; ++i) {
        out[i] = base + static_cast<std::uint32_t>(LowestSetBit(bits | std::uint64_t{1} << 63));
        bits &= bits - 1;
      }
    }
    out = end;
  }
  *word = k;
  return out;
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
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 16 * sixteen));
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
    stops[at / 64 * 2] = separators | others;
    stops[at / 64 * 2 + 1] = others;
  }
  ClearPastEnd(size, stops);
}

// The stops differ in their low four bits (0, 2, 3, 9, A, C and D), so one table lookup by the
// low four bits of a byte gives the only one that byte could be, and one comparison tells
// whether it is: one table for every stop, one for the others.  The tables' other entries are 0,
// which no byte with their low bits equals.
__attribute__((target("avx2"))) void FindStopsAvx2(const char* text, std::size_t size,
                                                   std::uint64_t* stops) {
  static_assert(BLOCK_COMMENT_CHAR == 0x23, "the table holds the comment character at 3");
  const __m256i candidates =
      _mm256_setr_epi8(0, 0, '"', '#', 0, 0, 0, 0, 0, 0, '\n', 0, 0, '\r', 0, 0,  // both halves
                       0, 0, '"', '#', 0, 0, 0, 0, 0, 0, '\n', 0, 0, '\r', 0, 0);
  const __m256i anyStop =
      _mm256_setr_epi8(0, 0, '"', '#', 0, 0, 0, 0, 0, '\t', '\n', 0, ',', '\r', 0, 0, 0, 0, '"',
                       '#', 0, 0, 0, 0, 0, '\t', '\n', 0, ',', '\r', 0, 0);
  const __m256i lowBits = _mm256_set1_epi8(0x0F);
  for (std::size_t at = 0; at < size; at += 64) {
    // Two halves of 32 bytes; no lambda for them, which would lose this function's target.
    std::uint64_t all = 0;
    std::uint64_t others = 0;
    for (int half = 0; half < 2; ++half) {
      __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 32 * half));
      __m256i low = _mm256_and_si256(bytes, lowBits);
      __m256i allHits = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(anyStop, low), bytes);
      __m256i otherHits = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(candidates, low), bytes);
      all |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(allHits))} << 32 * half;
      others |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(otherHits))}
                << 32 * half;
    }
    stops[at / 64 * 2] = all;
    stops[at / 64 * 2 + 1] = others;
  }
  ClearPastEnd(size, stops);
}

// For each byte, the places of its set bits from the lowest, then zeros, and their count: a load
// of the count is one instruction where the processor's count takes two on some compilers.
struct BitPlaces {
  std::uint8_t of[256][8] = {};
  std::uint8_t count[256] = {};
  constexpr BitPlaces() {
    for (int byte = 0; byte < 256; ++byte) {
      for (int bit = 0; bit < 8; ++bit) {
        if ((byte >> bit & 1) != 0) of[byte][count[byte]++] = static_cast<std::uint8_t>(bit);
      }
    }
  }
};
constexpr BitPlaces BIT_PLACES;

// A byte of stops at a time: its eight places from the table, widened to offsets in one vector
// and stored whole, the pointer then moved on by the byte's count, so that the next byte's
// store writes over the places past this byte's last stop.
__attribute__((target("avx2"))) std::uint32_t* FlattenAvx2(const std::uint64_t* stops,
                                                           std::size_t* word, std::size_t last,
                                                           std::uint32_t* out,
                                                           const std::uint32_t* outLimit) {
  const __m256i eight = _mm256_set1_epi32(8);
  std::size_t k = *word;
  // The offset of the word's first byte, moved on a byte at a time.
  __m256i base = _mm256_set1_epi32(static_cast<int>(64 * k));
  for (; k < last && out <= outLimit; ++k) {
    std::uint64_t bits = stops[2 * k];
    for (int j = 0; j < 8; ++j) {
      auto byte = static_cast<unsigned>(bits >> 8 * j) & 0xFF;
      __m256i places = _mm256_cvtepu8_epi32(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(BIT_PLACES.of[byte])));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_add_epi32(places, base));
      out += BIT_PLACES.count[byte];
      base = _mm256_add_epi32(base, eight);
    }
  }
  *word = k;
  return out;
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

// The flattening that goes with each search.
FlattenFunction FlattenOf(StopSearch search) {
#if VELK_X86_64_VECTORS
  if (search == StopSearch::AVX2) return FlattenAvx2;
#endif
  static_cast<void>(search);
  return FlattenPortable;
}

StopSearch current = StopSearchesHere().back();
FindStopsFunction currentFunction = FunctionOf(current);
FlattenFunction currentFlatten = FlattenOf(current);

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
  currentFlatten = FlattenOf(search);
  return previous;
}

void FindStops(const char* text, std::size_t size, std::uint64_t* stops) {
  currentFunction(text, size, stops);
}

std::uint32_t* FlattenStops(const std::uint64_t* stops, std::size_t* word, std::size_t last,
                            std::uint32_t* out, const std::uint32_t* outLimit) {
  return currentFlatten(stops, word, last, out, outLimit);
}

BlockScanner::BlockScanner(char* lines, std::size_t bytes, std::vector<std::uint64_t>* stops,
                           std::vector<std::uint32_t>* window, std::size_t mostStops)
    : text(lines), size(bytes) {
  text[size] = '\0';  // a stop that ends the last line
  std::size_t words = size / 64 + 1;
  // Room grown for a block of long lines is given back once the blocks are short again.
  if (stops->capacity() > 8 * words) std::vector<std::uint64_t>().swap(*stops);
  stops->resize(2 * words);
  FindStops(text, size + 1, stops->data());
  (*stops)[size / 64 * 2] |= std::uint64_t{1} << (size % 64);  // so the take of either stops
  stopWords = stops->data();
  separators = internal::StopRun(stopWords);
  others = internal::StopRun(stopWords + 1);
  // A window's entries fill it up to a word's worth of stops past endsLimit, and 8 more.
  std::size_t room = std::max<std::size_t>(WINDOW_ENTRIES, mostStops + 1 + 64);
  window->resize(room + 8);
  ends = window->data();
  endsLimit = ends + room - 64;
  reserveStops = mostStops;
  // The offsets are 32 bits: a block too long for them has every line split by SplitLine.
  flatEnd = size < 0xFFFFFFFF - 64 ? words : 0;
  ends[0] = 0xFFFFFFFF;          // the byte before the first line
  if (flatEnd == 0) filled = 0;  // behind for good
}

bool BlockScanner::Refill(std::size_t count) {
  if (filled == 0) {
    if (flatEnd == 0) return false;  // no window for this block
    filled = behindFilled;
    while (cursor < filled && ends[cursor] < next) ++cursor;
    if (cursor == filled) RestartWindow(next);
    if (cursor + std::max(count, reserveStops) <= filled) return true;
  }
  if (flatWord == flatEnd) return cursor + count <= filled;
  std::size_t kept = filled - (cursor - 1);
  std::memmove(ends, ends + cursor - 1, kept * sizeof *ends);
  cursor = 1;
  filled = static_cast<std::size_t>(
      FlattenStops(stopWords, &flatWord, flatEnd, ends + kept, endsLimit) - ends);
  return cursor + count <= filled;
}

void BlockScanner::RestartWindow(std::size_t offset) {
  ends[0] = static_cast<std::uint32_t>(offset - 1);
  cursor = 1;
  filled = 1;
  flatWord = offset / 64;
  if (flatWord >= flatEnd) {
    flatWord = flatEnd;
    return;
  }
  // The word that holds offset, its stops before offset left out.
  std::uint64_t bits = stopWords[2 * flatWord] & ~std::uint64_t{0} << (offset % 64);
  for (; bits != 0; bits &= bits - 1) {
    ends[filled++] =
        static_cast<std::uint32_t>(64 * flatWord + static_cast<unsigned>(LowestSetBit(bits)));
  }
  ++flatWord;
}

}  // namespace velk
