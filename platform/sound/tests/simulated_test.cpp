// The simulated device: exact positions, notifications and bytes under a virtual clock.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <thread>

#include "automation/testing/tempdir.h"
#include "sound/dxsound.h"
#include "sound/testing.h"

using namespace std::chrono_literals;
using namespace sound;

namespace {

using sound::testing::MeterNotifications;
using sound::testing::Recorder;

// Checks the sound interface to the byte by running it on a simulated device whose time moves when
// a test calls simulated::Advance. Advancing moves the cursors, captures or plays bytes and posts
// the notifications passed on the way to queue_; the callbacks run later, when the test pumps the
// queue. Run does both in small steps, while a bare Advance leaves the work pending. What was
// played is read back from simulated::PlayedStreams, and refused calls are checked through
// LastError. The simulated state is global, so SetUp resets it for each test.
class SimulatedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("PLATFORM_SOUND", "simulated", 1);
        // Removed before Reset, which takes up the signal named here; otherwise the wave file of
        // an earlier test would be captured instead of silence.
        unsetenv("PLATFORM_SOUND_SIGNAL");
        simulated::Reset(simulated::Clock::kManual);
        root_ = Root::ForThisThread();
        root_->SetPoster(queue_.poster());
        recorder_ = std::make_shared<Recorder>();
    }
    void TearDown() override {
        // A test may have destroyed one of these events itself. The second call is then refused
        // with DSERR_INVALIDPARAM, which is ignored here.
        for (LONG id : events_) root_->DestroyEvent(id);
        unsetenv("PLATFORM_SOUND");
    }

    LONG NewEvent() {
        LONG id = 0;
        EXPECT_EQ(root_->CreateEvent(recorder_, &id), DS_OK);
        events_.push_back(id);
        return id;
    }

    // Makes a capture buffer for one of the twelve format bits. With `bytes` left at 0 it holds
    // one second: 11025 bytes for WAVE_FORMAT_1M08, 22050 for WAVE_FORMAT_1S08. The device is
    // released on return, and the buffer has to go on without it.
    std::shared_ptr<CaptureBuffer> Capture(LONG bit, LONG bytes = 0) {
        std::shared_ptr<CaptureDevice> device;
        EXPECT_EQ(root_->DirectSoundCaptureCreate("", &device), DS_OK);
        BufferDesc desc;
        desc.flags = DSCBCAPS_WAVEMAPPED;
        EXPECT_TRUE(FormatOfBit(bit, &desc.format));
        desc.buffer_bytes = bytes ? bytes : static_cast<LONG>(desc.format.avg_bytes_per_sec);
        std::shared_ptr<CaptureBuffer> buffer;
        EXPECT_EQ(device->CreateCaptureBuffer(desc, &buffer), DS_OK);
        return buffer;
    }

    std::shared_ptr<PlaybackBuffer> Playback(const WaveFormat& format, LONG bytes) {
        std::shared_ptr<PlaybackDevice> device;
        EXPECT_EQ(root_->DirectSoundCreate("", &device), DS_OK);
        EXPECT_EQ(device->SetCooperativeLevel(0x1234, DSSCL_PRIORITY), DS_OK);
        BufferDesc desc{DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2, bytes, format};
        std::shared_ptr<PlaybackBuffer> buffer;
        EXPECT_EQ(device->CreateSoundBuffer(desc, &buffer), DS_OK);
        return buffer;
    }

    // Moves the clock in steps, running the posted work after each.
    void Run(std::chrono::microseconds total, std::chrono::microseconds step) {
        // The step sets how far the position can run past an offset before its callback looks at
        // it; one big step would show the final position to every callback. The step must be above
        // zero, and a total that is no multiple of it is overrun by part of a step.
        for (auto t = 0us; t < total; t += step) {
            simulated::Advance(step);
            queue_.RunPending();
        }
    }

    std::shared_ptr<Root> root_;
    sound::testing::WorkQueue queue_;
    std::shared_ptr<Recorder> recorder_;
    std::vector<LONG> events_;
};

