/*
 * Turns the argument words of one orvela command into a CommandLine, or into a line of text saying
 * what is wrong with them. ParseCommandLine looks the first word up in a table, sorts the
 * remaining words into options and operands, and then lets the command's kind decide how many
 * operands there must be and which fields they fill. It works on the words alone and opens no
 * file, so a missing file shows up only when the command runs. Nothing but constant tables is kept
 * between calls.
 */
#include "command_line.h"

#include <map>

namespace orvela_cli {

namespace {

struct CommandForm {
    CommandKind kind;
    std::vector<std::string> options;  // the options the command accepts
};

// A new command needs a row here, a case in the switch of ParseCommandLine and a line in
// UsageText. Listing an option here only makes it accepted; the assignment that sets its flag is
// separate.
const std::map<std::string, CommandForm>& Commands() {
    static const std::map<std::string, CommandForm> kCommands = {
        {"show", {CommandKind::kShow, {"--json"}}},
        {"headers", {CommandKind::kHeaders, {}}},
        {"header", {CommandKind::kHeader, {"--raw", "--all"}}},
        {"body", {CommandKind::kBody, {"--html"}}},
        {"parts", {CommandKind::kParts, {}}},
        {"recipients", {CommandKind::kRecipients, {"--raw"}}},
        {"extract", {CommandKind::kExtract, {"--raw"}}},
        {"mime", {CommandKind::kMime, {}}},
    };
    return kCommands;
}

// Returns false in every case, so a caller can store the reason and leave in one statement.
bool Fail(std::string* error, std::string text) {
    *error = std::move(text);
    return false;
}

}  // namespace

// Names scan, search and index too, although Commands() has no row for them: ParseCommandLine
// answers "unknown command scan", so they have to go to RunArchiveCommand instead.
const char* UsageText() {
    return "usage: orvela show [--json] FILE...\n"
           "       orvela headers FILE\n"
           "       orvela header [--raw] [--all] NAME FILE\n"
           "       orvela body [--html] FILE\n"
           "       orvela parts FILE\n"
           "       orvela recipients [--raw] FIELD FILE\n"
           "       orvela extract [--raw] FILE DIR\n"
           "       orvela mime encode-base64|decode-base64|encode-q|decode-qp TEXT\n"
           "       orvela scan [--jsonl FILE|-] [--index FILE.db] [--body] [--jobs N] [--quiet] "
           "SOURCE...\n"
           "       orvela search [--json] [--limit N] INDEX QUERY\n"
           "       orvela index import FOLDER... --index FILE.db\n"
           "Reads stored e-mail messages through the Orvela automation objects; scan and search\n"
           "read whole archives (orvela scan --help).\n";
}

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* out, std::string* error) {
    *out = CommandLine();
    if (args.empty()) return Fail(error, "no command given");
    const std::string& command = args[0];
    if (command == "-h" || command == "--help" || command == "help") {
        out->kind = CommandKind::kHelp;
        return true;
    }
    auto found = Commands().find(command);
    if (found == Commands().end()) return Fail(error, "unknown command " + command);
    const CommandForm& form = found->second;
    out->kind = form.kind;

    std::vector<std::string> operands;
    bool options = true;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only the first "--" is dropped. After it `options` is false, so "mime encode-q -- --"
        // yields the operands "encode-q" and "--".
        if (options && a == "--") {
            options = false;
            continue;
        }
        // A lone "-" is an operand; the mime command's TEXT may be anything after "--".
        if (options && a.size() > 1 && a[0] == '-') {
            // The word must equal an option in this command's own list, so "show --raw a" fails
            // even though header knows --raw. Options may also stand between or after operands, as
            // in "show a --json".
            bool accepted = false;
            for (const std::string& o : form.options) accepted = accepted || o == a;
            if (!accepted) return Fail(error, command + ": unknown option " + a);
            if (a == "--json") out->json = true;
            if (a == "--raw") out->raw = true;
            if (a == "--all") out->all = true;
            if (a == "--html") out->html = true;
            continue;
        }
        operands.push_back(a);
    }

    auto count = [&](size_t n, const char* shape) {
        if (operands.size() == n) return true;
        return Fail(error, command + " takes " + shape);
    };
    switch (form.kind) {
        case CommandKind::kShow:
            if (operands.empty()) return Fail(error, "show takes one or more files");
            out->files = operands;
            return true;
        case CommandKind::kHeaders:
        case CommandKind::kBody:
        case CommandKind::kParts:
            if (!count(1, "one file")) return false;
            out->files = {operands[0]};
            return true;
        case CommandKind::kHeader:
        case CommandKind::kRecipients:
            if (!count(2, form.kind == CommandKind::kHeader ? "a header name and a file"
                                                            : "a field name and a file"))
                return false;
            // An operand can be present and still be empty, as in: header "" FILE. The count alone
            // lets that through.
            if (operands[0].empty()) return Fail(error, command + ": the name is empty");
            out->name = operands[0];
            out->files = {operands[1]};
            return true;
        case CommandKind::kExtract:
            if (!count(2, "a file and a folder")) return false;
            out->files = {operands[0]};
            out->dir = operands[1];
            return true;
        // The text goes into `name` and may be empty; `files` stays empty, which RunCommand relies
        // on when it words an error.
        case CommandKind::kMime: {
            if (!count(2, "an operation and a text")) return false;
            static const std::map<std::string, MimeOp> kOps = {
                {"encode-base64", MimeOp::kEncodeBase64},
                {"decode-base64", MimeOp::kDecodeBase64},
                {"encode-q", MimeOp::kEncodeQ},
                {"decode-qp", MimeOp::kDecodeQP},
            };
            auto op = kOps.find(operands[0]);
            if (op == kOps.end()) return Fail(error, "mime: unknown operation " + operands[0]);
            out->mime_op = op->second;
            out->name = operands[1];
            return true;
        }
        // No row of the table has this kind, as help returned earlier; the case keeps the switch
        // complete.
        case CommandKind::kHelp:
            break;
    }
    return true;
}

}  // namespace orvela_cli
