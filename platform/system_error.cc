#include "platform/system_error.h"

#include <cerrno>

namespace velk {

SystemErrorKind KindOfErrno(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:  // a file where the path needs a folder: not found, as Windows says
      return SystemErrorKind::NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:  // a read-only disk: Windows too names a write-protected one a denied access
      return SystemErrorKind::PERMISSION;
    case ENOSPC:
#ifdef EDQUOT  // a quota is a full disk to the user; not every C runtime knows it
    case EDQUOT:
#endif
      return SystemErrorKind::DISK_FULL;
    case EISDIR:
      return SystemErrorKind::IS_FOLDER;
    case ENAMETOOLONG:
      return SystemErrorKind::NAME_TOO_LONG;
    default:
      return SystemErrorKind::OTHER;
  }
}

}  // namespace velk