TEST(FormatBits, EachBitNamesOneFormat) {
    // The columns depend on each other: align is channels * bits / 8, and bytes per second is rate
    // * align. For bit 2048 that is 2 * 16 / 8 = 4 and 44100 * 4 = 176400.
    struct Case {
        LONG bit;
        DWORD rate;
        WORD channels, bits, align;
        DWORD bytes_per_second;
    } cases[] = {
        {1, 11025, 1, 8, 1, 11025},     {2, 11025, 2, 8, 2, 22050},
        {4, 11025, 1, 16, 2, 22050},    {8, 11025, 2, 16, 4, 44100},
        {16, 22050, 1, 8, 1, 22050},    {32, 22050, 2, 8, 2, 44100},
        {64, 22050, 1, 16, 2, 44100},   {128, 22050, 2, 16, 4, 88200},
        {256, 44100, 1, 8, 1, 44100},   {512, 44100, 2, 8, 2, 88200},
        {1024, 44100, 1, 16, 2, 88200}, {2048, 44100, 2, 16, 4, 176400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bit);
        WaveFormat f;
        ASSERT_TRUE(FormatOfBit(c.bit, &f));
        EXPECT_EQ(f.format_tag, 1);
        EXPECT_EQ(f.samples_per_sec, c.rate);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.bits_per_sample, c.bits);
        EXPECT_EQ(f.block_align, c.align);
        EXPECT_EQ(f.avg_bytes_per_sec, c.bytes_per_second);
        EXPECT_EQ(BitOfFormat(f), c.bit);
    }
    // Zero, two bits at once, the first bit past the twelve and a negative value are refused. The
    // null pointer demands that the refusal comes before anything is written.
    for (LONG not_a_bit : {0, 3, 6, 4096, -1}) EXPECT_FALSE(FormatOfBit(not_a_bit, nullptr));
    // A format can be usable and still have no bit; 0 stands for that.
    EXPECT_EQ(BitOfFormat(PcmFormat(8000, 1, 8)), 0);
}

TEST_F(SimulatedTest, TheDeviceOffersAllTwelveFormatsUnlessToldOtherwise) {
    std::shared_ptr<CaptureDevice> device;
    ASSERT_EQ(root_->DirectSoundCaptureCreate("", &device), DS_OK);
    CaptureCaps caps;
    ASSERT_EQ(device->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.formats, 0xFFF);

    // The device is already open, so GetCaps has to report the present set and not one remembered
    // from the opening.
    simulated::SetCaptureFormats(WAVE_FORMAT_1S08 | WAVE_FORMAT_4M16);
    ASSERT_EQ(device->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.formats, WAVE_FORMAT_1S08 | WAVE_FORMAT_4M16);
    BufferDesc desc{DSCBCAPS_WAVEMAPPED, 44100, {}};
    // 44.1 kHz 16-bit stereo is a valid format but not among the two offered now, so the buffer is
    // refused.
    FormatOfBit(WAVE_FORMAT_4S16, &desc.format);
    std::shared_ptr<CaptureBuffer> buffer;
    EXPECT_EQ(device->CreateCaptureBuffer(desc, &buffer), DSERR_BADFORMAT);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(LastError().result, DSERR_BADFORMAT);
    FormatOfBit(WAVE_FORMAT_1S08, &desc.format);
    EXPECT_EQ(device->CreateCaptureBuffer(desc, &buffer), DS_OK);
}

