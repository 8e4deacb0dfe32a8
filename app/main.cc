/*
 * Passes the command line unchanged to DispatchCommand, whose result becomes the exit status.
 */
#include "app/command_table.h"

int main(int argc, char** argv) { return velk::DispatchCommand(argc, argv); }
