// The command "vkdesc": writes the descriptor file of one section of a layout file.
//
//   vkdesc layoutFile section descriptorFile
//
// The descriptor is the bytes the export writes as "tmp.bin" for that section, so that
// "velk2csv descriptorFile recordFile" dumps a single record file without an export.

#ifndef VELK_COMMANDS_DESCRIPTOR_COMMAND_H_
#define VELK_COMMANDS_DESCRIPTOR_COMMAND_H_

namespace velk {

constexpr int DESCRIPTOR_OK = 0;
constexpr int DESCRIPTOR_FAILED = 1;

// The handler of "vkdesc"; args[0] is the command word.  Prints nothing on success.  Prints a
// message and writes nothing for fewer than three arguments, a layout file that cannot be
// loaded or has problems, a section name found in none or in more than one section, a
// descriptor file that would be the layout file itself, and a descriptor file that cannot be
// written: it is replaced only once complete, so a failure leaves an existing one as it was.
int DescriptorCommand(int count, const char* const* args);

}  // namespace velk

#endif  // VELK_COMMANDS_DESCRIPTOR_COMMAND_H_
