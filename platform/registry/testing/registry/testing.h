// What tests share that need a class registry: a registry database of their own in a temporary
// folder, and registering a server library into it the way regsvr does.
#pragma once

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "automation/testing/tempdir.h"
#include "automation/types.h"
#include "automation/unknwn.h"
#include "registry/registry.h"

namespace registry::testing {

using automation::testing::TempDir;

// Points PLATFORM_REGISTRY at "registry.db" in a temporary folder of its own. When it goes, the
// thread's registry connection is closed, the variable is set back to what it was and the folder
// is removed.
class TempRegistry {
  public:
    explicit TempRegistry(const std::string& prefix = "registry-test") : dir_(prefix) {
        if (const char* old = std::getenv("PLATFORM_REGISTRY")) old_ = old, had_old_ = true;
        if (!dir_.ok()) return;
        db_ = dir_.File("registry.db");
        setenv("PLATFORM_REGISTRY", db_.c_str(), 1);
    }
    ~TempRegistry() {
        registry::CloseThreadRegistry();
        if (had_old_)
            setenv("PLATFORM_REGISTRY", old_.c_str(), 1);
        else
            unsetenv("PLATFORM_REGISTRY");
    }
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    // False when the folder could not be made (the registry is then left alone).
    bool ok() const { return dir_.ok(); }
    const std::filesystem::path& path() const { return dir_.path(); }
    std::string dir() const { return dir_.path().string(); }
    const std::string& db() const { return db_; }

  private:
    TempDir dir_;
    std::string db_;
    std::string old_;
    bool had_old_ = false;
};

// The canonical path of a file, as the registry records server libraries; the path as given when
// it does not resolve.
inline std::string RealPath(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? buf : path;
}

// A string value in the thread's registry (`name` empty: the key's default value), or "<missing>"
// when the key or the value is not there.
inline std::string RegistryText(const std::string& key, const std::string& name = "") {
    registry::Registry* reg = nullptr;
    std::string text;
    if (FAILED(registry::ThreadRegistry(&reg)) || FAILED(reg->GetString(key, name, &text)))
        return "<missing>";
    return text;
}

inline bool RegistryKeyExists(const std::string& key) {
    registry::Registry* reg = nullptr;
    return SUCCEEDED(registry::ThreadRegistry(&reg)) && reg->KeyExists(key);
}

// Loads a server library, calls one of its entry points (DllRegisterServer, DllUnregisterServer)
// and unloads it, as regsvr does. CO_E_DLLNOTFOUND when the library does not load, CO_E_ERRORINDLL
// when it lacks the entry point; `message`, when given, receives what went wrong (the loader's
// text, or the registry's LastErrorMessage() after a failed call).
inline HRESULT CallEntry(const std::string& library, const char* name,
                         std::string* message = nullptr) {
    void* lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        if (message) {
            const char* why = dlerror();
            *message = why ? why : library + " does not load";
        }
        return CO_E_DLLNOTFOUND;
    }
    auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(lib, name));
    HRESULT hr = fn ? fn() : CO_E_ERRORINDLL;
    if (message) {
        if (!fn)
            *message = std::string("no ") + name + " in " + library;
        else if (FAILED(hr))
            *message = registry::LastErrorMessage();
        else
            message->clear();
    }
    dlclose(lib);
    return hr;
}

inline HRESULT RegisterServer(const std::string& library, std::string* message = nullptr) {
    return CallEntry(library, "DllRegisterServer", message);
}
inline HRESULT UnregisterServer(const std::string& library, std::string* message = nullptr) {
    return CallEntry(library, "DllUnregisterServer", message);
}

// DllCanUnloadNow of a server library that is loaded already (by the registry, say); E_UNEXPECTED
// when it is not loaded or lacks the entry point. Does not load it.
inline HRESULT LoadedCanUnloadNow(const std::string& library) {
    void* lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!lib) return E_UNEXPECTED;
    auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllCanUnloadNow"));
    HRESULT hr = fn ? fn() : E_UNEXPECTED;
    dlclose(lib);
    return hr;
}

}  // namespace registry::testing
