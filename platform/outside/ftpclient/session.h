// One FTP session over libcurl: a login kept open between calls, and files sent to paths on the
// server. Remote paths are path data only: they are split at "/" and every piece goes into the
// transfer address percent-encoded, so no name can add a command; a piece that holds a line break
// or NUL is refused before anything is sent.
#pragma once

#include <memory>
#include <string>

namespace outside::ftp {

struct Outcome {
    enum Kind {
        kOk,
        kBadArgument,    // an address, path or login that cannot be sent
        kLocalNotFound,  // the local file to send does not exist
        kFailed,         // the server or the connection failed: `code` is libcurl's code
    };
    Kind kind = kOk;
    int code = 0;
    std::string reason;
    bool Succeeded() const { return kind == kOk; }
};

struct Login {
    std::string address;  // "host[:port]"
    std::string user;
    std::string password;
};

class Session {
  public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Connects and logs in (or checks that the connection of the same login still stands).
    // TLS is asked for with AUTH TLS and used whenever the server offers it; the server's
    // certificate must then be valid for its name.
    Outcome Connect(const Login& login);
    bool IsConnected() const { return connected_; }

    // Changes to `folder` on the server (absolute, or relative to the login's folder): fails
    // when it does not exist.
    Outcome ChangeFolder(const Login& login, const std::string& folder);

    // Sends the local file to `remote` (absolute, or relative to `folder`), replacing a file
    // of that name. Connects first when needed.
    Outcome Put(const Login& login, const std::string& folder, const std::string& local,
                const std::string& remote);

  private:
    struct Handle;
    Outcome Perform(const Login& login, const std::string& url);
    std::unique_ptr<Handle> handle_;
    bool connected_ = false;
};

// The user's list of FTP servers that once completed TLS, one "host:port" a line ("#" starts a
// comment): ${XDG_STATE_HOME:-~/.local/state}/outside/ftp-tls-servers. A login to a server on
// the list is sent only over TLS; removing its line forgets the server.
std::string TlsServersFile();

// The transfer address of a remote path: "ftp://host:port/" and the path's pieces, each
// percent-encoded, an absolute path starting with "%2F" (the server's root), a relative one
// resolved in `folder`. A path ending in "/" names a folder. False with *why for a piece that
// holds CR, LF or NUL, or an address that is not "host[:port]".
bool TransferUrl(const std::string& address, const std::string& folder, const std::string& path,
                 std::string* url, std::string* why);

}  // namespace outside::ftp
