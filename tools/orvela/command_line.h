// The command line of orvela: which command, its options and its operands.
#pragma once

#include <string>
#include <vector>

namespace orvela_cli {

enum class CommandKind {
    kHelp,
    kShow,
    kHeaders,
    kHeader,
    kBody,
    kParts,
    kRecipients,
    kExtract,
    kMime,
};

enum class MimeOp { kEncodeBase64, kDecodeBase64, kEncodeQ, kDecodeQP };

struct CommandLine {
    CommandKind kind = CommandKind::kHelp;
    bool json = false;  // show --json
    bool raw = false;   // header/recipients/extract --raw
    bool all = false;   // header --all
    bool html = false;  // body --html
    MimeOp mime_op = MimeOp::kEncodeBase64;
    std::string name;                // header NAME, recipients FIELD, mime TEXT
    std::vector<std::string> files;  // the message files (show takes several, the others one)
    std::string dir;                 // extract DIR
};

// Reads argv (without the program name). On a wrong command line returns false and says why in
// *error; "--" ends the options of a command, so operands may start with "-".
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* out, std::string* error);

// The usage text.
const char* UsageText();

}  // namespace orvela_cli