// The table a level meter sets (MeterNotifications).
TEST_F(SimulatedTest, CaptureNotificationsArriveInBufferOrderOnThePumpingThread) {
    auto buffer = Capture(WAVE_FORMAT_1S08);
    ASSERT_EQ(buffer->BufferBytes(), 22050);
    const std::vector<PositionNotify> table = MeterNotifications([&] { return NewEvent(); });
    ASSERT_EQ(buffer->SetNotificationPositions(18, table.data()), DS_OK);
    recorder_->capture = buffer.get();
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);

    // 250 steps, with the queue pumped after each, so callbacks run close to the moment their
    // offset is passed.
    Run(2500ms, 10ms);

    // 2.5 s are 27562 frames, 55124 bytes: two whole passes and 11024 bytes of the third.
    const std::vector<int> pass = {1, 2, 3, 4, 17, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0};
    std::vector<LONG> expected;
    for (int round = 0; round < 2; ++round)
        for (int entry : pass) expected.push_back(table[entry].event_id);
    // The entries that lie within the first 11024 bytes of the third pass, which makes 18 + 18 + 9
    // = 45 callbacks in all.
    for (int entry : {1, 2, 3, 4, 17, 5, 6, 7, 8}) expected.push_back(table[entry].event_id);
    EXPECT_EQ(recorder_->ids, expected);

    for (auto id : recorder_->threads) EXPECT_EQ(id, std::this_thread::get_id());
    // Each callback sees the position just past its offset: within one 10 ms step (222 bytes).
    for (size_t i = 0; i < recorder_->ids.size(); ++i) {
        const auto entry = std::find_if(table.begin(), table.end(), [&](const PositionNotify& n) {
            return n.event_id == recorder_->ids[i];
        });
        SCOPED_TRACE(entry->offset);
        EXPECT_GE(recorder_->positions[i], entry->offset);
        // 10 ms are 110.25 frames, so a step captures 110 or 111 of them, at most 222 bytes of
        // 8-bit stereo.
        EXPECT_LT(recorder_->positions[i], entry->offset + 222);
    }
}

TEST_F(SimulatedTest, TheReadPositionIsTheBytesCapturedSinceTheLastWrap) {
    // The position is the elapsed time in whole frames, rounded down, times the frame size, modulo
    // the buffer of one second. For 1500 ms at 22050 Hz and 2 bytes a frame, 66150 - 44100 leaves
    // 22050.
    struct Case {
        LONG bit;
        std::chrono::microseconds elapsed;
        LONG read;
    } cases[] = {
        {WAVE_FORMAT_1S08, 100ms, 2204},    // 1102 frames
        {WAVE_FORMAT_4S16, 250ms, 44100},   // 11025 frames of 4 bytes
        {WAVE_FORMAT_1M08, 1s, 0},          // exactly one pass
        {WAVE_FORMAT_2M16, 1500ms, 22050},  // 33075 frames, 66150 bytes, one wrap
        {WAVE_FORMAT_4M08, 1us, 0},         // not yet a whole frame
        {WAVE_FORMAT_1M16, 999ms, 22026},   // 11013 frames (11013.975)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bit);
        // Starts the clock and the simulated device afresh, so that a case does not depend on the
        // one before it.
        simulated::Reset(simulated::Clock::kManual);
        auto buffer = Capture(c.bit);
        // Neither value is a possible position, so a call that wrote nothing would be noticed.
        Cursors cursors{-1, -1};
        ASSERT_EQ(buffer->GetCurrentPosition(&cursors), DS_OK);
        EXPECT_EQ(cursors.second, 0);
        ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
        simulated::Advance(c.elapsed);
        ASSERT_EQ(buffer->GetCurrentPosition(&cursors), DS_OK);
        EXPECT_EQ(cursors.second, c.read);
        // The simulated capture has no gap between its two cursors.
        EXPECT_EQ(cursors.first, c.read);
    }
}

TEST_F(SimulatedTest, ANonLoopingCaptureStopsWhenTheBufferIsFull) {
    auto buffer = Capture(WAVE_FORMAT_1M08, 1000);
    // Offset 0 is not reported at the start but when the position comes round to it, which is the
    // end of the buffer.
    PositionNotify end{0, NewEvent()};
    ASSERT_EQ(buffer->SetNotificationPositions(1, &end), DS_OK);
    ASSERT_EQ(buffer->Start(0), DS_OK);
    // 1000 bytes last about 91 ms. A looping capture would take in 5512 bytes in this time and
    // pass the offset five times, so a single id shows that it stopped.
    Run(500ms, 50ms);
    EXPECT_EQ(recorder_->ids, std::vector<LONG>{end.event_id});  // passed once, at the end
}

