/*
 * Swaps the password of a form for a reference and back, keeping the secret either in the
 * desktop's secret service or in a sealed file. Load and Save give one Budget to the service
 * first, through AskService, and turn to SealedLookup or SealedStore when it does not answer yes.
 * Both places use the same id, which is the reference without its prefix. The flag service_failed
 * is shared by the whole process: once set, AskService returns at once and the files carry on.
 * SodiumReady has to succeed before ids, keys or seals are made. Listing and forgetting look in
 * both places, since either may hold a secret.
 */
#include "passwords.h"

#include <errno.h>
#include <fcntl.h>
#include <libsecret/secret.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "automation/codepage.h"
#include "host/error.h"
#include "host/log.h"

namespace pictavo {

namespace {

// The array's size counts the closing zero, so the prefix length is sizeof kPrefix - 1, which is
// 15; with 32 hex digits after it a reference has 47 characters.
constexpr char kPrefix[] = "pictavo-secret:";
constexpr size_t kIdBytes = 16;
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
// A sealed file is the nonce (24 bytes), the encrypted password at its own length, then this tag
// (16 bytes): an 8-character password gives 48 bytes.
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// The static runs sodium_init once, even with several threads calling. A result of 1 means the
// library was initialised before, so that counts as ready too.
bool SodiumReady() {
    static const bool kReady = sodium_init() >= 0;
    return kReady;
}

// ---- the desktop's secret service ------------------------------------------------------------

const SecretSchema* Schema() {
    // Static because detached service threads may still use the schema after their caller has
    // given up. The memset leaves the unused attribute slots with a null name, which ends the
    // list.
    static const SecretSchema kSchema = [] {
        SecretSchema s;
        std::memset(&s, 0, sizeof s);
        s.name = "org.pictavo.Password";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "reference";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &kSchema;
}

// A secret service can only run on a session bus; without one none is looked for (which would
// otherwise try to start a bus).
bool SessionBusKnown() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && *bus;
}

// Set once the secret service failed this process: it is not asked again.
std::atomic<bool> service_failed{false};

// The time that one load or save may still spend on the secret service.
class Budget {
  public:
    // The deadline is fixed when the object is made, so calls that share a Budget share its time.
    // The steady clock keeps a change of the wall clock from stretching or cutting the wait.
    Budget()
        : deadline_(std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(kServiceBudgetMs)) {}
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }

