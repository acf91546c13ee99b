// The registry store over SQLite.
//
// Schema (PRAGMA user_version = 1):
//   keys(id, parent, name)  one row per key; the roots have parent 0 and the fixed ids 1 to 3.
//   vals(key, name, type, data)  one row per value; data is TEXT for REG_SZ, INTEGER for
//   REG_DWORD.
// Names use SQLite's NOCASE collation, so lookups ignore case and rows keep the case they were
// written with.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "registry/registry.h"
#include "text/ascii.h"

namespace registry {
namespace {

constexpr int kSchemaVersion = 1;
// How long a connection waits for a lock that another process holds: a lookup a few seconds, then
// it says the registry is busy; a change (a registration) somewhat longer, so that registrations
// that run at the same time land one after the other.
constexpr int kReadBusyMs = 3000;
constexpr int kWriteBusyMs = 10000;
constexpr const char kBusy[] = "the registry is busy: another program holds its lock";

thread_local std::string t_last_error;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
    id INTEGER PRIMARY KEY,
    parent INTEGER NOT NULL,
    name TEXT NOT NULL COLLATE NOCASE,
    UNIQUE(parent, name));
CREATE TABLE IF NOT EXISTS vals(
    key INTEGER NOT NULL,
    name TEXT NOT NULL COLLATE NOCASE,
    type INTEGER NOT NULL,
    data,
    PRIMARY KEY(key, name)) WITHOUT ROWID;
INSERT OR IGNORE INTO keys(id, parent, name) VALUES
    (1, 0, 'HKEY_CLASSES_ROOT'), (2, 0, 'HKEY_CURRENT_USER'), (3, 0, 'HKEY_LOCAL_MACHINE');
PRAGMA user_version = 1;
)sql";

