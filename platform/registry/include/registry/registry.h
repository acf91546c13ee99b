// The class registry: a tree of keys with typed values, kept in an SQLite database.
//
// The database lives at $PLATFORM_REGISTRY, or ${XDG_DATA_HOME:-$HOME/.local/share}/platform/
// registry.db when the variable is unset. The variable is read again on every use, so a program
// (or a test) may point it elsewhere at any time.
//
// Keys are addressed by paths relative to the root of the class registry (HKEY_CLASSES_ROOT),
// components separated by a backslash: "CLSID\\{...}\\InprocServer32". A path that starts with
// "HKEY_CURRENT_USER\\" or "HKEY_LOCAL_MACHINE\\" addresses those roots instead, each a tree of
// its own (programs keep their settings there). As on Windows, key and
// value names compare without regard to case and keep the case they were created with. The
// default value of a key is the value with the empty name.
//
// Every function reports failure as an HRESULT and leaves a message naming the database file in
// registry::LastErrorMessage(). Only running out of memory can throw (std::bad_alloc) from the
// C++ functions; the functions with Windows names and the server helpers never throw.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/guard.h"
#include "automation/types.h"

struct sqlite3;

namespace registry {

// Value types, numbered as the Windows registry numbers them.
enum class ValueType : DWORD {
    kString = 1,  // REG_SZ
    kNumber = 4,  // REG_DWORD
};

struct Value {
    ValueType type = ValueType::kString;
    std::string text;  // for String
    DWORD number = 0;  // for Number
};

struct NamedValue {
    std::string name;
    Value value;
};

// The message of the last failure on this thread (empty after a success that cleared it).
std::string LastErrorMessage();
void SetLastErrorMessage(std::string message);

// The file the registry is kept in, as the environment says now.
std::string DatabasePath();

// The machine-wide registry: $PLATFORM_MACHINE_REGISTRY, or /var/lib/platform/registry.db. When
// PLATFORM_REGISTRY is unset, lookups consult the user's registry first and then the machine's
// (the merged view of the class root); writes go to the user's. `regsvr --machine` writes the
// machine's. When PLATFORM_REGISTRY is set it is the only registry consulted.
std::string MachineDatabasePath();
// Whether lookups consult the machine's registry now: PLATFORM_REGISTRY is unset and the
// machine's database exists.
bool MachineRegistryInUse();

// What opening the registry does when its database file does not exist.
enum class IfMissing {
    kFail,    // REGDB_E_KEYMISSING
    kCreate,  // the database is created, with the missing folders above it (mode 0700)
};

// One connection to the registry database. Not shared between threads.
class Registry {
  public:
    // Opens the database at DatabasePath(), a missing one as `if_missing` says (created when not
    // given). A database that cannot be read (unreadable, corrupt, of another
    // program or of a newer version, a folder or anything but a regular file in its place) gives
    // REGDB_E_READREGDB with the message "the registry database at PATH cannot be read: REASON";
    // so does any later read that fails, and a read that waited a few seconds in vain for a lock
    // held by another process says that the registry is busy.
    static HRESULT Open(IfMissing if_missing, std::unique_ptr<Registry>* out);
    static HRESULT Open(std::unique_ptr<Registry>* out) { return Open(IfMissing::kCreate, out); }
    static HRESULT OpenAt(const std::string& path, IfMissing if_missing,
                          std::unique_ptr<Registry>* out);
    static HRESULT OpenAt(const std::string& path, std::unique_ptr<Registry>* out) {
        return OpenAt(path, IfMissing::kCreate, out);
    }
    // Opens an existing database for reading only (the machine's, for a user who cannot write it).
    static HRESULT OpenForReading(const std::string& path, std::unique_ptr<Registry>* out);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    const std::string& Path() const { return path_; }

    // Write transactions. Begin takes the database's write lock at once (waiting for another
    // writer up to ten seconds), so two processes registering at the same time run one after
    // the other and both land. Transactions nest: only the outermost commits.
    HRESULT Begin();
    HRESULT Commit();
    void Rollback();
    bool InTransaction() const { return depth_ > 0; }

    // Runs fn() (returning an HRESULT) in a transaction: its own, or the one already open, which
    // it joins. A failure, or an exception (reported as E_OUTOFMEMORY or E_UNEXPECTED), undoes a
    // transaction of its own and leaves a joined one to its owner, who sees the status.
    template <class Fn>
    HRESULT Transact(Fn&& fn) noexcept;

    // Keys. CreateKey creates every missing key along the path.
    HRESULT CreateKey(std::string_view path);
    bool KeyExists(std::string_view path);
    HRESULT SubKeys(std::string_view path, std::vector<std::string>* names);
    // Removes the key with everything below it; a missing key is no error (S_FALSE).
    HRESULT DeleteTree(std::string_view path);

    // Lookups (KeyExists, SubKeys, GetValue, GetString, Values) that find nothing in this
    // database consult `fallback` next: the machine's registry under the user's. A key's sub-keys
    // and values are the union of both, this database's winning where both have one.
    void SetFallback(std::unique_ptr<Registry> fallback) { fallback_ = std::move(fallback); }
    Registry* Fallback() const { return fallback_.get(); }

