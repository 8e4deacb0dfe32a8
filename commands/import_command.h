// The command "csv2vkd": packs the text record files of a data set back into record files.
//
//   csv2vkd layoutFile textDirectory recordDirectory recordExtension
//
// For each section N of the layout file, textDirectory\N.CSV is read, one record per line, and
// recordDirectory\N plus recordExtension is written.  A record file is replaced only once its
// new contents are complete; a section that fails leaves it as it was.

#ifndef VELK_COMMANDS_IMPORT_COMMAND_H_
#define VELK_COMMANDS_IMPORT_COMMAND_H_

#include <cstdio>

#include "platform/system_error.h"
#include "record/descriptor.h"

namespace velk {

constexpr int IMPORT_OK = 0;
constexpr int IMPORT_FAILED = 1;  // any section failed, or the layout file did

enum class PackResult { OK, TEXT_UNOPENED, TEXT_UNREADABLE, WRITE_FAILED };

// Reads the text file at textPath (text mode) and writes one record per line to output, packed
// as descriptor says.  Fields are separated by tabs or commas (field_scanner.h, comment character
// '#'); an integer field takes the decimal value of its text (record/decimal.h), a CHAR field
// its bytes; missing fields are 0 or empty.  A last group of n records takes ceil(n * B / 8)
// bytes, its unused bits 0.  Prints nothing.  output is made unbuffered, as the records leave in
// large blocks.  On a failure other than OK, sets *why to its reason when why is not null.
// Requires: HasValidFieldCodes(descriptor), nothing done with output yet.
PackResult PackTextFile(const RecordDescriptor& descriptor, const char* textPath, std::FILE* output,
                        SystemError* why = nullptr);

// The handler of "csv2vkd"; args[0] is the command word.  Returns IMPORT_OK when every section
// was packed.  Prints a message for every failure: fewer than four arguments, a layout file that
// cannot be loaded or has problems (then no file is written), and per section a refused name, a
// text file that cannot be read, a record file that cannot be written (the other sections go on).
int ImportCommand(int count, const char* const* args);

}  // namespace velk

#endif  // VELK_COMMANDS_IMPORT_COMMAND_H_
