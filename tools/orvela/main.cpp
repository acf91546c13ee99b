// orvela: reads stored e-mail messages through the Orvela automation objects, created by ProgID
// from the class registry and called late bound, by member name, as any script would call them.
//
//   orvela show [--json] FILE...        what a viewer shows; --json: one JSON object per file
//   orvela headers FILE                 the raw header lines
//   orvela header [--raw] [--all] NAME FILE
//   orvela body [--html] FILE
//   orvela parts FILE                   the parts as an indented tree
//   orvela recipients [--raw] FIELD FILE
//   orvela extract [--raw] FILE DIR     writes every part that has a file name into DIR
//   orvela mime encode-base64|decode-base64|encode-q|decode-qp TEXT
//   orvela scan [--jsonl FILE|-] [--index FILE.db] [--body] [--jobs N] [--quiet] SOURCE...
//   orvela search [--json] [--limit N] INDEX QUERY
//   orvela index import FOLDER... --index FILE.db
//
// scan, search and index run through the archive library (archive_commands.h), not the objects.
//
// Exit status: 0 when all went well, 1 when a file did not open or a call failed, 2 for a wrong
// command line and when Orvela is not registered or the class registry cannot be read.
#include <cstdio>
#include <string>
#include <vector>

#include "archive_commands.h"
#include "command_line.h"
#include "commands.h"
#include "registry/objbase.h"

int main(int argc, char** argv) {
    using namespace orvela_cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && IsArchiveCommand(args[0])) return RunArchiveCommand(args);
    CommandLine command;
    std::string error;
    if (!ParseCommandLine(args, &command, &error)) {
        std::fprintf(stderr, "orvela: %s\n%s", error.c_str(), UsageText());
        return kExitUsage;
    }
    CoInitialize(nullptr);
    int status = RunCommand(command);
    CoUninitialize();
    return status;
}
