// The PulseAudio backend against a private daemon with a null sink: what is played into the
// sink is captured back from its monitor.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "automation/testing/scoped_env.h"
#include "automation/testing/tempdir.h"
#include "sound/dxsound.h"
#include "sound/testing.h"

using namespace std::chrono_literals;
using namespace sound;

namespace {

using automation::testing::ScopedEnv;
using sound::testing::MeterNotifications;
using sound::testing::Recorder;

// Plays tones into a private PulseAudio server, captures them back and checks level, frequency,
// notification order, cursors and the errors left when no server answers. One server serves the
// whole suite, while the recorder and the events belong to the single test. Notifications are
// posted to queue_ and reach recorder_ when the test thread pumps the queue in RunUntil, so a test
// has to pump before it looks at recorder_->ids. Loopback joins the Playback and Capture helpers
// into the round trip that the two format tests measure.
class PulseTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = std::make_unique<sound::testing::PulseServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        // After a fatal failure here gtest skips the test body but still runs TearDown. events_ is
        // empty then, so the null root_ is not touched.
        ASSERT_TRUE(server_->ok()) << server_->reason();
        // This variable selects the backend; a value inherited from the shell would send these
        // tests to another one.
        unsetenv("PLATFORM_SOUND");
        root_ = Root::ForThisThread();
        // The poster goes in before any NewEvent call, because the notifications of an event
        // created without one are dropped.
        root_->SetPoster(queue_.poster());
        recorder_ = std::make_shared<Recorder>();
    }
    void TearDown() override {
        for (LONG id : events_) root_->DestroyEvent(id);
    }

    LONG NewEvent() {
        LONG id = 0;
        EXPECT_EQ(root_->CreateEvent(recorder_, &id), DS_OK);
        events_.push_back(id);
        return id;
    }

    // Opens the default device and makes a buffer of `bytes` on it. The device is released on
    // return, so the buffer has to work without the caller holding it. On failure the result is
    // null and the failure is already recorded; callers check for null before use.
    std::shared_ptr<PlaybackBuffer> Playback(const WaveFormat& format, LONG bytes) {
        std::shared_ptr<PlaybackDevice> device;
        EXPECT_EQ(root_->DirectSoundCreate("", &device), DS_OK) << LastError().text;
        if (!device) return nullptr;
        EXPECT_EQ(device->SetCooperativeLevel(1, DSSCL_PRIORITY), DS_OK);
        BufferDesc desc{DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2, bytes, format};
        std::shared_ptr<PlaybackBuffer> buffer;
        EXPECT_EQ(device->CreateSoundBuffer(desc, &buffer), DS_OK) << LastError().text;
        return buffer;
    }

    std::shared_ptr<CaptureBuffer> Capture(const WaveFormat& format, LONG bytes) {
        std::shared_ptr<CaptureDevice> device;
        EXPECT_EQ(root_->DirectSoundCaptureCreate("", &device), DS_OK) << LastError().text;
        if (!device) return nullptr;
        BufferDesc desc{DSCBCAPS_WAVEMAPPED, bytes, format};
        std::shared_ptr<CaptureBuffer> buffer;
        EXPECT_EQ(device->CreateCaptureBuffer(desc, &buffer), DS_OK) << LastError().text;
        return buffer;
    }

    // Plays a looping one-second 1 kHz tone at half of full scale in `format` and captures it
    // back in the same format; returns the middle half second of the capture.
    std::vector<BYTE> Loopback(const WaveFormat& format) {
        const LONG second = static_cast<LONG>(format.avg_bytes_per_sec);
        auto playback = Playback(format, second);
        auto capture = Capture(format, second);
        if (!playback || !capture) return {};
        // One second holds 1000 whole periods, so the looping buffer joins end to start without a
        // jump that would disturb the measured tone.
        const auto tone = sound::testing::Tone(format, 1000, 0.5, format.samples_per_sec);
        EXPECT_EQ(playback->WriteBuffer(0, second, tone.data(), 0), DS_OK);
        EXPECT_EQ(playback->Play(DSBPLAY_LOOPING), DS_OK);
        // Rounded down to whole frames, or the read would start inside a sample. At 11025 Hz,
        // 16-bit stereo, 44100 / 4 is 11025, which becomes 11024 with 4-byte frames.
        const LONG quarter = second / 4 / format.block_align * format.block_align;
        // At three quarters the middle half is complete, and the capture still has a quarter of a
        // second to go before it wraps and later overwrites it.
        PositionNotify three_quarters{3 * quarter, NewEvent()};
        EXPECT_EQ(capture->SetNotificationPositions(1, &three_quarters), DS_OK);
        // The recorder is shared by successive calls within one test; an id left from the previous
        // format would end the wait below at once.
        recorder_->ids.clear();
        EXPECT_EQ(capture->Start(DSCBSTART_LOOPING), DS_OK);
        EXPECT_TRUE(queue_.RunUntil([&] { return !recorder_->ids.empty(); }, 10s));
        std::vector<BYTE> middle(2 * quarter);
        // Leaves out the first quarter second, so the start of the two streams is not measured.
        EXPECT_EQ(capture->ReadBuffer(quarter, 2 * quarter, middle.data(), 0), DS_OK);
        capture->Stop();
        playback->Stop();
        return middle;
    }

    static std::unique_ptr<sound::testing::PulseServer> server_;
    std::shared_ptr<Root> root_;
    sound::testing::WorkQueue queue_;
    std::shared_ptr<Recorder> recorder_;
    std::vector<LONG> events_;
};

