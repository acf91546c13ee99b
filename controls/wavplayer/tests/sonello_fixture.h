// A temporary folder with a class registry of its own into which the Sonello library is
// registered, a headless host to place SoundWav on, and helpers to call it by name.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "automation/codepage.h"
#include "automation/variant.h"
#include "host/error.h"
#include "host/headless.h"
#include "player_spy.h"
#include "registry/testing.h"

inline const std::string kSonelloLibrary = std::string(BUILD_LIB_DIR) + "/libsonello.so";

class SonelloTest : public ::testing::Test {
  protected:
    void SetUp() override {
        registry_.emplace("wavplayer-test");
        ASSERT_TRUE(registry_->ok());
        std::string why;
        ASSERT_EQ(registry::testing::RegisterServer(kSonelloLibrary, &why), S_OK) << why;
        player_spy::Reset();
    }
    void TearDown() override { registry_.reset(); }

    // The test's own folder.
    const std::filesystem::path& dir() const { return registry_->path(); }
    // Writes a file of `size` bytes into the test's folder; returns its path.
    std::string MakeFile(const std::string& name, size_t size) const {
        const std::string path = (dir() / name).string();
        std::ofstream(path, std::ios::binary) << std::string(size, '\x5a');
        return path;
    }

    // Places a SoundWav, newly or from stored properties.
    host::ControlInstance* Place(host::Host& h, const nlohmann::json* stored = nullptr,
                                 std::string name = "SoundWav1") {
        std::string error;
        host::ControlInstance* c =
            h.CreateControl("Sonello.SoundWav", name, stored, {0, 0, 0, 0}, &error);
        EXPECT_NE(c, nullptr) << error;
        return c;
    }

  private:
    std::optional<registry::testing::TempRegistry> registry_;
};

// Calls a member by name; arguments in their natural order.
inline HRESULT Call(host::ControlInstance* c, std::u16string_view name,
                    std::vector<VARIANT> args = {}, VARIANT* result = nullptr,
                    host::ErrorRecord* error = nullptr, WORD flags = DISPATCH_METHOD) {
    return host::InvokeByName(c->dispatch(), name, flags, args, result, error);
}

inline automation::Variant Get(host::ControlInstance* c, std::u16string_view name) {
    automation::Variant v;
    EXPECT_EQ(Call(c, name, {}, &v, nullptr, DISPATCH_PROPERTYGET), S_OK);
    return v;
}

inline HRESULT Put(host::ControlInstance* c, std::u16string_view name,
                   const automation::Variant& value) {
    return Call(c, name, {*value.get()}, nullptr, nullptr, DISPATCH_PROPERTYPUT);
}

// An element of the control's surface, or of one of its windows.
inline host::Element* Child(host::ControlInstance* c, std::u16string_view name, LONG index = -1) {
    host::Element* e = c->surface()->Find(name, index);
    EXPECT_NE(e, nullptr) << automation::ToUtf8(name);
    return e;
}
inline host::Element* Window(host::ControlInstance* c, std::u16string_view name) {
    auto& windows = c->site()->windows();
    auto it = windows.find(std::u16string(name));
    return it == windows.end() ? nullptr : it->second.get();
}

// The caption of a label of the control's surface.
inline std::u16string Caption(host::ControlInstance* c, std::u16string_view label) {
    host::Element* e = Child(c, label);
    return e ? e->caption() : u"<none>";
}
