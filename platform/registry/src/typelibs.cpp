// Type-library registration under "TypeLib" and "Interface", and loading by file or library id.
#include "registry/typelibs.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "automation/bstr.h"
#include "automation/codepage.h"
#include "automation/comptr.h"
#include "automation/guard.h"
#include "automation/guid.h"
#include "registry/resources.h"

namespace registry {
namespace {

// The automation marshalers' class ids, which Windows names for dual and dispatch interfaces.
constexpr char kOleAutomationProxy[] = "{00020424-0000-0000-C000-000000000046}";
constexpr char kDispatchProxy[] = "{00020420-0000-0000-C000-000000000046}";

// Lower-case hex with no prefix or leading zeros: 10 gives "a" and 0x409 gives "409". Registration
// and lookup both build key names with it, so the two must keep the same form.
std::string Hex(unsigned n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", n);
    return buf;
}

// Both halves are hexadecimal, so version 1.10 is stored under "1.a". LoadRegTypeLib parses the
// names back with %x and depends on this.
std::string VersionKey(WORD major, WORD minor) {
    return Hex(major) + "." + Hex(minor);
}

// Type libraries loaded in this process, by file; an entry is used while its file is unchanged.
struct CachedLib {
    // Device and inode identify the file itself, so a different file moved onto the same path does
    // not match the entry.
    dev_t dev = 0;
    ino_t ino = 0;
    // Size and the modification time, down to nanoseconds, catch a file rewritten in place under
    // the same inode.
    off_t size = 0;
    struct timespec mtime {};
    ITypeLib* lib = nullptr;  // one reference, kept for the life of the process
};

// Guards Cache() and the reference each entry holds. LoadTypeLibFromFile takes it twice, for the
// lookup and for the store, and does not hold it while a file is read and parsed.
std::mutex& CacheLock() {
    static std::mutex m;
    return m;
}
// Use it only with CacheLock() held. The key is the path as the caller spelled it, so two
// spellings of one file get separate entries.
std::map<std::string, CachedLib>& Cache() {
    static auto* cache = new std::map<std::string, CachedLib>();  // outlives static destruction
    return *cache;
}

bool SameFile(const CachedLib& c, const struct stat& st) {
    return c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size &&
           c.mtime.tv_sec == st.st_mtim.tv_sec && c.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// Tries the file as a library carrying the description as a resource, then falls back to taking
// the whole file as the description. `text` is set only on success.
HRESULT ReadDescription(const std::string& path, std::string* text) {
    std::string data;
    HRESULT hr = LoadResource(path, kTypeLibType, kTypeLibId, &data);
    if (SUCCEEDED(hr)) {
        *text = std::move(data);
        return S_OK;
    }
    // Just this one code leads on to the plain-file attempt; every other failure ends here, with
    // the loader's message wrapped in one that names the path.
    if (hr != HRESULT_FROM_WIN32(11)) {  // an ELF file without its description, or unreadable
        SetLastErrorMessage("cannot load a type library from " + path + ": " + LastErrorMessage());
        return TYPE_E_CANTLOADLIBRARY;
    }
    // Not a library: a description file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    // Inserting a stream buffer that yields no characters sets the fail bit, so an empty file also
    // ends in TYPE_E_CANTLOADLIBRARY.
    if (!in || !(ss << in.rdbuf())) {
        SetLastErrorMessage("cannot read the type library file " + path);
        return TYPE_E_CANTLOADLIBRARY;
    }
    *text = ss.str();
    return S_OK;
}

}  // namespace

// Returns the cached library when the file's stamp still matches, otherwise parses the file and
// replaces the entry. The caller receives a reference of its own either way, and `*out` stays null
// on failure.
HRESULT LoadTypeLibFromFile(const std::string& path, ITypeLib** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    struct stat st {};
    // The stamp is taken before the file is read. If the file changes in between, the entry
    // carries the old stamp, the next call sees a mismatch and the file is loaded again.
    if (stat(path.c_str(), &st) != 0) {
        SetLastErrorMessage("cannot load a type library from " + path + ": no such file");
        return TYPE_E_CANTLOADLIBRARY;
    }
    {
        // The caller's reference must be added under the lock: another thread replacing this entry
        // releases the cache's reference, which could be the last one.
        std::lock_guard<std::mutex> lock(CacheLock());
        auto it = Cache().find(path);
        if (it != Cache().end() && SameFile(it->second, st)) {
            *out = it->second.lib;
            (*out)->AddRef();
            return S_OK;
        }
    }
    std::string text;
    HRESULT hr = ReadDescription(path, &text);
    if (FAILED(hr)) return hr;
    ITypeLib* lib = nullptr;
    std::string error;
    hr = LoadTypeLibFromText(text, &lib, &error);
    if (FAILED(hr)) {
        SetLastErrorMessage("type library in " + path + ": " + error);
        return hr;
    }
    // Two threads that both missed the cache may each have parsed the file. The later one replaces
    // the earlier one's entry, and both callers keep a valid library.
    std::lock_guard<std::mutex> lock(CacheLock());
    CachedLib& c = Cache()[path];
    // Drops only the cache's reference to the outdated library; callers that still use it hold
    // their own.
    if (c.lib) c.lib->Release();
    c.dev = st.st_dev;
    c.ino = st.st_ino;
    c.size = st.st_size;
    c.mtime = st.st_mtim;
    c.lib = lib;
    // The reference that came from loading now belongs to the cache, so the caller needs a second
    // one.
    lib->AddRef();
    *out = lib;
    return S_OK;
}

// Gathers what it needs about the library first, then writes the "TypeLib" and "Interface" keys
// inside one Transact call, where the first failing step ends the work and its code is returned.
HRESULT RegisterTypeLibIn(Registry& reg, ITypeLib* lib, const std::string& path,
                          const std::string& help_dir) {
    if (!lib) return E_INVALIDARG;
    TLIBATTR* attr = nullptr;
    HRESULT hr = lib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    // Copied so that the library's structure can be given back at once, before the early returns
    // below; `a` is used until the end.
    TLIBATTR a = *attr;
    lib->ReleaseTLibAttr(attr);
    automation::Bstr name, doc;
    // Index -1 asks for the name and description of the library itself rather than of one of its
    // types.
    hr = lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
    if (FAILED(hr)) return hr;

    std::string libid = automation::GuidToString(a.guid);
    std::string version = VersionKey(a.wMajorVerNum, a.wMinorVerNum);
    std::string base = "TypeLib\\" + libid + "\\" + version;
    std::string folder = help_dir;
    if (folder.empty()) {
        size_t slash = path.rfind('/');
        // "/opt/x/a.tlb" gives "/opt/x", a file in the root such as "/a.tlb" gives "/" because one
        // character is kept when the slash is at 0, and a bare "a.tlb" gives an empty folder.
        folder = slash == std::string::npos ? "" : path.substr(0, slash ? slash : 1);
    }
    auto steps = [&]() -> HRESULT {
        HRESULT r;
        // Clears this version first, so that a language or file recorded by an earlier
        // registration does not survive beside the new one. Other versions of the library are left
        // alone.
        if (FAILED(r = reg.DeleteTree(base))) return r;
        if (FAILED(r = reg.SetString(base, "", doc.empty() ? name.ToUtf8() : doc.ToUtf8())))
            return r;
        // The flags are written in decimal, unlike the version and language parts of the key
        // names.
        if (FAILED(r = reg.SetString(base + "\\FLAGS", "", std::to_string(a.wLibFlags)))) return r;
        if (FAILED(r = reg.SetString(base + "\\HELPDIR", "", folder))) return r;
        // For language 0x409 the file is recorded under "409\linux64", which is where
        // LoadRegTypeLib looks for it.
        if (FAILED(r = reg.SetString(base + "\\" + Hex(a.lcid) + "\\linux64", "", path))) return r;
        UINT count = lib->GetTypeInfoCount();
        for (UINT i = 0; i < count; ++i) {
            TYPEKIND kind;
            // Only interfaces and dispatch interfaces get an "Interface" key. Other kinds, and
            // entries whose kind cannot be read, are passed over without failing the registration.
            if (FAILED(lib->GetTypeInfoType(i, &kind)) ||
                (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH))
                continue;
            automation::ComPtr<ITypeInfo> info;
            if (FAILED(r = lib->GetTypeInfo(i, &info))) return r;
            TYPEATTR* ta = nullptr;
            if (FAILED(r = info->GetTypeAttr(&ta))) return r;
            GUID iid = ta->guid;
            // A plain interface takes the automation marshaler, and so does a dispatch interface
            // flagged dual or automation-compatible; a dispatch interface with neither flag takes
            // the dispatch one. Both this and the id are read before `ta` is released.
            bool automation_proxy = kind == TKIND_INTERFACE ||
                                    (ta->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION));
            info->ReleaseTypeAttr(ta);
            automation::Bstr type_name;
            if (FAILED(r = lib->GetDocumentation(static_cast<INT>(i), &type_name, nullptr, nullptr,
                                                 nullptr)))
                return r;
            std::string key = "Interface\\" + automation::GuidToString(iid);
            const char* proxy = automation_proxy ? kOleAutomationProxy : kDispatchProxy;
            // The interface key is taken over whole, even from another library or version. The
            // last registration therefore owns it, and the "TypeLib" values written below record
            // that owner for UnregisterTypeLibIn.
            if (FAILED(r = reg.DeleteTree(key))) return r;
            if (FAILED(r = reg.SetString(key, "", type_name.ToUtf8()))) return r;
            if (FAILED(r = reg.SetString(key + "\\ProxyStubClsid32", "", proxy))) return r;
            if (FAILED(r = reg.SetString(key + "\\ProxyStubClsid", "", proxy))) return r;
            if (FAILED(r = reg.SetString(key + "\\TypeLib", "", libid))) return r;
            if (FAILED(r = reg.SetString(key + "\\TypeLib", "Version", version))) return r;
        }
        return S_OK;
    };
    return reg.Transact(steps);
}

// Removes one version of a library together with the interface keys that name it as their owner.
// The result is TYPE_E_LIBNOTREGISTERED when the version key was absent, though the interface keys
// are still swept in that case.
HRESULT UnregisterTypeLibIn(Registry& reg, REFGUID libid, WORD major, WORD minor) {
    std::string id = automation::GuidToString(libid);
    std::string version = VersionKey(major, minor);
    std::string lib_key = "TypeLib\\" + id;
    bool existed = false;
    auto steps = [&]() -> HRESULT {
        // Has to be noted before the deletion, after which the key is gone either way.
        existed = reg.KeyExists(lib_key + "\\" + version);
        HRESULT r;
        if (FAILED(r = reg.DeleteTree(lib_key + "\\" + version))) return r;
        std::vector<std::string> left;
        if (reg.KeyExists(lib_key)) {
            if (FAILED(r = reg.SubKeys(lib_key, &left))) return r;
            // The library's own key goes only when no other version remains: removing 1.0 while
            // 1.1 is registered keeps it.
            if (left.empty() && FAILED(r = reg.DeleteTree(lib_key))) return r;
        }
        std::vector<std::string> interfaces;
        if (!reg.KeyExists("Interface")) return S_OK;
        if (FAILED(r = reg.SubKeys("Interface", &interfaces))) return r;
        for (const auto& iid : interfaces) {
            std::string key = "Interface\\" + iid;
            std::string owner, owner_version;
            GUID owner_id{};
            // An interface without a readable owner id, or owned by another library, is not
            // touched.
            if (FAILED(reg.GetString(key + "\\TypeLib", "", &owner)) ||
                !automation::GuidFromString(owner, &owner_id) || owner_id != libid)
                continue;
            // A different recorded version protects the key, since that version has taken the
            // interface over. When no version is recorded, the matching library id alone is enough
            // to delete it.
            if (SUCCEEDED(reg.GetString(key + "\\TypeLib", "Version", &owner_version)) &&
                owner_version != version)
                continue;
            if (FAILED(r = reg.DeleteTree(key))) return r;
        }
        return S_OK;
    };
    HRESULT hr = reg.Transact(steps);
    if (FAILED(hr)) return hr;
    if (!existed) {
        SetLastErrorMessage("type library " + id + " " + version + " is not registered in " +
                            reg.Path());
        return TYPE_E_LIBNOTREGISTERED;
    }
    return S_OK;
}

}  // namespace registry

