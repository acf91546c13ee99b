// SoundWav playing through a private PulseAudio server: what Play hands to the sound player
// reaches the server's sink, heard back from the sink's monitor. Mode 2 returns when the sound
// has ended, mode 1 at once, and a second Play replaces a sound still playing.
#include <chrono>
#include <cmath>
#include <thread>

#include "sonello_fixture.h"
#include "sound/testing.h"

using automation::Variant;
using host::ControlInstance;
using host::HeadlessHost;
using Seconds = std::chrono::duration<double>;

namespace {

constexpr DWORD kRate = 44100;

// Listens to the monitor of the server's sink from its creation on: mono, 16 bits, 44100 Hz.
class Monitor {
  public:
    explicit Monitor(double seconds) {
        std::shared_ptr<sound::Root> root = sound::Root::ForThisThread();
        if (FAILED(root->DirectSoundCaptureCreate("", &device_))) return;
        sound::BufferDesc desc;
        desc.format = format_;
        desc.buffer_bytes = LONG(seconds * kRate) * format_.block_align;
        if (FAILED(device_->CreateCaptureBuffer(desc, &buffer_))) return;
        if (FAILED(buffer_->Start(0))) buffer_ = nullptr;
    }
    ~Monitor() {
        if (buffer_) buffer_->Stop();
    }
    bool ok() const { return buffer_ != nullptr; }
    const sound::WaveFormat& format() const { return format_; }

