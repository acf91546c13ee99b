// The three activity flags and the announced states, over the simulated sound device: every
// announced sequence, every refusal with its number and text, and failures of the sound path.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include "meter_fixture.h"

using automation::Variant;
using namespace meter_test;
using std::chrono::milliseconds;

namespace {

using States = std::vector<LONG>;

// The literal is above the signed 32-bit range, so the cast makes it a negative LONG, the type
// that the error events are compared in.
constexpr LONG kNotRunning = LONG(0x80040001);

// Puts a meter through its steps and compares what the shared recorder collected. A test that
// places several meters clears the recorder before each one and removes the meter afterwards, so
// that no case sees another's events.
class StateSteps : public MeterTest {
  protected:
    // The check is an EXPECT because a fatal ASSERT can't be used in a function that returns a
    // value. A refused placement therefore comes back as null.
    host::ControlInstance* Meter() {
        host::ControlInstance* c = Place(&ev_);
        EXPECT_NE(c, nullptr);
        return c;
    }
    // A short wave file to play: half a second of 8-bit mono 22050 Hz.
    std::string PlayableFile() {
        const std::string path = File("play.wav");
        // 11025 one-byte samples at 22050 a second last 500 ms, so a test that runs 100 or 300 ms
        // stops the file before its end.
        WriteFile(path, WaveBytes({22050, 1, 8}, std::vector<uint8_t>(11025, 100)));
        return path;
    }
    // The result tells only whether the call went through. A call the meter refuses still returns
    // S_OK and reports through the error event, so tests check both.
    HRESULT Do(host::ControlInstance* c, std::u16string_view method) { return Call(c, method); }
    // This process's stream file, and every stream file in the folder.
    std::string StreamPath() const {
        return dir() + "/runtime/lumometer/stream-" + std::to_string(getpid()) + ".lumo";
    }
    std::vector<std::string> Streams() const {
        std::vector<std::string> found;
        // The iterator throws when the folder does not exist, so call this only after a recording
        // has made it.
        for (const auto& entry : std::filesystem::directory_iterator(dir() + "/runtime/lumometer"))
            if (entry.path().extension() == ".lumo") found.push_back(entry.path().string());
        return found;
    }
    HRESULT Record(host::ControlInstance* c, LONG seconds = 0) {
        // The method takes its argument by reference, so the value needs a variable that lives
        // until the call returns.
        LONG s = seconds;
        return Call(c, u"StartRecording", {automation::ByRef(&s)});
    }
    // A running meter recording into `name` in the test's folder; null (with a failure) when a
    // step is refused.
    host::ControlInstance* MeterRecordingTo(const std::string& name) {
        host::ControlInstance* c = Meter();
        if (!c) return nullptr;
        // The order matters: a recording is refused unless the meter runs. The chain stops at the
        // first result other than S_OK, but a refusal by the meter returns S_OK too. A non-null
        // meter therefore does not prove that a recording began, and the tests of refused
        // recordings rely on getting one.
        const bool started =
            Put(c, u"FileName", Variant(automation::FromUtf8(File(name)))) == S_OK &&
            Do(c, u"StartVU") == S_OK && Record(c) == S_OK;
        EXPECT_TRUE(started) << "recording into " << name;
        return started ? c : nullptr;
    }

