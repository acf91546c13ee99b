// The system sound player over the simulated device (exact bytes and virtual time) and over a
// private PulseAudio daemon (real time).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "automation/testing/tempdir.h"
#include "shell/shell.h"
#include "sound/dxsound.h"
#include "sound/testing.h"

using namespace std::chrono_literals;
using sound::PcmFormat;
using sound::WaveFormat;

namespace {

// Checks sndPlaySoundA by its results, its timing and the bytes that reach the sound device. Most
// tests use the simulated device with a manual clock: they write a wave file, start it, move
// virtual time with Advance and compare PlayedStreams() with what they expect. A call that waits
// for its sound needs the clock to move meanwhile, so PlayMoving makes it on a second thread. The
// PulseAudio tests run in real time and compare only results and durations. Widened gives the
// 16-bit bytes expected from an 8-bit file.
std::vector<BYTE> Widened(const WaveFormat& format, const std::vector<BYTE>& pcm) {
    if (format.bits_per_sample == 16) return pcm;
    std::vector<BYTE> wide;
    // 8-bit wave samples are unsigned with silence at 128; 16-bit samples are signed, low byte
    // first. Moving the centre to zero and using the value as the high byte multiplies it by 256:
    // 128 gives 00 00, 255 gives 00 7F (32512) and 0 gives 00 80 (-32768).
    for (BYTE b : pcm) {
        wide.push_back(0);
        wide.push_back(static_cast<BYTE>(b - 128));
    }
    return wide;
}

// Writes the low bytes of the value, lowest first, as wave headers store numbers: 0x0100 in two
// bytes gives 00 01.
void Append(uint32_t v, int size, std::string* bytes) {
    for (int i = 0; i < size; ++i) bytes->push_back(static_cast<char>(v >> (8 * i)));
}

class PlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The backend is picked when a device is opened, so this must be set before the first
        // sound. The reset also empties the recorder, so index 0 is the test's own first clip.
        setenv("PLATFORM_SOUND", "simulated", 1);
        sound::simulated::Reset(sound::simulated::Clock::kManual);
    }
    void TearDown() override {
        // The player lives as long as the process. A clip left playing would still be its current
        // sound in the next test.
        sndPlaySoundA(nullptr, 0);
        unsetenv("PLATFORM_SOUND");
    }

    std::string Wave(const std::string& name, const WaveFormat& format,
                     const std::vector<BYTE>& pcm) {
        const std::string path = dir_.File(name);
        EXPECT_TRUE(sound::testing::WriteWave(path, format, pcm));
        return path;
    }

    // Calls sndPlaySoundA on a thread while the clock moves in 10 ms steps; returns its result
    // and the virtual time at which it returned.
    std::pair<BOOL, std::chrono::microseconds> PlayMoving(const std::string& path, UINT flags) {
        // Only this flag is read while the thread runs, so only it is atomic; the result and the
        // time are read after the join. A call that fails sets it without leaving a record, which
        // ends the first loop below as well.
        std::atomic<bool> done{false};
        BOOL result = FALSE;
        std::chrono::microseconds at{};
        std::thread player([&] {
            result = sndPlaySoundA(path.c_str(), flags);
            at = sound::simulated::Now();
            done = true;
        });
        // Moves only once the sound has started (a played record exists), then until it ends.
        while (!done && sound::simulated::PlayedStreams().empty()) std::this_thread::sleep_for(1ms);
        // The short real sleep lets the player thread wake up. The clock may move a few more steps
        // before that thread notes the time, so callers can check the time only against a lower
        // bound.
        while (!done) {
            sound::simulated::Advance(10ms);
            std::this_thread::sleep_for(1ms);
        }
        player.join();
        return {result, at};
    }

    automation::testing::TempDir dir_{"player"};
};

TEST_F(PlayerTest, FlagTwoPlaysTheWholeSoundBeforeReturning) {
    const WaveFormat format = PcmFormat(22050, 2, 16);
    const auto pcm = sound::testing::Tone(format, 440, 0.4, 11025);  // 0.5 s
    const auto [result, at] = PlayMoving(Wave("tone.wav", format, pcm), SND_NODEFAULT);
    EXPECT_EQ(result, TRUE);
    // 11025 frames at 22050 per second last 500 ms, and the call may not return earlier.
    EXPECT_GE(at, 500ms);
    const auto played = sound::simulated::PlayedStreams();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].format, format);
    EXPECT_EQ(played[0].bytes, pcm);
}

