// Recording over the simulated device: the wave file holds the captured signal byte for byte,
// the seconds limit ends a recording by itself, SavedTime reads the saved bytes, an existing file
// is replaced whole, a stream that refuses a piece ends the recording with what it holds, and a
// written file plays back.
#include <signal.h>
#include <sys/resource.h>

#include <thread>

#include "meter_fixture.h"

using automation::Variant;
using namespace meter_test;
using std::chrono::milliseconds;

namespace {

using States = std::vector<LONG>;

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint32_t U16(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
}

class Recording : public MeterTest {
  protected:
    // A wave file of `seconds` of bytes that do not repeat within it, as the signal captured.
    std::vector<uint8_t> UsePattern(const PcmSpec& spec, double seconds) {
        std::vector<uint8_t> data(size_t(spec.ByteRate() * seconds));
        uint32_t x = 2463534242u;
        for (uint8_t& b : data) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = uint8_t(x);
        }
        const std::string path = File("signal.wav");
        WriteFile(path, WaveBytes(spec, data));
        EXPECT_TRUE(sound::simulated::SetSignal(path));
        return data;
    }
    HRESULT Record(host::ControlInstance* c, LONG seconds = 0) {
        LONG s = seconds;
        return Call(c, u"StartRecording", {automation::ByRef(&s)});
    }
    // Where `data` starts in the looping `signal`, when all of it follows contiguously; -1 else.
    static int64_t RunStart(const std::vector<uint8_t>& signal, const std::vector<uint8_t>& data) {
        if (data.size() < 64 || signal.empty()) return -1;
        for (size_t start = 0; start < signal.size(); ++start) {
            if (!std::equal(data.begin(), data.begin() + 64, signal.begin() + std::ptrdiff_t(start),
                            signal.begin() + std::ptrdiff_t(std::min(start + 64, signal.size()))))
                continue;
            for (size_t i = 0; i < data.size(); ++i)
                if (data[i] != signal[(start + i) % signal.size()]) return -1;
            return int64_t(start);
        }
        return -1;
    }
};

struct FormatCase {
    LONG quality;
    PcmSpec spec;
};
const FormatCase kFormats[] = {
    {1, {11025, 1, 8}},
    {2, {11025, 2, 8}},
    {4, {11025, 1, 16}},
    {8, {11025, 2, 16}},
};