    // Collects states, errors and peaks in the order they arrive, for every meter that Meter()
    // places in the test.
    Events ev_;
};

TEST_F(StateSteps, StartAndStopAnnounceRunningThenIdle) {
    host::ControlInstance* c = Meter();
    ASSERT_EQ(Do(c, u"StartVU"), S_OK);
    EXPECT_EQ(ev_.states, States{1});
    EXPECT_EQ(GetLong(c, u"State"), 1);
    Run(milliseconds(200));
    ASSERT_EQ(Do(c, u"StopVU"), S_OK);
    EXPECT_EQ(ev_.states, (States{1, 0}));
    EXPECT_EQ(GetLong(c, u"State"), 0);
    EXPECT_TRUE(ev_.errors.empty());
    // Nothing arrives once stopped.
    const size_t peaks = ev_.peaks.size();
    // The count was taken after the stop, so peaks from the first 200 ms are already in it and any
    // later one would show.
    Run(milliseconds(300));
    EXPECT_EQ(ev_.peaks.size(), peaks);
}

TEST_F(StateSteps, StartWhileRunningStartsAgainWithANewBuffer) {
    host::ControlInstance* c = Meter();
    ASSERT_EQ(Do(c, u"StartVU"), S_OK);
    Run(milliseconds(100));
    ASSERT_EQ(Do(c, u"StartVU"), S_OK);
    // The second start announces 1 again with no 0 between, so a host sees no stop.
    EXPECT_EQ(ev_.states, (States{1, 1}));
    // Drops the peaks from before the restart, so that the count below covers exactly 1000 ms.
    ev_.peaks.clear();
    Run(milliseconds(1000));
    // 16 in 1000 ms is one every 62.5 ms. If the first buffer still sent its notifications, the
    // count would be about double.
    EXPECT_EQ(ev_.peaks.size(), 16u);  // one table of notifications, not two
    EXPECT_TRUE(ev_.errors.empty());
}

TEST_F(StateSteps, RecordingAnnouncesSavingThenStopSavingAndKeepsRunning) {
    host::ControlInstance* c = MeterRecordingTo("take.wav");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ev_.states, (States{1, 2}));
    Run(milliseconds(600));
    ASSERT_EQ(Do(c, u"StopRecording"), S_OK);
    EXPECT_EQ(ev_.states, (States{1, 2, 3}));
    EXPECT_EQ(GetLong(c, u"State"), 3);  // until the next step
    // Still running: display notifications keep coming.
    ev_.peaks.clear();
    Run(milliseconds(500));
    EXPECT_FALSE(ev_.peaks.empty());
    // State keeps the last announced value and does not fall back to 1, so a 3 here does not mean
    // that the meter has stopped.
    EXPECT_EQ(GetLong(c, u"State"), 3);
    // Accepted although State is 3: what counts is whether capture runs, not the number last
    // announced.
    ASSERT_EQ(Do(c, u"StopVU"), S_OK);
    EXPECT_EQ(ev_.states, (States{1, 2, 3, 0}));
    EXPECT_TRUE(ev_.errors.empty());
}

// StopVU alone has to end the recording: 3 comes before 0, as if StopRecording had been called
// first, and the wave file is written on the way.
TEST_F(StateSteps, StopWhileSavingStopsTheRecordingFirst) {
    host::ControlInstance* c = MeterRecordingTo("take.wav");
    ASSERT_NE(c, nullptr);
    Run(milliseconds(300));
    ASSERT_EQ(Do(c, u"StopVU"), S_OK);
    EXPECT_EQ(ev_.states, (States{1, 2, 3, 0}));
    EXPECT_TRUE(ev_.errors.empty());
    EXPECT_TRUE(std::filesystem::exists(File("take.wav")));
}

// The state after 5 depends on capture. With it running the meter returns to 1, otherwise to 0,
// and either one is announced twice. The running case reads 1 from StartVU, 4 from StartPlaying,
// then 5, 1, 1 from StopPlaying.
TEST_F(StateSteps, StopPlayingAnnouncesTheEndThenRunningOrIdleTwice) {
    struct Case {
        bool running;
        States announced;
    } cases[] = {{true, {1, 4, 5, 1, 1}}, {false, {4, 5, 0, 0}}};
    for (const Case& k : cases) {
        ev_.Clear();
        host::ControlInstance* c = Meter();
        ASSERT_EQ(Put(c, u"FileName", Variant(automation::FromUtf8(PlayableFile()))), S_OK);
        if (k.running) {
            ASSERT_EQ(Do(c, u"StartVU"), S_OK);
        }
        ASSERT_EQ(Do(c, u"StartPlaying"), S_OK);
        EXPECT_EQ(GetLong(c, u"State"), 4);
        Run(milliseconds(100));
        ASSERT_EQ(Do(c, u"StopPlaying"), S_OK);
        EXPECT_EQ(ev_.states, k.announced) << k.running;
        EXPECT_EQ(GetLong(c, u"State"), k.running ? 1 : 0);
        EXPECT_TRUE(ev_.errors.empty());
        // Only a running meter is stopped here, since StopVU on an idle one raises an error.
        if (k.running) {
            ASSERT_EQ(Do(c, u"StopVU"), S_OK);
        }
        Host().RemoveControl(c);
    }
}

