// For the tests: the record printer's lines as its portable twin prints them.

#ifndef VELK_COMMANDS_RECORD_PRINTER_PORTABLE_H_
#define VELK_COMMANDS_RECORD_PRINTER_PORTABLE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "record/field_plan.h"

namespace velk {

// The lines of the records of plan that start within the first bits bits of stream, printed
// by the printer built with the dispatch of compilers that cannot take a label's address.
std::string PrintPortably(const FieldPlan& plan, const std::uint8_t* stream, std::size_t bits,
                          std::size_t records);

}  // namespace velk

#endif  // VELK_COMMANDS_RECORD_PRINTER_PORTABLE_H_