TEST_F(Recording, WaveFileHoldsTheSignalByteForByteInEveryLayout) {
    for (const FormatCase& k : kFormats) {
        sound::simulated::Reset(sound::simulated::Clock::kManual);
        const std::vector<uint8_t> signal = UsePattern(k.spec, 3.0);
        const std::string target = File("take" + std::to_string(k.quality) + ".wav");
        Events ev;
        nlohmann::json stored = {{"Quality", k.quality}, {"FileName", target}};
        host::ControlInstance* c = Place(&ev, &stored);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(Call(c, u"StartVU"), S_OK);
        ASSERT_EQ(Record(c), S_OK);
        Run(milliseconds(2100));  // two wraps; the next quarter comes at 2.25 s
        ASSERT_EQ(Call(c, u"StopRecording"), S_OK);
        ASSERT_TRUE(ev.errors.empty()) << k.quality << ": " << ev.errors[0];
        EXPECT_EQ(ev.states, (States{1, 2, 3}));

        const std::vector<uint8_t> wave = ReadFile(target);
        ASSERT_GE(wave.size(), 44u);
        const uint32_t d = uint32_t(wave.size() - 44);
        EXPECT_EQ(d, 2 * k.spec.ByteRate()) << k.quality;  // two whole capture cycles
        EXPECT_EQ(std::string(wave.begin(), wave.begin() + 4), "RIFF");
        EXPECT_EQ(U32(wave, 4), 36 + d);
        EXPECT_EQ(std::string(wave.begin() + 8, wave.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(U32(wave, 16), 16u);
        EXPECT_EQ(U16(wave, 20), 1u);
        EXPECT_EQ(U16(wave, 22), k.spec.channels);
        EXPECT_EQ(U32(wave, 24), k.spec.rate);
        EXPECT_EQ(U32(wave, 28), k.spec.ByteRate());
        EXPECT_EQ(U16(wave, 32), uint32_t(k.spec.channels * k.spec.bits / 8));
        EXPECT_EQ(U16(wave, 34), k.spec.bits);
        EXPECT_EQ(std::string(wave.begin() + 36, wave.begin() + 40), "data");
        EXPECT_EQ(U32(wave, 40), d);
        const std::vector<uint8_t> data(wave.begin() + 44, wave.end());
        // Captured from the first byte of the signal on: no gap, repeat or exchanged bytes.
        EXPECT_EQ(RunStart(signal, data), 0) << "quality " << k.quality;
        EXPECT_EQ(ev.saved_bytes.back(), double(d));
        ASSERT_EQ(Call(c, u"StopVU"), S_OK);
        Host().RemoveControl(c);
    }
}

TEST_F(Recording, ARecordingStartedMidCycleIsContiguousToo) {
    const std::vector<uint8_t> signal = UsePattern({11025, 2, 16}, 4.0);
    Events ev;
    nlohmann::json stored = {{"Quality", 8}, {"FileName", File("mid.wav")}};
    host::ControlInstance* c = Place(&ev, &stored);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Call(c, u"StartVU"), S_OK);
    Run(milliseconds(640));
    ASSERT_EQ(Record(c), S_OK);
    Run(milliseconds(2000));
    ASSERT_EQ(Call(c, u"StopRecording"), S_OK);
    ASSERT_TRUE(ev.errors.empty());
    const std::vector<uint8_t> wave = ReadFile(File("mid.wav"));
    ASSERT_GT(wave.size(), 44u + 44100u);
    const std::vector<uint8_t> data(wave.begin() + 44, wave.end());
    EXPECT_GE(RunStart(signal, data), 0);
}

TEST_F(Recording, SecondsLimitEndsTheRecordingAtTheFirstSavePointThatReachesIt) {
    Events ev;
    nlohmann::json stored = {{"FileName", File("limited.wav")}};
    host::ControlInstance* c = Place(&ev, &stored);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Call(c, u"StartVU"), S_OK);
    LONG seconds = 1;
    ASSERT_EQ(Call(c, u"StartRecording", {automation::ByRef(&seconds)}), S_OK);
    Run(milliseconds(900));
    EXPECT_EQ(ev.states, (States{1, 2}));
    Run(milliseconds(300));  // past the wrap at one second
    EXPECT_EQ(ev.states, (States{1, 2, 3}));
    EXPECT_EQ(ev.saved_bytes.back(), 22050.0);
    EXPECT_EQ(ReadFile(File("limited.wav")).size(), 44u + 22050u);
    EXPECT_EQ(GetLong(c, u"State"), 3);
    EXPECT_TRUE(ev.errors.empty());
    // No further save point records anything.
    const size_t saved = ev.saved_bytes.size();
    Run(milliseconds(1000));
    EXPECT_EQ(ev.saved_bytes.size(), saved);
}

TEST_F(Recording, SavedTimeInBothFormatsAndForAnyOtherValue) {
    Events ev;
    nlohmann::json stored = {{"FileName", File("timed.wav")}};
    host::ControlInstance* c = Place(&ev, &stored);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Call(c, u"StartVU"), S_OK);
    ASSERT_EQ(Record(c), S_OK);
    Run(milliseconds(1100));
    ASSERT_EQ(Call(c, u"StopRecording"), S_OK);
    ASSERT_EQ(ev.saved_bytes.back(), 22050.0);
    EXPECT_EQ(SavedTime(c, 0), std::vector<float>{1.0f});
    EXPECT_EQ(SavedTime(c, 1), (std::vector<float>{1, 0, 0}));
    EXPECT_TRUE(SavedTime(c, 2).empty());
    EXPECT_TRUE(SavedTime(c, -1).empty());
    // The count stays after the recording: still there after more capture.
    Run(milliseconds(500));
    EXPECT_EQ(SavedTime(c, 0), std::vector<float>{1.0f});
}

