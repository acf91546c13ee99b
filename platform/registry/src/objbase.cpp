// Object creation: class lookups in the registry and the table of loaded server libraries.
#include "registry/objbase.h"

#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string_view>

#include "automation/codepage.h"
#include "automation/guard.h"
#include "automation/guid.h"
#include "change_watch.h"
#include "registry/registry.h"

namespace {

using registry::SetLastErrorMessage;

// ---- apartments ---------------------------------------------------------------------------

struct Apartment {
    int depth = 0;
    DWORD model = 0;
};
thread_local Apartment t_apartment;

// ---- loaded libraries ---------------------------------------------------------------------

struct Server {
    void* handle = nullptr;
    PFN_DllGetClassObject getClassObject = nullptr;
    PFN_DllCanUnloadNow canUnloadNow = nullptr;
};

// Held while a library is looked up, asked for a class object, or unloaded, so that no library
// is unloaded under a caller that is about to use it. Recursive: a library may create objects of
// other libraries while it makes its own.
std::recursive_mutex& ServersLock() {
    static std::recursive_mutex m;
    return m;
}
std::map<std::string, Server>& Servers() {
    static auto* servers = new std::map<std::string, Server>();  // outlives static destruction
    return *servers;
}

LPOLESTR TaskString(std::u16string_view text) {
    auto* p = static_cast<OLECHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!p) return nullptr;
    std::memcpy(p, text.data(), text.size() * sizeof(OLECHAR));
    p[text.size()] = 0;
    return p;
}

// The class's server library path from "CLSID\{...}\InprocServer32".
HRESULT QueryServerPath(REFCLSID clsid, const std::string& id, std::string* path) {
    registry::Registry* reg = nullptr;
    HRESULT hr = registry::ThreadRegistry(registry::IfMissing::kFail, &reg);
    if (hr == REGDB_E_KEYMISSING) {
        // No database at all: nothing is registered.
        SetLastErrorMessage("class " + id + " is not registered: " + registry::LastErrorMessage());
        return REGDB_E_CLASSNOTREG;
    }
    if (FAILED(hr)) return hr;  // a database that cannot be read says why itself
    hr = reg->GetString("CLSID\\" + id + "\\InprocServer32", "", path);
    if (hr == REGDB_E_KEYMISSING || hr == REGDB_E_INVALIDVALUE ||
        (SUCCEEDED(hr) && path->empty())) {
        SetLastErrorMessage("class " + id + " is not registered as an in-process server in " +
                            reg->Path());
        return REGDB_E_CLASSNOTREG;
    }
    return hr;
}

// The settings that name the registry's databases, as last read. Comparing them with the
// environment costs neither a system call nor an allocation (one pass over the environment for
// all of them); the paths are built again only when one of them changed.
class Settings {
  public:
    // Whether any setting differs from the last call's (true at the first call).
    bool Changed() {
        const char* now[std::size(kNames)] = {};
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            const char* text = *entry;
            for (size_t i = 0; i < std::size(kNames); ++i) {
                const std::string_view name = kNames[i];
                // The first entry of a name counts, as for getenv.
                if (now[i] == nullptr && text[0] == name[0] &&
                    std::strncmp(text, name.data(), name.size()) == 0 && text[name.size()] == '=')
                    now[i] = text + name.size() + 1;
            }
        }
        bool changed = !read_;
        read_ = true;
        for (size_t i = 0; i < std::size(kNames); ++i) {
            const char* value = now[i];
            if ((value != nullptr) == set_[i] && (value == nullptr || values_[i] == value))
                continue;
            changed = true;
            set_[i] = value != nullptr;
            values_[i] = value != nullptr ? value : "";
        }
        return changed;
    }

  private:
    static constexpr std::string_view kNames[] = {"PLATFORM_REGISTRY", "PLATFORM_MACHINE_REGISTRY",
                                                  "XDG_DATA_HOME", "HOME"};
    bool read_ = false;
    bool set_[std::size(kNames)] = {};
    std::string values_[std::size(kNames)];
};

