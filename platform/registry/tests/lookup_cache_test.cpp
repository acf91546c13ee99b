// Class lookups are remembered between creations; a change to the registry, made by this process
// or by another one, is seen by the next creation.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "../src/change_watch.h"
#include "automation/comptr.h"
#include "automation/guid.h"
#include "automation/testing/scoped_env.h"
#include "registry/objbase.h"
#include "registry/registry.h"
#include "registry/testing.h"
#include "server/testserver.h"

namespace {

const std::string kServer = BUILD_LIB_DIR "/libregistry-testserver.so";

// Calls an entry point of the test server in a library handle of its own.
HRESULT Call(const char* entry) {
    void* handle = dlopen(kServer.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return E_FAIL;
    auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(handle, entry));
    HRESULT hr = fn ? fn() : E_FAIL;
    dlclose(handle);
    return hr;
}

HRESULT Create() {
    ICalculator* calc = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_Calculator, nullptr, CLSCTX_INPROC_SERVER, IID_ICalculator,
                                  reinterpret_cast<void**>(&calc));
    if (calc) calc->Release();
    return hr;
}

// Creates objects until the process watches the registry through inotify rather than polling
// it (a process that creates few objects polls).
void CreateOften() {
    for (uint32_t i = 0; i <= registry::ChangeWatch::kNotifyAfter; ++i) EXPECT_EQ(Create(), S_OK);
}

// An object of the class RegTest.Calculator names now, asked for riid.
HRESULT CreateByProgId(REFIID riid) {
    automation::ComPtr<IUnknown> object;
    return registry::CreateInstance("RegTest.Calculator", nullptr, riid,
                                    object.ReleaseAndGetVoidAddress());
}

class LookupCache : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(registry_.ok());
        registry::CloseThreadRegistry();
    }
    void TearDown() override { CoFreeUnusedLibraries(); }
    // Goes after TearDown: closes the connection, restores PLATFORM_REGISTRY, removes the folder.
    registry::testing::TempRegistry registry_{"lookup-cache"};
};

