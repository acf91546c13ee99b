/*
 * Keeps passwords out of saved settings by handing out a reference to store in their place. A
 * password goes to the desktop's secret service or, when that does not take it, into an encrypted
 * file in the user's data folder, and recalling tries the two in the same order. One random id
 * ties everything together: it follows the prefix in the reference, names the service entry and
 * the file, and is bound into the encryption. All sealed files depend on a single key file, which
 * is made by the first sealed store and not by a lookup.
 */
#include "passwords.h"

#include <errno.h>
#include <fcntl.h>
#include <libsecret/secret.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/error.h"

namespace pictavo {

namespace {

// Part of the saved format: with another prefix, references already stored would be taken for
// clear passwords.
constexpr char kPrefix[] = "pictavo-secret:";
constexpr size_t kIdBytes = 16;
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

bool SodiumReady() {
    // sodium_init gives 0 the first time and 1 when the library was already set up, so only a
    // negative result is a failure. The static makes it run once, even with several threads.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// ---- the desktop's secret service ------------------------------------------------------------

const SecretSchema* Schema() {
    static const SecretSchema schema = [] {
        SecretSchema s;
        // The zeroed rest matters: the attribute list ends at the first entry without a name.
        std::memset(&s, 0, sizeof s);
        // With SECRET_SCHEMA_NONE the name takes part in the search, so renaming it would hide the
        // passwords stored before.
        s.name = "org.pictavo.Password";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "reference";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// A secret service can only run on a session bus; without one none is looked for (which would
// otherwise try to start a bus).
bool SessionBusKnown() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && *bus;
}

// False covers both a missing bus and a failed store; the error is dropped because the caller then
// falls back to a sealed file.
bool ServiceStore(const std::string& id, const std::string& secret) {
    if (!SessionBusKnown()) return false;
    GError* error = nullptr;
    gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT,
                                             "Pictavo FTP password", secret.c_str(), nullptr,
                                             &error, "reference", id.c_str(), nullptr);
    if (error) g_error_free(error);
    return ok;
}

bool ServiceLookup(const std::string& id, std::string* secret) {
    if (!SessionBusKnown()) return false;
    GError* error = nullptr;
    gchar* found =
        secret_password_lookup_sync(Schema(), nullptr, &error, "reference", id.c_str(), nullptr);
    if (error) g_error_free(error);
    // Null means either an error or no entry under this id, and both send the caller to the sealed
    // file.
    if (!found) return false;
    *secret = found;
    // This frees the string and also wipes it, which a plain g_free would not do.
    secret_password_free(found);
    return true;
}

// ---- sealed files under a key of the user's own ---------------------------------------------

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    const passwd* pw = getpwuid(geteuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

std::string XdgFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // The XDG base directory rules say that a relative path is to be ignored, so only an absolute
    // one counts.
    if (value && value[0] == '/') return value;
    return HomeFolder() + fallback;
}

std::string KeyFolder() {
    return XdgFolder("XDG_CONFIG_HOME", "/.config") + "/pictavo";
}
std::string SealedFolder() {
    return XdgFolder("XDG_DATA_HOME", "/.local/share") + "/pictavo/secrets";
}

// Makes a folder and its missing parents; the folders made are the owner's only.
bool MakeFolders(const std::string& path) {
    // Stops at each slash and at the end: /home/u/.config makes /home, then /home/u, then
    // /home/u/.config. Starting at 1 skips the root.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also given when a plain file has the name, so the end result has to be checked as
    // a directory.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What writing a file does to a file already at its path.
enum class Existing { kKeep, kReplace };

// Writes a whole file, owner-only, under a private name first and then renamed into place.
// Existing::kKeep keeps an existing file (false is returned, errno EEXIST).
bool WritePrivateFile(const std::string& path, const unsigned char* bytes, size_t size,
                      Existing existing) {
    // The temporary file sits beside the target because neither rename nor link works across file
    // systems.
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());  // mode 0600
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // The data is flushed before the file gets its final name, so a crash should not leave that
    // name on a half-written file. close stands first in the next line so that it runs even after
    // a failure.
    bool ok = done == size && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    // rename replaces an existing file in one step, while link fails with EEXIST when the name is
    // taken.
    if (ok)
        ok = existing == Existing::kReplace ? rename(temp.c_str(), path.c_str()) == 0
                                            : link(temp.c_str(), path.c_str()) == 0;
    // unlink may change errno, and does so after a rename because the temporary name is gone.
    // LoadKey needs the earlier value to recognise EEXIST.
    int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return ok;
}

// Reads a whole small file that belongs to the user and that nobody else may read.
enum class Read { Ok, Missing, Exposed, Failed };
// The checks use the open descriptor, so they concern the very file that is read. A symbolic link
// gives Failed, and so does a file above the limit, before memory is set aside. Any group or other
// permission gives Exposed: mode 0640 leaves 040 under the mask, 0600 leaves 0.
Read ReadPrivateFile(const std::string& path, std::vector<unsigned char>* bytes, size_t limit) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Read::Missing : Read::Failed;
    struct stat st;
    Read result = Read::Ok;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > limit)
        result = Read::Failed;
    else if (st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        result = Read::Exposed;
    if (result == Read::Ok) {
        bytes->resize(size_t(st.st_size));
        size_t done = 0;
        while (done < bytes->size()) {
            ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        if (done != bytes->size()) result = Read::Failed;
    }
    close(fd);
    return result;
}

// Whether loading the sealing key makes one when there is none yet.
enum class KeyMissing { kMake, kAnswerFalse };

// The user's sealing key, made on first use with KeyMissing::kMake; without it, a missing key is
// S_FALSE.
HRESULT LoadKey(KeyMissing missing, unsigned char key[kKeyBytes]) {
    const std::string path = KeyFolder() + "/secret.key";
    std::vector<unsigned char> bytes;
    // The first pass may make the key and the second reads it back, so the key in use is the one
    // on disk.
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (ReadPrivateFile(path, &bytes, kKeyBytes)) {
            case Read::Ok:
                if (bytes.size() != kKeyBytes) return HostRaiseError(75, u"Damaged key file");
                std::memcpy(key, bytes.data(), kKeyBytes);
                sodium_memzero(bytes.data(), bytes.size());
                return S_OK;
            case Read::Exposed:
                return HostRaiseError(70, u"Permission denied: the key file may be read by others");
            case Read::Failed:
                return HostRaiseError(75, u"Path/File access error");
            case Read::Missing:
                break;
        }
        // A lookup stops here, since a fresh key could not open any file sealed earlier.
        if (missing != KeyMissing::kMake) return S_FALSE;
        unsigned char fresh[kKeyBytes];
        crypto_aead_xchacha20poly1305_ietf_keygen(fresh);
        // An existing key must be kept: replacing one that another process has just made would
        // leave that process's sealed files unreadable.
        bool made =
            MakeFolders(KeyFolder()) && WritePrivateFile(path, fresh, kKeyBytes, Existing::kKeep);
        sodium_memzero(fresh, sizeof fresh);
        if (!made && errno != EEXIST) return HostRaiseError(75, u"Path/File access error");
        // Made now, or by another process a moment ago: read what is there.
    }
    return HostRaiseError(75, u"Path/File access error");
}

HRESULT SealedStore(const std::string& id, const std::string& secret) {
    unsigned char key[kKeyBytes];
    HRESULT hr = LoadKey(KeyMissing::kMake, key);
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    // The file holds nonce, ciphertext and tag in that order. An 8-byte password gives 24 + 8 + 16
    // = 48 bytes.
    std::vector<unsigned char> sealed(kNonceBytes + secret.size() + kTagBytes);
    // A new random nonce for each store, because the same key seals every file.
    randombytes_buf(sealed.data(), kNonceBytes);
    unsigned long long length = 0;
    // The reference is bound into the seal, so a sealed file moved under another name fails.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        sealed.data() + kNonceBytes, &length, reinterpret_cast<const unsigned char*>(secret.data()),
        secret.size(), reinterpret_cast<const unsigned char*>(id.data()), id.size(), nullptr,
        sealed.data(), key);
    sodium_memzero(key, sizeof key);
    sealed.resize(kNonceBytes + size_t(length));
    if (!MakeFolders(SealedFolder()) || !WritePrivateFile(SealedFolder() + "/" + id, sealed.data(),
                                                          sealed.size(), Existing::kReplace))
        return HostRaiseError(75, u"Path/File access error");
    return S_OK;
}

bool SealedLookup(const std::string& id, std::string* secret) {
    std::vector<unsigned char> sealed;
    // The minimum size also protects the subtraction below, which would wrap round for a shorter
    // file.
    if (ReadPrivateFile(SealedFolder() + "/" + id, &sealed, 1 << 16) != Read::Ok ||
        sealed.size() < kNonceBytes + kTagBytes)
        return false;
    unsigned char key[kKeyBytes];
    if (LoadKey(KeyMissing::kAnswerFalse, key) != S_OK) {
        // LoadKey may have raised a host error; a lookup only answers false, so the error must not
        // linger.
        HostClearError();
        return false;
    }
    std::string clear(sealed.size() - kNonceBytes - kTagBytes, '\0');
    unsigned long long length = 0;
    int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        reinterpret_cast<unsigned char*>(clear.data()), &length, nullptr,
        sealed.data() + kNonceBytes, sealed.size() - kNonceBytes,
        reinterpret_cast<const unsigned char*>(id.data()), id.size(), sealed.data(), key);
    sodium_memzero(key, sizeof key);
    // Decryption fails if the file, the key or the id differs from what was sealed, and secret is
    // then left untouched.
    if (rc != 0) return false;
    clear.resize(size_t(length));
    *secret = std::move(clear);
    return true;
}