TEST_F(StateSteps, TheEndOfPlaybackLetsTheHostHandleItsMessagesBeforeTheNextState) {
    host::ControlInstance* c = Meter();
    ASSERT_EQ(Put(c, u"FileName", Variant(automation::FromUtf8(PlayableFile()))), S_OK);
    ASSERT_EQ(Do(c, u"StartPlaying"), S_OK);
    std::vector<std::string> order;
    // Set after StartPlaying, so state 4 is not in the list.
    ev_.on_state = [&](LONG s) {
        order.push_back("state " + std::to_string(s));
        // The message is posted from inside the handler of state 5 and can run only when the host
        // next handles its messages. Its place before the first "state 0" shows that the meter
        // gives the host that chance between the two announcements.
        if (s == 5) Host().Post([&] { order.push_back("message"); });
    };
    ASSERT_EQ(Do(c, u"StopPlaying"), S_OK);
    EXPECT_EQ(order, (std::vector<std::string>{"state 5", "message", "state 0", "state 0"}));
}

// One call has two effects here. The playback ends with 5, 0, 0, and then the call is refused
// because capture never ran.
TEST_F(StateSteps, StopWhilePlayingWithoutCaptureStopsThePlaybackThenRefuses) {
    host::ControlInstance* c = Meter();
    ASSERT_EQ(Put(c, u"FileName", Variant(automation::FromUtf8(PlayableFile()))), S_OK);
    ASSERT_EQ(Do(c, u"StartPlaying"), S_OK);
    ASSERT_EQ(Do(c, u"StopVU"), S_OK);
    EXPECT_EQ(ev_.states, (States{4, 5, 0, 0}));
    EXPECT_EQ(ev_.errors, (std::vector<ErrorEvent>{{kNotRunning, "Control is not running"}}));
}

TEST_F(StateSteps, RefusedCallsRaiseTheirErrorAndAnnounceNothing) {
    // The three flags choose the steps that bring the meter into the state where the call is
    // refused.
    struct Case {
        const char* what;
        bool running, playing, saving;
        std::u16string call;
        LONG number;
        std::string message;
    };
    // Texts are compared letter by letter, so they stand exactly as the meter raises them. The two
    // rows that play show the order of the checks: without capture the answer is 0x80040003 even
    // during playback, and 0x80040002 comes only when the meter runs as well.
    const Case cases[] = {
        {"stop when idle", false, false, false, u"StopVU", kNotRunning, "Control is not running"},
        {"record when idle", false, false, false, u"StartRecording", LONG(0x80040003),
         "Control can not record when is not running. Use StartVU first."},
        {"record while playing without capture", false, true, false, u"StartRecording",
         LONG(0x80040003), "Control can not record when is not running. Use StartVU first."},
        {"record while running and playing", true, true, false, u"StartRecording", LONG(0x80040002),
         "Control can not record while playing"},
        {"stop recording when not saving", true, false, false, u"StopRecording", LONG(0x80040004),
         "Control is not saving. User StartSave first"},
        {"play while recording", true, false, true, u"StartPlaying", LONG(0x80040005),
         "Control can not play while recording"},
        {"stop playing when not playing", true, false, false, u"StopPlaying", LONG(0x80040006),
         "Control is not playing"},
    };
    for (const Case& k : cases) {
        ev_.Clear();
        host::ControlInstance* c = Meter();
        ASSERT_EQ(Put(c, u"FileName", Variant(automation::FromUtf8(PlayableFile()))), S_OK);
        if (k.running) {
            ASSERT_EQ(Do(c, u"StartVU"), S_OK);
        }
        if (k.playing) {
            ASSERT_EQ(Do(c, u"StartPlaying"), S_OK);
        }
        if (k.saving) {
            // The playable file already exists, and recording to an existing file is refused, so
            // this case needs a new name.
            ASSERT_EQ(Put(c, u"FileName", Variant(automation::FromUtf8(File("new.wav")))), S_OK);
            ASSERT_EQ(Record(c), S_OK);
        }
        // The steps before the call must raise nothing, or the comparison with a single error
        // below would fail for the wrong reason.
        ASSERT_TRUE(ev_.errors.empty()) << k.what;
        // Taken after those steps, so the comparison shows what the refused call alone added.
        const States before = ev_.states;
        const LONG state = GetLong(c, u"State");
        // StartRecording goes through Record because it needs its by-reference argument; the other
        // calls take none.
        EXPECT_EQ(k.call == u"StartRecording" ? Record(c) : Do(c, k.call), S_OK) << k.what;
        EXPECT_EQ(ev_.errors, (std::vector<ErrorEvent>{{k.number, k.message}})) << k.what;
        EXPECT_EQ(ev_.states, before) << k.what;
        EXPECT_EQ(GetLong(c, u"State"), state) << k.what;
        Host().RemoveControl(c);
    }
}

