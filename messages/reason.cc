/*
 * Picks the reason by error.kind alone; a kind with a fixed text ignores error.text.
 */
#include "messages/reason.h"

namespace velk {

std::string ReasonText(const SystemError& error) {
  switch (error.kind) {
    case SystemErrorKind::NOT_FOUND:
      return REASON_NOT_FOUND;
    case SystemErrorKind::PERMISSION:
      return REASON_PERMISSION;
    case SystemErrorKind::DISK_FULL:
      return REASON_DISK_FULL;
    case SystemErrorKind::IS_FOLDER:
      return REASON_IS_FOLDER;
    case SystemErrorKind::NAME_TOO_LONG:
      return REASON_NAME_TOO_LONG;
    case SystemErrorKind::NOT_A_FILE:
      return REASON_NOT_A_FILE;
    case SystemErrorKind::CUT_WHILE_READ:
      return REASON_CUT_WHILE_READ;
    case SystemErrorKind::OTHER:
      break;
  }
  // OTHER breaks out to here; an empty system text becomes REASON_UNKNOWN, so the brackets of a
  // message are not left empty.
  return error.text.empty() ? REASON_UNKNOWN : error.text;
}

}  // namespace velk
