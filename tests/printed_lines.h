// The lines of records as the field readers give them, printed the plain way: what the tests and
// the fuzzers hold every loop of the record printer to.  Header-only, so that the fuzz targets,
// built without the tests, take it too.

#ifndef VELK_TESTS_PRINTED_LINES_H_
#define VELK_TESTS_PRINTED_LINES_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "record/descriptor.h"
#include "record/field_codec.h"

namespace velk {
namespace testing {

// The line of record r as the field readers of the descriptor give it, printed the plain way.
inline std::string ReferenceLine(const RecordDescriptor& d, std::size_t r,
                                 const std::uint8_t* stream) {
  std::string line;
  for (int f = 0; f < FieldCount(d); ++f) {
    if (f != 0) line += '\t';
    if (IsCharField(FieldCodeAt(d, f))) {
      char text[64];
      ReadCharField(f, r, stream, d, text);
      for (const char* p = text; *p != '\0'; ++p)
        line += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
    } else {
      line += std::to_string(ReadIntField(f, r, stream, d));
    }
  }
  return line + "\r\n";
}

// The lines of the first records records of d in stream.
inline std::string ReferenceLines(const RecordDescriptor& d, const std::uint8_t* stream,
                                  std::size_t records) {
  std::string lines;
  for (std::size_t r = 0; r < records; ++r) lines += ReferenceLine(d, r, stream);
  return lines;
}

}  // namespace testing
}  // namespace velk

#endif  // VELK_TESTS_PRINTED_LINES_H_
