// The capture and playback engine over the simulated device: where the notifications sit, what
// PeakValues carries, which notifications are ignored, and playback of a file to its end.
#include <cmath>

#include "interfaces.h"
#include "meter_fixture.h"

using automation::Variant;
using namespace meter_test;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

using States = std::vector<LONG>;

class Engine : public MeterTest {
  protected:
    // Moves the clock to the moment a buffer of `rate` frames per second reaches frame `frame`
    // (exactly: not a microsecond later) and runs what was posted.
    void ReachFrame(uint64_t frame, uint32_t rate) {
        const int64_t t = int64_t((frame * 1000000 + rate - 1) / rate);
        const int64_t now = sound::simulated::Now().count();
        if (t > now) sound::simulated::Advance(microseconds(t - now));
        Host().ProcessMessages();
    }
    // A wave file of `seconds` of a byte pattern that never repeats within it.
    std::string PatternFile(const PcmSpec& spec, double seconds, std::vector<uint8_t>* data) {
        data->resize(size_t(spec.ByteRate() * seconds));
        uint32_t x = 12345;
        for (uint8_t& b : *data) {
            x = x * 1103515245 + 12345;
            b = uint8_t(x >> 16);
        }
        const std::string path = File("pattern.wav");
        WriteFile(path, WaveBytes(spec, *data));
        return path;
    }
};

struct TableCase {
    LONG quality;
    uint32_t rate, block_align, buffer_bytes, step, quarter;
};
// The lowest and the highest quality: the capture buffer, its display step and its quarter.
constexpr TableCase kCases[] = {
    {2, 11025, 2, 22050, 1296, 5512},
    {2048, 44100, 4, 176400, 10376, 44100},
};

TEST_F(Engine, DisplayNotificationsSitAtTheirOffsetsAndCarryTheBytesUpToTheReadPosition) {
    for (const TableCase& k : kCases) {
        sound::simulated::Reset(sound::simulated::Clock::kManual);
        Events ev;
        nlohmann::json stored = {{"Quality", k.quality}};
        host::ControlInstance* c = Place(&ev, &stored);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(Call(c, u"StartVU"), S_OK);
        for (uint32_t i = 1; i <= 16; ++i) {
            const uint64_t offset = uint64_t(i) * k.step;
            const uint64_t frame = offset / k.block_align;
            ReachFrame(frame - 1, k.rate);
            ASSERT_EQ(ev.peaks.size(), i - 1) << k.quality << " entry " << i << " early";
            ReachFrame(frame, k.rate);
            ASSERT_EQ(ev.peaks.size(), i) << k.quality << " entry " << i;
            // All bytes from the buffer start to the read position, silence here.
            EXPECT_EQ(ev.peaks.back().size(), offset) << k.quality << " entry " << i;
        }
        // Nothing more until the next cycle's first segment.
        ReachFrame(k.buffer_bytes / k.block_align + k.step / k.block_align - 1, k.rate);
        EXPECT_EQ(ev.peaks.size(), 16u) << k.quality;
        EXPECT_TRUE(ev.errors.empty());
        ASSERT_EQ(Call(c, u"StopVU"), S_OK);
        Host().RemoveControl(c);
    }
}

TEST_F(Engine, SavePointsSitAtTheQuarterAndAtTheWrap) {
    for (const TableCase& k : kCases) {
        sound::simulated::Reset(sound::simulated::Clock::kManual);
        Events ev;
        nlohmann::json stored = {{"Quality", k.quality}, {"FileName", File("q.wav")}};
        std::filesystem::remove(File("q.wav"));
        host::ControlInstance* c = Place(&ev, &stored);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(Call(c, u"StartVU"), S_OK);
        LONG seconds = 0;
        ASSERT_EQ(Call(c, u"StartRecording", {automation::ByRef(&seconds)}), S_OK);
        const uint64_t quarter_frame = k.quarter / k.block_align;
        ReachFrame(quarter_frame - 1, k.rate);
        EXPECT_TRUE(ev.saved_bytes.empty()) << k.quality;
        ReachFrame(quarter_frame, k.rate);
        // The bytes captured from the start of the buffer up to the quarter.
        EXPECT_EQ(ev.saved_bytes, std::vector<double>{double(k.quarter)}) << k.quality;
        ReachFrame(k.buffer_bytes / k.block_align - 1, k.rate);
        EXPECT_EQ(ev.saved_bytes.size(), 1u);
        ReachFrame(k.buffer_bytes / k.block_align, k.rate);
        // At the wrap, the rest of the buffer: one whole second in two pieces.
        EXPECT_EQ(ev.saved_bytes, (std::vector<double>{double(k.quarter), double(k.buffer_bytes)}))
            << k.quality;
        ASSERT_EQ(Call(c, u"StopVU"), S_OK);
        EXPECT_TRUE(ev.errors.empty());
        Host().RemoveControl(c);
    }
}

