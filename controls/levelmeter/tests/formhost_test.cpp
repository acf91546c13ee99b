// The meter in the form host program, driven by its scripted steps (offscreen, simulated sound
// with its clock running in real time while formhost waits).
#include <cstdlib>
#include <sstream>

#include "meter_fixture.h"

using namespace meter_test;

namespace {

// The environment that MeterTest sets for its own process, such as XDG_RUNTIME_DIR, is inherited
// by the formhost started here. The events are therefore read from formhost's report and log, not
// from an Events recorder.
class MeterInFormHost : public MeterTest {
  protected:
    // Runs in the test's folder, so relative names in `args` (form.json, report.json) land there.
    // The shell splits `args`, so each value must be a single shell word. Both output streams end
    // up in `output`; the result is the exit code, or -1 if the program did not exit normally.
    int RunFormHost(const std::string& args, std::string* output) {
        const std::string log = File("formhost.log");
        const std::string command = "cd " + dir() +
                                    " && QT_QPA_PLATFORM=offscreen PLATFORM_SOUND=simulated "
                                    "PLATFORM_SOUND_SIGNAL=tone:440 " +
                                    std::string(BUILD_BIN_DIR) + "/formhost " + args +
                                    " --quit > " + log + " 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        *output = text.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Keeps the report's order, so callers can compare whole sequences and take back() as the
    // latest event. The report must hold an "events" array.
    static std::vector<nlohmann::json> EventsNamed(const nlohmann::json& report,
                                                   const std::string& name) {
        std::vector<nlohmann::json> out;
        for (const auto& e : report["events"])
            if (e["event"] == name) out.push_back(e);
        return out;
    }
};

// Two steps are meant to be refused: Quality=3 and the second StopVU. Each must show up as exactly
// one Error event while formhost itself still exits with 0.
TEST_F(MeterInFormHost, ScriptedStepsRunRecordAndStopTheMeter) {
    const std::string take = File("take.wav");
    std::string out;
    const int code =
        RunFormHost("--new LumoMeter.lumoVU form.json --set lumoVU1.FileName=" + take +
                        " --set lumoVU1.Quality=3 --call lumoVU1.StartVU --wait 700"
                        " --call lumoVU1.StartRecording --wait 1400 --call lumoVU1.StopRecording"
                        " --call lumoVU1.StopVU --call lumoVU1.StopVU --report report.json",
                    &out);
    ASSERT_EQ(code, 0) << out;
    std::ifstream in(File("report.json"));
    const nlohmann::json report = nlohmann::json::parse(in);

    ASSERT_EQ(report["controls"].size(), 1u);
    const nlohmann::json& meter = report["controls"][0];
    EXPECT_EQ(meter["name"], "lumoVU1");
    EXPECT_EQ(meter["properties"]["State"], 0);
    EXPECT_EQ(meter["properties"]["Quality"], 2);  // the refused write kept it
    EXPECT_EQ(meter["properties"]["FileName"], take);

    std::vector<LONG> states;
    for (const auto& e : EventsNamed(report, "StateChanged"))
        states.push_back(e["arguments"]["NewState"].get<LONG>());
    // The refused second StopVU adds no state after the 0.
    EXPECT_EQ(states, (std::vector<LONG>{1, 2, 3, 0}));

    std::vector<std::pair<LONG, std::string>> errors;
    for (const auto& e : EventsNamed(report, "Error"))
        errors.emplace_back(e["arguments"]["Number"].get<LONG>(),
                            e["arguments"]["Message"].get<std::string>());
    EXPECT_EQ(errors, (std::vector<std::pair<LONG, std::string>>{
                          {LONG(0x80040007), "Quality setting out of range"},
                          {LONG(0x80040001), "Control is not running"}}));

    // PeakValues hand over the captured bytes; the tone is not silence.
    const auto peaks = EventsNamed(report, "PeakValues");
    // At Quality 2 the display step is 1296 bytes of 22050 per second, about 59 ms, so over two
    // seconds of capture yields far more than 8 events. The low bound leaves room for a slow
    // machine, as the clock runs in real time here.
    ASSERT_GE(peaks.size(), 8u);
    const nlohmann::json& values = peaks.back()["arguments"]["Values"];
    EXPECT_GT(values["length"].get<int>(), 0);
    ASSERT_TRUE(values["first"].is_array());
    bool sound = false;
    // 128 is the zero level of unsigned 8-bit samples, so one differing byte is enough to prove
    // sound.
    for (const auto& b : values["first"]) sound = sound || b.get<int>() != 128;
    EXPECT_TRUE(sound) << values.dump();

    const auto saved = EventsNamed(report, "SavedBytes");
    ASSERT_FALSE(saved.empty());
    const double bytes = saved.back()["arguments"]["Bytes"].get<double>();
    // One second at Quality 2 is 11025 frames of 2 bytes; the recording step waits 1.4 s, so at
    // least that much must be saved.
    EXPECT_GE(bytes, 22050.0);
    // SavedBytes carries a running total, so its last value plus the 44 header bytes is the file's
    // size: 22050 would give 22094.
    EXPECT_EQ(ReadFile(take).size(), 44u + size_t(bytes));
}

TEST_F(MeterInFormHost, ARecordingThatCannotBeWrittenWhenTheFormClosesIsPrinted) {
    // No file name: when formhost ends, the meter stops and cannot write the take.
    std::string out;
    // The exit code is left unchecked; this test looks only at what was printed.
    RunFormHost(
        "--new LumoMeter.lumoVU form.json --call lumoVU1.StartVU"
        " --call lumoVU1.StartRecording --wait 1300",
        &out);
    EXPECT_NE(out.find("lumoVU1.Error("), std::string::npos) << out;
    // The match stops at "stream-" because only that much of the kept file's name is fixed here.
    // The folder before it is the XDG_RUNTIME_DIR set in SetUp.
    EXPECT_NE(out.find("Control can not record. Error (52) Bad file name or number. The take is "
                       "kept in " +
                       dir() + "/runtime/lumometer/stream-"),
              std::string::npos)
        << out;
}

}  // namespace
