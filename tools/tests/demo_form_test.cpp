// The demonstration form of the four controls (samples/controls.json), run headless by formhost
// with a simulated sound device that captures a 440 Hz tone: the form's own steps leave each
// control showing what it does, as scripts/run shows it on screen.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "registry/testing.h"

namespace {

const std::string kSamples = SAMPLES_DIR;

// The server libraries the form's controls come from: the four controls and the outside
// controls the uploader places on its surface.
const char* const kLibraries[] = {
    "libdialix.so",           "liblumometer.so",         "libsonello.so",           "libpictavo.so",
    "liboutside-imagebox.so", "liboutside-ftpclient.so", "liboutside-filedialog.so"};

class DemoForm : public ::testing::Test {
  protected:
    void SetUp() override {
        registry_.emplace("demo-form");
        ASSERT_TRUE(registry_->ok());
        for (const char* name : kLibraries) {
            std::string why;
            ASSERT_EQ(
                registry::testing::RegisterServer(std::string(BUILD_LIB_DIR) + "/" + name, &why),
                S_OK)
                << name << ": " << why;
        }
        // The form names its sample by a path relative to the form's folder.
        for (const char* name : {"controls.json", "tone-440.wav"})
            std::filesystem::copy_file(kSamples + "/" + name, registry_->path() / name);
    }
    void TearDown() override { registry_.reset(); }