TEST_F(SimulatedTest, ACaptureOfNoSignalIsSilence) {
    for (LONG bit : {WAVE_FORMAT_1S08, WAVE_FORMAT_2M16}) {
        auto buffer = Capture(bit);
        ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
        simulated::Advance(300ms);
        // The filler differs from both kinds of silence, so the bytes found below must have come
        // from ReadBuffer.
        std::vector<BYTE> bytes(buffer->BufferBytes(), 0x55);
        ASSERT_EQ(buffer->ReadBuffer(0, 0, bytes.data(), DSCBLOCK_ENTIREBUFFER), DS_OK);
        // 8-bit samples are unsigned with their middle at 0x80, 16-bit samples are signed around
        // 0. The part of the buffer not yet reached after 300 ms has to hold silence too.
        const BYTE silence = bit == WAVE_FORMAT_1S08 ? 0x80 : 0x00;
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), silence), bytes.size());
    }
}

TEST_F(SimulatedTest, AToneSignalIsCapturedAtItsFrequencyAndHalfOfFullScale) {
    ASSERT_TRUE(simulated::SetSignal("tone:441"));
    for (LONG bit : {WAVE_FORMAT_4S16, WAVE_FORMAT_1M08, WAVE_FORMAT_2S08}) {
        SCOPED_TRACE(bit);
        auto buffer = Capture(bit);
        ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
        // Exactly one pass: the buffer is full and the position is back at 0, so the bytes lie in
        // the order they were captured, with 441 whole periods and no seam.
        simulated::Advance(1s);
        std::vector<BYTE> bytes(buffer->BufferBytes());
        ASSERT_EQ(buffer->ReadBuffer(0, 0, bytes.data(), DSCBLOCK_ENTIREBUFFER), DS_OK);
        WaveFormat f;
        buffer->GetFormat(&f);
        for (int channel = 0; channel < f.channels; ++channel) {
            const auto a = sound::testing::Analyse(f, bytes.data(), bytes.size(), channel);
            EXPECT_NEAR(a.hz, 441, 1);
            EXPECT_NEAR(a.peak, 0.5, 0.01);
            EXPECT_NEAR(a.rms, 0.5 / std::sqrt(2.0), 0.01);
        }
    }
    // A tone without a frequency, a negative frequency and a file that does not exist are refused
    // through the return value.
    EXPECT_FALSE(simulated::SetSignal("tone:"));
    EXPECT_FALSE(simulated::SetSignal("tone:-5"));
    EXPECT_FALSE(simulated::SetSignal("/no/such/file.wav"));
}

TEST_F(SimulatedTest, AWaveFileSignalIsCapturedByteForByteAndLooped) {
    automation::testing::TempDir dir("sound");
    const WaveFormat mono8 = PcmFormat(11025, 1, 8);
    std::vector<BYTE> pattern(1000);
    // The values repeat after 256 bytes but the pattern after 1000, so a wrong loop point shows:
    // the last byte is 84 and would be followed by 91, while the loop goes back to 3.
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<BYTE>(i * 7 + 3);
    const std::string path = dir.File("ramp.wav");
    ASSERT_TRUE(sound::testing::WriteWave(path, mono8, pattern));
    setenv("PLATFORM_SOUND_SIGNAL", path.c_str(), 1);
    // SetUp has already reset the device without a signal; the file is taken up by this second
    // Reset.
    simulated::Reset(simulated::Clock::kManual);

    auto same = Capture(WAVE_FORMAT_1M08);
    auto wider = Capture(WAVE_FORMAT_1S16);
    ASSERT_EQ(same->Start(DSCBSTART_LOOPING), DS_OK);
    ASSERT_EQ(wider->Start(DSCBSTART_LOOPING), DS_OK);
    simulated::Advance(500ms);  // 5512 frames: the pattern five and a half times

    std::vector<BYTE> bytes(same->BufferBytes());
    ASSERT_EQ(same->ReadBuffer(0, 0, bytes.data(), DSCBLOCK_ENTIREBUFFER), DS_OK);
    for (size_t i = 0; i < 5512; ++i) ASSERT_EQ(bytes[i], pattern[i % 1000]) << i;
    // 500 ms are 5512.5 frames and the half frame is dropped, so this is the first byte that still
    // holds the initial silence.
    EXPECT_EQ(bytes[5512], 0x80);  // not captured yet

    // 16-bit stereo: each 8-bit sample widened, on both channels.
    std::vector<BYTE> wide(2000 * 4);
    ASSERT_EQ(wider->ReadBuffer(0, static_cast<LONG>(wide.size()), wide.data(), 0), DS_OK);
    for (size_t i = 0; i < 2000; ++i) {
        // Moves the middle from 128 to 0 and fills the upper byte: the first sample, 3, becomes
        // -125 * 256 = -32000.
        const int16_t expected = static_cast<int16_t>((pattern[i % 1000] - 128) * 256);
        for (int c = 0; c < 2; ++c) {
            // Puts the sample together from its low byte, which comes first, and its high byte;
            // the shift binds tighter than the or.
            const auto got =
                static_cast<int16_t>(wide[4 * i + 2 * c] | wide[4 * i + 2 * c + 1] << 8);
            ASSERT_EQ(got, expected) << i;
        }
    }
}