    // Waits until `seconds` of sound have been captured; false when the buffer is too short
    // for that or the capture stalls.
    bool WaitForCaptured(double seconds) {
        const LONG want = LONG(seconds * kRate) * format_.block_align;
        if (want >= buffer_->BufferBytes()) return false;
        const auto deadline = std::chrono::steady_clock::now() + Seconds(seconds + 10);
        for (;;) {
            sound::Cursors cursors;
            if (FAILED(buffer_->GetCurrentPosition(&cursors))) return false;
            if (cursors.second >= want) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // What was heard: the stretch between the first and the last 10 ms that sound, and the
    // level and frequency within it.
    struct Heard {
        double first = -1, last = -1;  // seconds from the start of listening; -1: silence
        double sounding = 0;           // seconds of the 10 ms windows that sound
        sound::testing::Analysis tone;
        double span() const { return first < 0 ? 0 : last - first; }
    };
    Heard Listen(double from = 0) const {
        std::vector<BYTE> bytes(size_t(buffer_->BufferBytes()));
        buffer_->ReadBuffer(0, 0, bytes.data(), sound::DSCBLOCK_ENTIREBUFFER);
        Heard heard;
        const size_t window = kRate / 100 * format_.block_align;
        size_t begin = 0, end = 0;
        for (size_t at = size_t(from * kRate) * format_.block_align; at + window <= bytes.size();
             at += window) {
            const auto a = sound::testing::Analyse(format_, bytes.data() + at, window, 0);
            if (a.rms < 0.02) continue;
            if (heard.first < 0) heard.first = double(at / format_.block_align) / kRate, begin = at;
            heard.last = double((at + window) / format_.block_align) / kRate;
            end = at + window;
            heard.sounding += 0.01;
        }
        if (end > begin)
            heard.tone = sound::testing::Analyse(format_, bytes.data() + begin, end - begin, 0);
        return heard;
    }

  private:
    sound::WaveFormat format_ = sound::PcmFormat(kRate, 1, 16);
    std::shared_ptr<sound::CaptureDevice> device_;
    std::shared_ptr<sound::CaptureBuffer> buffer_;
};

class SoundWavOnPulse : public SonelloTest {
  protected:
    void SetUp() override {
        SonelloTest::SetUp();
        old_sound_ = getenv("PLATFORM_SOUND") ? getenv("PLATFORM_SOUND") : "";
        unsetenv("PLATFORM_SOUND");
        server_.emplace();
        ASSERT_TRUE(server_->ok()) << server_->reason();
        player_spy::Reset(/*forward=*/true);
        ASSERT_TRUE(player_spy::ForwardsToRealPlayer());
    }
    void TearDown() override {
        server_.reset();
        if (!old_sound_.empty()) setenv("PLATFORM_SOUND", old_sound_.c_str(), 1);
        SonelloTest::TearDown();
    }

    // A wave file of a sine: `hz` hertz, `seconds` long, half of full scale, 44100 Hz mono.
    std::string ToneFile(const std::string& name, double hz, double seconds) const {
        const sound::WaveFormat format = sound::PcmFormat(kRate, 1, 16);
        const std::string path = (dir() / name).string();
        EXPECT_TRUE(sound::testing::WriteWave(
            path, format, sound::testing::Tone(format, hz, 0.5, size_t(seconds * kRate))));
        return path;
    }

    // A control placed in a host and the sink's monitor listening since then.
    struct Listening {
        ControlInstance* c = nullptr;
        std::optional<Monitor> monitor;
        std::chrono::steady_clock::time_point since;

        // Waits until the monitor has captured all that was played up to now and `margin`
        // seconds more.
        bool WaitPast(double margin) {
            const double now = Seconds(std::chrono::steady_clock::now() - since).count();
            return monitor->WaitForCaptured(now + margin);
        }
    };
    // Places a SoundWav in `h` and starts a monitor of `seconds`; false (with a failure) when
    // either is missing.
    bool StartListening(HeadlessHost& h, double seconds, Listening* l) {
        l->c = Place(h);
        EXPECT_NE(l->c, nullptr);
        l->monitor.emplace(seconds);
        EXPECT_TRUE(l->monitor->ok()) << sound::LastError().text;
        l->since = std::chrono::steady_clock::now();
        return l->c && l->monitor->ok();
    }

    // Plays `path` in `mode` and answers how long Play took, in seconds.
    static double TimedPlay(ControlInstance* c, const std::string& path, LONG mode) {
        EXPECT_EQ(Put(c, u"Modalita", Variant(int(mode))), S_OK);
        EXPECT_EQ(Put(c, u"Path", Variant(std::u16string_view(automation::FromUtf8(path)))), S_OK);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Call(c, u"Play"), S_OK);
        return Seconds(std::chrono::steady_clock::now() - start).count();
    }

  private:
    std::optional<sound::testing::PulseServer> server_;
    std::string old_sound_;
};

TEST_F(SoundWavOnPulse, ModeTwoReturnsWhenTheWholeSoundHasReachedTheSink) {
    const std::string file = ToneFile("la.wav", 440, 1.0);
    HeadlessHost h;
    Listening l;
    ASSERT_TRUE(StartListening(h, 4, &l));
    const double took = TimedPlay(l.c, file, 2);
    EXPECT_GE(took, 0.95) << "the call lasts as long as the sound";
    ASSERT_TRUE(l.WaitPast(0.5));

    const Monitor::Heard heard = l.monitor->Listen();
    EXPECT_NEAR(heard.sounding, 1.0, 0.1);
    EXPECT_NEAR(heard.tone.hz, 440, 5);
    EXPECT_NEAR(heard.tone.peak, 0.5, 0.1);
    EXPECT_EQ(Caption(l.c, u"lblDimensioni"), u"88244 (bytes)");
}

TEST_F(SoundWavOnPulse, ModeOneReturnsAtOnceAndTheSoundPlaysOn) {
    const std::string file = ToneFile("mi.wav", 660, 1.5);
    HeadlessHost h;
    Listening l;
    ASSERT_TRUE(StartListening(h, 4, &l));
    const double took = TimedPlay(l.c, file, 1);
    EXPECT_LT(took, 0.75) << "the call does not wait for the sound";
    ASSERT_TRUE(l.WaitPast(2.0));

    const Monitor::Heard heard = l.monitor->Listen();
    EXPECT_NEAR(heard.sounding, 1.5, 0.1) << "the whole sound, after Play had returned";
    EXPECT_NEAR(heard.tone.hz, 660, 5);
}

TEST_F(SoundWavOnPulse, ASecondPlayReplacesTheSoundStillPlaying) {
    const std::string first = ToneFile("lungo.wav", 440, 2.0);
    const std::string second = ToneFile("corto.wav", 880, 0.5);
    HeadlessHost h;
    Listening l;
    ASSERT_TRUE(StartListening(h, 5, &l));
    EXPECT_LT(TimedPlay(l.c, first, 1), 0.75);
    // The second one to its end: the first, 2 s long, would still be playing then.
    EXPECT_GE(TimedPlay(l.c, second, 2), 0.45);
    ASSERT_TRUE(l.WaitPast(1.0));

    const Monitor::Heard heard = l.monitor->Listen();
    EXPECT_LT(heard.span(), 1.2) << "nothing of the first sound after the second";
    EXPECT_GE(heard.sounding, 0.45);
    // The end of what was heard is the second sound alone.
    const Monitor::Heard tail = l.monitor->Listen(std::max(0.0, heard.last - 0.3));
    EXPECT_NEAR(tail.tone.hz, 880, 8);
}

TEST_F(SoundWavOnPulse, AFileThatIsNoSoundPlaysNothingInEitherMode) {
    const std::string bad = MakeFile("rumore.wav", 4000);  // bytes, but no wave header
    HeadlessHost h;
    Listening l;
    ASSERT_TRUE(StartListening(h, 2, &l));
    for (LONG mode : {2, 1}) {
        SCOPED_TRACE(mode);
        TimedPlay(l.c, bad, mode);
        EXPECT_EQ(Caption(l.c, u"lblDimensioni"), u"4000 (bytes)")
            << "the captions change all the same";
    }
    ASSERT_TRUE(l.WaitPast(0.5));
    EXPECT_EQ(l.monitor->Listen().sounding, 0) << "no default sound";
    ASSERT_EQ(player_spy::Calls().size(), 2u);
}

}  // namespace