class ClassCache;
ClassCache& Classes();

// The registry's answers per class (ProgID to class id, class id to server path), valid while
// every database consulted is the same file, unchanged, and this process has committed nothing
// since. Whether a database changed (a commit by any process, or a file replaced, removed or
// appearing at its path) is told by ChangeWatch, at the cost of one read that finds nothing where
// the files can be watched. A client that creates many objects (a message's attachments, say)
// then pays neither a path lookup nor a database lookup per object, and a re-registration, by
// this process or another, is seen by the next creation.
class ClassCache {
  public:
    ClassCache() {
        // A child of fork shares the parent's inotify instance: reading its events would hide
        // them from the parent. The child drops it and watches afresh. The lock is held across
        // the fork, so the child never inherits it taken by a thread that does not exist there.
        pthread_atfork([] { Classes().lock_.lock(); }, [] { Classes().lock_.unlock(); },
                       [] {
                           ClassCache& c = Classes();
                           c.watch_.ForgetAfterFork();
                           c.lock_.unlock();
                       });
    }

    // An answer kept since the registry last changed, if any; `epoch` is set to the registry's
    // state as seen now, to be handed to Remember after a lookup.
    bool FindClsid(const std::string& prog_id, CLSID* clsid, uint64_t* epoch) {
        std::lock_guard<std::mutex> guard(lock_);
        *epoch = Check();
        auto it = prog_ids_.find(prog_id);
        if (it == prog_ids_.end()) return false;
        *clsid = it->second;
        return true;
    }
    bool FindPath(REFCLSID clsid, std::string* path, uint64_t* epoch) {
        std::lock_guard<std::mutex> guard(lock_);
        *epoch = Check();
        auto it = paths_.find(clsid);
        if (it == paths_.end()) return false;
        *path = it->second;
        return true;
    }
    // Both answers for a ProgID (its class id and that class's server path) under one look at
    // the registry, when both are kept.
    bool FindServerOf(const std::string& prog_id, CLSID* clsid, std::string* path) {
        std::lock_guard<std::mutex> guard(lock_);
        Check();
        auto it = prog_ids_.find(prog_id);
        if (it == prog_ids_.end()) return false;
        auto found = paths_.find(it->second);
        if (found == paths_.end()) return false;
        *clsid = it->second;
        *path = found->second;
        return true;
    }
    // Keeps an answer looked up since FindClsid/FindPath gave `epoch`, unless the registry
    // changed meanwhile.
    void RememberClsid(const std::string& prog_id, REFCLSID clsid, uint64_t epoch) {
        std::lock_guard<std::mutex> guard(lock_);
        if (Check() == epoch) prog_ids_[prog_id] = clsid;
    }
    void RememberPath(REFCLSID clsid, const std::string& path, uint64_t epoch) {
        std::lock_guard<std::mutex> guard(lock_);
        if (Check() == epoch) paths_[clsid] = path;
    }

  private:
    struct Less {
        bool operator()(const CLSID& a, const CLSID& b) const {
            return std::memcmp(&a, &b, sizeof a) < 0;
        }
    };
    // The registry's state now: a number that changes whenever a database consulted does.
    // Forgets every answer on a change.
    uint64_t Check() {
        if (settings_.Changed()) {
            paths_of_[0] = registry::DatabasePath();
            paths_of_[1] = std::getenv("PLATFORM_REGISTRY") != nullptr
                               ? std::string()
                               : registry::MachineDatabasePath();
        }
        const uint64_t generation = registry::WriteGeneration();
        if (!watch_.Same(paths_of_) || generation != generation_) {
            prog_ids_.clear();
            paths_.clear();
            generation_ = generation;
            ++epoch_;
        }
        return epoch_;
    }