TEST_F(Recording, AHostThatRewritesSavedBytesChangesTheCount) {
    struct Case {
        double seconds;
        std::vector<float> full;
    } cases[] = {{125.4, {5, 2, 0}}, {59.6, {0, 1, 0}}, {3725, {5, 2, 1}}};
    for (const Case& k : cases) {
        Events ev;
        ev.rewrite_saved_bytes = k.seconds * 22050;
        nlohmann::json stored = {{"FileName", File("rewritten.wav")}};
        std::filesystem::remove(File("rewritten.wav"));
        host::ControlInstance* c = Place(&ev, &stored);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(Call(c, u"StartVU"), S_OK);
        ASSERT_EQ(Record(c), S_OK);
        Run(milliseconds(300));  // the quarter save point
        ASSERT_EQ(ev.saved_bytes.size(), 1u);
        ASSERT_EQ(Call(c, u"StopRecording"), S_OK);
        EXPECT_FLOAT_EQ(SavedTime(c, 0)[0], float(k.seconds));
        EXPECT_EQ(SavedTime(c, 1), k.full) << k.seconds;
        ASSERT_EQ(Call(c, u"StopVU"), S_OK);
        Host().RemoveControl(c);
    }
}

TEST_F(Recording, SavedTimeBeforeAnyCaptureIsZero) {
    // A thread of its own: its engine has never known a capture format.
    std::vector<float> simple, full;
    std::thread([&] {
        host::HeadlessHost h;
        host::ControlInstance* c = h.CreateControl(kProgId, "Fresh");
        ASSERT_NE(c, nullptr);
        simple = SavedTime(c, 0);
        full = SavedTime(c, 1);
    }).join();
    EXPECT_EQ(simple, std::vector<float>{0});
    EXPECT_EQ(full, (std::vector<float>{0, 0, 0}));
}

TEST_F(Recording, ZeroResolutionReportsThePrecisionErrorAtEveryDisplayNotification) {
    nlohmann::json stored = {{"Resolution", 0}};
    Events ev;
    host::ControlInstance* c = Place(&ev, &stored);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Call(c, u"StartVU"), S_OK);
    Run(milliseconds(1000));
    ASSERT_EQ(ev.errors.size(), 16u);
    for (const ErrorEvent& e : ev.errors)
        EXPECT_EQ(e, (ErrorEvent{LONG(0x8004000E), "Rendering Engine: Precision Error"}));
    EXPECT_TRUE(ev.peaks.empty());
}

TEST_F(Recording, AnExistingLongerFileIsReplacedWhole) {
    const std::string target = File("replaced.wav");
    Events ev;
    nlohmann::json stored = {{"FileName", target}};
    host::ControlInstance* c = Place(&ev, &stored);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Call(c, u"StartVU"), S_OK);
    ASSERT_EQ(Record(c), S_OK);
    // The file appears while the recording runs, longer than what will be written.
    WriteFile(target, std::vector<uint8_t>(200000, 0xEE));
    Run(milliseconds(1100));
    ASSERT_EQ(Call(c, u"StopRecording"), S_OK);
    ASSERT_TRUE(ev.errors.empty());
    const std::vector<uint8_t> wave = ReadFile(target);
    ASSERT_EQ(wave.size(), 44u + 22050u);
    EXPECT_EQ(U32(wave, 4), 36u + 22050u);
    EXPECT_EQ(std::count(wave.begin(), wave.end(), 0xEE), 0);
}

// The process's file-size limit makes the kernel refuse writes as a full disk does: a write that
// crosses the limit is taken up to it, the next one fails. Lifted again when the guard goes.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The refusal comes as a failed write, not as a signal that ends the process.
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ok_ = getrlimit(RLIMIT_FSIZE, &old_) == 0;
        limit = old_;
        limit.rlim_cur = bytes;
        ok_ = ok_ && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        Lift();
        signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    void Lift() { setrlimit(RLIMIT_FSIZE, &old_); }
    bool ok() const { return ok_; }

  private:
    rlimit old_{};
    sighandler_t old_handler_ = SIG_DFL;
    bool ok_ = false;
};

