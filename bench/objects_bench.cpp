// Object creation through the class registry: liborvela.so is registered into a private class
// registry, then objects of a class are created by ProgID (registry::CreateInstance) and by class
// id (CoCreateInstance), the first creation timed alone and then COUNT more.
//
//   objects_bench LIBRARY COUNT PROGID...
//
// Prints one line per class and way: "objects PROGID by=progid|clsid first_us=... wall_us=...
// cpu_us=..." (the first creation, then the mean wall and CPU microseconds of the later ones).
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "automation/comptr.h"
#include "registry/objbase.h"
#include "registry/registry.h"

namespace {

double Now(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

template <class Fn>
bool Run(const char* prog_id, const char* by, long count, Fn create) {
    double first = Now(CLOCK_MONOTONIC);
    if (FAILED(create())) {
        std::fprintf(stderr, "objects_bench: cannot create %s: %s\n", prog_id,
                     registry::LastErrorMessage().c_str());
        return false;
    }
    first = Now(CLOCK_MONOTONIC) - first;
    double wall = Now(CLOCK_MONOTONIC);
    double cpu = Now(CLOCK_PROCESS_CPUTIME_ID);
    for (long i = 0; i < count; ++i)
        if (FAILED(create())) return false;
    wall = Now(CLOCK_MONOTONIC) - wall;
    cpu = Now(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    std::printf("objects %s by=%s first_us=%.1f wall_us=%.3f cpu_us=%.3f\n", prog_id, by, first,
                wall / static_cast<double>(count), cpu / static_cast<double>(count));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: objects_bench LIBRARY COUNT PROGID...\n");
        return 2;
    }
    std::string dir = (std::filesystem::temp_directory_path() / "orvela-objects-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    setenv("PLATFORM_REGISTRY", (dir + "/registry.db").c_str(), 1);
    int status = 0;
    {
        void* handle = dlopen(std::filesystem::absolute(argv[1]).c_str(), RTLD_NOW | RTLD_LOCAL);
        auto reg =
            handle ? reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllRegisterServer")) : nullptr;
        if (!reg || FAILED(reg())) {
            std::fprintf(stderr, "objects_bench: cannot register %s\n", argv[1]);
            status = 1;
        }
        // The registration's own lookups must not make the first creation look cheap.
        registry::CloseThreadRegistry();
        long count = std::atol(argv[2]);
        for (int i = 3; i < argc && status == 0; ++i) {
            const char* prog_id = argv[i];
            bool ok = Run(prog_id, "progid", count, [&] {
                automation::ComPtr<IUnknown> object;
                return registry::CreateInstance(prog_id, nullptr, IID_IUnknown,
                                                object.ReleaseAndGetVoidAddress());
            });
            CLSID clsid{};
            ok = ok && SUCCEEDED(registry::ClsidFromProgId(prog_id, &clsid)) &&
                 Run(prog_id, "clsid", count, [&] {
                     automation::ComPtr<IUnknown> object;
                     return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                             object.ReleaseAndGetVoidAddress());
                 });
            if (!ok) status = 1;
        }
        registry::CloseThreadRegistry();
    }
    std::filesystem::remove_all(dir);
    return status;
}