TEST_F(StateSteps, RecordingToAnExistingFileIsRefusedAndNothingRecords) {
    host::ControlInstance* c = Meter();
    const std::string target = File("exists.wav");
    WriteFile(target, {1, 2, 3});
    ASSERT_EQ(Put(c, u"FileName", Variant(automation::FromUtf8(target))), S_OK);
    ASSERT_EQ(Do(c, u"StartVU"), S_OK);
    ASSERT_EQ(Record(c), S_OK);
    EXPECT_EQ(ev_.errors,
              (std::vector<ErrorEvent>{{LONG(0x8004000F), "Target file already exists"}}));
    EXPECT_EQ(ev_.states, States{1});
    // StopRecording serves as a probe: its refusal with 0x80040004 proves that the meter is not
    // saving.
    ASSERT_EQ(Do(c, u"StopRecording"), S_OK);
    EXPECT_EQ(ev_.errors.back().number, LONG(0x80040004));
    EXPECT_EQ(ReadFile(target), (std::vector<uint8_t>{1, 2, 3}));
}

// A missing name is not noticed at the start: state 2 is announced without an error. The failure
// comes when StopRecording writes the wave file, and state 3 is announced all the same.
TEST_F(StateSteps, RecordingWithoutAFileNameRunsAndFailsOnlyWhenWriting) {
    host::ControlInstance* c = Meter();
    ASSERT_EQ(Do(c, u"StartVU"), S_OK);
    ASSERT_EQ(Record(c), S_OK);
    EXPECT_EQ(ev_.states, (States{1, 2}));
    Run(milliseconds(1200));
    ASSERT_EQ(Do(c, u"StopRecording"), S_OK);
    // The message names the file that keeps the take.
    const std::string stream = StreamPath();
    EXPECT_EQ(
        ev_.errors,
        (std::vector<ErrorEvent>{{LONG(0x80040011),
                                  "Control can not record. Error (52) Bad file name or number. The "
                                  "take is kept in " +
                                      stream}}));
    EXPECT_EQ(ev_.states, (States{1, 2, 3}));
    // Quality 2 gives 11025 Hz, stereo, 8 bits, so 22050 bytes a second. 1200 ms would be 26460
    // bytes, but the take holds one full second; the sizes in these tests match whole quarter
    // seconds.
    EXPECT_EQ(ReadFile(stream).size(), 22050u);
    EXPECT_EQ(Streams(), std::vector<std::string>{stream});

    // The meter's next recording starts from nothing, and leaves nothing once written.
    ASSERT_EQ(Put(c, u"FileName", Variant(automation::FromUtf8(File("next.wav")))), S_OK);
    ASSERT_EQ(Record(c), S_OK);
    // Starting again empties the kept stream at once, before any sound arrives, so a kept take
    // lasts only until this process records again.
    EXPECT_EQ(ReadFile(stream).size(), 0u);
    Run(milliseconds(300));
    ASSERT_EQ(Do(c, u"StopRecording"), S_OK);
    EXPECT_EQ(ev_.errors.size(), 1u);
    // 44 bytes of header, then a quarter of a second out of the 300 ms: 22050 / 4 = 5512.5, cut to
    // 5512.
    EXPECT_EQ(ReadFile(File("next.wav")).size(), 44u + 5512u);
    EXPECT_TRUE(Streams().empty());
}

