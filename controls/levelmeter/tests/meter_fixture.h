// The level meter in the headless host: a temporary folder with a class registry of its own into
// which the library is registered, the simulated sound device under a manual clock, a runtime
// folder of the test's own for the recording stream, and a recorder of the meter's events.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/safearray.h"
#include "automation/variant.h"
#include "host/headless.h"
#include "registry/testing.h"
#include "sound/dxsound.h"

namespace meter_test {

inline const std::string kLibrary = std::string(BUILD_LIB_DIR) + "/liblumometer.so";
inline constexpr const char* kProgId = "LumoMeter.lumoVU";

// The ids under which Record subscribes; they must agree with the ids the library raises its
// events with.
constexpr DISPID kSavedBytes = 1, kError = 2, kStateChanged = 3, kPeakValues = 4;

// Compares by value, so tests can check a whole list of errors in one EXPECT_EQ.
struct ErrorEvent {
    LONG number = 0;
    std::string message;
    friend bool operator==(const ErrorEvent&, const ErrorEvent&) = default;
};
// Lets a failed comparison print readable errors. The cast shows a negative number as its HRESULT,
// such as 0x80040007, and std::dec puts the stream back to decimal for whatever is printed next.
inline std::ostream& operator<<(std::ostream& os, const ErrorEvent& e) {
    return os << "{0x" << std::hex << uint32_t(e.number) << std::dec << ", \"" << e.message
              << "\"}";
}

// Everything a meter raised, in order.
struct Events {
    std::vector<LONG> states;
    std::vector<ErrorEvent> errors;
    std::vector<std::vector<uint8_t>> peaks;
    std::vector<double> saved_bytes;
    // Called for every StateChanged, after it is recorded (a test may act "inside" it).
    std::function<void(LONG)> on_state;
    // Called for every Error, after it is recorded.
    std::function<void(const ErrorEvent&)> on_error;
    // Written back into SavedBytes' argument when set.
    std::optional<double> rewrite_saved_bytes;

    Events() = default;
    // A snapshot of the recorded lists only. `self` is not copied, so the copy gets a cell of its
    // own and the handlers go on writing to the original; the callbacks and the rewrite value stay
    // behind too.
    Events(const Events& other)
        : states(other.states),
          errors(other.errors),
          peaks(other.peaks),
          saved_bytes(other.saved_bytes) {}
    Events& operator=(const Events&) = delete;
    // A meter may outlive its recorder (the host stops it after the test's locals are gone):
    // the handlers then record nothing.
    ~Events() { *self = nullptr; }

    // Empties the lists but keeps the callbacks, the rewrite value and the link to the meter, so
    // recording simply goes on.
    void Clear() {
        states.clear();
        errors.clear();
        peaks.clear();
        saved_bytes.clear();
    }

