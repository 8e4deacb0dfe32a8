#include "commands/descriptor_command.h"

#include <cstdio>
#include <memory>

#include "commands/layout_walk.h"
#include "layout/section_index.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/files.h"
#include "platform/path_bytes.h"
#include "record/descriptor.h"

namespace velk {

int DescriptorCommand(int count, const char* const* args) {
  if (count < 4) {
    Report(MSG_DESCRIPTOR_USAGE);
    return DESCRIPTOR_FAILED;
  }
  const char* layoutPath = args[1];
  const char* descriptorPath = args[3];
  int section = 0;
  std::unique_ptr<SectionIndex> index = LoadNamedSection(layoutPath, args[2], &section);
  if (index == nullptr) return DESCRIPTOR_FAILED;
  // "vkdesc def.ini ITEM def.ini" would put eleven bytes in place of someone's layout.
  if (IsSameFile(descriptorPath, layoutPath)) {
    Report(MSG_SAME_FILE, {PathAsOpened(descriptorPath), PathAsOpened(layoutPath)});
    return DESCRIPTOR_FAILED;
  }
  index->current = section;
  RecordDescriptor descriptor;
  auto length = static_cast<std::size_t>(index->BuildDescriptor(descriptor));
  ReplacementFile file;
  // A short write leaves its error on the stream, and Commit then fails and says why.
  bool written = file.Open(descriptorPath);
  if (written) {
    std::fwrite(descriptor.data(), 1, length, file.stream());
    written = file.Commit();
  }
  if (!written) {
    Report(MSG_DESCRIPTOR_WRITE, {PathAsOpened(descriptorPath), ReasonText(file.failure())});
    return DESCRIPTOR_FAILED;
  }
  return DESCRIPTOR_OK;
}

}  // namespace velk