    // Runs formhost on the form in the test's folder; its exit status, its messages in *output.
    int Run(const std::string& steps, std::string* output) {
        const std::string dir = registry_->dir(), log = dir + "/formhost.log";
        const std::string command = "cd '" + dir +
                                    "' && QT_QPA_PLATFORM=offscreen PLATFORM_SOUND=simulated "
                                    "PLATFORM_SOUND_SIGNAL=tone:440 " BUILD_BIN_DIR
                                    "/formhost controls.json " +
                                    steps + " --quit > formhost.log 2>&1";
        const int status = std::system(command.c_str());
        *output = Read(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Read(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    nlohmann::json Report(const std::string& name) const {
        return nlohmann::json::parse(Read(registry_->dir() + "/" + name));
    }

  private:
    std::optional<registry::testing::TempRegistry> registry_;
};

// An element of a control's surface in a report; null when there is none.
nlohmann::json Element(const nlohmann::json& report, const std::string& control,
                       const std::string& name, int index = -1) {
    for (const auto& e : report["elements"])
        if (e["window"] == control && e["name"] == name &&
            (index < 0 ? e["index"].is_null() : e["index"] == index))
            return e;
    return nullptr;
}

const nlohmann::json& Properties(const nlohmann::json& report, const std::string& control) {
    for (const auto& c : report["controls"])
        if (c["name"] == control) return c["properties"];
    static const nlohmann::json kNone;
    return kNone;
}

// The counter's digits, left to right, of the cells in use.
std::string CounterDigits(const nlohmann::json& report) {
    std::string digits;
    for (int i = 0; i < 9; ++i) {
        nlohmann::json cell = Element(report, "Counter1", "CellaNum", i);
        if (!cell.is_null() && cell["visible"] == true)
            digits += cell["caption"].get<std::string>();
    }
    return digits;
}

// How many LED cells of one channel ("vuL" or "vuR") are lit, in any of the meter's on colours.
int LitCells(const nlohmann::json& report, const std::string& channel) {
    const nlohmann::json& p = Properties(report, "lumoVU1");
    const std::set<uint32_t> on = {p["GreenON"].get<uint32_t>(), p["YellowON"].get<uint32_t>(),
                                   p["RedON"].get<uint32_t>()};
    int lit = 0;
    for (int k = 0; k < 24; ++k) {
        nlohmann::json cell = Element(report, "lumoVU1", channel, k);
        EXPECT_FALSE(cell.is_null()) << channel << "(" << k << ")";
        if (!cell.is_null() && on.count(cell["fillColor"].get<uint32_t>())) ++lit;
    }
    return lit;
}

std::vector<int> States(const nlohmann::json& report) {
    std::vector<int> states;
    for (const auto& e : report["events"])
        if (e["control"] == "lumoVU1" && e["event"] == "StateChanged")
            states.push_back(e["arguments"]["NewState"].get<int>());
    return states;
}

TEST_F(DemoForm, EachStepLeavesItsControlShowingWhatItDoes) {
    std::string out;
    ASSERT_EQ(Run("--run-step 'Roll the counter' --report counter.json"
                  " --run-step 'Start the LED meter' --report led.json"
                  " --run-step 'Stop the LED meter' --report led-stopped.json"
                  " --run-step 'Start the scope' --report scope.json"
                  " --run-step 'Stop the scope' --report scope-stopped.json"
                  " --run-step 'Play the sample' --report played.json",
                  &out),
              0)
        << out;

    const nlohmann::json counter = Report("counter.json");
    EXPECT_EQ(CounterDigits(counter), "1203");
    EXPECT_EQ(Properties(counter, "Counter1")["Number"], 1203);

    // LED style: the tone lights the lower cells of both columns; stopping turns them dark.
    const nlohmann::json led = Report("led.json");
    EXPECT_EQ(Properties(led, "lumoVU1")["State"], 1);
    EXPECT_EQ(Element(led, "lumoVU1", "picOsc")["visible"], false);
    EXPECT_GE(LitCells(led, "vuL"), 3);
    EXPECT_GE(LitCells(led, "vuR"), 3);
    const nlohmann::json led_stopped = Report("led-stopped.json");
    EXPECT_EQ(LitCells(led_stopped, "vuL"), 0);
    EXPECT_EQ(LitCells(led_stopped, "vuR"), 0);

    // Scope style: the trace is drawn over the background; stopping leaves the background only.
    const nlohmann::json scope = Report("scope.json");
    const nlohmann::json scope_stopped = Report("scope-stopped.json");
    EXPECT_EQ(Properties(scope, "lumoVU1")["State"], 1);
    EXPECT_EQ(Element(scope, "lumoVU1", "picOsc")["visible"], true);
    // Each channel's trace runs across the whole width: at least one pixel per column each.
    const nlohmann::json screen = Element(scope, "lumoVU1", "picOsc");
    const long columns = screen["width"].get<long>() / 15;
    const long traced = screen["drawnPixels"].get<long>();
    const long background = Element(scope_stopped, "lumoVU1", "picOsc")["drawnPixels"].get<long>();
    EXPECT_GE(traced - background, 2 * columns) << traced << " against " << background;

    const nlohmann::json played = Report("played.json");
    EXPECT_EQ(Element(played, "SoundWav1", "lblNomeFile")["caption"], "tone-440.wav");
    EXPECT_EQ(Element(played, "SoundWav1", "lblDimensioni")["caption"], "8044 (bytes)");
    EXPECT_EQ(played["errors"], nlohmann::json::array());
    EXPECT_EQ(played["messageBoxes"], nlohmann::json::array());
    EXPECT_EQ(States(played), (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(DemoForm, RunStepsRunsTheWholeDemonstration) {
    std::string out;
    ASSERT_EQ(Run("--run-steps --report all.json", &out), 0) << out;
    const nlohmann::json all = Report("all.json");
    std::vector<std::string> controls;
    for (const auto& c : all["controls"]) controls.push_back(c["progId"].get<std::string>());
    EXPECT_EQ(controls, (std::vector<std::string>{"Dialix.Counter", "LumoMeter.lumoVU",
                                                  "Sonello.SoundWav", "Pictavo.pvUpload"}));
    EXPECT_EQ(all["errors"], nlohmann::json::array());
    EXPECT_EQ(CounterDigits(all), "1203");
    EXPECT_EQ(States(all), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(Properties(all, "lumoVU1")["Style"], 1);
    // The meter handed its captured blocks to the form while it ran.
    size_t blocks = 0;
    for (const auto& e : all["events"]) blocks += e["event"] == "PeakValues";
    EXPECT_GE(blocks, 4u);
    EXPECT_EQ(Element(all, "SoundWav1", "lblNomeFile")["caption"], "tone-440.wav");
    EXPECT_EQ(Element(all, "SoundWav1", "lblDimensioni")["caption"], "8044 (bytes)");
    // The uploader waits with its address left empty.
    EXPECT_EQ(Properties(all, "pvUpload1")["RemoteAddress"], "");
}

}  // namespace
