// The address-list parser, the recipients of a header (with display names decoded in place), the
// sender, and the mailbox parts.
#include <cstdint>
#include <string>

#include "addresses.h"
#include "fuzz_common.h"

using namespace orvela;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    AddressList list;
    int32_t reason = 0;
    bool ok = ParseAddressList(text, &list, &reason);
    if (ok == list.empty()) __builtin_trap();
    for (const auto& node : list) {
        if (node.address) {
            MailboxDomain(*node.address);
            MailboxUsername(*node.address);
        }
    }
    std::vector<std::string> lines;
    lines.push_back("To: " + std::string(text.substr(0, text.find('\n'))));
    lines.push_back("From: " + std::string(text));
    HeaderRecipients(lines, "To", EncodedWords::kDecode);
    HeaderRecipients(lines, "From", EncodedWords::kKeep);
    HeaderSender(lines);
    HeaderSenderName(lines);
    return 0;
}