std::string NewId() {
    unsigned char raw[kIdBytes];
    randombytes_buf(raw, sizeof raw);
    char hex[2 * kIdBytes + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    return hex;
}

}  // namespace

// Exact length, prefix and lower-case hex digits, as NewId writes them: 15 + 32 = 47 characters.
// Since the id becomes a file name, this also keeps slashes and dots out of the path.
bool IsPasswordReference(const std::string& stored) {
    const size_t prefix = sizeof kPrefix - 1;
    if (stored.size() != prefix + 2 * kIdBytes || stored.compare(0, prefix, kPrefix) != 0)
        return false;
    for (size_t i = prefix; i < stored.size(); ++i) {
        char c = stored[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

Password RecallPassword(const std::string& stored) {
    Password out;
    if (!IsPasswordReference(stored)) {
        out.secret = stored;  // a clear password of an older form
        return out;
    }
    // Set before the lookups, so the caller keeps the reference even when no password is found.
    out.reference = stored;
    const std::string id = stored.substr(sizeof kPrefix - 1);
    if (!SodiumReady()) return out;
    if (!ServiceLookup(id, &out.secret)) SealedLookup(id, &out.secret);
    return out;
}

HRESULT KeepPassword(const std::string& secret, std::string* reference) {
    if (!reference) return E_POINTER;
    if (secret.empty()) {
        reference->clear();
        return S_OK;
    }
    if (!SodiumReady()) return E_FAIL;
    // A valid reference passed in keeps its id, so a changed password replaces the old one in the
    // place it is stored. Anything else gets a new id.
    const std::string id =
        IsPasswordReference(*reference) ? reference->substr(sizeof kPrefix - 1) : NewId();
    // The reference is written only after one of the two stores has succeeded; on failure the
    // caller's string stays as it was.
    if (!ServiceStore(id, secret)) {
        HRESULT hr = SealedStore(id, secret);
        if (FAILED(hr)) return hr;
    }
    *reference = kPrefix + id;
    return S_OK;
}

}  // namespace pictavo
