// The command "vkd2csv": exports every record file of a data set as text.
//
//   vkd2csv layoutFile recordDirectory textDirectory textExtension
//
// For each section N of the layout file, in file order, the section's descriptor is written to
// "tmp.bin" in the current directory and the command line
//
//   velk velk2csv tmp.bin "recordDirectory\N.BIN" > textDirectory\N<textExtension>
//
// is run through the command interpreter (platform/child_process.h) and waited for, so the text
// file is whatever the dump prints, its messages included.  Finally "del tmp.bin" is run.

#ifndef VELK_COMMANDS_EXPORT_COMMAND_H_
#define VELK_COMMANDS_EXPORT_COMMAND_H_

namespace velk {

constexpr int EXPORT_OK = 0;
constexpr int EXPORT_FAILED = 1;  // a command line failed, a section was refused, or worse

// The handler of "vkd2csv"; args[0] is the command word.  Returns EXPORT_OK when every section's
// command line succeeded.  Prints a message for every failure: fewer than four arguments, a
// layout file that cannot be loaded or has problems (then nothing is run), a refused section
// name (that section is skipped), "tmp.bin" that cannot be written (the export stops there, as
// it is), a command line that failed (the others still run).
int ExportCommand(int count, const char* const* args);

}  // namespace velk

#endif  // VELK_COMMANDS_EXPORT_COMMAND_H_