TEST_F(PlayerTest, FlagOneStartsTheSoundAndReturnsAtOnce) {
    const WaveFormat format = PcmFormat(11025, 1, 8);
    const auto pcm = sound::testing::Tone(format, 300, 0.5, 11025);  // 1 s
    // Nothing moves the clock during this call, so one that waited for the sound would hang here.
    EXPECT_EQ(sndPlaySoundA(Wave("tone.wav", format, pcm).c_str(), SND_ASYNC), TRUE);
    EXPECT_EQ(sound::simulated::Now(), 0us);  // returned before any time passed
    sound::simulated::Advance(2s);
    const auto played = sound::simulated::PlayedStreams();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].format, PcmFormat(11025, 1, 16));  // played as 16-bit samples
    EXPECT_EQ(played[0].bytes, Widened(format, pcm));
}

TEST_F(PlayerTest, ALaterCallReplacesASoundStillPlaying) {
    const WaveFormat format = PcmFormat(11025, 1, 16);
    const auto first = Wave("a.wav", format, sound::testing::Tone(format, 200, 0.5, 11025));
    const auto second = Wave("b.wav", format, sound::testing::Tone(format, 900, 0.5, 5512));
    ASSERT_EQ(sndPlaySoundA(first.c_str(), SND_ASYNC), TRUE);
    sound::simulated::Advance(100ms);
    ASSERT_EQ(sndPlaySoundA(second.c_str(), SND_ASYNC), TRUE);
    sound::simulated::Advance(2s);
    const auto played = sound::simulated::PlayedStreams();
    ASSERT_EQ(played.size(), 2u);
    // 100 ms at 11025 frames per second is 1102.5 frames, rounded down to 1102, of two bytes each.
    EXPECT_EQ(played[0].bytes.size(), 1102u * 2);  // cut after 100 ms
    EXPECT_EQ(played[1].bytes.size(), 5512u * 2);  // played whole
}

TEST_F(PlayerTest, TheFileIsReadPieceByPieceWhileItPlays) {
    // Four seconds of sound. Once the first second has played, the file's last two seconds
    // change on disk: they are heard as changed, so no more than a piece was read ahead.
    const WaveFormat format = PcmFormat(8000, 1, 16);
    // 8000 two-byte samples per second make 16000 bytes a second, so 64000 bytes last four
    // seconds.
    const std::string path = Wave("long.wav", format, std::vector<BYTE>(64000, 0x11));
    ASSERT_EQ(sndPlaySoundA(path.c_str(), SND_ASYNC), TRUE);
    sound::simulated::Advance(1s);
    {
        // Opening for both reading and writing keeps the existing content. The end of the block
        // closes the stream, so the change is written out before the clock moves on.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // Skips the 44-byte header and the first two seconds, 32000 bytes.
        file.seekp(44 + 32000);
        file.write(std::string(32000, '\x22').data(), 32000);
    }
    sound::simulated::Advance(4s);
    const std::vector<BYTE> played = sound::simulated::PlayedStreams().at(0).bytes;
    ASSERT_EQ(played.size(), 64000u);
    EXPECT_EQ(std::count(played.begin(), played.begin() + 16000, 0x11), 16000);
    EXPECT_EQ(std::count(played.begin() + 32000, played.end(), 0x22), 32000);
}

TEST_F(PlayerTest, NoStopLeavesASoundStillPlaying) {
    const WaveFormat format = PcmFormat(11025, 1, 16);
    const auto path = Wave("a.wav", format, sound::testing::Tone(format, 200, 0.5, 11025));
    ASSERT_EQ(sndPlaySoundA(path.c_str(), SND_ASYNC), TRUE);
    EXPECT_EQ(sndPlaySoundA(path.c_str(), SND_ASYNC | SND_NOSTOP), FALSE);
    sound::simulated::Advance(2s);
    // The player still holds the ended clip, but its Finished() is true, so SND_NOSTOP no longer
    // refuses the call.
    EXPECT_EQ(sndPlaySoundA(path.c_str(), SND_ASYNC | SND_NOSTOP), TRUE);  // the first ended
}

