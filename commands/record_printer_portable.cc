// The record printer built a second time with the dispatch that compilers without label
// addresses use, under another name, so that the tests run both and compare their bytes.

#define VELK_PORTABLE_STEPS 1
#define RecordPrinter PortableRecordPrinter
#include "commands/record_printer.cc"  // NOLINT: the same source, built again
#undef RecordPrinter

#include "commands/record_printer_portable.h"

namespace velk {

std::string PrintPortably(const FieldPlan& plan, const std::uint8_t* stream, std::size_t bits,
                          std::size_t records) {
  PortableRecordPrinter printer(plan);
  std::string text(printer.TextRoom(records), '\0');
  char* end = printer.Print(stream, bits, &text[0]);
  text.resize(static_cast<std::size_t>(end - text.data()));
  return text;
}

}  // namespace velk