TEST_F(Engine, PeakValuesCarryTheCapturedSignal) {
    std::vector<uint8_t> signal;
    ASSERT_TRUE(sound::simulated::SetSignal(PatternFile({11025, 2, 8}, 2.0, &signal)));
    Events ev;
    host::ControlInstance* c = Place(&ev);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Call(c, u"StartVU"), S_OK);
    Run(milliseconds(400));
    ASSERT_GE(ev.peaks.size(), 4u);
    for (const auto& peak : ev.peaks) {
        ASSERT_FALSE(peak.empty());
        ASSERT_LE(peak.size(), signal.size());
        EXPECT_TRUE(std::equal(peak.begin(), peak.end(), signal.begin()))
            << "a block of " << peak.size() << " bytes";
    }
}

TEST_F(Engine, NotificationsThatMatchNoEntryAreIgnored) {
    Events ev;
    host::ControlInstance* c = Place(&ev);
    ASSERT_NE(c, nullptr);
    automation::ComPtr<DirectXEvent> callback;
    ASSERT_EQ(c->object()->QueryInterface(automation::IidOf<DirectXEvent>(),
                                          reinterpret_cast<void**>(&callback)),
              S_OK);
    // Before any capture, while capturing and while playing: an unknown id does nothing.
    EXPECT_EQ(callback->DXCallback(123456), S_OK);
    ASSERT_EQ(Call(c, u"StartVU"), S_OK);
    Run(milliseconds(100));
    const auto before = ev;
    for (LONG id : {0, -1, 99999, 0x7FFFFFFF}) EXPECT_EQ(callback->DXCallback(id), S_OK);
    EXPECT_EQ(ev.peaks.size(), before.peaks.size());
    EXPECT_EQ(ev.states, before.states);
    EXPECT_TRUE(ev.errors.empty());
}

TEST_F(Engine, CaptureNotificationsAreIgnoredWhilePlaying) {
    const std::string path = File("play.wav");
    WriteFile(path, WaveBytes({22050, 1, 8}, std::vector<uint8_t>(22050 * 5, 90)));
    Events ev;
    nlohmann::json stored = {{"FileName", path}};
    host::ControlInstance* c = Place(&ev, &stored);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(sound::simulated::SetSignal("tone:440"));
    ASSERT_EQ(Call(c, u"StartVU"), S_OK);
    Run(milliseconds(200));
    ASSERT_FALSE(ev.peaks.empty());
    std::vector<OLE_COLOR> cells;
    for (LONG k = 0; k < 24; ++k) cells.push_back(Child(c, u"vuL", k)->fill_color());
    ASSERT_EQ(Call(c, u"StartPlaying"), S_OK);
    ev.peaks.clear();
    Run(milliseconds(1500));
    EXPECT_TRUE(ev.peaks.empty());  // no drawing, no PeakValues
    for (LONG k = 0; k < 24; ++k) EXPECT_EQ(Child(c, u"vuL", k)->fill_color(), cells[size_t(k)]);
    EXPECT_EQ(GetLong(c, u"State"), 4);
    ASSERT_EQ(Call(c, u"StopPlaying"), S_OK);
    Run(milliseconds(200));
    EXPECT_FALSE(ev.peaks.empty());  // the display runs again
    EXPECT_TRUE(ev.errors.empty());
}