TEST_F(PlayerTest, AFileThatCannotBePlayedPlaysNothing) {
    const std::string text = dir_.Write("notes.wav", "these are not samples, only words\n");
    const std::string truncated = dir_.Write("cut.wav", "RIFF\x24\x00\x00\x00WAVEfmt ");
    std::string bad_rate = "RIFF";
    // The sizes agree with the content, leaving the rate as the reason to refuse: 4 bytes for
    // WAVE, 24 for the format chunk and 12 for the data chunk make 40.
    Append(40, 4, &bad_rate);
    bad_rate += "WAVEfmt ";
    Append(16, 4, &bad_rate);
    for (uint32_t v : {1u, 1u}) Append(v, 2, &bad_rate);
    Append(0, 4, &bad_rate);  // zero samples per second
    Append(0, 4, &bad_rate);
    Append(2, 2, &bad_rate);
    Append(16, 2, &bad_rate);
    bad_rate += "data";
    Append(4, 4, &bad_rate);
    bad_rate += std::string(4, '\0');
    const std::string zero_rate = dir_.Write("zero.wav", bad_rate);
    // The last three are a missing file, a folder and an empty path. An empty path is not a null
    // one: it is opened as a file and fails, where null would stop the sound and return TRUE.
    for (const std::string& path : {text, truncated, zero_rate, dir_.File("missing.wav"),
                                    dir_.path().string(), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(sndPlaySoundA(path.c_str(), SND_NODEFAULT), FALSE);
        EXPECT_EQ(sndPlaySoundA(path.c_str(), SND_ASYNC), FALSE);
    }
    EXPECT_TRUE(sound::simulated::PlayedStreams().empty());
}

TEST_F(PlayerTest, FlagsNotOfferedPlayNothing) {
    const WaveFormat format = PcmFormat(11025, 1, 16);
    const auto path = Wave("a.wav", format, sound::testing::Tone(format, 200, 0.5, 1000));
    // Each value has a bit outside the offered flags. The second adds SND_ASYNC to show that one
    // such bit is enough, even beside an offered flag.
    for (UINT flags : {0x4u, 0x8u | SND_ASYNC, 0x10000u, 0x40000u}) {
        SCOPED_TRACE(flags);
        EXPECT_EQ(sndPlaySoundA(path.c_str(), flags), FALSE);
    }
    EXPECT_TRUE(sound::simulated::PlayedStreams().empty());
}

TEST_F(PlayerTest, ANullPathStopsTheSound) {
    const WaveFormat format = PcmFormat(11025, 1, 16);
    ASSERT_EQ(sndPlaySoundA(Wave("a.wav", format, std::vector<BYTE>(22050, 1)).c_str(), SND_ASYNC),
              TRUE);
    sound::simulated::Advance(200ms);
    // A null path is handled before the flags are checked, and it succeeds whether or not a sound
    // is playing.
    EXPECT_EQ(sndPlaySoundA(nullptr, 0), TRUE);
    sound::simulated::Advance(2s);
    // 200 ms at 11025 frames per second is 2205 frames. The two seconds advanced after the stop
    // add nothing.
    EXPECT_EQ(sound::simulated::PlayedStreams()[0].bytes.size(), 2205u * 2);
}

// Wave files beyond the 44-byte canonical header: a longer format chunk with an extra chunk
// before the data, and 32-bit float samples.
TEST_F(PlayerTest, EveryWaveFileTheLibraryReadsPlays) {
    std::string with_list = "RIFF";
    // The size counts what follows it: WAVE (4), the format chunk (8 + 18), the LIST chunk (8 +
    // 12) and the data chunk (8 + 8).
    Append(4 + 26 + 8 + 12 + 8 + 8, 4, &with_list);
    with_list += "WAVEfmt ";
    Append(18, 4, &with_list);
    for (uint32_t v : {1u, 1u}) Append(v, 2, &with_list);
    Append(8000, 4, &with_list);
    Append(16000, 4, &with_list);
    Append(2, 2, &with_list);
    Append(16, 2, &with_list);
    Append(0, 2, &with_list);  // extra size
    with_list += "LIST";
    Append(12, 4, &with_list);
    with_list += "INFOISFT";
    Append(0, 4, &with_list);
    with_list += "data";
    Append(8, 4, &with_list);
    // The samples include both 16-bit extremes, 32767 and -32768, which must come through
    // unchanged.
    for (uint32_t v : {0x0100u, 0xFF00u, 0x7FFFu, 0x8000u}) Append(v, 2, &with_list);

    std::string floats = "RIFF";
    Append(4 + 24 + 8 + 8, 4, &floats);
    floats += "WAVEfmt ";
    Append(16, 4, &floats);
    Append(3, 2, &floats);  // IEEE float
    Append(1, 2, &floats);
    Append(8000, 4, &floats);
    Append(32000, 4, &floats);
    Append(4, 2, &floats);
    Append(32, 2, &floats);
    floats += "data";
    Append(8, 4, &floats);
    for (float f : {0.5f, -0.25f}) {
        // Copies the float's bit pattern into an integer so that Append can write it byte by byte;
        // a conversion would cut 0.5 to 0.
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Append(bits, 4, &floats);
    }

    // Floats scale by 32768: 0.5 becomes 16384 (0x4000, bytes 00 40) and -0.25 becomes -8192
    // (0xE000, bytes 00 E0).
    struct Case {
        std::string name, bytes;
        std::vector<BYTE> played;
    } cases[] = {
        {"list.wav", with_list, {0x00, 0x01, 0x00, 0xFF, 0xFF, 0x7F, 0x00, 0x80}},
        {"float.wav", floats, {0x00, 0x40, 0x00, 0xE0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the recorder, so that each case finds exactly one stream.
        sound::simulated::Reset(sound::simulated::Clock::kManual);
        const auto [result, at] = PlayMoving(dir_.Write(c.name, c.bytes), SND_NODEFAULT);
        EXPECT_EQ(result, TRUE);
        const auto played = sound::simulated::PlayedStreams();
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].format, PcmFormat(8000, 1, 16));
        EXPECT_EQ(played[0].bytes, c.played);
    }
}

class PlayerPulseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok()) << server_.reason();
        // With the variable unset the sound layer uses PulseAudio, its default.
        unsetenv("PLATFORM_SOUND");
    }
    // Runs before the members are destroyed, so the sound stops while the server object still
    // exists.
    void TearDown() override { sndPlaySoundA(nullptr, 0); }

    sound::testing::PulseServer server_;
    automation::testing::TempDir dir_{"player"};
};