std::unique_ptr<sound::testing::PulseServer> PulseTest::server_;

TEST_F(PulseTest, AToneIsCapturedBackWithItsFormatLevelAndFrequency) {
    const WaveFormat format = PcmFormat(44100, 2, 16);
    const auto bytes = Loopback(format);
    // Two quarters of 44100 bytes each. This also stops the test when Loopback returned an empty
    // vector, before Analyse gets it.
    ASSERT_EQ(bytes.size(), 88200u);
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        const auto a = sound::testing::Analyse(format, bytes.data(), bytes.size(), channel);
        EXPECT_NEAR(a.hz, 1000, 5);
        // The rms of a sine is its amplitude divided by the square root of two, here about 0.354.
        EXPECT_NEAR(a.rms, 0.5 / std::sqrt(2.0), 0.02);
        EXPECT_NEAR(a.peak, 0.5, 0.03);
    }
}

TEST_F(PulseTest, EveryOneOfTheTwelveFormatsPlaysAndCaptures) {
    std::shared_ptr<CaptureDevice> device;
    ASSERT_EQ(root_->DirectSoundCaptureCreate("", &device), DS_OK) << LastError().text;
    CaptureCaps caps;
    ASSERT_EQ(device->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.formats, ALL_FORMAT_BITS);

    // The bits run from 1 to 2048; the next shift gives 4096, which is above the mask of twelve
    // bits and ends the loop.
    for (LONG bit = 1; bit <= ALL_FORMAT_BITS; bit <<= 1) {
        SCOPED_TRACE(bit);
        WaveFormat format;
        ASSERT_TRUE(FormatOfBit(bit, &format));
        const auto bytes = Loopback(format);
        ASSERT_EQ(bytes.size(),
                  format.avg_bytes_per_sec / 4 / format.block_align * format.block_align * 2);
        for (int channel = 0; channel < format.channels; ++channel) {
            const auto a = sound::testing::Analyse(format, bytes.data(), bytes.size(), channel);
            EXPECT_NEAR(a.hz, 1000, 10);
            EXPECT_NEAR(a.rms, 0.5 / std::sqrt(2.0), 0.03);
        }
    }
}

TEST_F(PulseTest, CaptureNotificationsArriveInOrderOnTheOwningThreadNoneLost) {
    const WaveFormat format = PcmFormat(11025, 2, 8);
    auto buffer = Capture(format, 22050);
    ASSERT_NE(buffer, nullptr);
    const std::vector<PositionNotify> table = MeterNotifications([&] { return NewEvent(); });
    ASSERT_EQ(buffer->SetNotificationPositions(18, table.data()), DS_OK);
    // A plain pointer: the buffer has to stay alive as long as callbacks can run, which here is
    // during RunUntil.
    recorder_->capture = buffer.get();
    // A slow owner: one callback holds the thread for a quarter of a second.
    recorder_->also = [&](LONG) {
        if (recorder_->ids.size() == 3) std::this_thread::sleep_for(250ms);
    };
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
    // 40 callbacks are two full passes of 18 entries and four of a third, so the order is also
    // checked across the wrap.
    ASSERT_TRUE(queue_.RunUntil([&] { return recorder_->ids.size() >= 40; }, 20s));
    buffer->Stop();

    // The order in which one pass of the buffer meets the table entries: 17 falls between 4 and 5,
    // and 0 comes last.
    const std::vector<int> pass = {1, 2, 3, 4, 17, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0};
    for (size_t i = 0; i < recorder_->ids.size(); ++i) {
        const PositionNotify& entry = table[pass[i % pass.size()]];
        ASSERT_EQ(recorder_->ids[i], entry.event_id) << "callback " << i;
        EXPECT_EQ(recorder_->threads[i], std::this_thread::get_id());
    }
    // Without the slow callback each sees the position past its own offset.
    for (size_t i = 0; i < 3; ++i) EXPECT_GE(recorder_->positions[i], table[pass[i]].offset);
}