TEST_F(SimulatedTest, APlaybackBufferPlaysSilenceUntilTheFirstWriteThenWraps) {
    const WaveFormat mono8 = PcmFormat(11025, 1, 8);
    auto buffer = Playback(mono8, 2205);  // 0.2 s
    PositionNotify last{2204, NewEvent()};
    ASSERT_EQ(buffer->SetNotificationPositions(1, &last), DS_OK);
    std::vector<BYTE> chunk(2205);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<BYTE>(i % 200);
    // As a player does: when the last byte is reached, the whole buffer gets the next chunk.
    recorder_->also = [&](LONG) { buffer->WriteBuffer(0, 2205, chunk.data(), 0); };
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);

    // 20 steps end exactly at byte 2205, so the write lands before any byte of the second pass is
    // played. With 15 ms steps the position would already be at 2315, and the second pass would
    // begin with 110 bytes of silence.
    Run(400ms, 10ms);  // 4410 bytes: the position reaches 2204 in the step that ends at 2205

    ASSERT_EQ(recorder_->ids.size(), 2u);  // at 2204 and at 2205 + 2204
    const auto played = simulated::PlayedStreams();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].format, mono8);
    ASSERT_EQ(played[0].bytes.size(), 4410u);
    for (size_t i = 0; i < 2205; ++i) ASSERT_EQ(played[0].bytes[i], 0x80) << i;
    for (size_t i = 0; i < 2205; ++i) ASSERT_EQ(played[0].bytes[2205 + i], chunk[i]) << i;

    // Stopped: back to offset 0 and nothing more is played.
    ASSERT_EQ(buffer->Stop(), DS_OK);
    Cursors cursors{-1, -1};
    buffer->GetCurrentPosition(&cursors);
    EXPECT_EQ(cursors.first, 0);
    simulated::Advance(100ms);
    // The record of what was played outlives the stop and no longer grows.
    EXPECT_EQ(simulated::PlayedStreams()[0].bytes.size(), 4410u);
}

TEST_F(SimulatedTest, APlaybackBufferWithoutLoopingPlaysOnce) {
    auto buffer = Playback(PcmFormat(22050, 2, 16), 8820);  // 0.1 s
    std::vector<BYTE> pcm = sound::testing::Tone(PcmFormat(22050, 2, 16), 1000, 0.5, 2205);
    ASSERT_EQ(buffer->WriteBuffer(0, 8820, pcm.data(), 0), DS_OK);
    ASSERT_EQ(buffer->Play(0), DS_OK);
    // Ten times the length of the buffer, so a second pass would show up as extra bytes.
    simulated::Advance(1s);
    EXPECT_EQ(simulated::PlayedStreams()[0].bytes, pcm);
}

TEST_F(SimulatedTest, AWriteWrapsRoundTheEndOfTheBuffer) {
    auto buffer = Playback(PcmFormat(11025, 1, 8), 10);
    const BYTE bytes[] = {1, 2, 3, 4};
    // 1 and 2 go to offsets 8 and 9, then the write continues at offset 0 with 3 and 4. Playing
    // starts at 0, so the second half of the write is heard first.
    ASSERT_EQ(buffer->WriteBuffer(8, 4, bytes, 0), DS_OK);
    ASSERT_EQ(buffer->Play(0), DS_OK);
    simulated::Advance(1s);
    const std::vector<BYTE> expected = {3, 4, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 1, 2};
    EXPECT_EQ(simulated::PlayedStreams()[0].bytes, expected);
}

