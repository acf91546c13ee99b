// Self-registration of a server library from its own REGISTRY and TYPELIB resources.
#include "registry/server.h"
#include "automation/guard.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>

#include "automation/comptr.h"
#include "registry/registry.h"
#include "registry/script.h"
#include "registry/typelibs.h"

namespace registry {
namespace {

struct ServerResources {
    std::string path;                      // absolute
    std::vector<Resource> scripts;         // by id
    automation::ComPtr<ITypeLib> typeLib;  // null when the library has none
};

// Reads and checks everything before the registry is touched, so that a malformed script or type
// library fails the registration without a partial write.
HRESULT ReadServer(const std::string& modulePath, ServerResources* out) {
    char resolved[PATH_MAX];
    if (modulePath.empty() || !realpath(modulePath.c_str(), resolved)) {
        SetLastErrorMessage("cannot find the server library " + modulePath);
        return SELFREG_E_CLASS;
    }
    out->path = resolved;
    std::vector<Resource> all;
    HRESULT hr = ReadResources(out->path, &all);
    if (FAILED(hr)) return hr;
    std::string typeLibText;
    bool hasTypeLib = false;
    for (auto& r : all) {
        if (r.type == kRegistryType) out->scripts.push_back(std::move(r));
        if (r.type == kTypeLibType && r.id == kTypeLibId) {
            typeLibText = std::move(r.data);
            hasTypeLib = true;
        }
    }
    std::stable_sort(out->scripts.begin(), out->scripts.end(),
                     [](const Resource& a, const Resource& b) { return a.id < b.id; });
    ScriptVariables vars = {{"MODULE", out->path}};
    for (const auto& s : out->scripts) {
        hr = CheckScript(s.data, vars);
        if (FAILED(hr)) {
            SetLastErrorMessage(out->path + ": REGISTRY " + std::to_string(s.id) + ": " +
                                LastErrorMessage());
            return hr;
        }
    }
    if (hasTypeLib) {
        std::string error;
        hr = LoadTypeLibFromText(typeLibText, &out->typeLib, &error);
        if (FAILED(hr)) {
            SetLastErrorMessage(out->path + ": TYPELIB 1: " + error);
            return hr;
        }
    }
    return S_OK;
}

std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

HRESULT RegisterServerFromResources(const std::string& modulePath) {
    return automation::GuardStatus([&]() -> HRESULT {
        ServerResources server;
        HRESULT hr = ReadServer(modulePath, &server);
        if (FAILED(hr)) return hr;
        ScriptVariables vars = {{"MODULE", server.path}};
        return InTransaction([&](Registry& reg) -> HRESULT {
            for (const auto& s : server.scripts) {
                HRESULT r = RegisterScript(reg, s.data, vars);
                if (FAILED(r)) {
                    SetLastErrorMessage(server.path + ": REGISTRY " + std::to_string(s.id) + ": " +
                                        LastErrorMessage());
                    return r;
                }
            }
            if (server.typeLib) {
                HRESULT r =
                    RegisterTypeLibIn(reg, server.typeLib.get(), server.path, Folder(server.path));
                if (FAILED(r)) {
                    SetLastErrorMessage(server.path + ": type library: " + LastErrorMessage());
                    return r;
                }
            }
            return S_OK;
        });
    });
}

HRESULT UnregisterServerFromResources(const std::string& modulePath) {
    return automation::GuardStatus([&]() -> HRESULT {
        ServerResources server;
        HRESULT hr = ReadServer(modulePath, &server);
        if (FAILED(hr)) return hr;
        ScriptVariables vars = {{"MODULE", server.path}};
        return InTransaction([&](Registry& reg) -> HRESULT {
            for (auto s = server.scripts.rbegin(); s != server.scripts.rend(); ++s) {
                HRESULT r = UnregisterScript(reg, s->data, vars);
                if (FAILED(r)) {
                    SetLastErrorMessage(server.path + ": REGISTRY " + std::to_string(s->id) + ": " +
                                        LastErrorMessage());
                    return r;
                }
            }
            if (server.typeLib) {
                TLIBATTR* attr = nullptr;
                HRESULT r = server.typeLib->GetLibAttr(&attr);
                if (FAILED(r)) return r;
                GUID libid = attr->guid;
                WORD major = attr->wMajorVerNum, minor = attr->wMinorVerNum;
                server.typeLib->ReleaseTLibAttr(attr);
                r = UnregisterTypeLibIn(reg, libid, major, minor);
                if (FAILED(r) && r != TYPE_E_LIBNOTREGISTERED) return r;
            }
            return S_OK;
        });
    });
}

}  // namespace registry
