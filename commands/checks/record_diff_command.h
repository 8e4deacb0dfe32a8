// The command "vkddiff": compares two record files of one section field by field.
//
//   vkddiff layoutFile section firstFile secondFile
//
// Prints one line for each field that differs, naming the first file, the record and the field,
// with both values as the dump prints them; then the records that only one file holds, and a
// summary.  Both files are read side by side a batch of groups at a time, so memory stays the
// same whatever their size.

#ifndef VELK_COMMANDS_CHECKS_RECORD_DIFF_COMMAND_H_
#define VELK_COMMANDS_CHECKS_RECORD_DIFF_COMMAND_H_

namespace velk {

// The handler of "vkddiff"; args[0] is the command word.  Returns CHECK_CLEAN when both files
// hold the same records (the same number, every field the same bits), CHECK_FINDINGS when they
// differ, CHECK_TROUBLE after printing why the comparison could not be made: fewer than four
// arguments, a layout file that cannot be loaded or has problems, a section name found in none
// or several sections, a file that cannot be opened or read.
int RecordDiffCommand(int count, const char* const* args);

}  // namespace velk

#endif  // VELK_COMMANDS_CHECKS_RECORD_DIFF_COMMAND_H_
