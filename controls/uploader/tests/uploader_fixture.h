// The uploader placed in the headless host: a class registry of the test's own with Pictavo and
// the three outside controls, a home folder of its own (the password key and sealed passwords go
// there, the FTP servers remembered for TLS too, and no secret service is used), and a
// recording document opener.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QImage>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/testing/tempdir.h"
#include "automation/variant.h"
#include "host/headless.h"
#include "host/log.h"
#include "host/testing/probe_fixture.h"
#include "registry/testing.h"

namespace uploader_testing {

using automation::Variant;
using automation::testing::TempDir;

inline const char* const kLibraries[] = {"libpictavo.so", "liboutside-imagebox.so",
                                         "liboutside-ftpclient.so", "liboutside-filedialog.so"};

// The headless host, with every change of the screen's mouse pointer recorded.
class RecordingHost : public host::HeadlessHost {
  public:
    std::vector<LONG> pointers;
    void OnMousePointer(LONG pointer) override { pointers.push_back(pointer); }
};

// Sets environment variables for the life of the object and puts the old values back.
class Environment {
  public:
    void Set(const char* name, const std::string& value) {
        Remember(name);
        setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name) {
        Remember(name);
        unsetenv(name);
    }
    ~Environment() {
        for (auto& [name, value] : old_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

  private:
    void Remember(const char* name) {
        if (old_.count(name)) return;
        const char* v = std::getenv(name);
        old_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> old_;
};

// The lines of the host's log while the object lives, as "SOURCE: TEXT".
class LogCapture {
  public:
    LogCapture() {
        old_ = host::SetLogSink([this](std::u16string_view source, std::u16string_view text) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(automation::ToUtf8(source) + ": " + automation::ToUtf8(text));
        });
    }
    ~LogCapture() { host::SetLogSink(std::move(old_)); }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

  private:
    host::LogSink old_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class Uploader : public ::testing::Test {
  protected:
    void SetUp() override {
        registry_.emplace("uploader-test");
        ASSERT_TRUE(registry_->ok());
        for (const char* lib : kLibraries) {
            std::string why;
            ASSERT_EQ(
                registry::testing::RegisterServer(std::string(BUILD_LIB_DIR) + "/" + lib, &why),
                S_OK)
                << lib << ": " << why;
        }
        ASSERT_TRUE(home_.ok());
        env_.Set("HOME", home_.File("home"));
        env_.Set("XDG_CONFIG_HOME", home_.File("home/.config"));
        env_.Set("XDG_DATA_HOME", home_.File("home/.local/share"));
        env_.Set("XDG_STATE_HOME", home_.File("home/.local/state"));
        env_.Unset("PLATFORM_FTP_TLS");
        env_.Unset("DBUS_SESSION_BUS_ADDRESS");
        const std::string opener =
            home_.Write("opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" +
                                         home_.File("opened.log") + "\"\n");
        chmod(opener.c_str(), 0755);
        env_.Set("PLATFORM_OPENER", opener);
    }
    void TearDown() override { registry_.reset(); }

    host::ControlInstance* Place(host::Host& h, const nlohmann::json* stored = nullptr,
                                 const std::string& name = "Pictavo1") {
        std::string error;
        host::ControlInstance* c =
            h.CreateControl("Pictavo.pvUpload", name, stored, {0, 0, 0, 0}, &error);
        EXPECT_NE(c, nullptr) << error;
        return c;
    }
    static host::Element* Child(host::ControlInstance* c, std::u16string_view name) {
        host::Element* e = c->surface() ? c->surface()->Find(name, -1) : nullptr;
        EXPECT_NE(e, nullptr) << automation::ToUtf8(name);
        return e;
    }
    // The dispatch interface of an outside control that the uploader placed on its surface.
    static IDispatch* Outside(host::ControlInstance* c, const std::string& name) {
        for (const auto& inner : c->nested())
            if (inner->name() == c->name() + "." + name) return inner->dispatch();
        ADD_FAILURE() << "no outside control " << name;
        return nullptr;
    }
    static Variant OutsideGet(host::ControlInstance* c, const std::string& name, DISPID id) {
        Variant v;
        EXPECT_EQ(automation::InvokeByDispid(Outside(c, name), id, {}, &v, DISPATCH_PROPERTYGET),
                  S_OK);
        return v;
    }
    // The addresses the document opener was asked to open, in order.
    std::vector<std::string> Opened() const {
        std::vector<std::string> lines;
        std::ifstream in(home_.File("opened.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    const TempDir& home() const { return home_; }

  private:
    std::optional<registry::testing::TempRegistry> registry_;
    TempDir home_{"uploader-home"};
    Environment env_;
};

// A JPEG photo of `w` x `h` pixels: a gradient, so that it compresses like a photo.
inline void WritePhoto(const std::string& path, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 128));
    // Encoded in memory and written by the name's bytes: Qt's file names are text, which a name
    // that is not UTF-8 cannot be.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(img.save(&buffer, "jpeg"));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(encoded.constData(), encoded.size());
    ASSERT_TRUE(out.good()) << path;
}

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace uploader_testing