    // The cell shared with the handlers. They hold the shared_ptr, not the recorder's address, so
    // the cell is still there to be read as null once the recorder is gone.
    std::shared_ptr<Events*> self = std::make_shared<Events*>(this);
};

// Follows nested variant references to the value inside. Null, any type other than a byte array,
// and a missing array all give an empty vector. The loop uses the array's own bounds, so it need
// not start at 0.
inline std::vector<uint8_t> BytesOf(const VARIANT* v) {
    while (v && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
    std::vector<uint8_t> out;
    if (!v || v->vt != (VT_ARRAY | VT_UI1) || !v->parray) return out;
    automation::SafeArray copy;
    SafeArrayCopy(v->parray, &copy);
    for (LONG i = copy.LBound(); i <= copy.UBound(); ++i) {
        unsigned char b = 0;
        copy.Get(i, &b);
        out.push_back(b);
    }
    return out;
}

// Unlike BytesOf, this does not follow references: the variant itself must hold the array of
// floats, otherwise the result is empty.
inline std::vector<float> FloatsOf(const VARIANT* v) {
    std::vector<float> out;
    if (!v || v->vt != (VT_ARRAY | VT_R4) || !v->parray) return out;
    automation::SafeArray copy;
    SafeArrayCopy(v->parray, &copy);
    for (LONG i = copy.LBound(); i <= copy.UBound(); ++i) {
        float f = 0;
        copy.Get(i, &f);
        out.push_back(f);
    }
    return out;
}

class MeterTest : public ::testing::Test {
  protected:
    // The registry comes first because registration writes into it and dir_ is taken from it. The
    // environment is set before any host exists, since Host() creates one only on first use. A
    // test that overrides SetUp must call this one.
    void SetUp() override {
        registry_.emplace("levelmeter-test");
        ASSERT_TRUE(registry_->ok());
        dir_ = registry_->dir();
        std::string why;
        ASSERT_EQ(registry::testing::RegisterServer(kLibrary, &why), S_OK) << why;
        Env("PLATFORM_SOUND", "simulated");
        Env("PLATFORM_SOUND_SIGNAL", nullptr);
        std::filesystem::create_directories(dir_ + "/runtime");
        Env("XDG_RUNTIME_DIR", (dir_ + "/runtime").c_str());
        sound::simulated::Reset(sound::simulated::Clock::kManual);
    }
    // The host goes first, so its meters are torn down while the simulated device, the environment
    // and the registry are still in place.
    void TearDown() override {
        host_.reset();
        sound::simulated::Reset(sound::simulated::Clock::kManual);
        // Undone newest first, so a variable changed twice ends at its oldest value: a signal
        // unset in SetUp and then set to "tone:440" by a test goes back to unset, then to what it
        // was before the test.
        for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
        registry_.reset();
    }

    // A null value unsets the variable. The old value is copied before the change, because setenv
    // may invalidate the pointer from getenv, and nullopt keeps "was not set" apart from "was
    // empty".
    void Env(const std::string& name, const char* value) {
        const char* old = std::getenv(name.c_str());
        saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }

    // Created on first use, so a test can still change the environment with Env before the host
    // starts.
    host::HeadlessHost& Host() {
        if (!host_) host_ = std::make_unique<host::HeadlessHost>();
        return *host_;
    }

    // Places a meter (newly, or from stored properties) and records its events in `events`.
    host::ControlInstance* Place(Events* events, const nlohmann::json* stored = nullptr,
                                 std::array<double, 4> place = {0, 0, 0, 0},
                                 std::string name = "lumoVU1") {
        std::string error;
        host::ControlInstance* c = Host().CreateControl(kProgId, name, stored, place, &error);
        EXPECT_NE(c, nullptr) << error;
        if (c && events) Record(c, events);
        return c;
    }

    // Each handler captures the shared cell by value and looks the recorder up anew on every
    // event. Capturing `events` itself would leave a dangling pointer when the meter outlives the
    // recorder.
    static void Record(host::ControlInstance* c, Events* events) {
        std::shared_ptr<Events*> self = events->self;
        c->OnEvent(kStateChanged, [self](std::vector<VARIANT*>& args) {
            Events* ev = *self;
            if (!ev) return S_OK;
            EXPECT_EQ(args.at(0)->vt, VT_BYREF | VT_I4);
            LONG s = *args[0]->plVal;
            ev->states.push_back(s);
            if (ev->on_state) ev->on_state(s);
            return S_OK;
        });
        c->OnEvent(kError, [self](std::vector<VARIANT*>& args) {
            Events* ev = *self;
            if (!ev) return S_OK;
            EXPECT_EQ(args.at(0)->vt, VT_BYREF | VT_I4);
            EXPECT_EQ(args.at(1)->vt, VT_BYREF | VT_BSTR);
            BSTR text = *args[1]->pbstrVal;
            ev->errors.push_back(
                {*args[0]->plVal,
                 automation::ToUtf8(text ? std::u16string_view(text, SysStringLen(text)) : u"")});
            if (ev->on_error) ev->on_error(ev->errors.back());
            return S_OK;
        });
        c->OnEvent(kPeakValues, [self](std::vector<VARIANT*>& args) {
            Events* ev = *self;
            if (!ev) return S_OK;
            EXPECT_EQ(args.at(0)->vt, VT_BYREF | VT_VARIANT);
            ev->peaks.push_back(BytesOf(args[0]));
            return S_OK;
        });
        c->OnEvent(kSavedBytes, [self](std::vector<VARIANT*>& args) {
            Events* ev = *self;
            if (!ev) return S_OK;
            EXPECT_EQ(args.at(0)->vt, VT_BYREF | VT_R8);
            ev->saved_bytes.push_back(*args[0]->pdblVal);
            // Written after the push, so saved_bytes holds what the meter sent and not the
            // replacement.
            if (ev->rewrite_saved_bytes) *args[0]->pdblVal = *ev->rewrite_saved_bytes;
            return S_OK;
        });
    }

    // Moves the simulated clock in steps and lets the host run the notifications posted.
    void Run(std::chrono::microseconds total,
             std::chrono::microseconds step = std::chrono::milliseconds(5)) {
        // The last step is cut to fit: 12 ms in steps of 5 advances 5, 5 and 2. Messages run after
        // each step, so the meter reacts close to the simulated moment of a notification; one big
        // advance would deliver them late. The step must be above zero or the loop never ends.
        for (std::chrono::microseconds done{0}; done < total; done += step) {
            sound::simulated::Advance(std::min(step, total - done));
            Host().ProcessMessages();
        }
    }

    // ---- calls by name ----
    static HRESULT Call(host::ControlInstance* c, std::u16string_view name,
                        std::vector<VARIANT> args = {}, VARIANT* result = nullptr,
                        WORD flags = DISPATCH_METHOD) {
        // The arguments are plain VARIANT structs, so whatever they point to must stay alive in
        // the caller until this returns.
        return host::InvokeByName(c->dispatch(), name, flags, args, result, nullptr);
    }
    static automation::Variant Get(host::ControlInstance* c, std::u16string_view name,
                                   std::vector<VARIANT> args = {}) {
        // A failed read is recorded under the property's name, and the test carries on with
        // whatever the variant then holds.
        automation::Variant v;
        EXPECT_EQ(Call(c, name, std::move(args), &v, DISPATCH_PROPERTYGET), S_OK)
            << automation::ToUtf8(name);
        return v;
    }
    static LONG GetLong(host::ControlInstance* c, std::u16string_view name) {
        automation::Variant v = Get(c, name);
        v.ChangeType(VT_I4);
        return v.get()->lVal;
    }
    static HRESULT Put(host::ControlInstance* c, std::u16string_view name,
                       const automation::Variant& value) {
        // Copies only the outer struct; `value` still owns any string and outlives the call.
        return Call(c, name, {*value.get()}, nullptr, DISPATCH_PROPERTYPUT);
    }
    static std::vector<float> SavedTime(host::ControlInstance* c, LONG format) {
        // The format is passed by reference, so it needs a local that lives through the call.
        LONG f = format;
        VARIANT arg = automation::ByRef(&f);
        automation::Variant v;
        EXPECT_EQ(Call(c, u"SavedTime", {arg}, &v, DISPATCH_PROPERTYGET), S_OK);
        return FloatsOf(v.get());
    }

    static host::Element* Child(host::ControlInstance* c, std::u16string_view name,
                                LONG index = -1) {
        // A missing element is recorded as a failure and returned as null, so a caller that goes
        // straight on to use it needs the element to exist.
        host::Element* e = c->surface()->Find(name, index);
        EXPECT_NE(e, nullptr) << automation::ToUtf8(name) << "(" << index << ")";
        return e;
    }

    std::string File(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& dir() const { return dir_; }

  private:
    std::optional<registry::testing::TempRegistry> registry_;
    std::unique_ptr<host::HeadlessHost> host_;
    std::string dir_;
    // One entry per Env call in order of change, with repeats for the same name; TearDown relies
    // on that order.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// ---- wave files of our own making ----

struct PcmSpec {
    uint32_t rate = 11025;
    uint16_t channels = 2;
    uint16_t bits = 8;
    // 11025 * 2 * 8 / 8 = 22050 bytes per second for the defaults.
    uint32_t ByteRate() const { return rate * channels * bits / 8; }
};

// Builds the header without the library's own code, so an error there cannot hide in the tests.
// The offsets matter to tests that patch the result: the format size is at 16, "data" at 36 and
// the sound starts at 44.
inline std::vector<uint8_t> WaveBytes(const PcmSpec& s, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    out.reserve(44 + data.size());
    auto u16 = [&](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i]));
    };
    tag("RIFF");
    u32(36 + uint32_t(data.size()));
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(s.channels);
    u32(s.rate);
    u32(s.ByteRate());
    u16(s.channels * s.bits / 8);
    u16(s.bits);
    tag("data");
    u32(uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty vector, so a missing recording shows up as a failed
// size check.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace meter_test
