/*
 * Carries out FTP logins, folder checks and uploads on one libcurl handle per session. Connect,
 * ChangeFolder and Put build an address with TransferUrl, choose between a request without a body
 * and an upload, and leave the rest to Perform, which sets the login, TLS and time limits and runs
 * the transfer. The handle keeps its connection between calls, but it keeps its options too, so
 * these methods set both the upload and the no-body option themselves. Perform also watches the
 * server's replies: a completed TLS handshake puts the server on a list in the user's state
 * folder, and later logins to it demand TLS.
 */
#include "session.h"

#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "outside/address.h"

namespace outside::ftp {

namespace {

constexpr int kDefaultPort = 21;

// The length 3 is needed: without it the string would end at the NUL, and a NUL in the text would
// go unnoticed.
bool HoldsLineBreak(const std::string& s) {
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Letters, digits and "-_.~" pass as they are; other bytes become "%" and two hex digits, so "a b"
// gives "a%20b". A "/" would be encoded as well, which is why the caller splits the path first.
void AppendEncoded(const std::string& piece, std::string* url) {
    static const char kHex[] = "0123456789ABCDEF";
    // Unsigned, so that a byte such as 0xE9 gives the indexes 14 and 9 ("%E9") and not negative
    // ones.
    for (unsigned char c : piece) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            url->push_back(char(c));
        } else {
            url->push_back('%');
            url->push_back(kHex[c >> 4]);
            url->push_back(kHex[c & 15]);
        }
    }
}

Outcome Bad(std::string why) {
    return Outcome{Outcome::kBadArgument, 0, std::move(why)};
}

// HOME wins when it is set and not empty, then the account entry of the effective user. With
// neither, the result is empty and the list's path starts at "/.local/state".
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    const passwd* pw = getpwuid(geteuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

// Makes a folder and its missing parents, the new ones the owner's only.
bool MakeFolders(const std::string& path) {
    // Each prefix that ends before a "/" or at the end is made in turn: "/a/b" makes "/a", then
    // "/a/b". Starting at 1 skips the empty prefix before a leading "/".
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        // An existing entry is no failure, so present parents and a folder just made by another
        // process are accepted. A plain file in the way passes here too, and the later open then
        // fails.
        if (mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The server as the remembered list names it: host in lower case and port, "example.org:21".
std::string ServerKey(const ServerAddress& server) {
    // Lower case and an explicit port make "Example.ORG" and "example.org:21" the same entry in
    // the list.
    std::string host = server.host;
    for (char& c : host)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return host + ":" + std::to_string(server.port ? server.port : kDefaultPort);
}

// Compares the exact text, so "Require" or "1" has no effect. It is read at each transfer rather
// than kept.
bool TlsRequiredEverywhere() {
    const char* setting = std::getenv("PLATFORM_FTP_TLS");
    return setting && std::strcmp(setting, "require") == 0;
}

// Whether the server completed TLS before, by the user's remembered list.
bool RemembersTls(const std::string& key) {
    // A list that does not exist gives a stream that reads no lines, so the server counts as not
    // remembered.
    std::ifstream in(TlsServersFile());
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        // The whole trimmed line must equal the key: "example.org:2121" does not match
        // "example.org:21".
        if (first != std::string::npos && line.compare(first, std::string::npos, key) == 0)
            return true;
    }
    return false;
}

// Adds the server to the remembered list (made with its explanation on first use). One short
// appended line: concurrent sessions add whole lines.
void RememberTls(const std::string& key) {
    // Keeps the list free of repeats in the usual case. Two sessions may still add the same server
    // at once, which changes nothing for the lookup.
    if (RemembersTls(key)) return;
    const std::string file = TlsServersFile();
    const std::string folder = file.substr(0, file.rfind('/'));
    if (!MakeFolders(folder)) return;
    // O_APPEND puts each write at the current end of the file, and O_NOFOLLOW refuses a symbolic
    // link in the file's place.
    int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    std::string text;
    struct stat st;
    // The explanation goes into an empty file only, in the same write as the first key.
    if (fstat(fd, &st) == 0 && st.st_size == 0)
        text =
            "# FTP servers (host:port) that once completed TLS: a login is never sent to them\n"
            "# in clear. Remove a line to forget a server.\n";
    text += key + "\n";
    // A failed write is ignored because the transfer's result is already decided; the server may
    // then simply not be remembered.
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
}

// What the server said during a transfer: whether it agreed to AUTH TLS and answered again
// after that (so the handshake completed). Only the server's replies are looked at.
struct TlsWatch {
    bool agreed = false;
    bool completed = false;
};

// Called by libcurl with pieces of its trace. The data need not end in NUL, so the size is checked
// before the reply code is compared.
int WatchReplies(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* watch = static_cast<TlsWatch*>(user);
    if (type != CURLINFO_HEADER_IN || !watch) return 0;
    // The order of these tests matters: the "234" reply sets agreed alone, and the next reply sets
    // completed. Testing for "234" first and falling through would count a handshake that had not
    // yet happened.
    if (watch->agreed)
        watch->completed = true;
    else if (size >= 4 && std::memcmp(data, "234", 3) == 0 && (data[3] == ' ' || data[3] == '-'))
        watch->agreed = true;
    return 0;
}

}  // namespace

std::string TlsServersFile() {
    // A relative XDG_STATE_HOME is ignored like an unset one. With HOME as "/home/u" the list is
    // then "/home/u/.local/state/outside/ftp-tls-servers".
    const char* state = std::getenv("XDG_STATE_HOME");
    const std::string folder =
        state && state[0] == '/' ? std::string(state) : HomeFolder() + "/.local/state";
    return folder + "/outside/ftp-tls-servers";
}

bool TransferUrl(const std::string& address, const std::string& folder, const std::string& path,
                 std::string* url, std::string* why) {
    ServerAddress server;
    if (!ParseServerAddress(address, &server)) {
        *why = "Not a server address: \"" + DisplayAddress(address) + "\"";
        return false;
    }
    if (HoldsLineBreak(folder) || HoldsLineBreak(path)) {
        *why = "A remote name holds a line break";
        return false;
    }
    std::string full = path;
    // An absolute path leaves the folder out. Otherwise the two are joined with a single "/": "in"
    // and "a b.txt" become "in/a b.txt" and end up in the address as "in/a%20b.txt".
    if (path.empty() || path.front() != '/') {
        full = folder;
        if (!full.empty() && full.back() != '/' && !path.empty()) full += '/';
        full += path;
    }
    *url = "ftp://" + server.host + ":" + std::to_string(server.port ? server.port : kDefaultPort) +
           "/";
    bool absolute = !full.empty() && full.front() == '/';
    bool first = true;
    size_t start = 0;
    // The "<=" allows one more round after a final "/". The path "/" depends on it: its first
    // piece is skipped, and the empty last piece is what adds "%2F/".
    while (start <= full.size()) {
        size_t slash = full.find('/', start);
        if (slash == std::string::npos) slash = full.size();
        std::string piece = full.substr(start, slash - start);
        start = slash + 1;
        const bool last = slash == full.size();
        // Skipping leaves first as it was, so the leading "/" of "/pub/x" does not use up the root
        // mark that belongs before "pub".
        if (piece.empty() && !last) continue;  // "//" and the leading "/"
        // libcurl takes a path as relative to the login's folder unless it starts with "%2F":
        // "/pub/x" must become "%2Fpub/x" to start from the server's root.
        if (first && absolute) url->append(piece.empty() ? "%2F/" : "%2F");
        first = false;
        AppendEncoded(piece, url);
        if (!last) url->push_back('/');
    }
    return true;
}

// Keeps libcurl's types out of the header. The handle holds a pointer to the error buffer, so both
// live and die together.
struct Session::Handle {
    CURL* curl = nullptr;
    char error[CURL_ERROR_SIZE] = {};
};

Session::Session() : handle_(std::make_unique<Handle>()) {
    static std::once_flag once;
    // The global set-up is done once for the process, even when several sessions are created on
    // different threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // May be null. The callers then skip their options, and Perform reports the failure.
    handle_->curl = curl_easy_init();
}

Session::~Session() {
    if (handle_->curl) curl_easy_cleanup(handle_->curl);
}

// Expects the caller to have built the url from the same login with TransferUrl and to have chosen
// upload or no body. Returns the outcome without touching connected_, which is the callers' to
// set.
Outcome Session::Perform(const Login& login, const std::string& url) {
    CURL* c = handle_->curl;
    if (!c)
        return Outcome{Outcome::kFailed, CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT)};
    // A line break would end the USER or PASS command early and make the rest a command of its
    // own.
    if (HoldsLineBreak(login.user) || HoldsLineBreak(login.password))
        return Bad("The user name or password holds a line break");
    ServerAddress server;
    ParseServerAddress(login.address, &server);  // checked by TransferUrl
    const std::string key = ServerKey(server);
    const bool everywhere = TlsRequiredEverywhere();
    const bool remembered = !everywhere && RemembersTls(key);
    // Stops the text of an earlier failure from being added to this one's reason.
    handle_->error[0] = 0;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERNAME, login.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, login.password.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, handle_->error);
    // Keeps libcurl from using signals for its time limits, which would disturb a host with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    // Explicit TLS whenever the server offers it, and always to a server that completed it
    // before (or to every server, by the setting): a server that refuses it then, or a man in
    // the middle who strips it, never sees the login. A certificate that does not check fails.
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     long(everywhere || remembered ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    TlsWatch watch;
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, WatchReplies);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &watch);
    // libcurl calls the debug function only while verbose is on.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // The library does not read this variable by itself; only the curl command does.
    if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle)
        curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, 30L);
    // A transfer that stalls for a minute fails rather than holding its caller for ever.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    CURLcode code = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    // The watch lives on this stack frame while the handle lives on, so the pointer must be gone
    // before returning.
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, nullptr);
    // Comes before the result is looked at: a server that completed TLS and then refused the
    // password is remembered too.
    if (watch.completed) RememberTls(key);
    if (code == CURLE_OK) return {};
    if (code == CURLE_USE_SSL_FAILED) {
        std::string reason = "The server " + key + " refused TLS; the login was not sent in clear";
        reason += everywhere
                      ? " (PLATFORM_FTP_TLS=require)"
                      : " because it completed TLS before (remembered in " + TlsServersFile() + ")";
        return Outcome{Outcome::kFailed, int(code), reason};
    }
    // libcurl's general text comes first, followed by the details of this transfer when there are
    // any.
    std::string reason = curl_easy_strerror(code);
    if (handle_->error[0]) reason += std::string(": ") + handle_->error;
    return Outcome{Outcome::kFailed, int(code), reason};
}

