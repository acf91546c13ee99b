// The address of a server as a user writes it: a host name or address with an optional port.
#pragma once

#include <string>
#include <string_view>

namespace outside {

struct ServerAddress {
    // As it goes into an address of the web: a name ("ftp.example.org"), an IPv4 address, or an
    // IPv6 address in its brackets ("[::1]").
    std::string host;
    int port = 0;  // 0 when the text names none
};

// Reads "host", "host:port", "[ipv6]" or "[ipv6]:port", with blanks around it ignored. A host
// name is letters, digits, '-', '_' and '.'; an IPv6 address hex digits, ':' and '.'; a port 1 to
// 65535. Anything else (a path, a user, a second colon, a line break) is refused: false, *out
// cleared.
bool ParseServerAddress(std::string_view text, ServerAddress* out);

// An address as errors and logs show it: without its user information (what comes before the
// last "@", "ftp://user:secret@host" shows as "ftp://host") and with
// every control character escaped ("\r", "\n", "\t", "\x1B"), so it is one line of text.
std::string DisplayAddress(std::string_view text);

}  // namespace outside
