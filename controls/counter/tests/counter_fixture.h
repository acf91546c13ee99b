// A temporary class registry into which libdialix.so is registered, a headless host that records
// what the counter's cells show as it happens, and a stand-in for the system's Sleep that counts
// the pauses instead of making them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/headless.h"
#include "host/testing/probe_fixture.h"  // Call, Get, Put, Text
#include "registry/testing.h"

inline const std::string kDialixLibrary = std::string(BUILD_LIB_DIR) + "/libdialix.so";

// The pauses asked of Sleep since the last Reset (the stand-in returns at once).
struct Pauses {
    size_t count = 0;
    unsigned long long total = 0;
    DWORD longest = 0, shortest = 0;
    void Reset() { *this = Pauses(); }
};
Pauses& SleepLog();

// What the cells of a counter showed, in order: every change of a caption, and every place the
// rolling cell (index 10) took, with whether it was visible there.
class RecordingHost : public host::HeadlessHost {
  public:
    using host::HeadlessHost::HeadlessHost;

    struct Caption {
        LONG index;
        std::u16string text;
        bool operator==(const Caption&) const = default;
    };
    struct Slide {
        LONG left, top;  // pixels
        bool visible;
        bool operator==(const Slide&) const = default;
    };
    std::vector<Caption> captions;
    std::vector<Slide> slides;
    // Messages run while the roll lets the host work, in order.
    std::vector<std::string> notes;

    void Clear() {
        captions.clear();
        slides.clear();
        notes.clear();
    }
    // The captions a cell took, in order.
    std::vector<std::u16string> CaptionsOf(LONG index) const {
        std::vector<std::u16string> out;
        for (const Caption& c : captions)
            if (c.index == index) out.push_back(c.text);
        return out;
    }

    void OnChange(host::Element* e, host::Change change) override {
        if (change != host::Change::kProperty || e->name() != u"CellaNum") return;
        State& last = last_[e];
        if (!last.seen || last.caption != e->caption())
            captions.push_back({e->index(), e->caption()});
        if (e->index() == 10 && last.seen && (last.top != e->top() || last.visible != e->visible()))
            slides.push_back({e->left(), e->top(), e->visible()});
        last = {true, e->caption(), e->top(), e->visible()};
    }

  private:
    struct State {
        bool seen = false;
        std::u16string caption;
        LONG top = 0;
        bool visible = false;
    };
    std::map<host::Element*, State> last_;
};

// The cell CellaNum(index) of a counter: 0 to 8 the digit cells, 10 the rolling cell.
inline host::Element* Cella(host::ControlInstance* c, LONG index) {
    return c->surface()->Find(u"CellaNum", index);
}

// The captions of cells 0 to count - 1, joined.
inline std::u16string Shown(host::ControlInstance* c, LONG count) {
    std::u16string out;
    for (LONG i = 0; i < count; ++i) out += Cella(c, i)->caption();
    return out;
}

class DialixTest : public ::testing::Test {
  protected:
    void SetUp() override {
        registry_.emplace("counter-test");
        ASSERT_TRUE(registry_->ok());
        std::string why;
        ASSERT_EQ(registry::testing::RegisterServer(kDialixLibrary, &why), S_OK) << why;
        SleepLog().Reset();
    }
    void TearDown() override { registry_.reset(); }
    // The test's own temporary folder (the registry lives there).
    std::string dir() const { return registry_->dir(); }

    // A counter placed anew, or loaded from stored properties.
    host::ControlInstance* Place(host::Host& h, const nlohmann::json* stored = nullptr,
                                 std::string name = "Counter1") {
        std::string error;
        host::ControlInstance* c = h.CreateControl("Dialix.Counter", name, stored, {}, &error);
        EXPECT_NE(c, nullptr) << error;
        return c;
    }
    static void Set(host::ControlInstance* c, std::u16string_view name,
                    const automation::Variant& value) {
        host::ErrorRecord error;
        ASSERT_EQ(Put(c, name, value, &error), S_OK)
            << automation::ToUtf8(name) << ": " << automation::ToUtf8(error.description);
    }
    static void Run(host::ControlInstance* c, std::u16string_view method) {
        host::ErrorRecord error;
        ASSERT_EQ(Call(c, method, {}, nullptr, &error), S_OK)
            << automation::ToUtf8(method) << ": " << automation::ToUtf8(error.description);
    }

  private:
    std::optional<registry::testing::TempRegistry> registry_;
};

using host::kTwipsPerPixel;  // the headless host's fixed scale
