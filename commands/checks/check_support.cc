#include "commands/checks/check_support.h"

#include "platform/console.h"
#include "record/decimal.h"

namespace velk {

int StatusOfReport(int status) { return StdoutFlush() ? status : CHECK_TROUBLE; }

std::string FieldTypeText(FieldCode code) {
  if (IsCharField(code)) return "CHAR " + std::to_string(code - CHAR_CODE_BASE);
  return "INT " + std::to_string(code);
}

std::string DecimalText(std::int64_t value) {
  char out[MAX_DECIMAL_CHARS];
  return std::string(out, FormatDecimal(value, out));
}

}  // namespace velk