TEST_F(PlayerPulseTest, FlagTwoReturnsAfterTheSoundsLengthFlagOneAtOnce) {
    const WaveFormat format = PcmFormat(44100, 2, 16);
    const std::string path = dir_.File("tone.wav");
    ASSERT_TRUE(sound::testing::WriteWave(path, format,
                                          sound::testing::Tone(format, 500, 0.3, 44100 * 6 / 10)));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sndPlaySoundA(path.c_str(), SND_NODEFAULT), TRUE);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);

    start = std::chrono::steady_clock::now();
    EXPECT_EQ(sndPlaySoundA(path.c_str(), SND_ASYNC), TRUE);
    // The sound lasts 0.6 s (26460 frames at 44100 per second), so a call that waited for its end
    // could not pass.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 600ms);

    // The previous sound may still be playing; a file that cannot be opened is refused before the
    // player touches it.
    EXPECT_EQ(sndPlaySoundA(dir_.Write("bad.wav", "no sound here").c_str(), SND_NODEFAULT), FALSE);
}

TEST_F(PlayerPulseTest, WithoutAServerNothingPlays) {
    const WaveFormat format = PcmFormat(8000, 1, 16);
    const std::string path = dir_.File("tone.wav");
    ASSERT_TRUE(sound::testing::WriteWave(path, format, std::vector<BYTE>(1600, 0)));
    // The file is good, so both failures come from starting the clip. The asynchronous call
    // reports them too, because the clip is started before it returns.
    server_.Stop();
    EXPECT_EQ(sndPlaySoundA(path.c_str(), SND_NODEFAULT), FALSE);
    EXPECT_EQ(sndPlaySoundA(path.c_str(), SND_ASYNC), FALSE);
}

}  // namespace
