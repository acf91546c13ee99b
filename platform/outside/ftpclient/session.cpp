#include "session.h"

#include <curl/curl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "outside/address.h"

namespace outside::ftp {

namespace {

constexpr int kDefaultPort = 21;

bool HoldsLineBreak(const std::string& s) {
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

void AppendEncoded(const std::string& piece, std::string* url) {
    static const char kHex[] = "0123456789ABCDEF";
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
    return Outcome{Outcome::BadArgument, 0, std::move(why)};
}

}  // namespace

bool TransferUrl(const std::string& address, const std::string& folder, const std::string& path,
                 std::string* url, std::string* why) {
    ServerAddress server;
    if (!ParseServerAddress(address, &server)) {
        *why = "Not a server address: \"" + address + "\"";
        return false;
    }
    if (HoldsLineBreak(folder) || HoldsLineBreak(path)) {
        *why = "A remote name holds a line break";
        return false;
    }
    std::string full = path;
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
    while (start <= full.size()) {
        size_t slash = full.find('/', start);
        if (slash == std::string::npos) slash = full.size();
        std::string piece = full.substr(start, slash - start);
        start = slash + 1;
        const bool last = slash == full.size();
        if (piece.empty() && !last) continue;  // "//" and the leading "/"
        if (first && absolute) url->append(piece.empty() ? "%2F/" : "%2F");
        first = false;
        AppendEncoded(piece, url);
        if (!last) url->push_back('/');
    }
    return true;
}

struct Session::Handle {
    CURL* curl = nullptr;
    char error[CURL_ERROR_SIZE] = {};
};

Session::Session() : handle_(std::make_unique<Handle>()) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    handle_->curl = curl_easy_init();
}

Session::~Session() {
    if (handle_->curl) curl_easy_cleanup(handle_->curl);
}

Outcome Session::Perform(const Login& login, const std::string& url) {
    CURL* c = handle_->curl;
    if (!c)
        return Outcome{Outcome::Failed, CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT)};
    if (HoldsLineBreak(login.user) || HoldsLineBreak(login.password))
        return Bad("The user name or password holds a line break");
    handle_->error[0] = 0;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERNAME, login.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, login.password.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, handle_->error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    // Explicit TLS whenever the server offers it; a certificate that does not check fails.
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle)
        curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, 30L);
    // A transfer that stalls for a minute fails rather than holding its caller for ever.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    CURLcode code = curl_easy_perform(c);
    if (code == CURLE_OK) return {};
    std::string reason = curl_easy_strerror(code);
    if (handle_->error[0]) reason += std::string(": ") + handle_->error;
    return Outcome{Outcome::Failed, int(code), reason};
}

Outcome Session::Connect(const Login& login) {
    std::string url, why;
    if (!TransferUrl(login.address, "", "", &url, &why)) return Bad(why);
    CURL* c = handle_->curl;
    if (c) {
        curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    }
    connected_ = false;
    Outcome out = Perform(login, url);
    if (out.Succeeded()) connected_ = true;
    return out;
}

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
    if (remote.empty() || remote.back() == '/') return Bad("No remote file name");
    FILE* file = fopen(local.c_str(), "rb");
    if (!file) return Outcome{Outcome::LocalNotFound, 0, "File not found: " + local};
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(file);
        return Outcome{Outcome::LocalNotFound, 0, "File not found: " + local};
    }
    CURL* c = handle_->curl;
    if (c) {
        curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READDATA, file);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(st.st_size));
    }
    Outcome out = Perform(login, url);
    if (c) {
        curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
    }
    fclose(file);
    if (out.Succeeded()) connected_ = true;
    return out;
}

}  // namespace outside::ftp