    // Values. name "" is the default value. SetString/SetNumber create the key when missing.
    HRESULT SetString(std::string_view path, std::string_view name, std::string_view text);
    HRESULT SetNumber(std::string_view path, std::string_view name, DWORD number);
    HRESULT SetValue(std::string_view path, std::string_view name, const Value& value);
    // REGDB_E_KEYMISSING when the key is missing, REGDB_E_INVALIDVALUE when the value is.
    HRESULT GetValue(std::string_view path, std::string_view name, Value* out);
    // As GetValue, and REGDB_E_INVALIDVALUE when the value is not a string.
    HRESULT GetString(std::string_view path, std::string_view name, std::string* out);
    HRESULT Values(std::string_view path, std::vector<NamedValue>* out);
    // A missing value is no error (S_FALSE).
    HRESULT DeleteValue(std::string_view path, std::string_view name);

  private:
    Registry() = default;
    HRESULT Prepare();
    HRESULT Fail(HRESULT hr, const std::string& what);
    // What FindKey does with a key that is missing.
    enum class MissingKey { kLeave, kCreate };
    // The id of the key at path, or 0 when missing (creating it with MissingKey::kCreate).
    HRESULT FindKey(std::string_view path, MissingKey missing_key, int64_t* id);
    // The id of a key that must exist: REGDB_E_KEYMISSING, with a message naming it, when not.
    HRESULT FindExistingKey(std::string_view path, int64_t* id);
    HRESULT Exec(const char* sql);
    // After a failure inside Transact: rolls back (outermost) or leaves the joined level, keeping
    // the failure's message.
    void Abandon(bool outermost) noexcept;

    HRESULT OwnSubKeys(std::string_view path, std::vector<std::string>* names);
    HRESULT OwnGetValue(std::string_view path, std::string_view name, Value* out);
    HRESULT OwnValues(std::string_view path, std::vector<NamedValue>* out);

    sqlite3* db_ = nullptr;
    std::string path_;
    int depth_ = 0;
    std::unique_ptr<Registry> fallback_;
};

// A connection kept per thread for lookups and short writes; reopened when DatabasePath() names
// another file than before or the file was replaced.
// `if_missing` tells what a missing database does (an error when not given).
HRESULT ThreadRegistry(IfMissing if_missing, Registry** out) noexcept;
inline HRESULT ThreadRegistry(Registry** out) noexcept {
    return ThreadRegistry(IfMissing::kFail, out);
}
// Closes this thread's kept connection (tests do this before removing their folder).
void CloseThreadRegistry();

// Counts the changes this process has committed to any registry database; lookups cached in
// memory compare it (with the database file's identity and time stamp) to know they are current.
uint64_t WriteGeneration() noexcept;

template <class Fn>
HRESULT Registry::Transact(Fn&& fn) noexcept {
    bool outermost = depth_ == 0;
    HRESULT hr = Begin();
    if (FAILED(hr)) return hr;
    hr = automation::GuardStatus(fn);
    if (SUCCEEDED(hr)) {
        HRESULT committed = Commit();
        return FAILED(committed) ? committed : hr;
    }
    Abandon(outermost);
    return hr;
}

// Runs fn(Registry&) in one write transaction on this thread's connection (see Transact).
template <class Fn>
HRESULT InTransaction(Fn&& fn) noexcept {
    Registry* reg = nullptr;
    HRESULT hr = ThreadRegistry(IfMissing::kCreate, &reg);
    if (FAILED(hr)) return hr;
    return reg->Transact([&] { return fn(*reg); });
}

}  // namespace registry

// ---- the Windows registry functions, over the same store ---------------------------------------
// Names and texts are UTF-8. Each root is a tree of its own; HKEY_CLASSES_ROOT is the class
// registry.

struct RegistryKeyHandle;
using HKEY = RegistryKeyHandle*;
using LSTATUS = LONG;
using REGSAM = DWORD;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_DWORD = 4;

constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_OUTOFMEMORY = 14;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_MORE_DATA = 234;
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
constexpr LSTATUS ERROR_BADDB = 1009;
constexpr LSTATUS ERROR_CANTOPEN = 1011;
constexpr LSTATUS ERROR_CANTWRITE = 1013;

LSTATUS RegCreateKeyEx(HKEY key, const char* sub_key, DWORD reserved, char* key_class,
                       DWORD options, REGSAM sam, void* security, HKEY* result, DWORD* disposition);
LSTATUS RegOpenKeyEx(HKEY key, const char* sub_key, DWORD options, REGSAM sam, HKEY* result);
LSTATUS RegCloseKey(HKEY key);
// REG_SZ data is the text with its terminating NUL (size counts it); REG_DWORD data is 4 bytes.
LSTATUS RegSetValueEx(HKEY key, const char* value_name, DWORD reserved, DWORD type,
                      const BYTE* data, DWORD size);
// With data null only the type and the size needed are returned; a buffer too small gives
// ERROR_MORE_DATA with *size set to the size needed.
LSTATUS RegQueryValueEx(HKEY key, const char* value_name, DWORD* reserved, DWORD* type, BYTE* data,
                        DWORD* size);
// *name_size is the buffer size in characters on entry and the name's length on return.
LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD* reserved,
                     char* key_class, DWORD* class_size, void* last_write_time);
LSTATUS RegDeleteValue(HKEY key, const char* value_name);
// Removes sub_key of key with everything below it; a null sub_key empties key itself.
LSTATUS RegDeleteTree(HKEY key, const char* sub_key);