    std::mutex lock_;
    Settings settings_;
    registry::ChangeWatch::Paths paths_of_;  // the user's and the machine's database
    registry::ChangeWatch watch_;
    uint64_t generation_ = 0;
    uint64_t epoch_ = 1;
    std::map<std::string, CLSID> prog_ids_;  // by the ProgID in lower case
    std::map<CLSID, std::string, Less> paths_;
};

HRESULT LookUpProgId(const std::string& name, CLSID* clsid);

ClassCache& Classes() {
    static auto* cache = new ClassCache();  // outlives static destruction
    return *cache;
}

HRESULT FindServerPath(REFCLSID clsid, std::string* path) {
    uint64_t epoch = 0;
    if (Classes().FindPath(clsid, path, &epoch)) return S_OK;
    HRESULT hr = QueryServerPath(clsid, automation::GuidToString(clsid), path);
    if (SUCCEEDED(hr)) Classes().RememberPath(clsid, *path, epoch);
    return hr;
}

// Loads (once) the library at path; the servers lock must be held.
HRESULT LoadServer(const std::string& registered, Server** out) {
    if (registered.empty() || registered[0] != '/') {
        SetLastErrorMessage("cannot load " + registered +
                            ": the registered server path is not absolute");
        return CO_E_DLLNOTFOUND;
    }
    // A library is known by its resolved path, so that two registered spellings of one file
    // load it once; the resolution is remembered per registered spelling.
    static auto* resolved_paths = new std::map<std::string, std::string>();
    auto known = resolved_paths->find(registered);
    if (known == resolved_paths->end()) {
        char resolved[PATH_MAX];
        known = resolved_paths
                    ->emplace(registered,
                              realpath(registered.c_str(), resolved) ? resolved : registered)
                    .first;
    }
    const std::string& path = known->second;  // entries are never removed
    auto& servers = Servers();
    if (auto it = servers.find(path); it != servers.end()) {
        *out = &it->second;
        return S_OK;
    }
    // The loader would read a pipe or a device put in the library's place until it ends, which
    // may be never.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        SetLastErrorMessage("cannot load " + registered + ": it is not a regular file");
        return CO_E_DLLNOTFOUND;
    }
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        SetLastErrorMessage("cannot load " + registered + ": " + (why ? why : "unknown reason"));
        return CO_E_DLLNOTFOUND;
    }
    Server s;
    s.handle = handle;
    s.getClassObject = reinterpret_cast<PFN_DllGetClassObject>(dlsym(handle, "DllGetClassObject"));
    s.canUnloadNow = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(handle, "DllCanUnloadNow"));
    if (!s.getClassObject) {
        SetLastErrorMessage(registered + " is not a server library: it has no DllGetClassObject");
        dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    *out = &servers.emplace(path, s).first->second;
    return S_OK;
}

// The class's server library, for the contexts asked for.
HRESULT FindServer(REFCLSID clsid, DWORD cls_context, std::string* path) {
    if (!(cls_context & CLSCTX_INPROC_SERVER)) {
        SetLastErrorMessage("class " + automation::GuidToString(clsid) +
                            ": only in-process servers can be created here");
        return REGDB_E_CLASSNOTREG;
    }
    return FindServerPath(clsid, path);
}

// Asks the library at path for the class object; the servers lock must be held.
HRESULT GetClassObjectFrom(const std::string& path, REFCLSID clsid, REFIID riid, void** ppv) {
    Server* server = nullptr;
    HRESULT hr = LoadServer(path, &server);
    if (FAILED(hr)) return hr;
    hr = server->getClassObject(clsid, riid, ppv);
    if (FAILED(hr)) {
        *ppv = nullptr;
        SetLastErrorMessage("DllGetClassObject of " + path + " refused class " +
                            automation::GuidToString(clsid));
    } else if (*ppv == nullptr) {
        // Success without an object: the caller would use a null pointer.
        SetLastErrorMessage("DllGetClassObject of " + path + " gave no class object for class " +
                            automation::GuidToString(clsid));
        hr = E_UNEXPECTED;
    }
    return hr;
}