// A prepared statement that is finalized when it goes out of scope.
class Stmt {
  public:
    Stmt(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Stmt() { sqlite3_finalize(stmt_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool Prepared() const { return rc_ == SQLITE_OK; }
    sqlite3_stmt* get() const { return stmt_; }
    void Bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    void Bind(int i, std::string_view s) {
        sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    int Step() { return sqlite3_step(stmt_); }
    int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
    std::string Text(int col) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Creates the missing folders of path's parent with mode 0700.
bool MakeParentFolders(const std::string& path, std::string* error) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;
    std::string folder = path.substr(0, slash);
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) return true;
    std::string prefix;
    size_t pos = 0;
    while (pos != std::string::npos) {
        size_t next = folder.find('/', pos + 1);
        prefix = folder.substr(0, next);
        pos = next;
        if (prefix.empty() || stat(prefix.c_str(), &st) == 0) continue;
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = "cannot create folder " + prefix + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// A database that cannot be read: the message names the file and the reason.
HRESULT ReadFailure(const std::string& path, const std::string& reason) {
    SetLastErrorMessage("the registry database at " + path + " cannot be read: " + reason);
    return REGDB_E_READREGDB;
}

bool IsBusy(sqlite3* db) {
    const int code = db ? sqlite3_errcode(db) & 0xFF : SQLITE_OK;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

}  // namespace

std::string LastErrorMessage() {
    return t_last_error;
}
void SetLastErrorMessage(std::string message) {
    t_last_error = std::move(message);
}

std::string DatabasePath() {
    // Set but empty names no file: the empty path is refused where the registry is opened,
    // never read as "unset" (which would quietly use the default registry).
    if (const char* p = std::getenv("PLATFORM_REGISTRY")) return p;
    std::string base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
        base = x;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            struct passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || !*home) return {};
        base = std::string(home) + "/.local/share";
    }
    return base + "/platform/registry.db";
}

std::string MachineDatabasePath() {
    if (const char* p = std::getenv("PLATFORM_MACHINE_REGISTRY"); p && *p) return p;
    return "/var/lib/platform/registry.db";
}

bool MachineRegistryInUse() {
    if (std::getenv("PLATFORM_REGISTRY") != nullptr) return false;
    struct stat st {};
    return stat(MachineDatabasePath().c_str(), &st) == 0;
}

// ---- opening ------------------------------------------------------------------------------

HRESULT Registry::Open(IfMissing if_missing, std::unique_ptr<Registry>* out) {
    return OpenAt(DatabasePath(), if_missing, out);
}

HRESULT Registry::OpenAt(const std::string& path, IfMissing if_missing,
                         std::unique_ptr<Registry>* out) {
    const bool create = if_missing == IfMissing::kCreate;
    out->reset();
    if (path.empty()) {
        if (std::getenv("PLATFORM_REGISTRY") != nullptr) {
            SetLastErrorMessage(
                "the registry database cannot be used: PLATFORM_REGISTRY is set but empty (set "
                "it to the database file, or unset it for the default)");
        } else {
            SetLastErrorMessage(
                "the registry database cannot be read: it has no path (set PLATFORM_REGISTRY or "
                "HOME)");
        }
        return REGDB_E_READREGDB;
    }
    struct stat st {};
    bool exists = stat(path.c_str(), &st) == 0;
    const int stat_error = exists ? 0 : errno;
    // A registry that is not there and cannot be made where its path says: what was attempted
    // (reading it, or creating it) and why not.
    auto unusable = [&](const std::string& why) {
        if (!create) return ReadFailure(path, why);
        SetLastErrorMessage("the registry database at " + path + " cannot be created: " + why);
        return REGDB_E_WRITEREGDB;
    };
    // A link loop, a path under a regular file, a folder that may not be searched.
    if (!exists && stat_error != ENOENT) return unusable(std::strerror(stat_error));
    // A dangling link: nothing to read, and nothing is made at the place it names.
    if (struct stat link{}; !exists && lstat(path.c_str(), &link) == 0)
        return unusable("it is a symbolic link to a file that does not exist");
    if (!exists && !create) {
        SetLastErrorMessage("class registry " + path + " does not exist");
        return REGDB_E_KEYMISSING;
    }
    if (exists && S_ISDIR(st.st_mode)) return ReadFailure(path, "it is a folder, not a file");
    // A pipe or a device in its place would block the first read, or never end.
    if (exists && !S_ISREG(st.st_mode)) return ReadFailure(path, "it is not a regular file");
    if (!exists) {
        std::string error;
        if (!MakeParentFolders(path, &error)) {
            SetLastErrorMessage("the registry database at " + path +
                                " cannot be created: " + error);
            return REGDB_E_WRITEREGDB;
        }
    }
    std::unique_ptr<Registry> reg(new Registry());
    reg->path_ = path;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (!exists) {
        // Made here rather than by the database library, so that a failure has the system's
        // reason (a read-only folder, a dangling link whose target cannot be made) and is called
        // what it is: a registry that cannot be created.
        int fd;
        do {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST) {
            SetLastErrorMessage("the registry database at " + path +
                                " cannot be created: " + std::strerror(errno));
            return REGDB_E_WRITEREGDB;
        }
        if (fd >= 0) ::close(fd);
    }
    int rc = sqlite3_open_v2(path.c_str(), &reg->db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string why = reg->db_ ? sqlite3_errmsg(reg->db_) : sqlite3_errstr(rc);
        if (reg->db_ && sqlite3_system_errno(reg->db_) != 0)
            why = std::strerror(sqlite3_system_errno(reg->db_));
        if (exists && access(path.c_str(), R_OK) != 0) why = std::strerror(errno);
        return ReadFailure(path, why);
    }
    sqlite3_busy_timeout(reg->db_, kReadBusyMs);
    sqlite3_extended_result_codes(reg->db_, 1);
    HRESULT hr = reg->Prepare();
    if (FAILED(hr)) return hr;
    *out = std::move(reg);
    return S_OK;
}

HRESULT Registry::OpenForReading(const std::string& path, std::unique_ptr<Registry>* out) {
    out->reset();
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        SetLastErrorMessage("class registry " + path + " does not exist");
        return REGDB_E_KEYMISSING;
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastErrorMessage("class registry " + path + " is not a database file");
        return REGDB_E_READREGDB;
    }
    std::unique_ptr<Registry> reg(new Registry());
    reg->path_ = path;
    int rc = sqlite3_open_v2(path.c_str(), &reg->db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        std::string why = reg->db_ ? sqlite3_errmsg(reg->db_) : sqlite3_errstr(rc);
        if (access(path.c_str(), R_OK) != 0) why = std::strerror(errno);
        SetLastErrorMessage("cannot open class registry " + path + ": " + why);
        return REGDB_E_READREGDB;
    }
    sqlite3_busy_timeout(reg->db_, kReadBusyMs);
    sqlite3_extended_result_codes(reg->db_, 1);
    HRESULT hr = reg->Prepare();
    if (FAILED(hr)) return hr;
    *out = std::move(reg);
    return S_OK;
}

Registry::~Registry() {
    if (db_) {
        if (depth_ > 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
    }
}

// A read failure gives the database's own reason; a write failure says what could not be done.
// The system's reason, when a system call failed, goes with the database's own text: "attempt to
// write a readonly database" alone does not say that the folder, where the journal is made, is
// read-only.
HRESULT Registry::Fail(HRESULT hr, const std::string& what) {
    std::string why = IsBusy(db_) ? kBusy : db_ ? sqlite3_errmsg(db_) : "no connection";
    if (!IsBusy(db_) && db_ && sqlite3_system_errno(db_) != 0) {
        why += std::string(" (") + std::strerror(sqlite3_system_errno(db_)) + ")";
    } else if (db_ && (sqlite3_errcode(db_) & 0xFF) == SQLITE_READONLY) {
        // The database library does not keep the reason: the file, or the folder where its
        // journal is made, may not be written.
        const size_t slash = path_.rfind('/');
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : path_.substr(0, slash);
        if (access(path_.c_str(), W_OK) != 0) {
            why += std::string(" (the file: ") + std::strerror(errno) + ")";
        } else if (access(folder.c_str(), W_OK) != 0) {
            why += " (its folder " + folder + ": " + std::strerror(errno) + ")";
        }
    }
    if (hr == REGDB_E_READREGDB) return ReadFailure(path_, why);
    SetLastErrorMessage("the registry database at " + path_ + " cannot be written: " + what + ": " +
                        why);
    return hr;
}

HRESULT Registry::Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? S_OK : E_FAIL;
}

// Checks that the file is a registry database and lays out the schema in a new one.
HRESULT Registry::Prepare() {
    int version = -1;
    int tables = -1;
    {
        Stmt v(db_, "PRAGMA user_version");
        if (!v.Prepared() || v.Step() != SQLITE_ROW) return Fail(REGDB_E_READREGDB, "no database");
        version = static_cast<int>(v.Int(0));
        Stmt t(db_, "SELECT count(*) FROM sqlite_master");
        if (!t.Prepared() || t.Step() != SQLITE_ROW) return Fail(REGDB_E_READREGDB, "no database");
        tables = static_cast<int>(t.Int(0));
    }
    if (version == kSchemaVersion) return S_OK;
    if (version > kSchemaVersion) {
        return ReadFailure(path_, "it was written by a newer version (layout " +
                                      std::to_string(version) + ", this program reads " +
                                      std::to_string(kSchemaVersion) + ")");
    }
    if (tables > 0)
        return ReadFailure(path_, "it is an SQLite database of something else, not a registry");
    if (FAILED(Begin())) return REGDB_E_WRITEREGDB;
    if (FAILED(Exec(kSchema))) {
        HRESULT hr = Fail(REGDB_E_WRITEREGDB, "cannot lay out a new database");
        Rollback();
        return hr;
    }
    return Commit();
}

// ---- transactions ---------------------------------------------------------------------------

std::atomic<uint64_t> g_write_generation{0};

HRESULT Registry::Begin() {
    if (depth_ == 0) {
        sqlite3_busy_timeout(db_, kWriteBusyMs);
        if (FAILED(Exec("BEGIN IMMEDIATE"))) {
            HRESULT hr = Fail(REGDB_E_WRITEREGDB, "cannot start a change");
            sqlite3_busy_timeout(db_, kReadBusyMs);
            return hr;
        }
    }
    ++depth_;
    return S_OK;
}

HRESULT Registry::Commit() {
    if (depth_ == 0) {
        SetLastErrorMessage("class registry " + path_ + ": the change was already undone");
        return REGDB_E_WRITEREGDB;
    }
    if (--depth_ > 0) return S_OK;
    if (FAILED(Exec("COMMIT"))) {
        HRESULT hr = Fail(REGDB_E_WRITEREGDB, "cannot save the change");
        Exec("ROLLBACK");
        sqlite3_busy_timeout(db_, kReadBusyMs);
        return hr;
    }
    sqlite3_busy_timeout(db_, kReadBusyMs);
    g_write_generation.fetch_add(1, std::memory_order_acq_rel);
    return S_OK;
}

uint64_t WriteGeneration() noexcept {
    return g_write_generation.load(std::memory_order_acquire);
}

void Registry::Rollback() {
    if (depth_ == 0) return;
    depth_ = 0;
    Exec("ROLLBACK");
    sqlite3_busy_timeout(db_, kReadBusyMs);
}

namespace {
// A single change runs in a transaction of its own unless one is already open.
template <class Fn>
HRESULT Change(Registry& reg, Fn&& fn) {
    return reg.Transact(std::forward<Fn>(fn));
}
}  // namespace

void Registry::Abandon(bool outermost) noexcept {
    try {
        std::string keep = LastErrorMessage();
        if (outermost)
            Rollback();
        else
            depth_ = depth_ > 0 ? depth_ - 1 : 0;
        SetLastErrorMessage(std::move(keep));
    } catch (...) {
        if (outermost) Rollback();
    }
}

// ---- keys ---------------------------------------------------------------------------------

HRESULT Registry::FindKey(std::string_view path, MissingKey missing_key, int64_t* id) {
    auto parts = SplitPath(path);
    int64_t key = 1;
    size_t first = 0;
    if (!parts.empty()) {
        if (text::EqualsIgnoreCase(parts[0], "HKEY_CLASSES_ROOT")) {
            first = 1;
        } else if (text::EqualsIgnoreCase(parts[0], "HKEY_CURRENT_USER")) {
            key = 2;
            first = 1;
        } else if (text::EqualsIgnoreCase(parts[0], "HKEY_LOCAL_MACHINE")) {
            key = 3;
            first = 1;
        }
    }
    for (size_t i = first; i < parts.size(); ++i) {
        Stmt find(db_, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
        if (!find.Prepared()) return Fail(REGDB_E_READREGDB, "cannot read");
        find.Bind(1, key);
        find.Bind(2, parts[i]);
        int rc = find.Step();
        if (rc == SQLITE_ROW) {
            key = find.Int(0);
            continue;
        }
        if (rc != SQLITE_DONE) return Fail(REGDB_E_READREGDB, "cannot read");
        if (missing_key == MissingKey::kLeave) {
            *id = 0;
            return S_FALSE;
        }
        Stmt add(db_, "INSERT INTO keys(parent, name) VALUES(?1, ?2)");
        if (!add.Prepared()) return Fail(REGDB_E_WRITEREGDB, "cannot write");
        add.Bind(1, key);
        add.Bind(2, parts[i]);
        if (add.Step() != SQLITE_DONE) return Fail(REGDB_E_WRITEREGDB, "cannot write");
        key = sqlite3_last_insert_rowid(db_);
    }
    *id = key;
    return S_OK;
}

HRESULT Registry::CreateKey(std::string_view path) {
    return Change(*this, [&] {
        int64_t id = 0;
        return FindKey(path, MissingKey::kCreate, &id);
    });
}

HRESULT Registry::FindExistingKey(std::string_view path, int64_t* id) {
    HRESULT hr = FindKey(path, MissingKey::kLeave, id);
    if (hr != S_FALSE) return hr;
    SetLastErrorMessage("class registry " + path_ + ": no key " + std::string(path));
    return REGDB_E_KEYMISSING;
}

bool Registry::KeyExists(std::string_view path) {
    int64_t id = 0;
    if (FindKey(path, MissingKey::kLeave, &id) == S_OK) return true;
    return fallback_ && fallback_->KeyExists(path);
}

namespace {
// Whether a failed lookup of the user's registry may be answered by the machine's: the key or the
// value is missing, nothing worse.
bool Missing(HRESULT hr) {
    return hr == REGDB_E_KEYMISSING || hr == REGDB_E_INVALIDVALUE;
}

// Completes `own`, this registry's list under a key (read with status `hr`), with what the
// fallback registry lists there (`read_fallback(&more)`): entries whose name (`name_of`) is not in
// `own` yet, whatever its case, join it, and the whole is put in name order. When the fallback
// cannot be read, `own`, `hr` and this registry's error message stay as they were.
template <class T, class ReadFallback, class NameOf>
HRESULT MergeFallback(HRESULT hr, ReadFallback&& read_fallback, NameOf&& name_of,
                      std::vector<T>* own) {
    std::string keep = LastErrorMessage();
    std::vector<T> more;
    if (FAILED(read_fallback(&more))) {
        SetLastErrorMessage(std::move(keep));
        return hr;
    }
    for (T& item : more)
        if (std::none_of(own->begin(), own->end(), [&](const T& o) {
                return text::EqualsIgnoreCase(name_of(o), name_of(item));
            }))
            own->push_back(std::move(item));
    std::sort(own->begin(), own->end(),
              [&](const T& a, const T& b) { return name_of(a) < name_of(b); });
    return S_OK;
}
}  // namespace

HRESULT Registry::SubKeys(std::string_view path, std::vector<std::string>* names) {
    HRESULT hr = OwnSubKeys(path, names);
    if (!fallback_ || (FAILED(hr) && !Missing(hr))) return hr;
    return MergeFallback(
        hr, [&](std::vector<std::string>* more) { return fallback_->SubKeys(path, more); },
        [](const std::string& name) -> const std::string& { return name; }, names);
}

HRESULT Registry::OwnSubKeys(std::string_view path, std::vector<std::string>* names) {
    names->clear();
    int64_t id = 0;
    HRESULT hr = FindExistingKey(path, &id);
    if (FAILED(hr)) return hr;
    Stmt list(db_, "SELECT name FROM keys WHERE parent = ?1 ORDER BY name");
    if (!list.Prepared()) return Fail(REGDB_E_READREGDB, "cannot read");
    list.Bind(1, id);
    int rc;
    while ((rc = list.Step()) == SQLITE_ROW) names->push_back(list.Text(0));
    if (rc != SQLITE_DONE) return Fail(REGDB_E_READREGDB, "cannot read");
    return S_OK;
}

HRESULT Registry::DeleteTree(std::string_view path) {
    return Change(*this, [&]() -> HRESULT {
        int64_t id = 0;
        HRESULT hr = FindKey(path, MissingKey::kLeave, &id);
        if (hr != S_OK) return hr;
        static const char* const kSql[] = {
            "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
            "SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
            "DELETE FROM vals WHERE key IN sub",
            // A root keeps its own row: deleting it empties it.
            "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
            "SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
            "DELETE FROM keys WHERE id IN sub AND parent <> 0",
        };
        for (const char* sql : kSql) {
            Stmt del(db_, sql);
            if (!del.Prepared()) return Fail(REGDB_E_WRITEREGDB, "cannot delete");
            del.Bind(1, id);
            if (del.Step() != SQLITE_DONE) return Fail(REGDB_E_WRITEREGDB, "cannot delete");
        }
        return S_OK;
    });
}

// ---- values -------------------------------------------------------------------------------

HRESULT Registry::SetString(std::string_view path, std::string_view name, std::string_view text) {
    Value v;
    v.type = ValueType::kString;
    v.text = std::string(text);
    return SetValue(path, name, v);
}

HRESULT Registry::SetNumber(std::string_view path, std::string_view name, DWORD number) {
    Value v;
    v.type = ValueType::kNumber;
    v.number = number;
    return SetValue(path, name, v);
}

HRESULT Registry::SetValue(std::string_view path, std::string_view name, const Value& value) {
    return Change(*this, [&]() -> HRESULT {
        int64_t id = 0;
        HRESULT hr = FindKey(path, MissingKey::kCreate, &id);
        if (FAILED(hr)) return hr;
        Stmt set(db_,
                 "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
                 "ON CONFLICT(key, name) DO UPDATE SET type = ?3, data = ?4");
        if (!set.Prepared()) return Fail(REGDB_E_WRITEREGDB, "cannot write");
        set.Bind(1, id);
        set.Bind(2, name);
        set.Bind(3, static_cast<int64_t>(value.type));
        if (value.type == ValueType::kNumber)
            set.Bind(4, static_cast<int64_t>(value.number));
        else
            set.Bind(4, value.text);
        if (set.Step() != SQLITE_DONE) return Fail(REGDB_E_WRITEREGDB, "cannot write");
        return S_OK;
    });
}

HRESULT Registry::GetValue(std::string_view path, std::string_view name, Value* out) {
    HRESULT hr = OwnGetValue(path, name, out);
    if (!fallback_ || !Missing(hr)) return hr;
    std::string keep = LastErrorMessage();
    if (SUCCEEDED(fallback_->GetValue(path, name, out))) return S_OK;
    SetLastErrorMessage(std::move(keep));
    return hr;
}

HRESULT Registry::OwnGetValue(std::string_view path, std::string_view name, Value* out) {
    int64_t id = 0;
    HRESULT hr = FindExistingKey(path, &id);
    if (FAILED(hr)) return hr;
    Stmt get(db_, "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2");
    if (!get.Prepared()) return Fail(REGDB_E_READREGDB, "cannot read");
    get.Bind(1, id);
    get.Bind(2, name);
    int rc = get.Step();
    if (rc == SQLITE_DONE) {
        SetLastErrorMessage("class registry " + path_ + ": key " + std::string(path) +
                            " has no value " + (name.empty() ? "(default)" : std::string(name)));
        return REGDB_E_INVALIDVALUE;
    }
    if (rc != SQLITE_ROW) return Fail(REGDB_E_READREGDB, "cannot read");
    out->type = static_cast<ValueType>(get.Int(0));
    if (out->type == ValueType::kNumber) {
        out->number = static_cast<DWORD>(get.Int(1));
        out->text.clear();
    } else {
        out->type = ValueType::kString;
        out->text = get.Text(1);
        out->number = 0;
    }
    return S_OK;
}

HRESULT Registry::GetString(std::string_view path, std::string_view name, std::string* out) {
    Value v;
    HRESULT hr = GetValue(path, name, &v);
    if (FAILED(hr)) return hr;
    if (v.type != ValueType::kString) {
        SetLastErrorMessage("class registry " + path_ + ": value of " + std::string(path) +
                            " is a number, not a text");
        return REGDB_E_INVALIDVALUE;
    }
    *out = std::move(v.text);
    return S_OK;
}

HRESULT Registry::Values(std::string_view path, std::vector<NamedValue>* out) {
    HRESULT hr = OwnValues(path, out);
    if (!fallback_ || (FAILED(hr) && !Missing(hr))) return hr;
    return MergeFallback(
        hr, [&](std::vector<NamedValue>* more) { return fallback_->Values(path, more); },
        [](const NamedValue& value) -> const std::string& { return value.name; }, out);
}

HRESULT Registry::OwnValues(std::string_view path, std::vector<NamedValue>* out) {
    out->clear();
    int64_t id = 0;
    HRESULT hr = FindExistingKey(path, &id);
    if (FAILED(hr)) return hr;
    Stmt list(db_, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY name");
    if (!list.Prepared()) return Fail(REGDB_E_READREGDB, "cannot read");
    list.Bind(1, id);
    int rc;
    while ((rc = list.Step()) == SQLITE_ROW) {
        NamedValue nv;
        nv.name = list.Text(0);
        if (list.Int(1) == static_cast<int64_t>(ValueType::kNumber)) {
            nv.value.type = ValueType::kNumber;
            nv.value.number = static_cast<DWORD>(list.Int(2));
        } else {
            nv.value.text = list.Text(2);
        }
        out->push_back(std::move(nv));
    }
    if (rc != SQLITE_DONE) return Fail(REGDB_E_READREGDB, "cannot read");
    return S_OK;
}

HRESULT Registry::DeleteValue(std::string_view path, std::string_view name) {
    return Change(*this, [&]() -> HRESULT {
        int64_t id = 0;
        HRESULT hr = FindKey(path, MissingKey::kLeave, &id);
        if (hr != S_OK) return hr;
        Stmt del(db_, "DELETE FROM vals WHERE key = ?1 AND name = ?2");
        if (!del.Prepared()) return Fail(REGDB_E_WRITEREGDB, "cannot delete");
        del.Bind(1, id);
        del.Bind(2, name);
        if (del.Step() != SQLITE_DONE) return Fail(REGDB_E_WRITEREGDB, "cannot delete");
        return sqlite3_changes(db_) > 0 ? S_OK : S_FALSE;
    });
}

// ---- the connection kept per thread ---------------------------------------------------------

namespace {
// The identity of a database file, or none when it is missing.
struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};
FileId IdOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_dev, st.st_ino};
}

struct Kept {
    std::unique_ptr<Registry> reg;
    std::string user_path, machine_path;
    FileId user, machine;
};
thread_local Kept t_kept;
}  // namespace

HRESULT ThreadRegistry(IfMissing if_missing, Registry** out) noexcept try {
    const bool create = if_missing == IfMissing::kCreate;
    *out = nullptr;
    Kept& k = t_kept;
    if (k.reg && k.reg->InTransaction()) {
        *out = k.reg.get();
        return S_OK;
    }
    std::string path = DatabasePath();
    const char* only = std::getenv("PLATFORM_REGISTRY");
    std::string machine_path = only != nullptr ? std::string() : MachineDatabasePath();
    FileId user = IdOf(path);
    FileId machine = IdOf(machine_path);
    // The machine's registry is the user's own when both name one file.
    if (machine.exists && machine == user) machine = {};
    bool current = k.reg && k.user_path == path && k.machine_path == machine_path &&
                   user == k.user && machine == k.machine && (user.exists || !create);
    if (current) {
        *out = k.reg.get();
        return S_OK;
    }
    k.reg.reset();
    std::unique_ptr<Registry> reg;
    HRESULT hr = S_OK;
    if (user.exists || create || !machine.exists) {
        // A user registry that exists but cannot be read is an error, never a reason to answer
        // from the machine's.
        hr = Registry::OpenAt(path, if_missing, &reg);
        if (FAILED(hr)) return hr;
        if (machine.exists) {
            std::unique_ptr<Registry> fallback;
            if (SUCCEEDED(Registry::OpenForReading(machine_path, &fallback)))
                reg->SetFallback(std::move(fallback));
        }
    } else {
        // Nothing of the user's yet: lookups read the machine's registry alone.
        hr = Registry::OpenForReading(machine_path, &reg);
        if (FAILED(hr)) return hr;
    }
    k.reg = std::move(reg);
    k.user_path = path;
    k.machine_path = machine_path;
    k.user = IdOf(path);
    k.machine = machine;
    *out = k.reg.get();
    return S_OK;
} catch (...) {
    *out = nullptr;
    return E_OUTOFMEMORY;
}

void CloseThreadRegistry() {
    t_kept.reg.reset();
}

}  // namespace registry
