// The FTP client: an outside control that sends files to an FTP server. What a client calls, by
// dispatch id. Every string is text: remote names travel as path data only (a name that holds a
// line break is refused), user name and password as the login's arguments.
#pragma once

#include "automation/types.h"

namespace outside::ftpclient {

inline constexpr char16_t kProgId[] = u"Outside.FtpClient";

// RemoteAddress (string): the server, a host name or address with an optional ":port" (21 by
// default); an IPv6 address is written in brackets, "[::1]:2121".
constexpr DISPID kRemoteAddress = 1;
// LocalFile (string): the local file that PutFile sends.
constexpr DISPID kLocalFile = 2;
// RemoteFile (string): the path on the server that PutFile writes; a relative path is taken in
// RemoteFolder.
constexpr DISPID kRemoteFile = 3;
// UserName, Password (strings): the login.
constexpr DISPID kUserName = 4;
constexpr DISPID kPassword = 5;
// RemoteFolder (string): the current folder on the server. Writing it while connected changes
// to that folder at once, so a missing folder is an error then.
constexpr DISPID kRemoteFolder = 9;
// Connect(): opens the connection and logs in. TLS (explicit, AUTH TLS) protects the login and
// the transfers whenever the server offers it, with the server's certificate checked against the
// system's authorities (or the file named by $CURL_CA_BUNDLE). A server (host and port) that
// once completed TLS is remembered for the user, and a login to it is never sent in clear
// afterwards; with PLATFORM_FTP_TLS=require no login is sent in clear to any server. Such a
// refusal is kErrTlsRefused, its text says why.
constexpr DISPID kConnect = 11;
// PutFile(): sends LocalFile to RemoteFile, returning when the server has it. Connects first when
// not connected.
constexpr DISPID kPutFile = 14;

// Failures are raised with the number kErrorBase plus libcurl's error code and libcurl's reason
// as the text; 53 "File not found" when LocalFile does not exist, 5 "Invalid procedure call or
// argument" for an address, name or login that cannot be sent.
constexpr LONG kErrorBase = static_cast<LONG>(0x80041000u);
// A login not sent because the server did not take up TLS where it is required (libcurl's 64,
// "Requested SSL level failed").
constexpr LONG kErrTlsRefused = kErrorBase + 64;

}  // namespace outside::ftpclient
