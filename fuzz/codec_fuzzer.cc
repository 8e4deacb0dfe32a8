// The record codec: every field read from any record bytes and written back into a buffer of
// other bits gives the same bits, and a store never touches a neighbour's bits.
//
// Input: a field count n, n field codes (those no reader serves are skipped), a record count,
// then the record bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "record/descriptor.h"
#include "record/field_codec.h"

namespace velk {
namespace {

constexpr std::size_t NEIGHBOUR_BITS = 128;

bool BitAt(const std::vector<std::uint8_t>& stream, std::size_t bit) {
  return (stream[bit / 8] >> (bit % 8)) & 1;
}

void ClearBit(std::vector<std::uint8_t>& stream, std::size_t bit) {
  stream[bit / 8] = static_cast<std::uint8_t>(stream[bit / 8] & ~(1u << (bit % 8)));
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
  std::size_t streamBytes = (streamBits + 7) / 8 + STREAM_PADDING_BYTES;
  std::vector<std::uint8_t> original(streamBytes, 0);
  std::string_view bytes = input.Rest();
  for (std::size_t i = 0; i < original.size() && i < bytes.size(); ++i) {
    original[i] = static_cast<std::uint8_t>(bytes[i]);
  }
  // Every bit the copy should get from the original starts out different.
  std::vector<std::uint8_t> copy(original.size());
  for (std::size_t i = 0; i < copy.size(); ++i) copy[i] = static_cast<std::uint8_t>(~original[i]);
  std::vector<std::uint8_t> expected = original;

  std::vector<int> offsets = FieldBitOffsets(descriptor);
  char text[64 + 1];
  for (std::size_t r = 0; r < recordCount; ++r) {
    for (int i = 0; i < fieldCount; ++i) {
      FieldCode code = FieldCodeAt(descriptor, i);
      std::size_t start = r * static_cast<std::size_t>(recordBits) +
                          static_cast<std::size_t>(offsets[static_cast<std::size_t>(i)]);
      // Stores work on whole words, so a stray write would land within a word of the field.
      std::size_t end = start + static_cast<std::size_t>(FieldBits(code));
      std::size_t low = start < NEIGHBOUR_BITS ? 0 : start - NEIGHBOUR_BITS;
      std::size_t high = std::min(end + NEIGHBOUR_BITS, 8 * copy.size());
      std::vector<std::uint8_t> before(copy.begin() + low / 8, copy.begin() + (high + 7) / 8);
      if (IsCharField(code)) {
        int length = code - CHAR_CODE_BASE;
        ReadCharField(i, r, original.data(), descriptor, text);
        WriteCharField(i, r, copy.data(), descriptor,
                       std::string_view(text, static_cast<std::size_t>(length)));
        // A CHAR field keeps its bytes up to the first 0; the rest is written as 0.
        bool zeroSeen = false;
        for (int m = 0; m < length; ++m) {
          zeroSeen = zeroSeen || text[m] == 0;
          if (!zeroSeen) continue;
          std::size_t first = start + 8 * static_cast<std::size_t>(m);
          for (std::size_t b = first; b < first + 8; ++b) ClearBit(expected, b);
        }
      } else {
        std::int64_t value = ReadIntField(i, r, original.data(), descriptor);
        WriteIntField(i, r, copy.data(), descriptor, value);
        fuzz::Check(ReadIntField(i, r, copy.data(), descriptor) == value, "integer not read back");
      }
      for (std::size_t b = low; b < high; ++b) {
        bool inside = b >= start && b < end;
        if (inside) {
          fuzz::Check(BitAt(copy, b) == BitAt(expected, b), "field bits differ after a store");
        } else {
          fuzz::Check(BitAt(copy, b) == BitAt(before, b - low / 8 * 8),
                      "a store changed a neighbouring bit");
        }
      }
    }
  }
  // The fields cover the records' bits, so together they rebuild them all; past the last record
  // nothing was written.
  for (std::size_t b = 0; b < 8 * copy.size(); ++b) {
    bool written = b < streamBits;
    fuzz::Check(BitAt(copy, b) == (written ? BitAt(expected, b) : !BitAt(original, b)),
                "records not rebuilt from their fields");
  }
}

}  // namespace
}  // namespace velk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk::RoundTrip(data, size);
  return 0;
}
