// regsvr LIBRARY     registers an in-process server library (its DllRegisterServer)
// regsvr -u LIBRARY  removes it again (its DllUnregisterServer)
// --machine          writes the machine-wide registry instead of the user's (root only)
//
// Exit status: 0 when the server's call succeeded, 1 when it failed, 2 for a wrong command line
// or a library that cannot be loaded or is no server.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "automation/unknwn.h"
#include "registry/registry.h"

namespace {

constexpr int kOk = 0;
constexpr int kServerFailed = 1;
constexpr int kUsage = 2;

void Usage(std::FILE* out) {
    std::fputs(
        "usage: regsvr [-u] [--machine] LIBRARY\n"
        "Registers the in-process server LIBRARY in the class registry (its DllRegisterServer);\n"
        "with -u removes it (its DllUnregisterServer). The registry is $PLATFORM_REGISTRY, or\n"
        "platform/registry.db under ${XDG_DATA_HOME:-$HOME/.local/share}. With --machine it is\n"
        "the machine-wide registry ($PLATFORM_MACHINE_REGISTRY, or "
        "/var/lib/platform/registry.db),\n"
        "which every user's lookups consult after their own; only root writes it.\n",
        out);
}

// A short reading of the statuses a registration commonly ends with.
const char* Describe(HRESULT hr) {
    struct Known {
        HRESULT hr;
        const char* text;
    };
    static const Known kKnown[] = {
        {E_FAIL, "unspecified failure"},
        {E_OUTOFMEMORY, "out of memory"},
        {E_INVALIDARG, "invalid argument"},
        {E_ACCESSDENIED, "access denied"},
        {E_NOTIMPL, "not implemented"},
        {E_UNEXPECTED, "unexpected failure"},
        {REGDB_E_READREGDB, "cannot read the class registry"},
        {REGDB_E_WRITEREGDB, "cannot write the class registry"},
        {REGDB_E_KEYMISSING, "a registry key is missing"},
        {SELFREG_E_CLASS, "cannot register the classes"},
        {SELFREG_E_TYPELIB, "cannot register the type library"},
        {DISP_E_EXCEPTION, "a registration script is malformed"},
        {TYPE_E_CANTLOADLIBRARY, "cannot load the type library"},
        {TYPE_E_REGISTRYACCESS, "cannot access the type library's registry keys"},
    };
    for (const auto& k : kKnown)
        if (k.hr == hr) return k.text;
    return "the server reported a failure";
}

// Points the registry at the machine's database, made readable by every user.
bool UseMachineRegistry() {
    if (geteuid() != 0) {
        std::fprintf(stderr, "regsvr: only root writes the machine's registry (%s)\n",
                     registry::MachineDatabasePath().c_str());
        return false;
    }
    std::string path = registry::MachineDatabasePath();
    // Its folders are made readable by all (the user's registry keeps its own private).
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "regsvr: cannot create %s: %s\n", folder.c_str(),
                         std::strerror(errno));
            return false;
        }
    }
    setenv("PLATFORM_REGISTRY", path.c_str(), 1);
    return true;
}

// After the last server left the machine's registry, its database and folder go too, so that
// removing a package leaves nothing behind.
void RemoveEmptyMachineRegistry() {
    std::string path = registry::DatabasePath();
    {
        std::unique_ptr<registry::Registry> reg;
        std::vector<std::string> keys;
        if (FAILED(registry::Registry::OpenAt(path, registry::IfMissing::kFail, &reg)) ||
            FAILED(reg->SubKeys("", &keys)))
            return;
        for (const std::string& key : keys) {
            std::vector<std::string> below;
            if (FAILED(reg->SubKeys(key, &below)) || !below.empty()) return;
            std::vector<registry::NamedValue> values;
            if (FAILED(reg->Values(key, &values)) || !values.empty()) return;
        }
    }
    registry::CloseThreadRegistry();
    if (unlink(path.c_str()) == 0) rmdir(path.substr(0, path.rfind('/')).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    bool machine = false;
    const char* library = nullptr;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options && (arg == "-h" || arg == "--help")) {
            Usage(stdout);
            return kOk;
        }
        if (options && arg == "-u") {
            unregister = true;
        } else if (options && arg == "--machine") {
            machine = true;
        } else if (options && arg == "--") {
            options = false;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "regsvr: unknown option %s\n", arg.c_str());
            Usage(stderr);
            return kUsage;
        } else if (!library) {
            library = argv[i];
        } else {
            std::fprintf(stderr, "regsvr: one library at a time\n");
            Usage(stderr);
            return kUsage;
        }
    }
    if (!library) {
        Usage(stderr);
        return kUsage;
    }
    if (machine && !UseMachineRegistry()) return kUsage;

    // The library registers the path it was loaded from, so load it by its absolute path (a bare
    // name would also make the loader search its library path).
    char resolved[PATH_MAX];
    if (!realpath(library, resolved)) {
        std::fprintf(stderr, "regsvr: cannot find %s: %s\n", library, std::strerror(errno));
        return kUsage;
    }
    std::string path = resolved;
    // The loader would read a pipe or a device until it ends, which may be never.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "regsvr: cannot load %s: %s\n", path.c_str(), std::strerror(errno));
        return kUsage;
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "regsvr: cannot load %s: it is not a regular file\n", path.c_str());
        return kUsage;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        std::fprintf(stderr, "regsvr: cannot load %s: %s\n", path.c_str(),
                     why ? why : "unknown reason");
        return kUsage;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto fn = reinterpret_cast<PFN_DllRegisterServer>(dlsym(handle, entry));
    if (!fn) {
        std::fprintf(stderr, "regsvr: %s is not a self-registering server: it has no %s\n",
                     path.c_str(), entry);
        dlclose(handle);
        return kUsage;
    }
    registry::SetLastErrorMessage({});
    HRESULT hr = fn();
    std::string reason = registry::LastErrorMessage();
    dlclose(handle);
    if (FAILED(hr)) {
        std::fprintf(stderr, "regsvr: %s in %s failed: 0x%08X (%s)\n", entry, path.c_str(),
                     static_cast<unsigned>(hr), reason.empty() ? Describe(hr) : reason.c_str());
        return kServerFailed;
    }
    if (machine && !unregister) chmod(registry::DatabasePath().c_str(), 0644);
    if (machine && unregister) RemoveEmptyMachineRegistry();
    std::printf("%s %s\n", unregister ? "unregistered" : "registered", path.c_str());
    return kOk;
}
