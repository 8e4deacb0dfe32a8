// Section names of a layout file become file names: the record file and the text file of each
// section are named after it, inside the directories the user gives.

#ifndef VELK_LAYOUT_SECTION_NAME_H_
#define VELK_LAYOUT_SECTION_NAME_H_

#include <string_view>

namespace velk {

// True when name can stand as a file name inside a directory without leaving it and without
// changing the meaning of a command line that holds it.  Refused: the empty name; the bytes
// " < > | & ^ % and ':' and the control bytes; a name that starts with a separator ('\' or '/');
// a component (between separators) made only of dots and blanks with at least two dots, such as
// "..", or one that names a Windows device: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9 and
// LPT0 to LPT9, in any letter case, as the whole component or before its first dot, trailing
// blanks ignored ("nul.BIN", "Com1 .txt"; "CONSOLE", "COM10" and "NULL" are fine).  The name is
// read as paths are read (platform/path_bytes.h): the second byte of a double-byte character is
// never taken for one of these bytes, so 表 (0x95 0x5C) and ポ (0x83 0x7C) are accepted; a
// double-byte character that is cut off or has an impossible second byte is refused.  Separators
// inside the name are accepted: they name a subdirectory.
bool IsSafeSectionName(std::string_view name);

}  // namespace velk

#endif  // VELK_LAYOUT_SECTION_NAME_H_
