// Paths of the files of a data set: a directory, a name and an extension.

#ifndef VELK_COMMANDS_JOIN_PATH_H_
#define VELK_COMMANDS_JOIN_PATH_H_

#include <string>
#include <string_view>

namespace velk {

// directory, a '\', name and extension, in that order; the '\' is left out when directory
// already ends with one (platform/path_bytes.h decides what a separator is) and when directory
// is empty, which names the current directory rather than the root.
std::string JoinPath(std::string_view directory, std::string_view name, std::string_view extension);

}  // namespace velk

#endif  // VELK_COMMANDS_JOIN_PATH_H_
