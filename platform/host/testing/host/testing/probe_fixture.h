// A temporary folder with a class registry of its own, into which the probe control library is
// registered; and small helpers to call a control by name.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "host/host.h"
#include "registry/registry.h"
#include "registry/testing.h"

// The build has to define BUILD_LIB_DIR as a string literal.
inline const std::string kProbeLibrary = std::string(BUILD_LIB_DIR) + "/libhost-probe.so";

// googletest builds a new fixture for each test, so classes registered by one test don't reach the
// next through this registry.
class ProbeRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        registry_.emplace("host-test");
        ASSERT_TRUE(registry_->ok());
        dir_ = registry_->dir();
        std::string why;
        ASSERT_EQ(registry::testing::RegisterServer(kProbeLibrary, &why), S_OK) << why;
    }
    void TearDown() override { registry_.reset(); }
    const std::string& dir() const { return dir_; }

  private:
    // Optional because it is built in SetUp, where ASSERT can stop the test, and destroyed in
    // TearDown.
    std::optional<registry::testing::TempRegistry> registry_;
    std::string dir_;
};

// Calls a member by name; arguments in their natural order.
inline HRESULT Call(host::ControlInstance* c, std::u16string_view name, std::vector<VARIANT> args,
                    VARIANT* result = nullptr, host::ErrorRecord* error = nullptr,
                    WORD flags = DISPATCH_METHOD) {
    return host::InvokeByName(c->dispatch(), name, flags, args, result, error);
}

// A failed get is reported by EXPECT, since ASSERT can't be used in a function that returns a
// value; the test runs on with whatever v holds.
inline automation::Variant Get(host::ControlInstance* c, std::u16string_view name) {
    automation::Variant v;
    EXPECT_EQ(Call(c, name, {}, &v, nullptr, DISPATCH_PROPERTYGET), S_OK)
        << "get " << std::string(name.begin(), name.end());
    return v;
}

// The argument is a shallow copy of the variant, so value keeps ownership of its text and must
// live until the call returns.
inline HRESULT Put(host::ControlInstance* c, std::u16string_view name,
                   const automation::Variant& value, host::ErrorRecord* error = nullptr) {
    return Call(c, name, {*value.get()}, nullptr, error, DISPATCH_PROPERTYPUT);
}

// A variant that is not a text also gives "", so comparing with "" does not prove the type.
inline std::u16string Text(const automation::Variant& v) {
    const VARIANT* raw = v.get();
    if (raw->vt != VT_BSTR || !raw->bstrVal) return u"";
    return std::u16string(raw->bstrVal, SysStringLen(raw->bstrVal));
}
