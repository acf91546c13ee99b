// What a server library needs to register itself from its own resources.
//
//     extern "C" HRESULT DllRegisterServer() {
//         return registry::RegisterServerFromResources(registry::ThisModulePath());
//     }
//     extern "C" HRESULT DllUnregisterServer() {
//         return registry::UnregisterServerFromResources(registry::ThisModulePath());
//     }
//
// or simply REGISTRY_DEFINE_SELF_REGISTRATION(); in one source file of the library.
//
// A server library normally writes REGISTRY_DEFINE_SERVER_ENTRY_POINTS(); instead: it exports the
// four entry points (also from a library built with hidden visibility), answers DllCanUnloadNow
// from the module's count of objects and locks, and registers itself as above. Only
// DllGetClassObject, which knows the library's own classes, is left to write.
#pragma once

#include <string>

#include "automation/module.h"
#include "automation/types.h"
#include "registry/resources.h"

namespace registry {

// Applies every REGISTRY resource of the library at module_path, in the order of their ids, with
// %MODULE% = the library's absolute path, and registers its TYPELIB resource 1 (when it has one)
// as held in that file: all in one transaction, which lands whole or not at all. The status of
// the first failure is returned; its message (naming the file and the resource) is in
// LastErrorMessage().
HRESULT RegisterServerFromResources(const std::string& module_path);
// Reverses RegisterServerFromResources: unregisters every REGISTRY script and the type library.
// One transaction. Removing what is not registered is no error.
HRESULT UnregisterServerFromResources(const std::string& module_path);

// The absolute path of the library this is compiled into (each library has its own copy).
[[maybe_unused]] static inline std::string ThisModulePath() {
    static const char kAnchor = 0;
    return ModulePath(&kAnchor);
}

}  // namespace registry

#define REGISTRY_DEFINE_SELF_REGISTRATION()                                         \
    extern "C" HRESULT DllRegisterServer() {                                        \
        return registry::RegisterServerFromResources(registry::ThisModulePath());   \
    }                                                                               \
    extern "C" HRESULT DllUnregisterServer() {                                      \
        return registry::UnregisterServerFromResources(registry::ThisModulePath()); \
    }                                                                               \
    static_assert(true, "")

#define REGISTRY_DEFINE_SERVER_ENTRY_POINTS()                                                   \
    extern "C" {                                                                                \
    __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID, REFIID, void**); \
    __attribute__((visibility("default"))) HRESULT DllCanUnloadNow();                           \
    __attribute__((visibility("default"))) HRESULT DllRegisterServer();                         \
    __attribute__((visibility("default"))) HRESULT DllUnregisterServer();                       \
    }                                                                                           \
    extern "C" HRESULT DllCanUnloadNow() {                                                      \
        return automation::ThisModule().CanUnloadNow();                                         \
    }                                                                                           \
    REGISTRY_DEFINE_SELF_REGISTRATION()
