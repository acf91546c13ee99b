// The meter against a real audio server: a private PulseAudio daemon with a null sink, whose
// monitor is the default capture source. A tone played into the sink is captured by StartVU and
// handed to the host in PeakValues; without a server StartVU reports the server's reason.
#include <thread>

#include "meter_fixture.h"
#include "sound/testing.h"

using namespace meter_test;
using namespace std::chrono_literals;

namespace {

class MeterOverPulse : public MeterTest {
  protected:
    void SetUp() override {
        MeterTest::SetUp();
        Env("PLATFORM_SOUND", nullptr);  // the PulseAudio backend
        // The daemon points these at itself; they are put back when the test ends.
        for (const char* name : {"PULSE_SERVER", "PULSE_CLIENTCONFIG"})
            Env(name, std::getenv(name));
    }

    // Lets the host run what the audio threads posted until `done` holds or `limit` passes.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Host().ProcessMessages();
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
};

TEST_F(MeterOverPulse, StartVUCapturesAToneAndPeakValuesCarryIt) {
    sound::testing::PulseServer server;
    ASSERT_TRUE(server.ok()) << server.reason();

    // A one-second 1 kHz tone at half of full scale, looping into the default sink.
    const sound::WaveFormat format = sound::PcmFormat(44100, 2, 16);
    auto root = sound::Root::ForThisThread();
    std::shared_ptr<sound::PlaybackDevice> device;
    ASSERT_EQ(root->DirectSoundCreate("", &device), sound::DS_OK) << sound::LastError().text;
    std::shared_ptr<sound::PlaybackBuffer> playback;
    const LONG second = LONG(format.avg_bytes_per_sec);
    ASSERT_EQ(device->CreateSoundBuffer({0, second, format}, &playback), sound::DS_OK);
    const auto tone = sound::testing::Tone(format, 1000, 0.5, format.samples_per_sec);
    ASSERT_EQ(playback->WriteBuffer(0, second, tone.data(), 0), sound::DS_OK);
    ASSERT_EQ(playback->Play(sound::DSBPLAY_LOOPING), sound::DS_OK);

    Events ev;
    nlohmann::json stored = {{"Quality", 2048}};
    host::ControlInstance* c = Place(&ev, &stored);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Call(c, u"StartVU"), S_OK);
    ASSERT_TRUE(ev.errors.empty()) << ev.errors[0];
    EXPECT_EQ(ev.states, std::vector<LONG>{1});

    // The display notifications come from the server's thread through the host; a block of a
    // quarter second or more holds enough of the tone to measure.
    sound::testing::Analysis left, right;
    const bool heard = PumpUntil(
        [&] {
            for (const auto& block : ev.peaks) {
                if (block.size() < 44100) continue;
                const size_t tail = block.size() - 44100;  // the last quarter second
                left = sound::testing::Analyse(format, block.data() + tail, 44100, 0);
                right = sound::testing::Analyse(format, block.data() + tail, 44100, 1);
                if (left.rms > 0.2 && right.rms > 0.2) return true;
            }
            return false;
        },
        15s);
    ASSERT_TRUE(heard) << ev.peaks.size() << " blocks, none with the tone";
    EXPECT_NEAR(left.hz, 1000, 20);
    EXPECT_NEAR(right.hz, 1000, 20);
    EXPECT_NEAR(left.peak, 0.5, 0.1);
    // The LED columns show it: a tone at half of full scale lights the upper cells.
    EXPECT_EQ(Child(c, u"vuL", 10)->fill_color(), 0x00FF00u);

    ASSERT_EQ(Call(c, u"StopVU"), S_OK);
    EXPECT_EQ(ev.states, (std::vector<LONG>{1, 0}));
    EXPECT_TRUE(ev.errors.empty());
    playback->Stop();
}

TEST_F(MeterOverPulse, APlaybackEndsByItselfOnceItsSoundHasBeenHeard) {
    sound::testing::PulseServer server;
    ASSERT_TRUE(server.ok()) << server.reason();
    // Half a second of 44100 Hz 16-bit stereo through a buffer of half a second: the first pass
    // plays the initial content, the second the tone.
    const sound::WaveFormat format = sound::PcmFormat(44100, 2, 16);
    const auto tone = sound::testing::Tone(format, 500, 0.4, 22050);
    const std::string path = File("tone.wav");
    ASSERT_TRUE(sound::testing::WriteWave(path, format, tone));
    Events ev;
    nlohmann::json stored = {{"FileName", path}};
    host::ControlInstance* c = Place(&ev, &stored);
    ASSERT_NE(c, nullptr);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Call(c, u"StartPlaying"), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return ev.states.size() >= 4; }, 10s)) << ev.states.size();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(ev.states, (std::vector<LONG>{4, 5, 0, 0}));
    EXPECT_TRUE(ev.errors.empty());
    // Not before the tone's last sample was due at the speaker (a second in).
    EXPECT_GE(took, 0.95);
}

TEST_F(MeterOverPulse, WithoutAServerStartVUReportsTheServersReasonAndNothingRuns) {
    // A server that is not there, and a client that must not start one.
    WriteFile(File("client.conf"),
              {'a', 'u', 't', 'o', 's', 'p', 'a', 'w', 'n', '=', 'n', 'o', '\n'});
    Env("PULSE_CLIENTCONFIG", File("client.conf").c_str());
    Env("PULSE_SERVER", ("unix:" + File("no-server")).c_str());
    Events ev;
    host::ControlInstance* c = Place(&ev);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Call(c, u"StartVU"), S_OK);
    EXPECT_EQ(ev.errors,
              (std::vector<ErrorEvent>{{LONG(0x8004000B),
                                        "Error Initializing the Capture Device: (6) No "
                                        "sound server was reached at unix:" +
                                            File("no-server") + " (Connection refused)"}}));
    EXPECT_TRUE(ev.states.empty());
    EXPECT_EQ(GetLong(c, u"State"), 0);
    std::this_thread::sleep_for(100ms);
    Host().ProcessMessages();
    EXPECT_TRUE(ev.peaks.empty());
    ASSERT_EQ(Call(c, u"StopVU"), S_OK);
    EXPECT_EQ(ev.errors.back().number, LONG(0x80040001));
}

}  // namespace
