// The per-thread initialisation calls and the small helpers of object creation.
#include "registry/objbase.h"

#include <gtest/gtest.h>

#include <thread>

#include "automation/guid.h"
#include "temp_registry.h"

namespace {

// Exercises the per-thread initialisation count, the text form of class ids and the lookup of a
// class by name. Each successful initialisation, S_FALSE included, needs its own CoUninitialize on
// the same thread. The name lookups run against a registry that the test fills with malformed
// entries first.
TEST(Apartments, InitialisationCountsPerThread) {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    // The refused call adds nothing to the count, which stays at 2 and is undone by the two calls
    // after the other thread's check.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    HRESULT other = E_FAIL;
    // A new thread starts with no model chosen, so it may take the one just refused here. Joining
    // at once makes `other` readable without a race.
    std::thread([&] {
        other = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoUninitialize();
    }).join();
    EXPECT_EQ(other, S_OK);
    CoUninitialize();
    CoUninitialize();
    // Fully uninitialised: any model may be chosen again.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
    CoUninitialize();  // one too many is harmless
}

TEST(ClassIds, StringFormsComeBackInTaskMemory) {
    const CLSID id = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(id, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
    CLSID back{};
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, id);
    // The caller owns the string from StringFromCLSID and frees it, but only after the last use of
    // `text`.
    CoTaskMemFree(text);
    EXPECT_EQ(StringFromCLSID(id, nullptr), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromProgID(nullptr, &back), E_INVALIDARG);
}

class ProgIds : public TempRegistry {};

TEST_F(ProgIds, MalformedEntriesAreRefused) {
    std::unique_ptr<registry::Registry> reg;
    ASSERT_EQ(registry::Registry::Open(&reg), S_OK);
    ASSERT_EQ(reg->SetString("Bad.Clsid\\CLSID", "", "not a class id"), S_OK);
    ASSERT_EQ(reg->SetString("Loop.A\\CurVer", "", "Loop.A"), S_OK);
    ASSERT_EQ(reg->SetString("Loop.A\\CLSID", "", "{01234567-89AB-CDEF-0123-456789ABCDEF}"), S_OK);
    CLSID id{};
    EXPECT_EQ(registry::ClsidFromProgId("Bad.Clsid", &id), CO_E_CLASSSTRING);
    EXPECT_NE(registry::LastErrorMessage().find("not a class id"), std::string::npos);
    EXPECT_EQ(registry::ClsidFromProgId("", &id), CO_E_CLASSSTRING);
    // A backslash would make the name a path into the class id keys, so it is refused as a name.
    EXPECT_EQ(registry::ClsidFromProgId("CLSID\\x", &id), CO_E_CLASSSTRING);
    // A CurVer naming the ProgID itself is read once, never followed in circles.
    EXPECT_EQ(registry::ClsidFromProgId("Loop.A", &id), S_OK);
    EXPECT_EQ(automation::GuidToString(id), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
    // By name, an unknown class is one that is not registered.
    void* p = nullptr;
    EXPECT_EQ(registry::CreateInstance("No.Such", nullptr, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
    // A class id in braces is accepted in place of a name. Loop.A refers to this id, but no key
    // under CLSID registers it.
    EXPECT_EQ(registry::CreateInstance("{01234567-89AB-CDEF-0123-456789ABCDEF}", nullptr,
                                       IID_IUnknown, &p),
              REGDB_E_CLASSNOTREG);
}

}  // namespace
