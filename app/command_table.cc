#include "app/command_table.h"

#include <cstring>
#include <new>

#include "app/version.h"
#include "commands/checks/check_support.h"
#include "commands/checks/record_check_command.h"
#include "commands/checks/record_diff_command.h"
#include "commands/checks/text_check_command.h"
#include "commands/descriptor_command.h"
#include "commands/dump_command.h"
#include "commands/export_command.h"
#include "commands/import_command.h"
#include "compare/compare_command.h"
#include "messages/messages.h"
#include "messages/usage_text.h"
#include "platform/console.h"
#include "platform/interrupt_cleanup.h"

namespace velk {
namespace {

constexpr int EXIT_FAILURE_STATUS = 1;

using Handler = int (*)(int count, const char* const* args);

struct Command {
  const char* word;
  Handler handler;
  const char* arguments;  // for --help: what follows the word
  const char* meaning;    // for --help: what it does, one line
  // What it ends with when it runs out of memory: its status for a job it could not do, which
  // for a check or cmp is not 1, their answer that something was found.
  int outOfMemoryStatus;
};

// Searched in this order; the words are distinct, so at most one handler runs.  --help lists
// them in the same order.
constexpr Command COMMANDS[] = {
    {"vkd2csv", ExportCommand, HELP_EXPORT_ARGUMENTS, HELP_EXPORT_MEANING, EXIT_FAILURE_STATUS},
    {"velk2csv", DumpCommand, HELP_DUMP_ARGUMENTS, HELP_DUMP_MEANING, EXIT_FAILURE_STATUS},
    {"csv2vkd", ImportCommand, HELP_IMPORT_ARGUMENTS, HELP_IMPORT_MEANING, EXIT_FAILURE_STATUS},
    {"cmp", CompareCommand, HELP_COMPARE_ARGUMENTS, HELP_COMPARE_MEANING, COMPARE_TROUBLE},
    {"vkdesc", DescriptorCommand, HELP_DESCRIPTOR_ARGUMENTS, HELP_DESCRIPTOR_MEANING,
     EXIT_FAILURE_STATUS},
    {"csvcheck", TextCheckCommand, HELP_TEXT_CHECK_ARGUMENTS, HELP_TEXT_CHECK_MEANING,
     CHECK_TROUBLE},
    {"vkddiff", RecordDiffCommand, HELP_DIFF_ARGUMENTS, HELP_DIFF_MEANING, CHECK_TROUBLE},
    {"vkdcheck", RecordCheckCommand, HELP_RECORD_CHECK_ARGUMENTS, HELP_RECORD_CHECK_MEANING,
     CHECK_TROUBLE},
};

// Options, looked at only where a command word would be; every other word that starts with '-'
// is unknown like any other.
constexpr const char* HELP_OPTIONS[] = {"--help", "-h"};
constexpr char VERSION_OPTION[] = "--version";

bool IsHelpOption(const char* word) {
  for (const char* option : HELP_OPTIONS) {
    if (std::strcmp(word, option) == 0) return true;
  }
  return false;
}

}  // namespace

void PrintUsage() {
  for (const char* piece : USAGE_PIECES) StdoutWrite(piece);
}

void PrintHelp() {
  StdoutWrite(HELP_SYNTAX);
  for (const Command& command : COMMANDS) {
    StdoutWrite("        ");
    StdoutWrite(command.word);
    StdoutWrite(" ");
    StdoutWrite(command.arguments);
    StdoutWrite("\n            ");
    StdoutWrite(command.meaning);
    StdoutWrite("\n");
  }
  StdoutWrite(HELP_TAIL);
}

void PrintVersion() {
  StdoutWrite("velk ");
  StdoutWrite(VELK_VERSION);
  StdoutWrite(" (");
  StdoutWrite(VELK_PLATFORM);
  StdoutWrite(")\n");
}

int DispatchCommand(int argc, char** argv) {
  ReserveClosedStandardStreams();
  WatchForInterrupts();
  int status = EXIT_FAILURE_STATUS;  // an unknown word prints nothing but must not pass unseen
  if (argc <= 1) {
    PrintUsage();
    status = 0;
  } else if (IsHelpOption(argv[1])) {
    PrintHelp();
    status = 0;
  } else if (std::strcmp(argv[1], VERSION_OPTION) == 0) {
    PrintVersion();
    status = 0;
  } else {
    for (const Command& command : COMMANDS) {
      if (std::strcmp(argv[1], command.word) != 0) continue;
      // A text line of hundreds of megabytes, read whole, may need more memory than there is: the
      // command's temporaries go as the stack unwinds, and the failure is told, where an
      // exception left to itself ends the process without a word and with its temporaries.
      try {
        status = command.handler(argc - 1, argv + 1);
      } catch (const std::bad_alloc&) {
        Report(MSG_OUT_OF_MEMORY);
        status = command.outOfMemoryStatus;
      }
    }
  }
  if (!StdoutFlush() && status == 0) status = EXIT_FAILURE_STATUS;
  return status;
}

}  // namespace velk