TEST_F(Recording, AStreamThatRefusesAPieceEndsTheRecordingWithWhatItHolds) {
    const std::vector<uint8_t> signal = UsePattern({11025, 2, 8}, 3.0);
    const std::string target = File("full.wav");
    Events ev;
    nlohmann::json stored = {{"FileName", target}};
    host::ControlInstance* c = Place(&ev, &stored);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Call(c, u"StartVU"), S_OK);
    ASSERT_EQ(Record(c), S_OK);
    std::optional<FileSizeLimit> limit;
    limit.emplace(30000);
    ASSERT_TRUE(limit->ok());
    // Room comes back once the failure has been reported: the wave file can then be written.
    ev.on_error = [&](const ErrorEvent&) { limit->Lift(); };
    Run(milliseconds(3100));
    limit.reset();

    // Pieces of 5512 and 16538 bytes; the fourth is cut short at the limit, and the count says
    // what the stream holds.
    EXPECT_EQ(ev.saved_bytes, (std::vector<double>{5512, 22050, 27562, 30000}));
    EXPECT_EQ(ev.errors, (std::vector<ErrorEvent>{{LONG(0x80040010),
                                                   "Control can not record. Error (75) Path/File "
                                                   "access error"}}));
    // The recording ended as StopRecording ends it; the meter runs on.
    EXPECT_EQ(ev.states, (States{1, 2, 3}));
    EXPECT_EQ(GetLong(c, u"State"), 3);
    EXPECT_FLOAT_EQ(SavedTime(c, 0)[0], 30000.0f / 22050.0f);
    const std::vector<uint8_t> wave = ReadFile(target);
    ASSERT_EQ(wave.size(), 44u + 30000u);
    EXPECT_EQ(U32(wave, 40), 30000u);
    EXPECT_EQ(RunStart(signal, std::vector<uint8_t>(wave.begin() + 44, wave.end())), 0);
    for (const auto& entry : std::filesystem::directory_iterator(dir() + "/runtime/lumometer"))
        ADD_FAILURE() << "left behind: " << entry.path();
    ASSERT_EQ(Call(c, u"StopRecording"), S_OK);
    EXPECT_EQ(ev.errors.back().number, LONG(0x80040004));  // nothing is recording any more
    ASSERT_EQ(Call(c, u"StopVU"), S_OK);
}

TEST_F(Recording, AFileTheMeterWrotePlaysBack) {
    const std::vector<uint8_t> signal = UsePattern({11025, 2, 8}, 3.0);
    const std::string target = File("roundtrip.wav");
    Events ev;
    nlohmann::json stored = {{"FileName", target}};
    host::ControlInstance* c = Place(&ev, &stored);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Call(c, u"StartVU"), S_OK);
    ASSERT_EQ(Record(c, 1), S_OK);
    Run(milliseconds(1100));
    ASSERT_EQ(Call(c, u"StopVU"), S_OK);
    const std::vector<uint8_t> wave = ReadFile(target);
    ASSERT_EQ(wave.size(), 44u + 22050u);
    const std::vector<uint8_t> data(wave.begin() + 44, wave.end());

    sound::simulated::ClearPlayed();
    ev.Clear();
    ASSERT_EQ(Call(c, u"StartPlaying"), S_OK);
    Run(milliseconds(4500));
    EXPECT_EQ(ev.states, (States{4, 5, 0, 0}));
    EXPECT_TRUE(ev.errors.empty());
    const auto played = sound::simulated::PlayedStreams();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].format.samples_per_sec, 11025u);
    EXPECT_EQ(played[0].format.channels, 2);
    EXPECT_EQ(played[0].format.bits_per_sample, 8);
    // A buffer of 22050 bytes: its silent first pass, then the recording.
    ASSERT_GE(played[0].bytes.size(), 2 * 22050u);
    EXPECT_TRUE(
        std::equal(data.begin() + 1000, data.end(), played[0].bytes.begin() + 22050 + 1000));
}

}  // namespace
