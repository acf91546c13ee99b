// A server library end to end, loaded with dlopen: self-registration from its resources, ProgID
// lookups through "CurVer", creation (plain and aggregated), early- and late-bound calls,
// unloading, unregistration, load failures, and two processes registering at once.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "automation/bstr.h"
#include "automation/dispatch.h"
#include "automation/guid.h"
#include "registry/objbase.h"
#include "registry/server.h"
#include "registry/typelibs.h"
#include "server/testserver.h"
#include "temp_registry.h"

using automation::ComPtr;

namespace {

// The tests use these for different ends: the first is a complete server, the second has
// registration scripts but neither a DllGetClassObject nor a type library, and the third holds a
// script that fails.
const std::string kServer = BUILD_LIB_DIR "/libregistry-testserver.so";
const std::string kFixture = BUILD_LIB_DIR "/libregistry-resource-fixture.so";
const std::string kBroken = BUILD_LIB_DIR "/libregistry-broken-fixture.so";

// Registered paths and messages carry the resolved path, so expected values must go through the
// same step before they are compared.
std::string Real(const std::string& path) {
    return registry::testing::RealPath(path);
}

using registry::testing::CallEntry;

// DllCanUnloadNow of the test server as loaded by the registry (null when it is not loaded).
HRESULT ServerCanUnloadNow() {
    return registry::testing::LoadedCanUnloadNow(kServer);
}

class Server : public TempRegistry {
  protected:
    void SetUp() override {
        TempRegistry::SetUp();
        // Every test starts with the server registered. Those that need it absent call
        // DllUnregisterServer first.
        ASSERT_EQ(CallEntry(kServer, "DllRegisterServer"), S_OK) << registry::LastErrorMessage();
    }
    void TearDown() override {
        // Objects held by a test's local pointers are gone by now, so an idle server can be
        // unloaded here. The next test can then count loaded servers from a clean start.
        CoFreeUnusedLibraries();
        TempRegistry::TearDown();
    }
    static std::string Text(const std::string& path, const std::string& name = "") {
        return registry::testing::RegistryText(path, name);
    }
    static bool Exists(const std::string& path) {
        return registry::testing::RegistryKeyExists(path);
    }
};

const std::string kCalculatorKey = "CLSID\\" + automation::GuidToString(CLSID_Calculator);
const std::string kLibKey = "TypeLib\\" + automation::GuidToString(LIBID_RegTest);

TEST_F(Server, RegistrationWritesClassesAndTypeLibrary) {
    EXPECT_EQ(Text("RegTest.Calculator.1"), "Calculator Class");
    EXPECT_EQ(Text("RegTest.Calculator\\CurVer"), "RegTest.Calculator.1");
    EXPECT_EQ(Text(kCalculatorKey + "\\InprocServer32"), Real(kServer));
    EXPECT_EQ(Text(kCalculatorKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(Text(kCalculatorKey + "\\VersionIndependentProgID"), "RegTest.Calculator");
    EXPECT_EQ(Text("RegTest.Greeter.1\\CLSID"), automation::GuidToString(CLSID_Greeter));

    EXPECT_EQ(Text(kLibKey + "\\1.0"), "RegTest 1.0 Type Library");
    // The type library is registered under the path of the server itself, since it is stored
    // inside that file and not next to it.
    EXPECT_EQ(Text(kLibKey + "\\1.0\\0\\linux64"), Real(kServer));
    EXPECT_EQ(Text(kLibKey + "\\1.0\\FLAGS"), "0");
    EXPECT_EQ(Text(kLibKey + "\\1.0\\HELPDIR"), Real(BUILD_LIB_DIR));
    std::string iface = "Interface\\" + automation::GuidToString(IID_ICalculator);
    EXPECT_EQ(Text(iface), "ICalculator");
    EXPECT_EQ(Text(iface + "\\TypeLib"), automation::GuidToString(LIBID_RegTest));
    EXPECT_EQ(Text(iface + "\\TypeLib", "Version"), "1.0");
    EXPECT_EQ(Text(iface + "\\ProxyStubClsid32"), "{00020424-0000-0000-C000-000000000046}");

    // Registering again changes nothing.
    ASSERT_EQ(CallEntry(kServer, "DllRegisterServer"), S_OK);
    EXPECT_EQ(Text(kCalculatorKey + "\\InprocServer32"), Real(kServer));
}

TEST_F(Server, ProgIdsResolveThroughCurVer) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"RegTest.Calculator", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Calculator);
    // The lookup ignores case, and a versioned name leads directly to its class without a CurVer
    // step.
    EXPECT_EQ(CLSIDFromProgID(u"regtest.greeter.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Greeter);
    EXPECT_EQ(CLSIDFromProgID(u"RegTest.Nothing", &clsid), CO_E_CLASSSTRING);

    LPOLESTR prog_id = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_Calculator, &prog_id), S_OK);
    // The reverse lookup gives the versioned name, although the class key also lists the
    // version-independent one.
    EXPECT_EQ(std::u16string(prog_id), u"RegTest.Calculator.1");
    // The returned string belongs to the caller.
    CoTaskMemFree(prog_id);

    // The version-independent ProgID follows CurVer rather than its own CLSID entry.
    registry::Registry* reg = nullptr;
    ASSERT_EQ(registry::ThreadRegistry(&reg), S_OK);
    // From here the calculator's name has a CLSID entry for one class and a CurVer that leads to
    // another, so the result shows which of them wins.
    ASSERT_EQ(reg->SetString("RegTest.Calculator\\CurVer", "", "RegTest.Greeter.1"), S_OK);
    EXPECT_EQ(CLSIDFromProgID(u"RegTest.Calculator", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Greeter);
    // A CurVer that leads nowhere falls back to the ProgID's own class id.
    ASSERT_EQ(reg->SetString("RegTest.Calculator\\CurVer", "", "RegTest.Calculator.9"), S_OK);
    EXPECT_EQ(CLSIDFromProgID(u"RegTest.Calculator", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Calculator);
}

TEST_F(Server, CreateCallEarlyAndLateBoundThenUnload) {
    ComPtr<ICalculator> calc;
    // The library is not loaded explicitly anywhere in this test; asking for the class has to find
    // its path in the registry and load it.
    ASSERT_EQ(CoCreateInstance(CLSID_Calculator, nullptr, CLSCTX_INPROC_SERVER, IID_ICalculator,
                               reinterpret_cast<void**>(&calc)),
              S_OK)
        << registry::LastErrorMessage();
    EXPECT_TRUE(registry::IsServerLoaded(kServer));

    // Early bound, through the interface.
    LONG sum = 0;
    EXPECT_EQ(calc->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);

    // Late bound, by name: the left-out factor comes from the type library's default.
    VARIANT args[2];
    VariantInit(&args[0]);
    args[0].vt = VT_I4;
    args[0].lVal = 7;
    VARIANT result;
    VariantInit(&result);
    // The name is matched without regard to case, and the span holds only args[0]. With the
    // default factor of 10 the call becomes Scale(7, 10), which gives 70.
    EXPECT_EQ(automation::InvokeByName(calc.get(), u"scale", std::span<VARIANT>(args, 1), &result),
              S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 70);
    VariantClear(&result);

    // By-reference arguments are written back.
    LONG a = 1, b = 2;
    // Plain assignment is enough here: args[0] holds an integer with nothing to free, and args[1]
    // has not been used before.
    args[0] = automation::ByRef(&a);
    args[1] = automation::ByRef(&b);
    EXPECT_EQ(automation::InvokeByName(calc.get(), u"Swap", std::span<VARIANT>(args, 2)), S_OK);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);

    ComPtr<IGreeter> greeter;
    // Created by name this time. "RegTest.Greeter" is the version-independent name, so its class
    // is looked up through CurVer.
    ASSERT_EQ(registry::CreateInstance("RegTest.Greeter", nullptr, IID_IGreeter,
                                       reinterpret_cast<void**>(&greeter)),
              S_OK)
        << registry::LastErrorMessage();
    // The variant owns this string until VariantClear below. Only the name is passed; "Hello"
    // comes from the type library's default for greeting.
    args[0].vt = VT_BSTR;
    args[0].bstrVal = SysAllocString(u"World");
    EXPECT_EQ(
        automation::InvokeByName(greeter.get(), u"Greet", std::span<VARIANT>(args, 1), &result),
        S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(result.bstrVal), u"Hello, World!");
    VariantClear(&result);
    VariantClear(&args[0]);
    BSTR text = SysAllocString(u"abc");
    // The variant only points at the variable text, which the call may set to a different string.
    // The string is therefore freed through text afterwards, not by clearing args[0].
    args[0] = automation::ByRef(&text);
    args[1].vt = VT_BSTR;
    args[1].bstrVal = SysAllocString(u"def");
    // Arguments stand in the order of the method's parameters, text first and then suffix, not
    // reversed as in a raw DISPPARAMS. Swapping them would not give "abcdef".
    EXPECT_EQ(automation::InvokeByName(greeter.get(), u"Append", std::span<VARIANT>(args, 2)),
              S_OK);
    EXPECT_EQ(std::u16string(text), u"abcdef");
    SysFreeString(text);
    VariantClear(&args[1]);

    // The library is loaded once, and stays while objects live.
    EXPECT_EQ(registry::LoadedServerCount(), 1u);
    // The calculator and the greeter are both alive, so the server refuses to go and the call to
    // CoFreeUnusedLibraries below must leave it loaded.
    EXPECT_EQ(ServerCanUnloadNow(), S_FALSE);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(registry::IsServerLoaded(kServer));
    // Released one at a time to show that the server counts its objects over both classes: the
    // first release is not enough, the second one is.
    calc.Reset();
    EXPECT_EQ(ServerCanUnloadNow(), S_FALSE);  // the greeter still lives
    greeter.Reset();
    EXPECT_EQ(ServerCanUnloadNow(), S_OK);
    CoFreeUnusedLibraries();
    // Permission to unload changes nothing by itself; the library goes only when
    // CoFreeUnusedLibraries asks for it.
    EXPECT_FALSE(registry::IsServerLoaded(kServer));

    // Loaded again on demand.
    ASSERT_EQ(CoCreateInstance(CLSID_Calculator, nullptr, CLSCTX_ALL, IID_ICalculator,
                               reinterpret_cast<void**>(&calc)),
              S_OK);
    EXPECT_EQ(calc->Add(1, 1, &sum), S_OK);
    EXPECT_EQ(sum, 2);
}

// An outer object that aggregates the calculator and hands out its ICalculator.
class Outer final : public IUnknown {
  public:
    // IUnknown is answered by the outer object, which gives the pair a single identity.
    // ICalculator is passed on to the inner object, and anything else is refused with a null
    // pointer. inner must be set before ICalculator is asked for.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (riid == IID_ICalculator) return inner->QueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }  // lives on the test's stack
    ULONG refs = 1;
    // Holds one reference to the inner object without a smart pointer, so the test has to release
    // it itself.
    IUnknown* inner = nullptr;
};

TEST_F(Server, AggregationDelegatesToTheOuterObject) {
    Outer outer;
    // An aggregated object is created with IID_IUnknown. The pointer received is the inner
    // object's own IUnknown, whose count is separate from the outer one.
    ASSERT_EQ(CoCreateInstance(CLSID_Calculator, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    ICalculator* calc = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_ICalculator, reinterpret_cast<void**>(&calc)), S_OK);
    EXPECT_EQ(outer.refs, 2u);  // the inner's interface counts on the outer
    IUnknown* identity = nullptr;
    // Asking the inner interface for IUnknown must lead back to the outer object. The outer count
    // goes to 3 here, back to 2 when identity is released, and to 1 after calc.
    ASSERT_EQ(calc->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    LONG sum = 0;
    EXPECT_EQ(calc->Add(20, 22, &sum), S_OK);
    EXPECT_EQ(sum, 42);
    calc->Release();
    EXPECT_EQ(outer.refs, 1u);
    // The outer count is down to 1, but the inner object still lives through outer.inner and keeps
    // the server busy until that reference is released.
    EXPECT_EQ(ServerCanUnloadNow(), S_FALSE);
    outer.inner->Release();
    EXPECT_EQ(ServerCanUnloadNow(), S_OK);

    // Aggregation asks for IUnknown only, and the greeter refuses it altogether.
    void* p = &outer;
    EXPECT_EQ(CoCreateInstance(CLSID_Calculator, &outer, CLSCTX_INPROC_SERVER, IID_ICalculator, &p),
              CLASS_E_NOAGGREGATION);
    // p pointed at outer before the call, so a null here shows that the failing call cleared it.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_Greeter, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
}

TEST_F(Server, UnregisterRemovesClassesAndTypeLibraryButKeepsClsid) {
    ASSERT_EQ(CallEntry(kServer, "DllUnregisterServer"), S_OK) << registry::LastErrorMessage();
    for (const char* key :
         {"RegTest.Calculator", "RegTest.Calculator.1", "RegTest.Greeter", "RegTest.Greeter.1"})
        EXPECT_FALSE(Exists(key)) << key;
    EXPECT_FALSE(Exists(kCalculatorKey));
    EXPECT_FALSE(Exists(kLibKey));
    EXPECT_FALSE(Exists("Interface\\" + automation::GuidToString(IID_ICalculator)));
    // The shared parent key is kept, since other classes register below it as well.
    EXPECT_TRUE(Exists("CLSID"));

    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"RegTest.Calculator", &clsid), CO_E_CLASSSTRING);
    void* p = nullptr;
    // With the class key gone, creation fails at the lookup, before any library is loaded.
    EXPECT_EQ(CoCreateInstance(CLSID_Calculator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              REGDB_E_CLASSNOTREG);
    ITypeLib* lib = nullptr;
    EXPECT_EQ(LoadRegTypeLib(LIBID_RegTest, 1, 0, 0, &lib), TYPE_E_LIBNOTREGISTERED);
    // Unregistering twice is no error.
    EXPECT_EQ(CallEntry(kServer, "DllUnregisterServer"), S_OK) << registry::LastErrorMessage();
}

TEST_F(Server, TypeLibrariesLoadByFileAndById) {
    ComPtr<ITypeLib> by_id, by_file, plain;
    // Locale 0x409 is asked for although the library is registered under 0, so a neutral entry
    // must serve a request for a specific language.
    ASSERT_EQ(LoadRegTypeLib(LIBID_RegTest, 1, 0, 0x409, &by_id), S_OK)
        << registry::LastErrorMessage();
    ASSERT_EQ(registry::LoadTypeLibFromFile(kServer, &by_file), S_OK);
    EXPECT_EQ(by_id.get(), by_file.get());  // kept per process
    // The same library described by a plain JSON file instead of a resource in a server. Its
    // identifier is compared below to show that both describe the same thing.
    ASSERT_EQ(registry::LoadTypeLibFromFile(TEST_DATA_DIR "/../server/testserver.json", &plain),
              S_OK)
        << registry::LastErrorMessage();
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(plain->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_RegTest);
    // The attributes belong to the type library and have to be given back to the one they came
    // from.
    plain->ReleaseTLibAttr(attr);

    ComPtr<ITypeLib> none;
    // This file exists and can be registered from, but it has no type library, so the error must
    // name it. The next check covers a file that does not exist.
    EXPECT_EQ(registry::LoadTypeLibFromFile(kFixture, &none), TYPE_E_CANTLOADLIBRARY);
    EXPECT_NE(registry::LastErrorMessage().find(kFixture), std::string::npos);
    EXPECT_EQ(registry::LoadTypeLibFromFile(dir() + "/missing", &none), TYPE_E_CANTLOADLIBRARY);
    // A version that is not registered.
    EXPECT_EQ(LoadRegTypeLib(LIBID_RegTest, 2, 0, 0, &none), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(LoadRegTypeLib(LIBID_RegTest, 1, 1, 0, &none), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(Server, LoadFailuresNameTheFileAndTheReason) {
    registry::Registry* reg = nullptr;
    ASSERT_EQ(registry::ThreadRegistry(&reg), S_OK);
    // An identifier the test server does not know, so that the last case gets as far as
    // DllGetClassObject and is turned down there.
    const CLSID other = {0x6A0C8E1F, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    std::string key = "CLSID\\" + automation::GuidToString(other) + "\\InprocServer32";
    struct Case {
        std::string path;  // empty: not registered at all
        HRESULT hr;
        std::string says;
    };
    // The rows fail at successively later stages: no entry, no file, a relative name, a file that
    // is no library, a library without the entry point, and one whose entry point does not know
    // the class.
    const Case cases[] = {
        {"", REGDB_E_CLASSNOTREG, "not registered"},
        {dir() + "/gone.so", CO_E_DLLNOTFOUND, dir() + "/gone.so"},
        {"libregistry-testserver.so", CO_E_DLLNOTFOUND, "not absolute"},
        {TEST_DATA_DIR "/fixture.rgs", CO_E_DLLNOTFOUND, "fixture.rgs"},
        {kFixture, CO_E_ERRORINDLL, "DllGetClassObject"},
        {kServer, CLASS_E_CLASSNOTAVAILABLE, "refused"},
    };
    for (const auto& c : cases) {
        // S_FALSE means there was nothing to delete. That holds only for the first row, the one
        // without a path; every round ends by writing a placeholder, so the later ones find a key
        // to remove.
        ASSERT_EQ(reg->DeleteTree("CLSID\\" + automation::GuidToString(other)),
                  c.path.empty() ? S_FALSE : S_OK);
        if (!c.path.empty()) {
            ASSERT_EQ(reg->SetString(key, "", c.path), S_OK);
        }
        // Points at itself merely to be non-null, so the check below can tell that the failed call
        // cleared it.
        void* p = &p;
        EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), c.hr)
            << c.path;
        EXPECT_EQ(p, nullptr);
        EXPECT_NE(registry::LastErrorMessage().find(c.says), std::string::npos)
            << registry::LastErrorMessage();
        // Leaves a key behind for the DeleteTree at the top of the next round, which expects to
        // find one.
        ASSERT_EQ(reg->SetString(key, "", "placeholder"), S_OK);
    }
    // The loader's reason for a missing file.
    ASSERT_EQ(reg->SetString(key, "", dir() + "/gone.so"), S_OK);
    void* p = nullptr;
    // Asks for the class object directly, to show that the loader's reason is reported on this
    // route as well as through CoCreateInstance.
    EXPECT_EQ(CoGetClassObject(other, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &p),
              CO_E_DLLNOTFOUND);
    EXPECT_NE(registry::LastErrorMessage().find("No such file"), std::string::npos)
        << registry::LastErrorMessage();
    // Only in-process servers exist.
    EXPECT_EQ(
        CoGetClassObject(CLSID_Calculator, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, &p),
        REGDB_E_CLASSNOTREG);
}

TEST_F(Server, SuccessWithoutAClassObjectIsAnUnexpectedFailure) {
    registry::Registry* reg = nullptr;
    ASSERT_EQ(registry::ThreadRegistry(&reg), S_OK);
    const std::string id = automation::GuidToString(CLSID_Hollow);
    // The entry is made by hand and points at the real server, so loading succeeds and the failure
    // can only come from what DllGetClassObject returns.
    ASSERT_EQ(reg->SetString("CLSID\\" + id + "\\InprocServer32", "", Real(kServer)), S_OK);
    void* p = &p;
    EXPECT_EQ(CoGetClassObject(CLSID_Hollow, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &p),
              E_UNEXPECTED);
    EXPECT_EQ(p, nullptr);
    EXPECT_NE(registry::LastErrorMessage().find("gave no class object"), std::string::npos)
        << registry::LastErrorMessage();
    p = &p;
    // Creation needs the class object first, so it has to fail in the same way and not go on with
    // a null one.
    EXPECT_EQ(CoCreateInstance(CLSID_Hollow, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              E_UNEXPECTED);
    EXPECT_EQ(p, nullptr);
}

TEST_F(Server, AServerPathThatIsNotARegularFileIsNotLoaded) {
    registry::Registry* reg = nullptr;
    ASSERT_EQ(registry::ThreadRegistry(&reg), S_OK);
    // A pipe would keep the loader reading for ever; a folder and a device are no libraries
    // either.
    const std::string fifo = dir() + "/pipe.so";
    // No process has this pipe open for writing, so an ordinary open for reading would block. The
    // test would then hang instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const CLSID other = {0x6A0C8E1F, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
    const std::string key = "CLSID\\" + automation::GuidToString(other) + "\\InprocServer32";
    for (const std::string& path : {fifo, dir(), std::string("/dev/zero")}) {
        ASSERT_EQ(reg->SetString(key, "", path), S_OK);
        void* p = &p;
        EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
                  CO_E_DLLNOTFOUND)
            << path;
        EXPECT_EQ(p, nullptr);
        // All three must be refused for the kind of file they are, with the same wording, and not
        // by an error that comes up while loading.
        EXPECT_NE(registry::LastErrorMessage().find("not a regular file"), std::string::npos)
            << registry::LastErrorMessage();
    }
}

TEST_F(Server, WithoutADatabaseNothingIsRegistered) {
    // The connection has to be closed before the variable is changed, or lookups would go on using
    // the database that is already open.
    registry::CloseThreadRegistry();
    // The folder "none" does not exist either, so creating the file would take creating its folder
    // too.
    std::string missing = dir() + "/none/registry.db";
    setenv("PLATFORM_REGISTRY", missing.c_str(), 1);
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_Calculator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              REGDB_E_CLASSNOTREG);
    EXPECT_NE(registry::LastErrorMessage().find(missing), std::string::npos)
        << registry::LastErrorMessage();
    CLSID clsid{};
    // A database that is absent counts as an empty one: each lookup gives its usual answer for
    // something not registered, unlike the unreadable databases in the next test.
    EXPECT_EQ(CLSIDFromProgID(u"RegTest.Calculator", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(access(missing.c_str(), F_OK), -1);  // lookups create nothing
}

// A database that is there but cannot be read is no missing registration: creation says why the
// database cannot be read, whatever the way to the class.
TEST_F(Server, ADatabaseThatCannotBeReadGivesItsReasonNotAMissingClass) {
    registry::CloseThreadRegistry();
    std::string registered;
    {
        // The file is read after the connection is closed, and the inner block closes the stream
        // before the file is replaced.
        std::ifstream in(db(), std::ios::binary);
        registered.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The registered database with its user version (the big-endian number at offset 60) set.
    auto with_version = [&](char version) {
        std::string bytes = registered;
        // The length of 3 is needed because a string made from the literal alone would stop at its
        // first zero byte. with_version(7) writes the bytes 0, 0, 0, 7, which is 7 in big-endian
        // order.
        bytes.replace(60, 4, std::string("\0\0\0", 3) + version);
        return bytes;
    };
    struct Case {
        const char* what;
        // A std::function, because some entries are lambdas that carry file contents and others
        // are lambdas without any state.
        std::function<void(const std::string&)> make;
        std::string reason;
    };
    // The bytes are captured by value, as the returned lambda runs long after the argument of
    // file() is gone.
    auto file = [](std::string bytes) {
        return [bytes](const std::string& path) {
            // A new file in place of the old one, as a program replacing the database would.
            std::ofstream(path + ".new", std::ios::binary) << bytes;
            // The rename swaps the whole file in one step, so a half-written database is never
            // found under the real name.
            std::filesystem::rename(path + ".new", path);
        };
    };
    // The damaged database keeps the first 100 bytes of the real one, its version number included,
    // and has filler after that. The two changed versions are otherwise byte for byte the
    // registered database, so the version alone must decide.
    const Case cases[] = {
        {"garbage", file(std::string(4096, 'x')), "file is not a database"},
        {"a damaged database", file(registered.substr(0, 100) + std::string(4000, '\x07')), ""},
        {"another program's database", file(with_version(0)), "of something else"},
        {"a newer database", file(with_version(7)), "newer version"},
        {"a folder",
         [](const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         "it is a folder"},
        {"a pipe",
         [](const std::string& path) {
             std::filesystem::remove(path);
             // A failed ASSERT only leaves this lambda; the loop would still run its checks for
             // the case.
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         },
         "it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all, since the earlier case may have left a folder where the database belongs.
        std::filesystem::remove_all(db());
        c.make(db());
        const std::string says = "the registry database at " + db() + " cannot be read: ";
        auto expect_reason = [&] {
            const std::string message = registry::LastErrorMessage();
            // rfind with position 0 can match only at the very start, so this requires the message
            // to begin with the text in says.
            EXPECT_EQ(message.rfind(says, 0), 0u) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        };
        void* p = &p;
        EXPECT_EQ(
            CoCreateInstance(CLSID_Calculator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            REGDB_E_READREGDB);
        EXPECT_EQ(p, nullptr);
        expect_reason();
        CLSID clsid{};
        // An absent database gives CO_E_CLASSSTRING here. An unreadable one must not be mistaken
        // for a name that is not registered.
        EXPECT_EQ(CLSIDFromProgID(u"RegTest.Calculator", &clsid), REGDB_E_READREGDB);
        expect_reason();
        // Creation by name passes through the ProgID lookup first, so the reason has to survive
        // both steps.
        EXPECT_EQ(registry::CreateInstance("RegTest.Calculator", nullptr, IID_IUnknown, &p),
                  REGDB_E_READREGDB);
        expect_reason();
        ComPtr<ITypeLib> lib;
        EXPECT_EQ(LoadRegTypeLib(LIBID_RegTest, 1, 0, 0, &lib), REGDB_E_READREGDB);
        expect_reason();
        // Makes the next case open the file that it puts in place, and not go on with what was
        // opened for this one.
        registry::CloseThreadRegistry();
    }
}

// A lock that another process holds on the database is waited for a few seconds, then the lookup
// says that the registry is busy.
TEST_F(Server, ADatabaseLockedByAnotherProcessIsReportedBusy) {
    // The connection is closed before the fork, so the child does not inherit it, and the lookup
    // below has to open the database while the lock is held.
    registry::CloseThreadRegistry();
    // Over ready the child reports whether it got the lock. done carries no data: the parent
    // closing its end is the signal for the child to leave.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    // Locks set with fcntl belong to a process and do not conflict within it, so the lock has to
    // be held by a second one.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        // If the child kept its own copy of this end, its read on done would never see the end of
        // the pipe and it would not exit.
        close(done[1]);
        // The byte-range locks of a database being written: the pending byte, the reserved byte
        // and the shared range, all held for writing, so no reader gets in.
        int fd = open(db().c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // The range starts at 1 GiB, far past the data of this small file. A lock may cover bytes
        // that do not exist, and nothing is written there.
        lock.l_start = 0x40000000;
        lock.l_len = 512;
        // F_SETLK does not wait, so a lock that cannot be had is reported as 0 at once and the
        // parent stops at its check.
        char ok = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 1 : 0;
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        char c;
        while (read(done[0], &c, 1) > 0) {
        }
        // _exit ends the child without running the parent's copied exit handlers or the rest of
        // the tests. The lock goes with the process.
        _exit(0);
    }
    // With this end closed, a child that dies before writing makes the read below return 0 instead
    // of blocking.
    close(ready[1]);
    close(done[0]);
    char locked = 0;
    ASSERT_EQ(read(ready[0], &locked, 1), 1);
    ASSERT_EQ(locked, 1);
    void* p = &p;
    // The child holds its lock throughout this call, so the wait has to run out before the error
    // comes back.
    EXPECT_EQ(CoCreateInstance(CLSID_Calculator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              REGDB_E_READREGDB);
    EXPECT_EQ(p, nullptr);
    const std::string message = registry::LastErrorMessage();
    EXPECT_EQ(message, "the registry database at " + db() +
                           " cannot be read: the registry is busy: another program holds its lock");
    // Closing done ends the child, and waitpid then confirms that it is gone. Only after that is
    // the lock certain to be free for the creation below.
    close(done[1]);
    close(ready[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Once the lock is gone, the class is there again.
    registry::CloseThreadRegistry();
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(CLSID_Calculator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               object.ReleaseAndGetVoidAddress()),
              S_OK);
}

TEST_F(Server, AFailedRegistrationLandsNothing) {
    // The message must lead to the exact spot: the resolved path of the library, the script's
    // resource number and the line in it.
    EXPECT_EQ(registry::RegisterServerFromResources(kBroken), DISP_E_EXCEPTION);
    std::string message = registry::LastErrorMessage();
    EXPECT_NE(message.find(Real(kBroken)), std::string::npos) << message;
    EXPECT_NE(message.find("REGISTRY 102"), std::string::npos) << message;
    EXPECT_NE(message.find("line 7"), std::string::npos) << message;
    EXPECT_FALSE(Exists("Fixture.Thing"));  // from the library's good first script

    // Registration inside a transaction that is then undone leaves nothing either.
    ASSERT_EQ(CallEntry(kServer, "DllUnregisterServer"), S_OK);
    // The callback returns E_ABORT only when the registration itself succeeded, so E_ABORT from
    // InTransaction shows there was something to undo. A real failure would come out with its own
    // code.
    HRESULT hr = registry::InTransaction([](registry::Registry&) {
        HRESULT r = registry::RegisterServerFromResources(kServer);
        return FAILED(r) ? r : E_ABORT;
    });
    EXPECT_EQ(hr, E_ABORT);
    EXPECT_FALSE(Exists("RegTest.Calculator"));
    EXPECT_FALSE(Exists(kLibKey));
}

// Two processes register different libraries over and over at the same time; both land.
TEST_F(Server, TwoProcessesRegisteringAtOnceBothLand) {
    // The server starts out unregistered, so the entries checked at the end can only come from the
    // children.
    ASSERT_EQ(CallEntry(kServer, "DllUnregisterServer"), S_OK);
    registry::CloseThreadRegistry();  // no connection crosses fork
    // Nothing is ever written to this pipe. Both children block on it until the last writing end
    // is closed, which lets them start together.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t children[2];
    const std::string libs[2] = {kServer, kFixture};
    for (int i = 0; i < 2; ++i) {
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            // Each child has to drop its inherited writing end; otherwise the pipe would stay open
            // and the read below would never return 0.
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) != 0) _exit(3);  // wait until the parent lets both go
            for (int round = 0; round < 10; ++round) {
                // Unregistering comes first in each round, so the last thing a child does is
                // register. In the first round neither library is registered, which is no error.
                if (FAILED(registry::UnregisterServerFromResources(libs[i]))) _exit(1);
                if (FAILED(registry::RegisterServerFromResources(libs[i]))) _exit(2);
            }
            _exit(0);
        }
    }
    close(go[0]);
    close(go[1]);  // both children start now
    // The exit code tells what went wrong: 1 for a failed unregistration, 2 for a failed
    // registration, 3 for a start signal that did not come as expected.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // The first entry comes from the fixture library and the other two from the test server, so an
    // update lost by either process shows up here.
    EXPECT_EQ(Text("Fixture.Thing"), "Thing");
    EXPECT_EQ(Text("RegTest.Calculator\\CurVer"), "RegTest.Calculator.1");
    EXPECT_EQ(Text(kLibKey + "\\1.0\\0\\linux64"), Real(kServer));
}

}  // namespace
