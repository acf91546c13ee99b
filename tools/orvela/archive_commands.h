// The archive commands of orvela, run through the archive library (lib/liborvela-archive.so),
// without the automation objects:
//
//   orvela scan [--jsonl FILE|-] [--index FILE.db] [--body] [--jobs N] [--quiet] SOURCE...
//   orvela search [--json] [--limit N] INDEX QUERY
//   orvela index import FOLDER... --index FILE.db   (JSON-lines task files into an index)
//
// Exit status: 0 when every message was read (search: when the query ran), 1 when some could not
// be read, 2 for a wrong command line, an output that cannot be written or a malformed query.
#pragma once

#include <string>
#include <vector>

namespace orvela_cli {

// True when `command` is one of the archive commands.
bool IsArchiveCommand(const std::string& command);

// Runs an archive command; `args` starts with the command's name. Returns the exit status.
int RunArchiveCommand(const std::vector<std::string>& args);

}  // namespace orvela_cli
