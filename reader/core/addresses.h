// RFC 822 address lists: the parser that turns an address header ("From", "To", "Cc", ...) into
// mailboxes and group markers, and the 8-bit computations behind the recipients, the sender and
// the mailbox parts of a recipient. Nothing here knows automation types: the Message and
// Recipient objects convert these results to wide strings and arrays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "headers.h"

namespace orvela {

// One entry of a parsed address list. Both strings may be absent, which is not the same as
// empty: a mailbox written without a display name has no name; the node that closes a group has
// neither name nor address.
struct AddressNode {
    // The display name: the phrase before "<", or the text of the mailbox's comments.
    std::optional<std::string> name;
    // The addr-spec, with a leading route if one was written. For a node that opens a group, the
    // group's phrase (quotes and all).
    std::optional<std::string> address;
};

using AddressList = std::vector<AddressNode>;

// Why a parse lost a mailbox or failed as a whole: the last reason met, 0 when nothing went
// wrong. The Message object passes it on as the thread's last-error value.
enum AddressParseReason : int32_t {
    kAddressParseOk = 0,
    kUnclosedComment = 2,       // a comment without its closing parenthesis (whole parse fails)
    kUnclosedQuotedString = 3,  // a quoted string without its closing quote (whole parse fails)
    kRouteWithoutColon = 4,     // a route not followed by ":" (whole parse fails)
    kBadAngleAddress = 5,       // "<" without ">" or without an address (whole parse fails)
    kMailboxDropped = 6,        // text after a mailbox that is not a separator (mailbox dropped)
};

// Each working buffer of the parser (phrase, comment, address) keeps at most this many bytes;
// what does not fit is dropped.
inline constexpr std::size_t kAddressTokenLimit = 255;

// Parses the address-list value `text` into `*list`, replacing what it held. The text ends at its
// first NUL byte, if it has one. Returns true when at least one node results; on failure the list
// is empty. The reason code is stored in *reason when given.
bool ParseAddressList(std::string_view text, AddressList* list, int32_t* reason = nullptr);

// The recipients of the address header `field` (every occurrence, values only) of `lines`.
// With EncodedWords::kDecode, the display names holding "=?" have their encoded words decoded;
// addresses are never decoded. An absent header, an empty value or a failed parse give an empty
// list. When a value was parsed, the parser's reason goes to *reason (when given); without a
// value *reason is left as it was.
AddressList HeaderRecipients(const HeaderLines& lines, std::string_view field, EncodedWords words,
                             int32_t* reason = nullptr);

// The address of the first mailbox of the "From" header, undecoded; empty when there is none.
// *reason as for HeaderRecipients.
std::string HeaderSender(const HeaderLines& lines, int32_t* reason = nullptr);

// The display name of the first mailbox of the "From" header, undecoded (encoded words are
// returned as written); empty when there is none or it has no name. *reason as for
// HeaderRecipients.
std::string HeaderSenderName(const HeaderLines& lines, int32_t* reason = nullptr);

// The parts of a recipient's mailbox: the text after (domain) or before (user name) its first
// "@". An empty mailbox gives an empty string; a mailbox without "@" gives no string at all.
std::optional<std::string> MailboxDomain(std::string_view mailbox);
std::optional<std::string> MailboxUsername(std::string_view mailbox);

}  // namespace orvela