  private:
    std::chrono::steady_clock::time_point deadline_;
};

// kNo comes from a working service that has no such item and leaves it in use; kFailed makes
// AskService give the service up.
enum class Answer { kYes, kNo, kFailed };

// One call of the secret service, made on a thread of its own so that a bus which accepts and
// never answers holds its caller no longer than the budget allows: the caller stops waiting at
// the deadline (and cancels the call); a thread that stays blocked keeps only its own copies.
struct ServiceCall {
    // Guards done, answer and text, which the worker writes and the caller reads. The input is set
    // before the thread starts and is not changed afterwards.
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    Answer answer = Answer::kFailed;
    std::string text;   // the secret found, or the service's error
    std::string input;  // what the call works on (a secret to store)
    GCancellable* cancellable = g_cancellable_new();
    // Runs when the last holder lets go, be it the caller or a worker that finished late, so
    // neither loses the strings or the cancellable while still using them.
    ~ServiceCall() {
        sodium_memzero(text.data(), text.size());
        sodium_memzero(input.data(), input.size());
        g_object_unref(cancellable);
    }
};

void Warn(const std::string& text) {
    const std::u16string wide = automation::FromUtf8(text);
    HostLog(u"Pictavo", wide.c_str());
}

// Runs `work` (which fills the call's answer and text) with the budget's time at most.
// Answer::kFailed for an error or no answer in time; the service is then given up for the
// process, with a warning on the host's log.
template <typename Work>
Answer AskService(const Budget& budget, std::string input, Work work, std::string* text) {
    // A missing session bus gives kFailed without a warning and without setting service_failed,
    // since nothing was asked.
    if (service_failed.load() || !SessionBusKnown()) return Answer::kFailed;
    auto call = std::make_shared<ServiceCall>();
    call->input = std::move(input);
    // The lambda holds its own copies of the shared call and of the work, so a blocked thread
    // touches nothing on the caller's stack. It is detached because a join would wait for the very
    // bus that does not answer.
    std::thread([call, work] {
        Answer answer = Answer::kFailed;
        std::string out;
        // The work runs without the lock and fills locals. Holding the lock here would keep
        // wait_until from returning at the deadline, as it must take the mutex again first.
        work(call->input, call->cancellable, &answer, &out);
        std::lock_guard<std::mutex> lock(call->mutex);
        call->answer = answer;
        call->text = std::move(out);
        call->done = true;
        call->done_signal.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(call->mutex);
    // Testing done covers both a spurious wake-up and a worker that finished before the wait
    // began.
    bool answered =
        call->done_signal.wait_until(lock, budget.deadline(), [&] { return call->done; });
    if (!answered) {
        // Cancelling asks the blocked library call to end. An answer that still arrives goes into
        // the shared call and is dropped with it.
        g_cancellable_cancel(call->cancellable);
        service_failed = true;
        Warn("the secret service did not answer within " + std::to_string(kServiceBudgetMs / 1000) +
             " seconds; passwords are kept in sealed files for the rest of this session");
        return Answer::kFailed;
    }
    if (call->answer == Answer::kFailed) {
        service_failed = true;
        Warn("the secret service failed (" + call->text +
             "); passwords are kept in sealed files for the rest of this session");
        return Answer::kFailed;
    }
    // Reached for kYes and kNo alone, so after a failure the caller's string is as it was; after
    // kNo from a lookup it becomes empty.
    if (text) *text = call->text;
    return call->answer;
}

// Takes over the error and frees it. Null is allowed, for a store that returns false without
// setting an error.
std::string TakeError(GError* error) {
    std::string why = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return why;
}

// The secret travels as the call's input rather than in the lambda, so the worker's copy is wiped
// with the ServiceCall. An early return leaves the answer at its starting value, kFailed.
Answer ServiceStore(const Budget& budget, const std::string& id, const std::string& secret) {
    return AskService(
        budget, secret,
        [id](const std::string& value, GCancellable* cancel, Answer* answer, std::string* out) {
            GError* error = nullptr;
            gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT,
                                                     "Pictavo FTP password", value.c_str(), cancel,
                                                     &error, "reference", id.c_str(), nullptr);
            if (error || !ok) {
                *out = TakeError(error);
                return;
            }
            *answer = Answer::kYes;
        },
        nullptr);
}

Answer ServiceLookup(const Budget& budget, const std::string& id, std::string* secret) {
    return AskService(
        budget, "",
        [id](const std::string&, GCancellable* cancel, Answer* answer, std::string* out) {
            GError* error = nullptr;
            // Null without an error means that no item has this id, which becomes kNo and not a
            // failure.
            gchar* found = secret_password_lookup_sync(Schema(), cancel, &error, "reference",
                                                       id.c_str(), nullptr);
            if (error) {
                if (found) secret_password_free(found);
                *out = TakeError(error);
                return;
            }
            *answer = found ? Answer::kYes : Answer::kNo;
            if (found) {
                *out = found;
                // The text has been copied by now; this function clears the library's buffer
                // before freeing it.
                secret_password_free(found);
            }
        },
        secret);
}

Answer ServiceClear(const Budget& budget, const std::string& id) {
    return AskService(
        budget, "",
        [id](const std::string&, GCancellable* cancel, Answer* answer, std::string* out) {
            GError* error = nullptr;
            // False without an error means nothing matched, so kNo tells an absent secret from a
            // failed service.
            gboolean removed = secret_password_clear_sync(Schema(), cancel, &error, "reference",
                                                          id.c_str(), nullptr);
            if (error) {
                *out = TakeError(error);
                return;
            }
            *answer = removed ? Answer::kYes : Answer::kNo;
        },
        nullptr);
}

// The ids of every password of ours in the secret service, one per line.
Answer ServiceList(const Budget& budget, std::string* ids) {
    return AskService(
        budget, "",
        [](const std::string&, GCancellable* cancel, Answer* answer, std::string* out) {
            GError* error = nullptr;
            // With no attributes given, the schema alone selects the items. SECRET_SEARCH_ALL
            // returns all matches instead of the first, and the flags ask neither to unlock items
            // nor to load their secrets.
            GList* items =
                secret_password_search_sync(Schema(), SECRET_SEARCH_ALL, cancel, &error, nullptr);
            if (error) {
                *out = TakeError(error);
                return;
            }
            for (GList* i = items; i; i = i->next) {
                GHashTable* attributes =
                    secret_retrievable_get_attributes(SECRET_RETRIEVABLE(i->data));
                // The id points into the attribute table, so it has to be copied before the table
                // is released below.
                auto* id = static_cast<const char*>(g_hash_table_lookup(attributes, "reference"));
                if (id) *out += std::string(id) + "\n";
                g_hash_table_unref(attributes);
            }
            g_list_free_full(items, g_object_unref);
            *answer = Answer::kYes;
        },
        ids);
}

// ---- sealed files under a key of the user's own ---------------------------------------------

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    const passwd* pw = getpwuid(geteuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

std::string XdgFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // A relative or empty value is ignored, as the result must not depend on the current folder.
    // With XDG_DATA_HOME unset and HOME=/home/u, sealed files go to
    // /home/u/.local/share/pictavo/secrets.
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
    // Starts at 1 to skip the leading slash: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4.
    // Folders that exist already are accepted and keep their mode.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what mkdir gives for a plain file of that name, so the end result is checked
    // to be a folder.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What writing a file does to a file already at its path.
enum class Existing { kKeep, kReplace };

// Writes a whole file, owner-only, under a private name first and then renamed into place.
// Existing::kKeep keeps an existing file (false is returned, errno EEXIST).
bool WritePrivateFile(const std::string& path, const unsigned char* bytes, size_t size,
                      Existing existing) {
    // The temporary name lies in the target's own folder, because rename and link work only within
    // one file system.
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
    // The data is flushed before the file gets its final name, so that name does not stand for
    // contents still unwritten. In the next line close comes first so that it runs even after a
    // failed write.
    bool ok = done == size && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    // rename replaces an existing file in one step, while link fails with EEXIST if the name is
    // taken; of two processes creating the same file, one wins and the other learns of it.
    if (ok)
        ok = existing == Existing::kReplace ? rename(temp.c_str(), path.c_str()) == 0
                                            : link(temp.c_str(), path.c_str()) == 0;
    // After a rename the temporary name is gone and unlink fails, which would overwrite the errno
    // that LoadKey tests for EEXIST.
    int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return ok;
}

// Reads a whole small file that belongs to the user and that nobody else may read.
enum class Read { kOk, kMissing, kExposed, kFailed };
Read ReadPrivateFile(const std::string& path, std::vector<unsigned char>* bytes, size_t limit) {
    // A symbolic link as the last part of the path is refused. The checks below use the open
    // descriptor, so the file examined is the one that is read.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Read::kMissing : Read::kFailed;
    struct stat st;
    Read result = Read::kOk;
    // Type and size come first, then owner and mode: 0600 & 077 is 0 and passes, 0640 & 077 is 040
    // and counts as exposed.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > limit)
        result = Read::kFailed;
    else if (st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        result = Read::kExposed;
    if (result == Read::kOk) {
        bytes->resize(size_t(st.st_size));
        size_t done = 0;
        while (done < bytes->size()) {
            ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        if (done != bytes->size()) result = Read::kFailed;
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
    // The first pass may find no key and make one; the second reads it back. A process that lost
    // the race to create it thus ends up with the winner's key, not its own.
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (ReadPrivateFile(path, &bytes, kKeyBytes)) {
            case Read::kOk:
                // A file longer than the key is over the read limit and already gave kFailed, so
                // this catches a short one.
                if (bytes.size() != kKeyBytes) return HostRaiseError(75, u"Damaged key file");
                std::memcpy(key, bytes.data(), kKeyBytes);
                sodium_memzero(bytes.data(), bytes.size());
                return S_OK;
            case Read::kExposed:
                return HostRaiseError(70, u"Permission denied: the key file may be read by others");
            case Read::kFailed:
                return HostRaiseError(75, u"Path/File access error");
            case Read::kMissing:
                break;
        }
        // S_FALSE is a success code, so callers must compare with S_OK instead of testing FAILED.
        if (missing != KeyMissing::kMake) return S_FALSE;
        unsigned char fresh[kKeyBytes];
        crypto_aead_xchacha20poly1305_ietf_keygen(fresh);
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
    std::vector<unsigned char> sealed(kNonceBytes + secret.size() + kTagBytes);
    // Each file gets a random nonce, stored in front of the cipher text because decryption needs
    // it. Two secrets under the one key must not share a nonce.
    randombytes_buf(sealed.data(), kNonceBytes);
    unsigned long long length = 0;
    // The reference is bound into the seal, so a sealed file moved under another name fails.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        sealed.data() + kNonceBytes, &length, reinterpret_cast<const unsigned char*>(secret.data()),
        secret.size(), reinterpret_cast<const unsigned char*>(id.data()), id.size(), nullptr,
        sealed.data(), key);
    sodium_memzero(key, sizeof key);
    sealed.resize(kNonceBytes + size_t(length));
    // A new reference each time: a sealed secret is never replaced.
    if (!MakeFolders(SealedFolder()) ||
        !WritePrivateFile(SealedFolder() + "/" + id, sealed.data(), sealed.size(), Existing::kKeep))
        return HostRaiseError(75, u"Path/File access error");
    return S_OK;
}

bool SealedLookup(const std::string& id, std::string* secret) {
    std::vector<unsigned char> sealed;
    // Files over 65536 bytes are refused. Under 40 bytes there is no room for nonce and tag, and
    // the size subtraction further down would wrap around; exactly 40 is an empty password.
    if (ReadPrivateFile(SealedFolder() + "/" + id, &sealed, 1 << 16) != Read::kOk ||
        sealed.size() < kNonceBytes + kTagBytes)
        return false;
    unsigned char key[kKeyBytes];
    // A lookup makes no key, since a new one could not open an existing file. The error LoadKey
    // may have raised is cleared because Load reports the loss in its own words.
    if (LoadKey(KeyMissing::kAnswerFalse, key) != S_OK) {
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
    // Decryption fails when the key, the id or any byte of the file differs; *secret is then left
    // untouched.
    if (rc != 0) return false;
    clear.resize(size_t(length));
    *secret = std::move(clear);
    return true;
}

// 16 random bytes become 32 lower-case hex digits, the form IsId demands, plus the closing zero.
std::string NewId() {
    unsigned char raw[kIdBytes];
    randombytes_buf(raw, sizeof raw);
    char hex[2 * kIdBytes + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    return hex;
}

// Accepting hex digits alone keeps slashes and dots out of the id, which is appended to
// SealedFolder() as a file name. It also makes the listing skip "." and ".." and temporary files.
bool IsId(std::string_view id) {
    if (id.size() != 2 * kIdBytes) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

// A clear password that merely begins with the prefix is not taken for a reference, because 32 hex
// digits must follow.
bool IsPasswordReference(const std::string& stored) {
    const size_t prefix = sizeof kPrefix - 1;
    return stored.size() > prefix && stored.compare(0, prefix, kPrefix) == 0 &&
           IsId(std::string_view(stored).substr(prefix));
}

void FormPassword::Load(const std::string& stored) {
    sodium_memzero(recalled_.data(), recalled_.size());
    reference_.clear();
    recalled_.clear();
    missing_.clear();
    found_ = false;
    // With reference_ left empty, the next Save of a non-empty clear password stores it under a
    // new reference.
    if (!IsPasswordReference(stored)) {
        recalled_ = stored;  // a clear password of an older form
        return;
    }
    // Set before the lookup so that it survives a failed one and Save can hand it back unchanged.
    reference_ = stored;
    const std::string id = stored.substr(sizeof kPrefix - 1);
    std::string asked = "the secret service";
    if (SodiumReady()) {
        Budget budget;
        switch (ServiceLookup(budget, id, &recalled_)) {
            case Answer::kYes:
                found_ = true;
                return;
            // The sealed file is still tried, as the password may have been saved while the
            // service was unavailable.
            case Answer::kNo:
                break;
            case Answer::kFailed:
                asked = SessionBusKnown() ? "the secret service (which failed or did not answer)"
                                          : "the secret service (no session bus)";
                break;
        }
        found_ = SealedLookup(id, &recalled_);
        if (found_) return;
    }
    missing_ = "The stored password \"" + stored + "\" could not be found; it was looked for in " +
               asked + " and in " + SealedFolder() + "/" + id;
}

HRESULT FormPassword::Save(const std::string& secret, std::string* stored) {
    if (!stored) return E_POINTER;
    // An unchanged password needs no new entry. The second case protects a form opened where its
    // secret is absent: saving it there keeps the reference for a place that has the secret.
    if (!reference_.empty() && ((found_ && secret == recalled_) || (!found_ && secret.empty()))) {
        *stored = reference_;
        return S_OK;
    }
    // Clears this object's state alone; the secret itself stays in the store, where copies of the
    // form may still refer to it.
    if (secret.empty()) {
        stored->clear();
        reference_.clear();
        recalled_.clear();
        missing_.clear();
        found_ = false;
        return S_OK;
    }
    if (!SodiumReady()) return E_FAIL;
    const std::string id = NewId();
    Budget budget;
    if (ServiceStore(budget, id, secret) != Answer::kYes) {
        HRESULT hr = SealedStore(id, secret);
        if (FAILED(hr)) return hr;
    }
    // The object changes only after one of the two stores succeeded, which is what lets the
    // failure returns above leave it as it was.
    reference_ = kPrefix + id;
    sodium_memzero(recalled_.data(), recalled_.size());
    recalled_ = secret;
    found_ = true;
    missing_.clear();
    *stored = reference_;
    return S_OK;
}

std::vector<StoredSecret> ListStoredSecrets() {
    std::vector<StoredSecret> out;
    if (DIR* dir = opendir(SealedFolder().c_str())) {
        while (const dirent* entry = readdir(dir))
            if (IsId(entry->d_name))
                out.push_back({kPrefix + std::string(entry->d_name),
                               "sealed file " + SealedFolder() + "/" + entry->d_name});
        closedir(dir);
    }
    std::sort(out.begin(), out.end(), [](const StoredSecret& a, const StoredSecret& b) {
        return a.reference < b.reference;
    });
    // Marks where the service's entries begin, so the second sort leaves the sealed files in
    // front. A secret held in both places is listed twice.
    const size_t sealed = out.size();
    Budget budget;
    std::string ids;
    if (ServiceList(budget, &ids) == Answer::kYes) {
        size_t start = 0;
        // Each id ends with a newline, so the search finds none after the last id and the loop
        // stops; an empty answer adds nothing.
        for (size_t end; (end = ids.find('\n', start)) != std::string::npos; start = end + 1)
            if (IsId(std::string_view(ids).substr(start, end - start)))
                out.push_back({kPrefix + ids.substr(start, end - start), "secret service"});
    }
    std::sort(
        out.begin() + ptrdiff_t(sealed), out.end(),
        [](const StoredSecret& a, const StoredSecret& b) { return a.reference < b.reference; });
    return out;
}

HRESULT ForgetSecret(const std::string& reference, std::string* where) {
    if (!where) return E_POINTER;
    where->clear();
    // Checked before the id becomes part of a path to delete.
    if (!IsPasswordReference(reference)) return E_INVALIDARG;
    const std::string id = reference.substr(sizeof kPrefix - 1);
    std::vector<std::string> places;
    Budget budget;
    // A failed service counts like one without the secret, and the sealed file is still removed.
    if (ServiceClear(budget, id) == Answer::kYes) places.push_back("secret service");
    const std::string file = SealedFolder() + "/" + id;
    if (unlink(file.c_str()) == 0)
        places.push_back("sealed file " + file);
    else if (errno != ENOENT)
        return HostRaiseError(75, u"Path/File access error");
    // With both places cleared this reads "secret service, sealed file " and the path.
    for (const std::string& place : places) *where += (where->empty() ? "" : ", ") + place;
    return places.empty() ? S_FALSE : S_OK;
}

}  // namespace pictavo
