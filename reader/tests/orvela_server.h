// The test fixture of the object tests: a registry of the test's own in a temporary folder, with
// liborvela.so registered into it as a client would (its DllRegisterServer), so that objects are
// created through the class registry by ProgID, as every client of the library creates them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "automation/bstr.h"
#include "automation/comptr.h"
#include "automation/safearray.h"
#include "automation/variant.h"
#include "orvela/orvela.h"
#include "registry/objbase.h"
#include "registry/registry.h"
#include "registry/testing.h"

namespace orvela_test {

using automation::Bstr;
using automation::ComPtr;
using automation::Variant;
using namespace orvela;

inline const std::string kLibrary = BUILD_LIB_DIR "/liborvela.so";

// Calls an entry point of the server library the way regsvr does.
inline HRESULT CallEntry(const char* name) {
    return registry::testing::CallEntry(kLibrary, name);
}

// DllCanUnloadNow of the library as the registry loaded it.
inline HRESULT LibraryCanUnloadNow() {
    return registry::testing::LoadedCanUnloadNow(kLibrary);
}

inline Bstr B(const char* utf8) {
    return Bstr::FromUtf8(utf8);
}
inline Bstr B(const std::string& utf8) {
    return Bstr::FromUtf8(utf8);
}
// The UTF-8 text of a string result, or "<null>" for a null string.
inline std::string Text(BSTR b) {
    if (!b) return "<null>";
    return automation::ToUtf8(std::u16string_view(b, SysStringLen(b)));
}
inline std::string Take(BSTR b) {
    std::string t = Text(b);
    SysFreeString(b);
    return t;
}

// The elements of an array result (VT_ARRAY | VT_VARIANT, lower bound 0).
inline std::vector<Variant> Elements(const VARIANT& v) {
    std::vector<Variant> out;
    EXPECT_EQ(v.vt, VT_ARRAY | VT_VARIANT);
    if (v.vt != (VT_ARRAY | VT_VARIANT) || !v.parray) return out;
    EXPECT_EQ(v.parray->rgsabound[0].lLbound, 0);
    for (LONG i = 0; i < static_cast<LONG>(v.parray->rgsabound[0].cElements); ++i) {
        Variant e;
        EXPECT_EQ(SafeArrayGetElement(v.parray, &i, &e), S_OK);
        out.push_back(std::move(e));
    }
    return out;
}

inline std::vector<std::string> Strings(const VARIANT& v) {
    std::vector<std::string> out;
    for (const Variant& e : Elements(v)) {
        EXPECT_EQ(e.VarType(), VT_BSTR);
        out.push_back(Text(e.Raw().bstrVal));
    }
    return out;
}

template <class I>
std::vector<ComPtr<I>> Objects(const VARIANT& v) {
    std::vector<ComPtr<I>> out;
    for (const Variant& e : Elements(v)) {
        EXPECT_EQ(e.VarType(), VT_DISPATCH);
        ComPtr<I> object;
        if (e.VarType() == VT_DISPATCH && e.Raw().pdispVal)
            e.Raw().pdispVal->QueryInterface(automation::IidOf<I>(),
                                             object.ReleaseAndGetVoidAddress());
        out.push_back(object);
    }
    return out;
}

class OrvelaServer : public ::testing::Test {
  protected:
    void SetUp() override {
        registry_.emplace("orvela-objects");
        ASSERT_TRUE(registry_->ok());
        dir_ = registry_->path();
        ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK) << registry::LastErrorMessage();
    }
    void TearDown() override {
        CoFreeUnusedLibraries();
        registry_.reset();
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    static std::string Data(const std::string& name) {
        return std::string(TEST_DATA_DIR) + "/" + name;
    }
    // Writes a file into the test's folder and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    }
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    template <class I>
    ComPtr<I> Create(const char* prog_id) {
        ComPtr<I> object;
        HRESULT hr = registry::CreateInstance(prog_id, nullptr, automation::IidOf<I>(),
                                              object.ReleaseAndGetVoidAddress());
        EXPECT_EQ(hr, S_OK) << prog_id << ": " << registry::LastErrorMessage();
        return object;
    }

    // A new Message with `path` opened; the test fails if it does not open.
    ComPtr<IMessage> Open(const std::string& path) {
        ComPtr<IMessage> message = Create<IMessage>("Orvela.Message");
        if (!message) return message;
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(message->Open(B(path).get(), &ok), S_OK);
        LONG error = -1;
        message->get_LastError(&error);
        EXPECT_EQ(ok, VARIANT_TRUE) << path << ": LastError " << error;
        return message;
    }

    static std::vector<ComPtr<IAttachment>> Attachments(IMessage* message) {
        Variant parts;
        EXPECT_EQ(message->GetAttachments(&parts), S_OK);
        return Objects<IAttachment>(parts.Raw());
    }
    static std::vector<ComPtr<IAttachment>> Attachments(IAttachment* part) {
        Variant parts;
        EXPECT_EQ(part->GetAttachments(&parts), S_OK);
        return Objects<IAttachment>(parts.Raw());
    }

  private:
    std::optional<registry::testing::TempRegistry> registry_;
    std::filesystem::path dir_;
};

// Reads a string property through its getter.
template <class I>
std::string Get(I* object, HRESULT (I::*getter)(BSTR*)) {
    BSTR b = nullptr;
    EXPECT_EQ((object->*getter)(&b), S_OK);
    return Take(b);
}

}  // namespace orvela_test
