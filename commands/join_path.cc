/*
 * Joins path parts byte for byte, checking neither the name nor the extension.
 */
#include "commands/join_path.h"

#include "platform/path_bytes.h"

namespace velk {

std::string JoinPath(std::string_view directory, std::string_view name,
                     std::string_view extension) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size() + extension.size());
  path.append(directory);
  // A last byte of 5C may end a double-byte character, so it alone proves no separator.
  if (!directory.empty() && !EndsWithSeparator(directory)) path.push_back('\\');
  path.append(name);
  path.append(extension);
  return path;
}

}  // namespace velk
