// The record codec: every field read from any record bytes and written back into a buffer of
// other bits gives the same bits, and a store never touches a neighbour's bits.
//
// Input: a field count n, n field codes (those no reader serves are skipped), a record count,
// then the record bytes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "record/descriptor.h"
#include "record/field_codec.h"

namespace velk {
namespace {

// Stores work on whole 64-bit words, so a stray write would land within a word of its field.
constexpr std::size_t NEIGHBOUR_BYTES = 8;
constexpr std::size_t WINDOW_BYTES = MAX_CHAR_BYTES + 1 + 2 * NEIGHBOUR_BYTES;

// The bits of stream byte index that lie in the stream bits [start, end).
unsigned MaskOf(std::size_t index, std::size_t start, std::size_t end) {
  std::size_t first = 8 * index;
  std::size_t low = std::max(start, first);
  std::size_t high = std::min(end, first + 8);
  if (low >= high) return 0;
  return ((1u << (high - first)) - 1) & ~((1u << (low - first)) - 1);
}

void RoundTrip(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  RecordDescriptor descriptor{};
  int fieldCount = 0;
  int recordBits = 0;
  for (int n = input.Byte(); n > 0; --n) {
    auto code = static_cast<FieldCode>(input.Byte());
    // The record width is 16 bits in the descriptor, so the fields must fit in it.
    if (code == 0 || code < -MAX_INT_BITS || recordBits + FieldBits(code) > MAX_RECORD_BITS) {
      continue;
    }
    descriptor[2 + static_cast<std::size_t>(fieldCount++)] = static_cast<std::uint8_t>(code);
    recordBits += FieldBits(code);
  }
  SetRecordBits(descriptor, recordBits);
  std::size_t recordCount = input.Byte() % (RECORDS_PER_GROUP + 1);

  std::size_t streamBits = recordCount * static_cast<std::size_t>(recordBits);
  std::vector<std::uint8_t> original((streamBits + 7) / 8 + STREAM_PADDING_BYTES, 0);
  std::string_view bytes = input.Rest();
  std::copy_n(bytes.begin(), std::min(bytes.size(), original.size()), original.begin());
  // Every bit the copy should get from the original starts out different.
  std::vector<std::uint8_t> copy(original.size());
  for (std::size_t i = 0; i < copy.size(); ++i) copy[i] = static_cast<std::uint8_t>(~original[i]);
  // The original as the fields give it back: a CHAR field keeps its bytes up to its first 0
  // byte, and the bytes after it come back as 0.
  std::vector<std::uint8_t> expected = original;

  std::vector<int> offsets = FieldBitOffsets(descriptor);
  char text[MAX_CHAR_BYTES + 1];
  for (std::size_t r = 0; r < recordCount; ++r) {
    for (int i = 0; i < fieldCount; ++i) {
      FieldCode code = FieldCodeAt(descriptor, i);
      std::size_t start = r * static_cast<std::size_t>(recordBits) +
                          static_cast<std::size_t>(offsets[static_cast<std::size_t>(i)]);
      std::size_t end = start + static_cast<std::size_t>(FieldBits(code));
      std::size_t low = start / 8 < NEIGHBOUR_BYTES ? 0 : start / 8 - NEIGHBOUR_BYTES;
      std::size_t high = std::min((end + 7) / 8 + NEIGHBOUR_BYTES, copy.size());
      std::array<std::uint8_t, WINDOW_BYTES> before;
      std::copy(copy.begin() + static_cast<std::ptrdiff_t>(low),
                copy.begin() + static_cast<std::ptrdiff_t>(high), before.begin());

      if (IsCharField(code)) {
        auto length = static_cast<std::size_t>(code - CHAR_CODE_BASE);
        ReadCharBits(start, original.data(), static_cast<int>(length), text);
        if (r == 0) {
          char viaField[MAX_CHAR_BYTES + 1];
          ReadCharField(i, r, original.data(), descriptor, viaField);
          fuzz::Check(std::string_view(viaField, length) == std::string_view(text, length),
                      "ReadCharField and ReadCharBits differ");
        }
        std::string_view field(text, length);
        if (r == 0) {
          WriteCharField(i, r, copy.data(), descriptor, field);
        } else {
          WriteCharBits(start, copy.data(), static_cast<int>(length), field);
        }
        std::size_t kept = field.find('\0');
        if (kept != std::string_view::npos) {
          for (std::size_t b = start + 8 * kept; b < end; ++b) {
            expected[b / 8] = static_cast<std::uint8_t>(expected[b / 8] & ~(1u << (b % 8)));
          }
        }
      } else {
        std::int64_t value = ExtractBits(start, original.data(), code);
        // The field-indexed forms find the field by summing widths, once per call; the first
        // record is enough to hold them to the same bits.
        if (r == 0) {
          fuzz::Check(ReadIntField(i, r, original.data(), descriptor) == value,
                      "ReadIntField and ExtractBits differ");
          WriteIntField(i, r, copy.data(), descriptor, value);
        } else {
          InsertBits(start, copy.data(), code, static_cast<std::uint64_t>(value));
        }
        fuzz::Check(ExtractBits(start, copy.data(), code) == value, "integer not read back");
      }

      for (std::size_t j = low; j < high; ++j) {
        unsigned inside = MaskOf(j, start, end);
        fuzz::Check(((copy[j] ^ expected[j]) & inside) == 0, "field bits differ after a store");
        fuzz::Check(((copy[j] ^ before[j - low]) & ~inside & 0xFFu) == 0,
                    "a store changed a neighbouring bit");
      }
    }
  }
  // The fields cover the records' bits, so together they rebuild them all; past the last record
  // nothing was written.
  for (std::size_t j = 0; j < copy.size(); ++j) {
    unsigned written = MaskOf(j, 0, streamBits);
    fuzz::Check(((copy[j] ^ expected[j]) & written) == 0, "records not rebuilt from their fields");
    fuzz::Check(((copy[j] ^ ~original[j]) & ~written & 0xFFu) == 0,
                "bits past the records changed");
  }
}

}  // namespace
}  // namespace velk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk::RoundTrip(data, size);
  return 0;
}