TEST_F(StateSteps, RecordingRemovesTheStreamsOfProcessesThatAreGone) {
    const std::string folder = dir() + "/runtime/lumometer";
    std::filesystem::create_directories(folder);
    // A child that exits at once yields a process number that was real and is now gone. It leaves
    // through _exit so that it runs none of the exit handlers copied from the test program.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    // A finished child still counts as a process until its parent waits for it, so without this
    // its stream could pass for one in use.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    auto stream_of = [&](const std::string& id) { return folder + "/stream-" + id + ".lumo"; };
    const std::string dead = stream_of(std::to_string(gone));
    // Kept: a process that runs (it may be recording), and names that are no stream of ours.
    const std::vector<std::string> kept = {stream_of(std::to_string(getppid())), stream_of("12ab"),
                                           stream_of(""), folder + "/notes.txt"};
    WriteFile(dead, {1, 2, 3});
    for (const std::string& path : kept) WriteFile(path, {4, 5, 6});
    host::ControlInstance* c = MeterRecordingTo("take.wav");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(ev_.errors.empty());
    // The take is still running here, so the old stream was removed when the recording started,
    // not when it ended.
    EXPECT_FALSE(std::filesystem::exists(dead));
    for (const std::string& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
    ASSERT_EQ(Do(c, u"StopRecording"), S_OK);
}

TEST_F(StateSteps, WithoutAFolderOfTheUsersToRecordInRecordingIsRefused) {
    // None of the folders set, or none of them an absolute path.
    const std::vector<std::vector<const char*>> cases = {{nullptr, nullptr, nullptr},
                                                         {"run", "cache", "home"}};
    for (const auto& k : cases) {
        ev_.Clear();
        // The three values of a case are the runtime, cache and home folders, in that order; null
        // stands for a variable that is not set.
        Env("XDG_RUNTIME_DIR", k[0]);
        Env("XDG_CACHE_HOME", k[1]);
        Env("HOME", k[2]);
        host::ControlInstance* c = MeterRecordingTo("take.wav");
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(ev_.errors, (std::vector<ErrorEvent>{{LONG(0x80040010),
                                                        "Control can not record. Error (76) "
                                                        "Path not found"}}));
        EXPECT_EQ(ev_.states, States{1});
        ASSERT_EQ(Do(c, u"StopRecording"), S_OK);
        EXPECT_EQ(ev_.errors.back().number, LONG(0x80040004));  // no recording was started
        Host().RemoveControl(c);
    }
    EXPECT_FALSE(std::filesystem::exists("/nonexistent/lumometer"));
}

TEST_F(StateSteps, AStreamThatCannotBeMadeRefusesTheRecording) {
    // The runtime folder is a plain file: no stream folder can be made in it.
    WriteFile(dir() + "/not-a-folder", {0});
    Env("XDG_RUNTIME_DIR", (dir() + "/not-a-folder").c_str());
    host::ControlInstance* c = MeterRecordingTo("take.wav");
    ASSERT_NE(c, nullptr);
    // Fatal, because the lines below index the first error.
    ASSERT_EQ(ev_.errors.size(), 1u);
    EXPECT_EQ(ev_.errors[0].number, LONG(0x80040010));
    EXPECT_EQ(ev_.errors[0].message, "Control can not record. Error (76) Path not found");
    EXPECT_EQ(ev_.states, States{1});
    ASSERT_EQ(Do(c, u"StopRecording"), S_OK);
    EXPECT_EQ(ev_.errors.back().number, LONG(0x80040004));  // no recording was started
}

// A link already at the stream's path must be replaced by a new file, not written through, and the
// folder must end up closed to other users even though it existed before.
TEST_F(StateSteps, StreamLivesOwnerOnlyInTheRuntimeFolderAndNeverThroughALink) {
    host::ControlInstance* c = Meter();
    ASSERT_EQ(Put(c, u"FileName", Variant(automation::FromUtf8(File("take.wav")))), S_OK);
    const std::string folder = dir() + "/runtime/lumometer";
    const std::string stream = folder + "/stream-" + std::to_string(getpid()) + ".lumo";
    // Someone placed a link where the stream goes, pointing at a file of theirs.
    std::filesystem::create_directories(folder);
    WriteFile(File("victim"), {7, 7, 7});
    std::filesystem::create_symlink(File("victim"), stream);
    ASSERT_EQ(Do(c, u"StartVU"), S_OK);
    ASSERT_EQ(Record(c), S_OK);
    ASSERT_TRUE(ev_.errors.empty());
    struct stat st;
    // lstat looks at the entry itself. stat would follow a link to the victim, which is a regular
    // file too, and the next check would pass wrongly.
    ASSERT_EQ(lstat(stream.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // create_directories made the folder with the default rights, 0777 less the umask, so 0700
    // shows that the recording narrowed the rights of a folder it found.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    Run(milliseconds(800));
    ASSERT_EQ(Do(c, u"StopRecording"), S_OK);
    EXPECT_EQ(ReadFile(File("victim")), (std::vector<uint8_t>{7, 7, 7}));
    EXPECT_FALSE(std::filesystem::exists(stream));  // removed once the wave file is written
}

TEST_F(StateSteps, AMeterThatTerminatesStopsQuietlyAndKeepsItsRecording) {
    host::ControlInstance* c = MeterRecordingTo("last.wav");
    ASSERT_NE(c, nullptr);
    Run(milliseconds(1100));
    const States before = ev_.states;
    Host().RemoveControl(c);
    EXPECT_EQ(ev_.states, before);  // nothing announced to a host that is letting it go
    EXPECT_TRUE(ev_.errors.empty());
    // Removal writes the take without a StopRecording: one full second of the 1100 ms, after the
    // 44 bytes of header.
    EXPECT_EQ(ReadFile(File("last.wav")).size(), 44u + 22050u);
    Run(milliseconds(500));  // no notification reaches it any more
}

// Removal silences the states but not the errors, since the message is how the host learns where
// the unwritten take is kept.
TEST_F(StateSteps, AMeterThatTerminatesStillReportsARecordingItCannotWrite) {
    host::ControlInstance* c = Meter();  // no file name: the wave file cannot be written
    ASSERT_EQ(Do(c, u"StartVU"), S_OK);
    ASSERT_EQ(Record(c), S_OK);
    Run(milliseconds(1100));
    const States before = ev_.states;
    Host().RemoveControl(c);
    EXPECT_EQ(ev_.states, before);
    EXPECT_EQ(
        ev_.errors,
        (std::vector<ErrorEvent>{{LONG(0x80040011),
                                  "Control can not record. Error (52) Bad file name or number. The "
                                  "take is kept in " +
                                      StreamPath()}}));
    EXPECT_EQ(ReadFile(StreamPath()).size(), 22050u);
}

TEST_F(StateSteps, APlaybackEndsWithItsMeter) {
    host::ControlInstance* c = Meter();
    ASSERT_EQ(Put(c, u"FileName", Variant(automation::FromUtf8(PlayableFile()))), S_OK);
    ASSERT_EQ(Do(c, u"StartPlaying"), S_OK);
    Run(milliseconds(300));
    Host().RemoveControl(c);
    const auto played = sound::simulated::PlayedStreams();
    ASSERT_EQ(played.size(), 1u);
    const size_t heard = played[0].bytes.size();
    // The file lasts 500 ms and 300 have been played, so a playback that outlived its meter would
    // add bytes here.
    Run(milliseconds(500));
    EXPECT_EQ(sound::simulated::PlayedStreams()[0].bytes.size(), heard);
}

// ---- failures of the sound path ----

TEST_F(StateSteps, CaptureFormatNotOfferedIsRefusedAndNothingRuns) {
    // The device offers 11025 Hz, 8 bits, in mono only. The meter asks for the same rate and depth
    // in stereo, so the channels alone cause the refusal.
    sound::simulated::SetCaptureFormats(sound::WAVE_FORMAT_1M08);
    host::ControlInstance* c = Meter();  // quality 2: 11025 Hz stereo 8-bit
    ASSERT_EQ(Do(c, u"StartVU"), S_OK);
    EXPECT_EQ(
        ev_.errors,
        (std::vector<ErrorEvent>{{LONG(0x8004000A), "Error Initializing the Capture Device"}}));
    EXPECT_TRUE(ev_.states.empty());
    Run(milliseconds(300));
    EXPECT_TRUE(ev_.peaks.empty());
    // The refused StopVU proves that the failed start did not leave the meter marked as running.
    ASSERT_EQ(Do(c, u"StopVU"), S_OK);
    EXPECT_EQ(ev_.errors.back().number, kNotRunning);
}

// Opening a device and creating its buffer share one error number for each direction. The 6 and
// the reason given to FailOperation must come back in the text.
TEST_F(StateSteps, OpenFailuresCarryTheDevicesNumberAndReason) {
    struct Case {
        sound::simulated::Operation op;
        std::u16string call;
        LONG number;
        std::string message;
    } cases[] = {
        {sound::simulated::Operation::kOpenCapture, u"StartVU", LONG(0x8004000B),
         "Error Initializing the Capture Device: (6) Connection refused"},
        {sound::simulated::Operation::kCreateCaptureBuffer, u"StartVU", LONG(0x8004000B),
         "Error Initializing the Capture Device: (6) Connection refused"},
        {sound::simulated::Operation::kOpenPlayback, u"StartPlaying", LONG(0x8004000D),
         "Error Initializing the Playing Device: (6) Connection refused"},
        {sound::simulated::Operation::kCreatePlaybackBuffer, u"StartPlaying", LONG(0x8004000D),
         "Error Initializing the Playing Device: (6) Connection refused"},
    };
    for (const Case& k : cases) {
        ev_.Clear();
        // Removes the previous case's failure, so that only the operation of this case fails.
        sound::simulated::ClearFailures();
        sound::simulated::FailOperation(k.op, E_FAIL, 6, "Connection refused");
        host::ControlInstance* c = Meter();
        ASSERT_EQ(Put(c, u"FileName", Variant(automation::FromUtf8(PlayableFile()))), S_OK);
        ASSERT_EQ(Do(c, k.call), S_OK);
        EXPECT_EQ(ev_.errors, (std::vector<ErrorEvent>{{k.number, k.message}}))
            << automation::ToUtf8(k.call);
        EXPECT_TRUE(ev_.states.empty());
        EXPECT_EQ(GetLong(c, u"State"), 0);
        Host().RemoveControl(c);
    }
}

// The count includes "." and ".." and the descriptor opened for the listing itself, so only the
// difference between two calls means anything. It is 0 when the folder cannot be read.
size_t OpenFiles() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

TEST_F(StateSteps, FilesThatCannotBePlayedAreRefusedAndLeftClosed) {
    std::vector<uint8_t> not_riff = WaveBytes({22050, 1, 8}, std::vector<uint8_t>(100, 1));
    // Each file starts out valid and has one byte changed, so a single check refuses it. Byte 0 is
    // the first letter of "RIFF".
    not_riff[0] = 'X';
    std::vector<uint8_t> short_format = WaveBytes({22050, 1, 8}, std::vector<uint8_t>(100, 1));
    // Byte 16 is the low byte of the format chunk's length, which goes from 16 to 15.
    short_format[16] = 15;
    std::vector<uint8_t> not_pcm = WaveBytes({22050, 1, 8}, std::vector<uint8_t>(100, 1));
    not_pcm[20] = 3;  // floating point samples
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool create;
        LONG number;
        std::string message;
    } cases[] = {
        {"not RIFF", not_riff, true, LONG(0x8004000C), "Unsupported Format"},
        {"format chunk below 16", short_format, true, LONG(0x8004000C), "Unsupported Format"},
        {"not PCM", not_pcm, true, LONG(0x8004000C), "Unsupported Format"},
        {"shorter than a header",
         {'R', 'I', 'F', 'F'},
         true,
         LONG(0x8004000C),
         "Unsupported Format"},
        {"missing",
         {},
         false,
         LONG(0x8004000D),
         "Error Initializing the Playing Device: (53) File not found"},
    };
    // A file that opens but has the wrong content gives 0x8004000C. One that cannot be opened
    // gives 0x8004000D, the number for the playing device, with the file error in the text.
    for (const Case& k : cases) {
        ev_.Clear();
        const std::string path = File(std::string("bad-") + k.what + ".wav");
        if (k.create) WriteFile(path, k.bytes);
        host::ControlInstance* c = Meter();
        ASSERT_EQ(Put(c, u"FileName", Variant(automation::FromUtf8(path))), S_OK);
        // Counted just before the call, so a file left open by the refusal shows as one more.
        const size_t files = OpenFiles();
        ASSERT_EQ(Do(c, u"StartPlaying"), S_OK);
        EXPECT_EQ(ev_.errors, (std::vector<ErrorEvent>{{k.number, k.message}})) << k.what;
        EXPECT_TRUE(ev_.states.empty()) << k.what;
        EXPECT_EQ(OpenFiles(), files) << k.what;
        ASSERT_EQ(Do(c, u"StopPlaying"), S_OK);
        EXPECT_EQ(ev_.errors.back().number, LONG(0x80040006)) << k.what;
        Host().RemoveControl(c);
    }
}

}  // namespace