TEST_F(LookupCache, UnregistrationInThisProcessIsSeenAtOnce) {
    ASSERT_EQ(Call("DllRegisterServer"), S_OK) << registry::LastErrorMessage();
    EXPECT_EQ(Create(), S_OK);
    EXPECT_EQ(Create(), S_OK);
    ASSERT_EQ(Call("DllUnregisterServer"), S_OK);
    EXPECT_EQ(Create(), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(Call("DllRegisterServer"), S_OK);
    EXPECT_EQ(Create(), S_OK);
}

TEST_F(LookupCache, UnregistrationByAnotherProcessIsSeen) {
    ASSERT_EQ(Call("DllRegisterServer"), S_OK) << registry::LastErrorMessage();
    EXPECT_EQ(Create(), S_OK);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        registry::CloseThreadRegistry();
        _exit(Call("DllUnregisterServer") == S_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Create(), REGDB_E_CLASSNOTREG);
}

// Points the ProgID RegTest.Calculator (and its current version) at another class and the
// calculator's class at another library, in this process or in a child.
HRESULT Reregister(bool in_child) {
    auto change = [] {
        return registry::InTransaction([](registry::Registry& reg) {
            const std::string greeter = automation::GuidToString(CLSID_Greeter);
            HRESULT hr = reg.SetString("RegTest.Calculator\\CLSID", "", greeter);
            if (SUCCEEDED(hr)) hr = reg.SetString("RegTest.Calculator.1\\CLSID", "", greeter);
            if (SUCCEEDED(hr))
                hr = reg.SetString(
                    "CLSID\\" + automation::GuidToString(CLSID_Calculator) + "\\InprocServer32", "",
                    "/nonexistent/libcalculator.so");
            return hr;
        });
    };
    if (!in_child) return change();
    pid_t child = fork();
    if (child < 0) return E_FAIL;
    if (child == 0) {
        registry::CloseThreadRegistry();
        _exit(change() == S_OK ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return E_FAIL;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? S_OK : E_FAIL;
}

TEST_F(LookupCache, ReregistrationIsSeenByTheNextLookup) {
    for (bool in_child : {false, true}) {
        SCOPED_TRACE(in_child ? "by another process" : "by this process");
        ASSERT_EQ(Call("DllRegisterServer"), S_OK) << registry::LastErrorMessage();
        CLSID clsid{};
        for (const char* name : {"RegTest.Calculator", "regtest.CALCULATOR"}) {
            ASSERT_EQ(registry::ClsidFromProgId(name, &clsid), S_OK) << name;
            EXPECT_EQ(clsid, CLSID_Calculator) << name;
        }
        EXPECT_EQ(Create(), S_OK);
        EXPECT_EQ(Create(), S_OK);
        EXPECT_EQ(CreateByProgId(IID_ICalculator), S_OK);
        EXPECT_EQ(CreateByProgId(IID_ICalculator), S_OK);
        ASSERT_EQ(Reregister(in_child), S_OK) << registry::LastErrorMessage();
        EXPECT_EQ(CreateByProgId(IID_IGreeter), S_OK);
        ASSERT_EQ(registry::ClsidFromProgId("RegTest.Calculator", &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_Greeter);
        ASSERT_EQ(registry::ClsidFromProgId("regtest.CALCULATOR", &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_Greeter);
        EXPECT_EQ(Create(), CO_E_DLLNOTFOUND);
        ASSERT_EQ(Call("DllUnregisterServer"), S_OK);
    }
}

TEST_F(LookupCache, ADifferentRegistryFileIsADifferentRegistry) {
    ASSERT_EQ(Call("DllRegisterServer"), S_OK) << registry::LastErrorMessage();
    EXPECT_EQ(Create(), S_OK);
    setenv("PLATFORM_REGISTRY", (registry_.dir() + "/other.db").c_str(), 1);
    EXPECT_EQ(Create(), REGDB_E_CLASSNOTREG);
}

// Runs `fn` in a child process (its registry connection its own); S_OK when it succeeded there.
template <class Fn>
HRESULT InChild(Fn fn) {
    pid_t child = fork();
    if (child < 0) return E_FAIL;
    if (child == 0) {
        registry::CloseThreadRegistry();
        _exit(fn() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return E_FAIL;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? S_OK : E_FAIL;
}

// A database of its own at `path` with the calculator's class pointing at a missing library.
bool WriteOtherDatabase(const std::string& path) {
    std::unique_ptr<registry::Registry> reg;
    return registry::Registry::OpenAt(path, registry::IfMissing::kCreate, &reg) == S_OK &&
           reg->SetString(
               "CLSID\\" + automation::GuidToString(CLSID_Calculator) + "\\InprocServer32", "",
               "/nonexistent/libcalculator.so") == S_OK;
}

TEST_F(LookupCache, ADatabaseReplacedOrRemovedByAnotherProcessIsSeen) {
    ASSERT_EQ(Call("DllRegisterServer"), S_OK) << registry::LastErrorMessage();
    CreateOften();
    const std::string db = registry_.db();
    const std::string other = registry_.dir() + "/other.db";
    ASSERT_EQ(InChild([&] {
                  return WriteOtherDatabase(other) && rename(other.c_str(), db.c_str()) == 0;
              }),
              S_OK);
    EXPECT_EQ(Create(), CO_E_DLLNOTFOUND);
    ASSERT_EQ(Call("DllRegisterServer"), S_OK);
    EXPECT_EQ(Create(), S_OK);
    ASSERT_EQ(InChild([&] { return unlink(db.c_str()) == 0; }), S_OK);
    EXPECT_EQ(Create(), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(InChild([&] { return WriteOtherDatabase(db); }), S_OK);
    EXPECT_EQ(Create(), CO_E_DLLNOTFOUND);
}

TEST_F(LookupCache, AUserDatabaseAppearingOverTheMachinesIsSeen) {
    // The machine's registry knows the calculator; the user's has no folder yet.
    automation::testing::ScopedEnv machine("PLATFORM_MACHINE_REGISTRY", registry_.db());
    automation::testing::ScopedEnv data("XDG_DATA_HOME", registry_.dir() + "/data");
    ASSERT_EQ(Call("DllRegisterServer"), S_OK) << registry::LastErrorMessage();
    automation::testing::ScopedEnv only("PLATFORM_REGISTRY", std::nullopt);
    registry::CloseThreadRegistry();
    CreateOften();
    EXPECT_EQ(CreateByProgId(IID_ICalculator), S_OK);
    const std::string user = registry_.dir() + "/data/platform/registry.db";
    ASSERT_EQ(InChild([&] {
                  std::filesystem::create_directories(registry_.dir() + "/data/platform");
                  return WriteOtherDatabase(user);
              }),
              S_OK);
    EXPECT_EQ(Create(), CO_E_DLLNOTFOUND);
    EXPECT_EQ(CreateByProgId(IID_ICalculator), CO_E_DLLNOTFOUND);
}

// A child of fork creates objects too: it must not read away the changes its parent is told of.
TEST_F(LookupCache, AForkedChildsCreationsHideNoChangeFromTheParent) {
    ASSERT_EQ(Call("DllRegisterServer"), S_OK) << registry::LastErrorMessage();
    CreateOften();
    EXPECT_EQ(CreateByProgId(IID_ICalculator), S_OK);
    ASSERT_EQ(InChild([] {
                  return Create() == S_OK && Call("DllUnregisterServer") == S_OK &&
                         Create() == REGDB_E_CLASSNOTREG && Create() == REGDB_E_CLASSNOTREG;
              }),
              S_OK);
    EXPECT_EQ(Create(), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CreateByProgId(IID_ICalculator), REGDB_E_CLASSNOTREG);
}

// A database named by a relative path cannot be watched through inotify (the working folder may
// change): it is polled, and changes are seen all the same.
TEST_F(LookupCache, ARelativeDatabasePathIsFollowed) {
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::create_directory(registry_.dir() + "/work");
    std::filesystem::create_directory(registry_.dir() + "/other");
    ASSERT_EQ(chdir((registry_.dir() + "/work").c_str()), 0);
    automation::testing::ScopedEnv relative("PLATFORM_REGISTRY", "registry.db");
    ASSERT_EQ(Call("DllRegisterServer"), S_OK) << registry::LastErrorMessage();
    EXPECT_EQ(Create(), S_OK);
    EXPECT_EQ(Create(), S_OK);
    ASSERT_EQ(InChild([] { return Call("DllUnregisterServer") == S_OK; }), S_OK);
    EXPECT_EQ(Create(), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(Call("DllRegisterServer"), S_OK);
    EXPECT_EQ(Create(), S_OK);
    // The same name from another folder is another database.
    ASSERT_EQ(chdir((registry_.dir() + "/other").c_str()), 0);
    EXPECT_EQ(Create(), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    registry::CloseThreadRegistry();
}

}  // namespace
