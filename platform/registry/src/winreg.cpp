// The Windows registry functions over the registry store: a key handle is the key's path.
#include <cstring>
#include <new>

#include "automation/guard.h"
#include "registry/registry.h"

// Serves the Windows registry calls from the calling thread's registry store. Each call turns its
// key into a path, adds the sub-key if there is one, opens the store, and translates the store's
// HRESULT into a Windows status. A handle made here holds nothing but its path, so it does not
// keep the key alive: after a deletion the handle can still be closed, but calls that need the key
// report it as missing. Creating a key or setting a value may create the store; reading and
// deleting require it to exist.
struct RegistryKeyHandle {
    std::string path;  // from the root of the tree, root name first for the roots other than HKCR
};

namespace {

using registry::Registry;

// The root keys are constants rather than allocated handles, so they must be neither dereferenced
// nor deleted.
bool IsPredefined(HKEY key) {
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

// The roots are compared first because any other non-null key is dereferenced and so must be a
// handle that has not been closed. Returns false only for null.
bool PathOf(HKEY key, std::string* path) {
    if (key == HKEY_CLASSES_ROOT)
        *path = "HKEY_CLASSES_ROOT";
    else if (key == HKEY_CURRENT_USER)
        *path = "HKEY_CURRENT_USER";
    else if (key == HKEY_LOCAL_MACHINE)
        *path = "HKEY_LOCAL_MACHINE";
    else if (key)
        *path = key->path;
    else
        return false;
    return true;
}

// A null or empty sub-key means the base key itself, so no trailing backslash is added.
std::string Join(const std::string& base, const char* sub) {
    if (!sub || !*sub) return base;
    return base + "\\" + sub;
}

// S_FALSE counts as success here. Callers for which it means "nothing was there" have to test for
// it before calling this. Codes without a mapping become ERROR_CANTOPEN.
LSTATUS StatusOf(HRESULT hr) {
    if (SUCCEEDED(hr)) return ERROR_SUCCESS;
    if (hr == REGDB_E_KEYMISSING || hr == REGDB_E_INVALIDVALUE) return ERROR_FILE_NOT_FOUND;
    if (hr == REGDB_E_WRITEREGDB) return ERROR_CANTWRITE;
    if (hr == REGDB_E_READREGDB) return ERROR_BADDB;
    if (hr == E_OUTOFMEMORY) return ERROR_OUTOFMEMORY;
    return ERROR_CANTOPEN;
}

LSTATUS Store(registry::IfMissing if_missing, Registry** reg) {
    HRESULT hr = registry::ThreadRegistry(if_missing, reg);
    return hr == REGDB_E_KEYMISSING ? ERROR_FILE_NOT_FOUND : StatusOf(hr);
}

// The path of `key` and the thread's registry, opened for reading: ERROR_SUCCESS, or why not.
LSTATUS OpenKey(HKEY key, std::string* path, Registry** reg) {
    if (!PathOf(key, path)) return ERROR_INVALID_PARAMETER;
    return Store(registry::IfMissing::kFail, reg);
}

// Runs the body of a registry function so that no exception leaves it: running out of memory is
// ERROR_OUTOFMEMORY, anything else ERROR_CANTOPEN.
template <class Body>
LSTATUS GuardStatusOf(Body&& body) noexcept {
    return automation::GuardResult<Body&, LSTATUS>(body, ERROR_OUTOFMEMORY, ERROR_CANTOPEN);
}

// The caller owns the new handle and frees it with RegCloseKey. When memory runs out `*result` is
// null.
LSTATUS NewHandle(std::string path, HKEY* result) {
    *result = new (std::nothrow) RegistryKeyHandle{std::move(path)};
    return *result ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
}

}  // namespace

// Opens the key if it exists and creates it otherwise. The unnamed parameters, such as class,
// options and access rights, have no effect.
LSTATUS RegCreateKeyEx(HKEY key, const char* sub_key, DWORD, char*, DWORD, REGSAM, void*,
                       HKEY* result, DWORD* disposition) {
    return GuardStatusOf([&]() -> LSTATUS {
        std::string base;
        if (!result || !PathOf(key, &base)) return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        Registry* reg = nullptr;
        if (LSTATUS s = Store(registry::IfMissing::kCreate, &reg)) return s;
        std::string path = Join(base, sub_key);
        // Checked before creating, since this is what tells the two disposition values apart.
        bool existed = reg->KeyExists(path);
        if (!existed) {
            if (LSTATUS s = StatusOf(reg->CreateKey(path))) return s;
        }
        // Written only once the key is known to exist, so a failed creation leaves the caller's
        // variable alone.
        if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
        return NewHandle(std::move(path), result);
    });
}

LSTATUS RegOpenKeyEx(HKEY key, const char* sub_key, DWORD, REGSAM, HKEY* result) {
    return GuardStatusOf([&]() -> LSTATUS {
        std::string base;
        if (!result || !PathOf(key, &base)) return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        Registry* reg = nullptr;
        if (LSTATUS s = Store(registry::IfMissing::kFail, &reg)) return s;
        std::string path = Join(base, sub_key);
        // The existence check happens only now; the handle made next does not hold the key in
        // place.
        if (!reg->KeyExists(path)) return ERROR_FILE_NOT_FOUND;
        return NewHandle(std::move(path), result);
    });
}

LSTATUS RegCloseKey(HKEY key) {
    if (!key) return ERROR_INVALID_HANDLE;
    // Closing a root key succeeds and does nothing, so callers need not treat the roots specially.
    if (!IsPredefined(key)) delete key;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueEx(HKEY key, const char* value_name, DWORD, DWORD type, const BYTE* data,
                      DWORD size) {
    return GuardStatusOf([&]() -> LSTATUS {
        std::string path;
        // Null data is accepted only together with size 0.
        if (!PathOf(key, &path) || (size && !data)) return ERROR_INVALID_PARAMETER;
        registry::Value value;
        if (type == REG_SZ) {
            value.type = registry::ValueType::kString;
            // Takes `size` bytes first and cuts at the first NUL afterwards, so the data need not
            // be terminated: the six bytes "ab\0cd\0" are stored as "ab", and "ab" with size 2 is
            // stored whole.
            value.text.assign(reinterpret_cast<const char*>(data), size);
            // The stored text ends at its terminating NUL.
            value.text.resize(std::strlen(value.text.c_str()));
        } else if (type == REG_DWORD && size == sizeof(DWORD)) {
            value.type = registry::ValueType::kNumber;
            // Copied bytewise because the caller's buffer need not be aligned for a DWORD.
            std::memcpy(&value.number, data, sizeof(DWORD));
        } else {
            // Other types, and a REG_DWORD whose size is not that of a DWORD, are refused before
            // the store is opened.
            return ERROR_INVALID_PARAMETER;
        }
        Registry* reg = nullptr;
        if (LSTATUS s = Store(registry::IfMissing::kCreate, &reg)) return s;
        if (!reg->KeyExists(path)) return ERROR_FILE_NOT_FOUND;  // the key was deleted meanwhile
        return StatusOf(reg->SetValue(path, value_name ? value_name : "", value));
    });
}

// Builds the value's bytes in full first, so that asking for the size, a buffer that is too small
// and a real read all work from the same length.
LSTATUS RegQueryValueEx(HKEY key, const char* value_name, DWORD*, DWORD* type, BYTE* data,
                        DWORD* size) {
    return GuardStatusOf([&]() -> LSTATUS {
        if (data && !size) return ERROR_INVALID_PARAMETER;
        std::string path;
        Registry* reg = nullptr;
        if (LSTATUS s = OpenKey(key, &path, &reg)) return s;
        registry::Value value;
        if (LSTATUS s = StatusOf(reg->GetValue(path, value_name ? value_name : "", &value)))
            return s;
        std::string bytes;
        if (value.type == registry::ValueType::kNumber) {
            bytes.assign(reinterpret_cast<const char*>(&value.number), sizeof(DWORD));
            // The type is reported before the buffer is looked at, so the caller gets it even when
            // the call ends in ERROR_MORE_DATA.
            if (type) *type = REG_DWORD;
        } else {
            bytes = value.text;
            // The terminating NUL is part of the reported size: "abc" needs 4 bytes.
            bytes.push_back('\0');
            if (type) *type = REG_SZ;
        }
        // Without `size` there is no buffer either, as checked at the start, so the call only
        // tells whether the value exists and what type it has.
        if (!size) return ERROR_SUCCESS;
        DWORD needed = static_cast<DWORD>(bytes.size());
        if (!data) {
            *size = needed;
            return ERROR_SUCCESS;
        }
        // Nothing is copied into a short buffer; the caller learns the needed size and can call
        // again.
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, bytes.data(), needed);
        *size = needed;
        return ERROR_SUCCESS;
    });
}

// Lists the sub-keys afresh on each call and picks one by position. Deleting keys while counting
// upwards therefore shifts the rest and can skip some.
LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD*, char*, DWORD*,
                     void*) {
    return GuardStatusOf([&]() -> LSTATUS {
        if (!name || !name_size) return ERROR_INVALID_PARAMETER;
        std::string path;
        Registry* reg = nullptr;
        if (LSTATUS s = OpenKey(key, &path, &reg)) return s;
        std::vector<std::string> names;
        if (LSTATUS s = StatusOf(reg->SubKeys(path, &names))) return s;
        if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
        const std::string& n = names[index];
        // Room for the NUL is required, but the length returned leaves it out: "abc" needs a size
        // of at least 4 and comes back as 3. On ERROR_MORE_DATA `*name_size` is unchanged.
        if (*name_size <= n.size()) return ERROR_MORE_DATA;
        std::memcpy(name, n.c_str(), n.size() + 1);
        *name_size = static_cast<DWORD>(n.size());
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValue(HKEY key, const char* value_name) {
    return GuardStatusOf([&]() -> LSTATUS {
        std::string path;
        Registry* reg = nullptr;
        if (LSTATUS s = OpenKey(key, &path, &reg)) return s;
        HRESULT hr = reg->DeleteValue(path, value_name ? value_name : "");
        // The store reports an absent value as S_FALSE, which StatusOf would turn into success.
        return hr == S_FALSE ? ERROR_FILE_NOT_FOUND : StatusOf(hr);
    });
}

LSTATUS RegDeleteTree(HKEY key, const char* sub_key) {
    return GuardStatusOf([&]() -> LSTATUS {
        std::string path;
        Registry* reg = nullptr;
        if (LSTATUS s = OpenKey(key, &path, &reg)) return s;
        // With a sub-key, that key goes together with everything below it.
        if (sub_key && *sub_key) {
            HRESULT hr = reg->DeleteTree(Join(path, sub_key));
            return hr == S_FALSE ? ERROR_FILE_NOT_FOUND : StatusOf(hr);
        }
        // Without a sub-key the key itself stays, emptied of its values and sub-keys.
        if (!reg->KeyExists(path)) return ERROR_FILE_NOT_FOUND;
        // The names are collected before anything is deleted, so the loops do not walk a list that
        // is changing. Each loop stops at the first failure, and that code is what Transact
        // receives.
        return StatusOf(reg->Transact([&]() -> HRESULT {
            std::vector<std::string> names;
            std::vector<registry::NamedValue> values;
            HRESULT hr = reg->SubKeys(path, &names);
            for (size_t i = 0; SUCCEEDED(hr) && i < names.size(); ++i)
                hr = reg->DeleteTree(path + "\\" + names[i]);
            if (SUCCEEDED(hr)) hr = reg->Values(path, &values);
            for (size_t i = 0; SUCCEEDED(hr) && i < values.size(); ++i)
                hr = reg->DeleteValue(path, values[i].name);
            return hr;
        }));
    });
}