TEST_F(SimulatedTest, WorkOfADestroyedEventCallsNothing) {
    auto buffer = Capture(WAVE_FORMAT_1M08, 1000);
    PositionNotify entries[] = {{100, NewEvent()}, {200, NewEvent()}};
    ASSERT_EQ(buffer->SetNotificationPositions(2, entries), DS_OK);
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
    // Advance without pumping leaves both callbacks waiting in the queue, which is the state this
    // test needs.
    simulated::Advance(50ms);  // 551 bytes: both passed, posted, not yet run
    EXPECT_EQ(queue_.size(), 2u);
    // The posted work stays in the queue and has to find out for itself, when it runs, that its
    // event is gone.
    ASSERT_EQ(root_->DestroyEvent(entries[0].event_id), DS_OK);
    queue_.RunPending();
    EXPECT_EQ(recorder_->ids, std::vector<LONG>{entries[1].event_id});
    EXPECT_EQ(root_->DestroyEvent(entries[0].event_id), DSERR_INVALIDPARAM);
}

TEST_F(SimulatedTest, WithoutAPosterNotificationsAreDropped) {
    root_->SetPoster(nullptr);
    // The event is created while no poster is set. Setting one afterwards does not revive it: the
    // poster that counts is the one present at creation.
    const LONG id = NewEvent();
    root_->SetPoster(queue_.poster());
    auto buffer = Capture(WAVE_FORMAT_1M08, 1000);
    PositionNotify entry{10, id};
    buffer->SetNotificationPositions(1, &entry);
    buffer->Start(DSCBSTART_LOOPING);
    // 2205 bytes go by, so offset 10 is passed three times (10, 1010 and 2010) and still nothing
    // is posted.
    simulated::Advance(200ms);
    EXPECT_EQ(queue_.size(), 0u);
}

TEST_F(SimulatedTest, EventIdsAreDistinctAndNonZero) {
    std::set<LONG> ids;
    for (int i = 0; i < 50; ++i) ids.insert(NewEvent());
    EXPECT_EQ(ids.size(), 50u);
    // NewEvent starts from 0, so an id of 0 could not be told from a call that wrote none.
    EXPECT_EQ(ids.count(0), 0u);
}

TEST_F(SimulatedTest, RefusedCallsLeaveTheirReason) {
    auto capture = Capture(WAVE_FORMAT_1M08, 100);
    auto playback = Playback(PcmFormat(11025, 1, 8), 100);
    BYTE bytes[200] = {};
    // In a buffer of 100 bytes the valid offsets are 0 to 99. The event id is made up, since the
    // offset alone has to cause the refusal.
    PositionNotify outside{100, 1}, negative{-1, 1};
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT result;
    } cases[] = {
        {"offset past the end", [&] { return capture->SetNotificationPositions(1, &outside); },
         DSERR_INVALIDPARAM},
        {"negative offset", [&] { return playback->SetNotificationPositions(1, &negative); },
         DSERR_INVALIDPARAM},
        {"write past the end", [&] { return playback->WriteBuffer(0, 101, bytes, 0); },
         DSERR_INVALIDPARAM},
        {"write at the end", [&] { return playback->WriteBuffer(100, 1, bytes, 0); },
         DSERR_INVALIDPARAM},
        {"read past the end", [&] { return capture->ReadBuffer(50, 101, bytes, 0); },
         DSERR_INVALIDPARAM},
        {"other device",
         [&] {
             std::shared_ptr<CaptureDevice> d;
             return root_->DirectSoundCaptureCreate("{card 2}", &d);
         },
         DSERR_NODRIVER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(LastError().result, c.result);
        // A refusal that does not come from a sound server has no server number, so the result
        // itself stands in its place.
        EXPECT_EQ(LastError().number, c.result);
        EXPECT_FALSE(LastError().text.empty());
    }
}

