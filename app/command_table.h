// The command words velk answers to, and the usage text.

#ifndef VELK_APP_COMMAND_TABLE_H_
#define VELK_APP_COMMAND_TABLE_H_

namespace velk {

// Runs the command named by argv[1] with the arguments from argv[1] on, or prints the usage text
// when there is no argument, the full usage for --help or -h and the version for --version, then
// flushes standard output.  Returns the process exit status:
// the handler's result, non-zero for an unknown command word (which prints nothing) and for
// output that could not be written.
int DispatchCommand(int argc, char** argv);

// Prints the usage text.
void PrintUsage();

// Prints the full usage: every command word with its arguments and what it does, the options,
// the exit statuses and where the README is.
void PrintHelp();

// Prints "velk VERSION (SYSTEM PROCESSOR)" and a line end.
void PrintVersion();

}  // namespace velk

#endif  // VELK_APP_COMMAND_TABLE_H_