TEST_F(Engine, PlaybackOfA22050HzFilePassesTheInitialContentFirstAndEndsByItself) {
    // 1.5 s of 8-bit mono at 22050 Hz through a buffer of 44100 bytes (two seconds).
    std::vector<uint8_t> data(33075);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(1 + i % 251);
    const std::string path = File("tune.wav");
    WriteFile(path, WaveBytes({22050, 1, 8}, data));
    Events ev;
    nlohmann::json stored = {{"FileName", path}};
    host::ControlInstance* c = Place(&ev, &stored);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Call(c, u"StartPlaying"), S_OK);
    EXPECT_EQ(ev.states, States{4});
    Run(milliseconds(1900));
    EXPECT_EQ(ev.states, States{4});  // the first pass plays the buffer's initial content
    Run(milliseconds(2400));
    EXPECT_EQ(ev.states, (States{4, 5, 0, 0}));  // the file ended: stopped by itself
    EXPECT_TRUE(ev.errors.empty());

    const std::vector<sound::simulated::Played> played = sound::simulated::PlayedStreams();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].format.samples_per_sec, 22050u);
    EXPECT_EQ(played[0].format.channels, 1);
    EXPECT_EQ(played[0].format.bits_per_sample, 8);
    const std::vector<BYTE>& bytes = played[0].bytes;
    ASSERT_GE(bytes.size(), 44100u + 33075u);
    for (size_t i = 0; i < 44099; ++i) ASSERT_EQ(bytes[i], 0x80) << i;
    // The second pass plays the file (from where the late chunk write caught up), and the rest
    // of the last chunk is silence, not old bytes.
    EXPECT_TRUE(std::equal(data.begin() + 1000, data.end(), bytes.begin() + 44100 + 1000));
    for (size_t i = 44100 + 33075; i < std::min<size_t>(bytes.size(), 2 * 44100 - 1); ++i)
        ASSERT_EQ(bytes[i], 0x80) << i;
}

TEST_F(Engine, PlaybackEndsWithinAStepOfTheLastSoundHeard) {
    // One second of 8-bit mono at 11025 Hz through a buffer of two seconds (22050 bytes): the
    // first pass plays the initial content, the second the file, then a second of silence that
    // is not waited for.
    const std::vector<uint8_t> data(11025, 200);
    const std::string path = File("second.wav");
    WriteFile(path, WaveBytes({11025, 1, 8}, data));
    Events ev;
    nlohmann::json stored = {{"FileName", path}};
    host::ControlInstance* c = Place(&ev, &stored);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Call(c, u"StartPlaying"), S_OK);
    ReachFrame(22049, 11025);  // the chunk is written just before the second pass
    ReachFrame(22050 + 3000, 11025);
    EXPECT_EQ(ev.states, States{4});
    ReachFrame(22050 + 11024, 11025);  // the last byte of sound is still to come
    EXPECT_EQ(ev.states, States{4});
    ReachFrame(22050 + 11025 + 22050 / 16, 11025);  // one step (an eighth of a second) later
    EXPECT_EQ(ev.states, (States{4, 5, 0, 0}));
    EXPECT_EQ(GetLong(c, u"State"), 0);
    EXPECT_TRUE(ev.errors.empty());
    // All of the file was heard.
    const std::vector<BYTE> bytes = sound::simulated::PlayedStreams().at(0).bytes;
    ASSERT_GE(bytes.size(), 22050u + 11025u);
    EXPECT_LE(bytes.size(), 22050u + 11025u + 22050u / 16);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + 22050));
}

TEST_F(Engine, PlaybackOfAFileWithALongerFormatChunkPlaysItsExtraHeaderBytes) {
    // "fmt " of 18 bytes: playback starts right after byte 44, so the tail of the header plays.
    std::vector<uint8_t> wave = WaveBytes({22050, 1, 8}, std::vector<uint8_t>(22050, 7));
    wave[16] = 18;
    wave.insert(wave.begin() + 36, {0, 0});
    const std::string path = File("long-fmt.wav");
    WriteFile(path, wave);
    Events ev;
    nlohmann::json stored = {{"FileName", path}};
    host::ControlInstance* c = Place(&ev, &stored);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Call(c, u"StartPlaying"), S_OK);
    // Catch the notification exactly, so that the chunk is written before the wrap and the
    // second pass starts with its first byte.
    ReachFrame(44099, 22050);
    Run(milliseconds(100), milliseconds(1));
    const auto played = sound::simulated::PlayedStreams();
    ASSERT_EQ(played.size(), 1u);
    ASSERT_GT(played[0].bytes.size(), 44100u + 10);
    // Bytes 44 and 45 of the file (the upper half of the data size) start the second pass,
    // then the sound.
    EXPECT_EQ(played[0].bytes[44100], 0);
    EXPECT_EQ(played[0].bytes[44101], 0);
    EXPECT_EQ(played[0].bytes[44102], 7);
    ASSERT_EQ(Call(c, u"StopPlaying"), S_OK);
}

}  // namespace