TEST_F(PulseTest, PlaybackNotificationsFollowThePlayPosition) {
    const WaveFormat format = PcmFormat(11025, 1, 8);
    auto buffer = Playback(format, 2205);
    ASSERT_NE(buffer, nullptr);
    // The later offset stands first in the table on purpose of the check below: callbacks have to
    // follow the position, not the table. So 1000 (entry 1) comes first, then 2204 (entry 0), and
    // so on in turn.
    PositionNotify entries[] = {{2204, NewEvent()}, {1000, NewEvent()}};
    ASSERT_EQ(buffer->SetNotificationPositions(2, entries), DS_OK);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    ASSERT_TRUE(queue_.RunUntil([&] { return recorder_->ids.size() >= 6; }, 10s));
    buffer->Stop();
    for (size_t i = 0; i < recorder_->ids.size(); ++i)
        EXPECT_EQ(recorder_->ids[i], entries[(i + 1) % 2].event_id) << i;
}

TEST_F(PulseTest, ThePlayCursorTrailsTheWriteCursorByWhatIsNotHeardYet) {
    const WaveFormat format = PcmFormat(44100, 2, 16);
    const LONG bytes = LONG(format.avg_bytes_per_sec) * 2;
    auto buffer = Playback(format, bytes);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    // The buffer lasts two seconds, so after 0.6 s neither cursor has gone round and the distance
    // is unambiguous.
    std::this_thread::sleep_for(600ms);
    Cursors cursors;
    ASSERT_EQ(buffer->GetCurrentPosition(&cursors), DS_OK);
    buffer->Stop();
    // The server holds about a fifth of a second: more than nothing, less than the buffer.
    const double behind =
        double((cursors.second - cursors.first + bytes) % bytes) / double(format.avg_bytes_per_sec);
    EXPECT_GT(behind, 0.01);
    EXPECT_LT(behind, 0.5);
}

TEST_F(PulseTest, WithoutAServerTheOpenFailsWithTheServersReasonAndStartsNone) {
    automation::testing::TempDir dir("nopulse");
    // The folder exists but holds no socket of this name, so the connection is refused without any
    // server being involved.
    ScopedEnv no_server("PULSE_SERVER", "unix:" + dir.File("none"));
    std::shared_ptr<CaptureDevice> capture;
    EXPECT_EQ(root_->DirectSoundCaptureCreate("", &capture), DSERR_NODRIVER);
    EXPECT_EQ(capture, nullptr);
    EXPECT_EQ(LastError().number, 6);
    // The text says that no server answered, and which one was tried.
    EXPECT_EQ(LastError().text,
              "No sound server was reached at unix:" + dir.File("none") + " (Connection refused)");
    std::shared_ptr<PlaybackDevice> playback;
    EXPECT_EQ(root_->DirectSoundCreate("", &playback), DSERR_NODRIVER);
    EXPECT_EQ(LastError().number, 6);

    // With no server named and an empty runtime folder, nothing is started to serve us.
    unsetenv("PULSE_SERVER");
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    ScopedEnv home("HOME", dir.path().string());
    // A missing file instead of the suite's client.conf, so that no setting in that file can be
    // what keeps a server from being started.
    ScopedEnv client_config("PULSE_CLIENTCONFIG", dir.File("absent.conf"));
    EXPECT_EQ(root_->DirectSoundCaptureCreate("", &capture), DSERR_NODRIVER);
    EXPECT_GT(LastError().number, 0);
    // rfind with position 0 matches at the very start or not at all, which makes this a prefix
    // test; the reason in brackets is left open.
    EXPECT_EQ(
        LastError().text.rfind("No sound server was reached at the default PulseAudio server (", 0),
        0u)
        << LastError().text;
    // A PulseAudio server started for this user would put its native socket here.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pulse" / "native"));
}

TEST_F(PulseTest, AServerThatWentAwayRefusesTheBufferWithItsReason) {
    std::shared_ptr<CaptureDevice> device;
    {
        sound::testing::PulseServer second;
        ASSERT_TRUE(second.ok()) << second.reason();
        ASSERT_EQ(root_->DirectSoundCaptureCreate("", &device), DS_OK);
        // The device was opened while this server ran and outlives it, so the buffer is requested
        // from a server that is gone.
        second.Stop();
    }
    // Points the environment back at the suite's server for the tests that follow. It also shows
    // that the device does not move over to a running server: the creation below still has to
    // fail.
    setenv("PULSE_SERVER", server_->server().c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (server_->folder() / "client.conf").c_str(), 1);
    std::shared_ptr<CaptureBuffer> buffer;
    EXPECT_TRUE(FAILED(device->CreateCaptureBuffer({0, 1000, PcmFormat(11025, 1, 8)}, &buffer)));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_GT(LastError().number, 0);
    EXPECT_FALSE(LastError().text.empty());
}

}  // namespace