extern "C" {

// A null `help_dir` becomes an empty string, which makes RegisterTypeLibIn use the folder of the
// library file.
HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR full_path, LPCOLESTR help_dir) {
    return automation::GuardStatus([&]() -> HRESULT {
        if (!lib || !full_path) return E_INVALIDARG;
        std::string path = automation::WideToFileName(full_path);
        std::string help = help_dir ? automation::WideToFileName(help_dir) : std::string();
        return registry::InTransaction([&](registry::Registry& reg) {
            return registry::RegisterTypeLibIn(reg, lib, path, help);
        });
    });
}

// The language and system arguments are ignored: the version is removed with all its languages.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID, SYSKIND) {
    return automation::GuardStatus([&]() -> HRESULT {
        HRESULT result = S_OK;
        HRESULT hr = registry::InTransaction([&](registry::Registry& reg) {
            result = registry::UnregisterTypeLibIn(reg, libid, major, minor);
            // "Not registered" is passed to the transaction as success, so that it does not count
            // as a failed body; the real code is kept in `result` and returned afterwards.
            return result == TYPE_E_LIBNOTREGISTERED ? S_OK : result;
        });
        return FAILED(hr) ? hr : result;
    });
}

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** out) {
    return automation::GuardStatus([&]() -> HRESULT {
        if (!file) return E_INVALIDARG;
        return registry::LoadTypeLibFromFile(automation::WideToFileName(file), out);
    });
}

