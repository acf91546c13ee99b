// The commands of orvela, each run against the Orvela automation objects.
#pragma once

#include "command_line.h"

namespace orvela_cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a file did not open, or the objects refused something
constexpr int kExitUsage = 2;   // a wrong command line, Orvela not registered, no registry

// Runs one command; writes its results to standard output and its complaints to standard error.
// Returns the exit status. No exception leaves it.
int RunCommand(const CommandLine& command);

}  // namespace orvela_cli
