// Self-registration of a server library from its own REGISTRY and TYPELIB resources.
#include "registry/server.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>

#include "automation/comptr.h"
#include "automation/guard.h"
#include "registry/registry.h"
#include "registry/script.h"
#include "registry/typelibs.h"

namespace registry {
namespace {

// Registration and unregistration share one path: ReadServer fills this struct from the library
// file, then WithServer hands it to a step that applies the scripts and the type library inside a
// transaction. Registration runs the scripts by ascending id and then the type library.
// Unregistration runs the scripts in reverse, and removes the type library last.
struct ServerResources {
    std::string path;                       // absolute
    std::vector<Resource> scripts;          // by id
    automation::ComPtr<ITypeLib> type_lib;  // null when the library has none
};

// Puts which registration script of the server failed before what the registry said, and returns
// `hr`.
HRESULT ScriptFailed(const ServerResources& server, const Resource& script, HRESULT hr) {
    // LastErrorMessage still holds the registry's text here, so this must run before another call
    // replaces it. Script 2 of /opt/a/libx.so gives "/opt/a/libx.so: REGISTRY 2: " followed by
    // that text.
    SetLastErrorMessage(server.path + ": REGISTRY " + std::to_string(script.id) + ": " +
                        LastErrorMessage());
    return hr;
}

// Reads and checks everything before the registry is touched, so that a malformed script or type
// library fails the registration without a partial write.
HRESULT ReadServer(const std::string& module_path, ServerResources* out) {
    // realpath needs a buffer of at least PATH_MAX bytes. It also resolves links, so MODULE
    // expands to the same text whichever relative path or link the caller used.
    char resolved[PATH_MAX];
    if (module_path.empty() || !realpath(module_path.c_str(), resolved)) {
        SetLastErrorMessage("cannot find the server library " + module_path);
        return SELFREG_E_CLASS;
    }
    out->path = resolved;
    std::vector<Resource> all;
    HRESULT hr = ReadResources(out->path, &all);
    if (FAILED(hr)) return hr;
    std::string type_lib_text;
    // Kept apart from the text so that an empty TYPELIB resource still goes to the loader instead
    // of counting as absent.
    bool has_type_lib = false;
    for (auto& r : all) {
        if (r.type == kRegistryType) out->scripts.push_back(std::move(r));
        if (r.type == kTypeLibType && r.id == kTypeLibId) {
            type_lib_text = std::move(r.data);
            has_type_lib = true;
        }
    }
    // Scripts that share an id keep the order in which ReadResources listed them.
    std::stable_sort(out->scripts.begin(), out->scripts.end(),
                     [](const Resource& a, const Resource& b) { return a.id < b.id; });
    ScriptVariables vars = {{"MODULE", out->path}};
    for (const auto& s : out->scripts)
        if (hr = CheckScript(s.data, vars); FAILED(hr)) return ScriptFailed(*out, s, hr);
    if (has_type_lib) {
        std::string error;
        hr = LoadTypeLibFromText(type_lib_text, &out->type_lib, &error);
        if (FAILED(hr)) {
            SetLastErrorMessage(out->path + ": TYPELIB 1: " + error);
            return hr;
        }
    }
    return S_OK;
}

// "/opt/a/libx.so" gives "/opt/a"; "/libx.so" gives "/", because cutting at slash 0 would leave an
// empty string.
std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// Reads the server's resources and runs step(registry, server, variables) in one write
// transaction.
template <class Step>
HRESULT WithServer(const std::string& module_path, Step&& step) {
    return automation::GuardStatus([&]() -> HRESULT {
        ServerResources server;
        HRESULT hr = ReadServer(module_path, &server);
        // A failed read returns here, before a transaction is opened.
        if (FAILED(hr)) return hr;
        ScriptVariables vars = {{"MODULE", server.path}};
        return InTransaction([&](Registry& reg) { return step(reg, server, vars); });
    });
}

}  // namespace

HRESULT RegisterServerFromResources(const std::string& module_path) {
    return WithServer(
        module_path,
        [](Registry& reg, const ServerResources& server, const ScriptVariables& vars) -> HRESULT {
            // The first failing script ends the step, and its status goes back through
            // InTransaction.
            for (const auto& s : server.scripts)
                if (HRESULT r = RegisterScript(reg, s.data, vars); FAILED(r))
                    return ScriptFailed(server, s, r);
            if (server.type_lib) {
                HRESULT r =
                    RegisterTypeLibIn(reg, server.type_lib.get(), server.path, Folder(server.path));
                if (FAILED(r)) {
                    SetLastErrorMessage(server.path + ": type library: " + LastErrorMessage());
                    return r;
                }
            }
            return S_OK;
        });
}

HRESULT UnregisterServerFromResources(const std::string& module_path) {
    return WithServer(
        module_path,
        [](Registry& reg, const ServerResources& server, const ScriptVariables& vars) -> HRESULT {
            // Last registered, first removed: scripts 1, 2, 3 are undone as 3, 2, 1.
            for (auto s = server.scripts.rbegin(); s != server.scripts.rend(); ++s)
                if (HRESULT r = UnregisterScript(reg, s->data, vars); FAILED(r))
                    return ScriptFailed(server, *s, r);
            if (server.type_lib) {
                TLIBATTR* attr = nullptr;
                HRESULT r = server.type_lib->GetLibAttr(&attr);
                if (FAILED(r)) return r;
                // Copied out because attr belongs to the type library and may not be read after
                // ReleaseTLibAttr.
                GUID libid = attr->guid;
                WORD major = attr->wMajorVerNum, minor = attr->wMinorVerNum;
                server.type_lib->ReleaseTLibAttr(attr);
                r = UnregisterTypeLibIn(reg, libid, major, minor);
                // A type library that is already unregistered counts as success, so its absence
                // does not fail the removal of the scripts' entries.
                if (FAILED(r) && r != TYPE_E_LIBNOTREGISTERED) return r;
            }
            return S_OK;
        });
}

}  // namespace registry