Outcome Session::Connect(const Login& login) {
    std::string url, why;
    if (!TransferUrl(login.address, "", "", &url, &why)) return Bad(why);
    CURL* c = handle_->curl;
    if (c) {
        curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    }
    // Cleared before the attempt, so a failed Connect leaves the session not connected even if an
    // earlier one had succeeded.
    connected_ = false;
    Outcome out = Perform(login, url);
    if (out.Succeeded()) connected_ = true;
    return out;
}

// The added "/" makes the last piece a folder to enter instead of a file to ask for. This is a
// check and keeps no folder for later: Put names the folder again in its own address. A failure
// leaves connected_ alone.
Outcome Session::ChangeFolder(const Login& login, const std::string& folder) {
    std::string url, why;
    std::string path = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    if (!TransferUrl(login.address, "", path, &url, &why)) return Bad(why);
    CURL* c = handle_->curl;
    if (c) {
        curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    }
    return Perform(login, url);
}

Outcome Session::Put(const Login& login, const std::string& folder, const std::string& local,
                     const std::string& remote) {
    std::string url, why;
    if (!TransferUrl(login.address, folder, remote, &url, &why)) return Bad(why);
    // An empty name or one that ends in "/" names a folder, which cannot receive the data.
    if (remote.empty() || remote.back() == '/') return Bad("No remote file name");
    FILE* file = fopen(local.c_str(), "rb");
    if (!file) return Outcome{Outcome::kLocalNotFound, 0, "File not found: " + local};
    struct stat st;
    // fopen can succeed on a folder when it opens for reading, so the type is checked on the open
    // file.
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(file);
        return Outcome{Outcome::kLocalNotFound, 0, "File not found: " + local};
    }
    CURL* c = handle_->curl;
    if (c) {
        curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        // No read function is set, so libcurl reads the FILE itself. The file must stay open until
        // Perform returns.
        curl_easy_setopt(c, CURLOPT_READDATA, file);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(st.st_size));
    }
    Outcome out = Perform(login, url);
    // The handle must let go of the file before it is closed, since the handle stays in use
    // afterwards.
    if (c) {
        curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
    }
    fclose(file);
    // A successful upload implies a login, so the session counts as connected without a Connect. A
    // failed one leaves the flag as it was.
    if (out.Succeeded()) connected_ = true;
    return out;
}

}  // namespace outside::ftp