// Resolves id, version and language to a file through the registry, loads it with
// LoadTypeLibFromFile and checks that it still holds the requested library.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** out) {
    return automation::GuardStatus([&]() -> HRESULT {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::string id = automation::GuidToString(libid);
        auto not_registered = [&](const std::string& why) {
            registry::SetLastErrorMessage("type library " + id + " " +
                                          registry::VersionKey(major, minor) +
                                          " is not registered: " + why);
            return TYPE_E_LIBNOTREGISTERED;
        };
        registry::Registry* reg = nullptr;
        HRESULT hr = registry::ThreadRegistry(registry::IfMissing::kFail, &reg);
        if (hr == REGDB_E_READREGDB) return hr;  // the database says why itself
        if (FAILED(hr)) return not_registered(registry::LastErrorMessage());
        std::string lib_key = "TypeLib\\" + id;
        std::vector<std::string> versions;
        hr = reg->SubKeys(lib_key, &versions);
        if (hr == REGDB_E_READREGDB) return hr;
        if (FAILED(hr)) return not_registered("no key " + lib_key);
        // The highest minor version of the same major version that is at least the one asked for.
        std::string best;
        // Starts below zero so that minor version 0 can be chosen.
        long best_minor = -1;
        for (const auto& v : versions) {
            unsigned v_major = 0, v_minor = 0;
            char extra = 0;
            // The trailing %c matches only if something follows the minor number, so "1.0"
            // converts two fields and is accepted while "1.0x" converts three and is skipped.
            if (std::sscanf(v.c_str(), "%x.%x%c", &v_major, &v_minor, &extra) != 2) continue;
            // Asking for 1.2 with 1.1, 1.3, 1.a and 2.0 registered picks 1.a: 1.1 is too low, 2.0
            // has another major version, and a (10) is above 3.
            if (v_major == major && v_minor >= minor && static_cast<long>(v_minor) > best_minor) {
                best = v;
                best_minor = v_minor;
            }
        }
        if (best.empty()) return not_registered("no version " + registry::VersionKey(major, minor));
        std::string version_key = lib_key + "\\" + best;
        // Tries the exact language, then its primary language, then neutral: 0x409 gives "409",
        // "9", "0". Whatever else is registered for the version follows as a last resort.
        std::vector<std::string> candidates = {registry::Hex(lcid), registry::Hex(lcid & 0x3FF),
                                               "0"};
        std::vector<std::string> all;
        // This list also brings in FLAGS and HELPDIR and repeats of the names above;
        // RegisterTypeLibIn puts no "linux64" key under those two, so they are passed over.
        if (SUCCEEDED(reg->SubKeys(version_key, &all)))
            candidates.insert(candidates.end(), all.begin(), all.end());
        std::string path;
        for (const auto& c : candidates) {
            if (SUCCEEDED(reg->GetString(version_key + "\\" + c + "\\linux64", "", &path)) &&
                !path.empty())
                break;
            // After the loop an empty path means that no candidate had a file.
            path.clear();
        }
        if (path.empty()) return not_registered("no file registered under " + version_key);
        automation::ComPtr<ITypeLib> lib;
        hr = registry::LoadTypeLibFromFile(path, &lib);
        if (FAILED(hr)) return hr;
        TLIBATTR* attr = nullptr;
        if (FAILED(lib->GetLibAttr(&attr))) return not_registered("cannot read " + path);
        // The file may have been replaced since it was registered, so its own id decides. On a
        // mismatch the ComPtr gives up the reference and `*out` stays null.
        bool same = attr->guid == libid;
        lib->ReleaseTLibAttr(attr);
        if (!same) return not_registered(path + " holds another type library");
        *out = lib.Detach();
        return S_OK;
    });
}

}  // extern "C"
