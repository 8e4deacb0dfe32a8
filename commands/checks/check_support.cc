#include "commands/checks/check_support.h"

namespace velk {

std::string FieldTypeText(FieldCode code) {
  if (IsCharField(code)) return "CHAR " + std::to_string(code - CHAR_CODE_BASE);
  return "INT " + std::to_string(code);
}

}  // namespace velk