TEST_F(SimulatedTest, BuffersRefuseFormatsTheyCannotPlay) {
    std::shared_ptr<PlaybackDevice> playback;
    std::shared_ptr<CaptureDevice> capture;
    ASSERT_EQ(root_->DirectSoundCreate("", &playback), DS_OK);
    ASSERT_EQ(root_->DirectSoundCaptureCreate("", &capture), DS_OK);
    WaveFormat float_tag = PcmFormat(44100, 2, 16);
    float_tag.format_tag = 3;
    WaveFormat bad_align = PcmFormat(44100, 2, 16);
    // Two 16-bit channels make 4 bytes a frame, so 3 contradicts the other fields.
    bad_align.block_align = 3;
    // The cases with a bad format have a usable size and those with a bad size a usable format, so
    // a single thing is wrong in each. Six channels are accepted for playback and refused for
    // capture. 22050 bytes are 5512.5 frames of 4 bytes: a size that is no multiple of the frame
    // is accepted, but one below a single frame is not.
    struct Case {
        const char* what;
        WaveFormat format;
        LONG bytes;
        HRESULT playback, capture;
    } cases[] = {
        {"not PCM", float_tag, 1000, DSERR_BADFORMAT, DSERR_BADFORMAT},
        {"24 bits", PcmFormat(44100, 2, 24), 1200, DSERR_BADFORMAT, DSERR_BADFORMAT},
        {"block align", bad_align, 1000, DSERR_BADFORMAT, DSERR_BADFORMAT},
        {"slow rate", PcmFormat(500, 1, 8), 1000, DSERR_BADFORMAT, DSERR_BADFORMAT},
        {"six channels", PcmFormat(44100, 6, 16), 1200, DS_OK, DSERR_BADFORMAT},
        {"empty buffer", PcmFormat(44100, 2, 16), 0, DSERR_INVALIDPARAM, DSERR_INVALIDPARAM},
        {"less than a block", PcmFormat(44100, 2, 16), 3, DSERR_INVALIDPARAM, DSERR_INVALIDPARAM},
        {"odd size", PcmFormat(11025, 2, 16), 22050, DS_OK, DS_OK},
        {"8000 Hz", PcmFormat(8000, 1, 16), 16000, DS_OK, DS_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BufferDesc desc{0, c.bytes, c.format};
        std::shared_ptr<PlaybackBuffer> p;
        std::shared_ptr<CaptureBuffer> q;
        EXPECT_EQ(playback->CreateSoundBuffer(desc, &p), c.playback);
        // The pointer is filled exactly when the call succeeds.
        EXPECT_EQ(p != nullptr, c.playback == DS_OK);
        EXPECT_EQ(capture->CreateCaptureBuffer(desc, &q), c.capture);
        EXPECT_EQ(q != nullptr, c.capture == DS_OK);
    }
}

TEST_F(SimulatedTest, AnInjectedFailureCarriesTheServersNumberAndText) {
    using Op = simulated::Operation;
    // The calls that create a buffer open their device first, and that step has to succeed while
    // the failure is set: an injected failure hits the named operation and no other.
    struct Case {
        Op operation;
        std::function<HRESULT()> call;
    } cases[] = {
        {Op::kOpenPlayback,
         [&] {
             std::shared_ptr<PlaybackDevice> d;
             return root_->DirectSoundCreate("", &d);
         }},
        {Op::kOpenCapture,
         [&] {
             std::shared_ptr<CaptureDevice> d;
             return root_->DirectSoundCaptureCreate("", &d);
         }},
        {Op::kCreatePlaybackBuffer,
         [&] {
             std::shared_ptr<PlaybackDevice> d;
             root_->DirectSoundCreate("", &d);
             std::shared_ptr<PlaybackBuffer> b;
             return d->CreateSoundBuffer({0, 100, PcmFormat(11025, 1, 8)}, &b);
         }},
        {Op::kCreateCaptureBuffer,
         [&] {
             std::shared_ptr<CaptureDevice> d;
             root_->DirectSoundCaptureCreate("", &d);
             std::shared_ptr<CaptureBuffer> b;
             return d->CreateCaptureBuffer({0, 100, PcmFormat(11025, 1, 8)}, &b);
         }},
    };
    for (const auto& c : cases) {
        // The number and the text have to arrive in LastError unchanged, unlike the refusals made
        // without a server, where the number repeats the result.
        simulated::FailOperation(c.operation, DSERR_NODRIVER, 6, "Connection refused");
        EXPECT_EQ(c.call(), DSERR_NODRIVER);
        EXPECT_EQ(LastError().number, 6);
        EXPECT_EQ(LastError().text, "Connection refused");
        simulated::ClearFailures();
        // The same call succeeds once the failure is cleared, so nothing of it sticks to the root.
        EXPECT_EQ(c.call(), DS_OK);
    }
}

TEST_F(SimulatedTest, AClipPlaysToItsEndAsTheClockMoves) {
    const WaveFormat format = PcmFormat(22050, 1, 16);
    auto pcm = sound::testing::Tone(format, 500, 0.3, 4410);  // 0.2 s
    std::shared_ptr<Clip> clip;
    ASSERT_EQ(PlayClip(format, pcm, &clip), DS_OK);
    bool played = false;
    std::chrono::microseconds at{};
    // Wait blocks until the clip ends, and the clock is moved by the main thread, so the wait
    // needs a thread of its own. played and at are written there and read after the join, which
    // orders the accesses.
    std::thread waiter([&] {
        played = clip->Wait();
        at = simulated::Now();
    });
    // 300 ms in all, past the 200 ms of the clip, so the waiter is released before the join.
    for (int i = 0; i < 30; ++i) simulated::Advance(10ms);
    waiter.join();
    EXPECT_TRUE(played);
    // There is no upper limit, because the waiter may get to read the clock some steps after the
    // clip ended.
    EXPECT_GE(at, 200ms);
    EXPECT_TRUE(clip->Finished());
    EXPECT_EQ(simulated::PlayedStreams().back().bytes, pcm);
}

TEST_F(SimulatedTest, AStoppedClipEndsItsWait) {
    const WaveFormat format = PcmFormat(11025, 1, 8);
    std::shared_ptr<Clip> clip;
    ASSERT_EQ(PlayClip(format, std::vector<BYTE>(11025, 0x90), &clip), DS_OK);
    simulated::Advance(100ms);
    clip->Stop();
    // Called on the thread that moves the clock, so a Wait that did not return for a stopped clip
    // would hang the test. False means the clip did not reach its end.
    EXPECT_FALSE(clip->Wait());
    EXPECT_FALSE(clip->Finished());
    simulated::Advance(2s);
    // 100 ms are 1102.5 frames of one byte, rounded down; the two seconds after the stop add
    // nothing.
    EXPECT_EQ(simulated::PlayedStreams().back().bytes.size(), 1102u);
}

TEST_F(SimulatedTest, OutsideTestsTheClockRunsWithRealTime) {
    simulated::Reset(simulated::Clock::kRealTime);
    auto buffer = Capture(WAVE_FORMAT_1M08, 1000);
    PositionNotify entry{500, NewEvent()};
    buffer->SetNotificationPositions(1, &entry);
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
    // Nobody calls Advance here. A pass lasts about 91 ms, so the third callback is due at byte
    // 2500, after some 0.23 s; the 10 s are a generous limit.
    EXPECT_TRUE(queue_.RunUntil([&] { return recorder_->ids.size() >= 3; }, 10s));
    // More than three callbacks may have arrived by now, so the expected list takes its length
    // from the actual one.
    EXPECT_EQ(recorder_->ids, std::vector<LONG>(recorder_->ids.size(), entry.event_id));
    // Stops time from running on by itself before the buffer and the fixture go away.
    simulated::ManualClock();
}

TEST_F(SimulatedTest, AnUnknownBackendFailsTheOpen) {
    // Set after the root was obtained, so the backend has to be chosen when a device is opened.
    setenv("PLATFORM_SOUND", "oss", 1);
    std::shared_ptr<CaptureDevice> device;
    EXPECT_EQ(root_->DirectSoundCaptureCreate("", &device), DSERR_NODRIVER);
    // The message has to name the variable, so that a reader learns which setting to correct.
    EXPECT_NE(LastError().text.find("PLATFORM_SOUND"), std::string::npos);
}

}  // namespace
