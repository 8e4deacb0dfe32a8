#include "app/command_table.h"

#include <cstring>

#include "commands/checks/text_check_command.h"
#include "commands/descriptor_command.h"
#include "commands/dump_command.h"
#include "commands/export_command.h"
#include "commands/import_command.h"
#include "compare/compare_command.h"
#include "messages/messages.h"
#include "platform/console.h"

namespace velk {
namespace {

constexpr int EXIT_FAILURE_STATUS = 1;

using Handler = int (*)(int count, const char* const* args);

struct Command {
  const char* word;
  Handler handler;
};

// Searched in this order; the words are distinct, so at most one handler runs.
constexpr Command COMMANDS[] = {
    {"vkd2csv", ExportCommand},
    {"velk2csv", DumpCommand},
    {"csv2vkd", ImportCommand},
    {"cmp", CompareCommand},
    {"vkdesc", DescriptorCommand},
    {"csvcheck", TextCheckCommand},
};

}  // namespace

void PrintUsage() {
  for (const char* piece : USAGE_PIECES) StdoutWrite(piece);
}

int DispatchCommand(int argc, char** argv) {
  int status = EXIT_FAILURE_STATUS;  // an unknown word prints nothing but must not pass unseen
  if (argc <= 1) {
    PrintUsage();
    status = 0;
  } else {
    for (const Command& command : COMMANDS) {
      if (std::strcmp(argv[1], command.word) == 0) status = command.handler(argc - 1, argv + 1);
    }
  }
  if (!StdoutFlush() && status == 0) status = EXIT_FAILURE_STATUS;
  return status;
}

}  // namespace velk