// Creates one object through the class factory of the library at path.
HRESULT CreateFromServer(REFCLSID clsid, const std::string& path, IUnknown* outer, REFIID riid,
                         void** ppv) {
    // A class factory counts for no object, so the library is kept from unloading by the lock
    // until the object exists.
    std::lock_guard<std::recursive_mutex> lock(ServersLock());
    IClassFactory* factory = nullptr;
    HRESULT hr =
        GetClassObjectFrom(path, clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, riid, ppv);
    factory->Release();
    if (FAILED(hr)) {
        *ppv = nullptr;
    } else if (*ppv == nullptr) {
        SetLastErrorMessage("the class factory of " + path + " made no object of class " +
                            automation::GuidToString(clsid));
        hr = E_UNEXPECTED;
    }
    return hr;
}

// A ProgID in the form the kept answers are found by: key names compare without regard to case.
std::string ProgIdKey(std::string_view prog_id) {
    std::string key(prog_id);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

}  // namespace

extern "C" {

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void*, DWORD co_init) {
    Apartment& a = t_apartment;
    DWORD model = co_init & COINIT_APARTMENTTHREADED;
    if (a.depth > 0 && a.model != model) return RPC_E_CHANGED_MODE;
    a.model = model;
    return a.depth++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    Apartment& a = t_apartment;
    if (a.depth > 0 && --a.depth == 0) registry::CloseThreadRegistry();
}

