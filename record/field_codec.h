// Reading and writing single fields of records packed in a bit stream (see descriptor.h for the
// bit order).  Integers of 1..63 bits are served at any bit position.
//
// Integer values keep the meaning the record format has always given them: a field of up to 32
// bits reads as a signed 32-bit value, so an unsigned 32-bit field of all ones reads as -1.
// Wider fields read as 64-bit values: unsigned for a positive code, two's complement for a
// negative one.
//
// The codec loads and stores whole 64-bit words, so every buffer handed to it must have
// STREAM_PADDING_BYTES readable and writable bytes past the last byte of any field it holds.
// Stores change only the bits of their own field.

#ifndef VELK_RECORD_FIELD_CODEC_H_
#define VELK_RECORD_FIELD_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record/descriptor.h"

namespace velk {

constexpr std::size_t STREAM_PADDING_BYTES = 8;

// The field of |width| bits at stream bit bitPos; a negative width reads a signed field.
// Requires: 1 <= |width| <= 63.
std::int64_t ExtractBits(std::size_t bitPos, const std::uint8_t* stream, int width);

// Stores the low |width| bits of value at stream bit bitPos; the sign of width does not matter.
// Requires: 1 <= |width| <= 63.
void InsertBits(std::size_t bitPos, std::uint8_t* stream, int width, std::uint64_t value);

// Integer field fieldIndex of record recordIndex of the stream.
// Requires: the field is an integer field and the descriptor's codes are valid.
std::int64_t ReadIntField(int fieldIndex, std::size_t recordIndex, const std::uint8_t* stream,
                          const RecordDescriptor& descriptor);

// Copies the bytes of CHAR field fieldIndex of record recordIndex to out and adds a 0 byte.
// Bytes after a 0 inside the field are copied too.  Requires: out has room for 64 bytes.
void ReadCharField(int fieldIndex, std::size_t recordIndex, const std::uint8_t* stream,
                   const RecordDescriptor& descriptor, char* out);

// Stores value into integer field fieldIndex of record recordIndex: its low bits, which for a
// negative value in a signed field is its two's complement in the field's width.
void WriteIntField(int fieldIndex, std::size_t recordIndex, std::uint8_t* stream,
                   const RecordDescriptor& descriptor, std::int64_t value);

// Stores text into CHAR field fieldIndex of record recordIndex: its bytes up to its first 0 byte
// or its end, cut to the field's length and padded with 0 bytes.
void WriteCharField(int fieldIndex, std::size_t recordIndex, std::uint8_t* stream,
                    const RecordDescriptor& descriptor, std::string_view text);

// The same operations for a field whose stream bit and code are already known, as the
// dump and the import use them with offsets computed once per descriptor.
void ReadCharBits(std::size_t bitPos, const std::uint8_t* stream, int length, char* out);
void WriteCharBits(std::size_t bitPos, std::uint8_t* stream, int length, std::string_view text);

}  // namespace velk

#endif  // VELK_RECORD_FIELD_CODEC_H_