void* CoTaskMemAlloc(size_t size) {
    return std::malloc(size ? size : 1);
}
void CoTaskMemFree(void* p) {
    std::free(p);
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    return automation::GuardStatus([&]() -> HRESULT {
        if (!progId || !clsid) return E_INVALIDARG;
        return registry::ClsidFromProgId(automation::ToUtf8(progId), clsid);
    });
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    return automation::GuardStatus([&]() -> HRESULT {
        if (!progId) return E_INVALIDARG;
        *progId = nullptr;
        std::string id = automation::GuidToString(clsid);
        registry::Registry* reg = nullptr;
        HRESULT hr = registry::ThreadRegistry(registry::IfMissing::kFail, &reg);
        std::string text;
        if (SUCCEEDED(hr)) hr = reg->GetString("CLSID\\" + id + "\\ProgID", "", &text);
        if (hr == REGDB_E_READREGDB) return hr;  // the database says why itself
        if (FAILED(hr) || text.empty()) {
            SetLastErrorMessage("class " + id + " has no registered ProgID");
            return REGDB_E_CLASSNOTREG;
        }
        *progId = TaskString(automation::FromUtf8(text));
        return *progId ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
    return automation::GuardStatus([&]() -> HRESULT {
        if (!text) return E_INVALIDARG;
        *text = TaskString(automation::GuidToWide(clsid));
        return *text ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD cls_context, void*, REFIID riid, void** ppv) {
    return automation::GuardStatus([&]() -> HRESULT {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        std::string path;
        HRESULT hr = FindServer(clsid, cls_context, &path);
        if (FAILED(hr)) return hr;
        std::lock_guard<std::recursive_mutex> lock(ServersLock());
        return GetClassObjectFrom(path, clsid, riid, ppv);
    });
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD cls_context, REFIID riid,
                         void** ppv) {
    return automation::GuardStatus([&]() -> HRESULT {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        std::string path;
        HRESULT hr = FindServer(clsid, cls_context, &path);
        if (FAILED(hr)) return hr;
        return CreateFromServer(clsid, path, outer, riid, ppv);
    });
}

void CoFreeUnusedLibraries() {
    automation::GuardResult(
        [&] {
            std::lock_guard<std::recursive_mutex> lock(ServersLock());
            auto& servers = Servers();
            for (auto it = servers.begin(); it != servers.end();) {
                if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
                    dlclose(it->second.handle);
                    it = servers.erase(it);
                } else {
                    ++it;
                }
            }
            return 0;
        },
        0, 0);
}

}  // extern "C"

namespace registry {

HRESULT ClsidFromProgId(std::string_view progId, CLSID* clsid) {
    if (!clsid) return E_INVALIDARG;
    std::string name(progId);
    if (name.empty() || name.find('\\') != std::string::npos) {
        SetLastErrorMessage("'" + name + "' is not a ProgID");
        return CO_E_CLASSSTRING;
    }
    const std::string key = ProgIdKey(name);
    uint64_t epoch = 0;
    if (Classes().FindClsid(key, clsid, &epoch)) return S_OK;
    HRESULT hr = LookUpProgId(name, clsid);
    if (SUCCEEDED(hr)) Classes().RememberClsid(key, *clsid, epoch);
    return hr;
}

}  // namespace registry

namespace {

// "X.Y" to its class id, through "X.Y\CurVer"; the ProgID is well formed.
HRESULT LookUpProgId(const std::string& name, CLSID* clsid) {
    using namespace registry;
    Registry* reg = nullptr;
    HRESULT hr = ThreadRegistry(IfMissing::kFail, &reg);
    if (hr == REGDB_E_KEYMISSING) {
        // No database at all: nothing is registered.
        SetLastErrorMessage("ProgID " + name + " is not registered: " + LastErrorMessage());
        return CO_E_CLASSSTRING;
    }
    if (FAILED(hr)) return hr;  // a database that cannot be read says why itself
    std::string text;
    // The version-independent ProgID names its current version; a current version without a
    // class id of its own falls back to the ProgID's.
    std::string current;
    hr = reg->GetString(name + "\\CurVer", "", &current);
    if (hr == REGDB_E_READREGDB) return hr;
    if (SUCCEEDED(hr) && !current.empty() && current.find('\\') == std::string::npos) {
        hr = reg->GetString(current + "\\CLSID", "", &text);
        if (hr == REGDB_E_READREGDB) return hr;
        if (SUCCEEDED(hr) && automation::GuidFromString(text, clsid)) return S_OK;
    }
    hr = reg->GetString(name + "\\CLSID", "", &text);
    if (hr == REGDB_E_READREGDB) return hr;
    if (FAILED(hr)) {
        SetLastErrorMessage("ProgID " + name + " is not registered in " + reg->Path());
        return CO_E_CLASSSTRING;
    }
    if (!automation::GuidFromString(text, clsid)) {
        SetLastErrorMessage("ProgID " + name + " has a malformed class id '" + text + "' in " +
                            reg->Path());
        return CO_E_CLASSSTRING;
    }
    return S_OK;
}

}  // namespace

namespace registry {

HRESULT CreateInstance(std::string_view prog_id_or_clsid, IUnknown* outer, REFIID riid,
                       void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    CLSID clsid{};
    if (!(prog_id_or_clsid.size() == 38 && prog_id_or_clsid[0] == '{' &&
          automation::GuidFromString(prog_id_or_clsid, &clsid))) {
        // A class created before: both answers kept, the registry looked at once.
        std::string path;
        if (prog_id_or_clsid.find('\\') == std::string_view::npos && !prog_id_or_clsid.empty() &&
            Classes().FindServerOf(ProgIdKey(prog_id_or_clsid), &clsid, &path)) {
            if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
            return CreateFromServer(clsid, path, outer, riid, ppv);
        }
        HRESULT hr = ClsidFromProgId(prog_id_or_clsid, &clsid);
        if (FAILED(hr)) return hr == CO_E_CLASSSTRING ? REGDB_E_CLASSNOTREG : hr;
    }
    return CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER, riid, ppv);
}

size_t LoadedServerCount() {
    std::lock_guard<std::recursive_mutex> lock(ServersLock());
    return Servers().size();
}

bool IsServerLoaded(const std::string& path) {
    char resolved[PATH_MAX];
    std::string key = realpath(path.c_str(), resolved) ? resolved : path;
    std::lock_guard<std::recursive_mutex> lock(ServersLock());
    return Servers().count(key) > 0;
}

}  // namespace registry
