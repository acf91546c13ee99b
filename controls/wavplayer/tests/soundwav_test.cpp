// SoundWav in the headless host: its surface, its properties and their store, Play step by step
// and the fixed size. The sound player is the tests' own recorder (player_spy).
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "host/image.h"
#include "sonello_fixture.h"
#include "sound/dxsound.h"
#include "sound/testing.h"

using automation::Variant;
using host::ControlInstance;
using host::HeadlessHost;
using player_spy::Calls;
using player_spy::PlayCall;

namespace {

// The two value lines, name and size.
std::pair<std::u16string, std::u16string> Shown(ControlInstance* c) {
    return {Caption(c, u"lblNomeFile"), Caption(c, u"lblDimensioni")};
}

using SoundWavSurface = SonelloTest;
using SoundWavProperties = SonelloTest;
using SoundWavPlay = SonelloTest;

// The fixture's Place asks for a rectangle of zeros, so the size measured here is the control's
// own: 4230 x 690 twips, which at 15 twips a pixel is 282 x 46 pixels.
TEST_F(SoundWavSurface, HoldsFourLabelsInTheirPlacesColoursAndFonts) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->surface()->width() * host::kTwipsPerPixel, 4230);
    EXPECT_EQ(c->surface()->height() * host::kTwipsPerPixel, 690);

    struct Expected {
        const char16_t* name;
        const char16_t* caption;
        LONG left, top, width, height;
        bool title;  // highlight colour, bold "MS Sans Serif" 8.25
    };
    // Places in pixels: the host keeps whole pixels (1200 / 15 = 80, 255 / 15 = 17).
    const Expected labels[] = {
        {u"Label1", u"Nome File :", 8, 0, 65, 17, true},
        {u"lblNomeFile", u"", 80, 0, 201, 17, false},
        {u"Label2", u"Dimensioni:", 8, 24, 65, 17, true},
        {u"lblDimensioni", u"", 80, 24, 193, 17, false},
    };
    // The loop below looks labels up by name and would not notice an extra one; the count makes
    // the table the whole surface.
    ASSERT_EQ(c->surface()->children().size(), std::size(labels));
    for (const Expected& x : labels) {
        SCOPED_TRACE(automation::ToUtf8(x.name));
        host::Element* e = Child(c, x.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind(), ekLabel);
        EXPECT_EQ(e->caption(), x.caption);
        // The four numbers are compared as one array, so a failure prints the whole rectangle and
        // not just the side that differs.
        EXPECT_EQ((std::array{e->left(), e->top(), e->width(), e->height()}),
                  (std::array{x.left, x.top, x.width, x.height}));
        if (x.title) {
            // The high bit marks a system colour and the low byte is its index: 0x0D is the
            // highlight colour, so the shade follows the desktop's settings and is no fixed RGB
            // value.
            EXPECT_EQ(e->fore_color(), 0x8000000Du);
            EXPECT_EQ(e->font_name(), u"MS Sans Serif");
            EXPECT_FLOAT_EQ(e->font_size(), 8.25f);
            EXPECT_TRUE(e->bold());
        } else {
            EXPECT_EQ(e->back_style(), 0) << "transparent";
        }
    }
}

// The control must undo a resize by itself: after every Place call the surface has to be 4230 x
// 690 again, while the position asked for is kept.
TEST_F(SoundWavSurface, SnapsBackToItsFixedSizeWhateverTheHostMakesIt) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    // The sizes include a single pixel, each side right while the other is wrong, far too large,
    // and one pixel (15 twips) above and below the fixed size, where a tolerance in the comparison
    // would show.
    const std::array<double, 2> sizes[] = {
        {15, 15}, {4230, 15}, {15, 690}, {9000, 3000}, {4245, 705}, {4215, 675}, {100000, 100000},
    };
    // The same control goes through all the sizes, so each resize starts from the state the
    // previous snap left behind.
    for (auto [w, h2] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h2));
        ASSERT_EQ(c->Place(120, 240, w, h2), S_OK);
        EXPECT_EQ(c->surface()->width() * host::kTwipsPerPixel, 4230);
        EXPECT_EQ(c->surface()->height() * host::kTwipsPerPixel, 690);
        // 120 twips are exactly 8 pixels, so the position survives the host's rounding to whole
        // pixels and can be compared exactly.
        EXPECT_EQ(c->left() * host::kTwipsPerPixel, 120) << "the place stays where the host put it";
    }
    EXPECT_TRUE(h.reports().empty());
}

TEST_F(SoundWavProperties, StartAsModeOneAndNoPathAndStoreAnyValueTheyAreGiven) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Get(c, u"Modalita").get()->lVal, 1);
    EXPECT_EQ(Get(c, u"Modalita").VarType(), VT_I4);
    EXPECT_EQ(Get(c, u"Path").str(), u"");

    // No range test and no look at the file: every value reads back as written.
    for (LONG mode : {2, 3, 0, -1, 2147483647}) {
        // The values run from negative to the largest 32-bit number, including modes for which
        // Play plays nothing: the property itself refuses none of them.
        ASSERT_EQ(Put(c, u"Modalita", Variant(int(mode))), S_OK);
        EXPECT_EQ(Get(c, u"Modalita").get()->lVal, mode);
    }
    // Outer spaces, a backslash, accented letters and a path that doesn't exist must all come back
    // unchanged; the empty string comes last, so a path can also be cleared again.
    for (std::u16string path : {u"/no/such/folder/suono.wav", u"  spazi  .WAV", u"è\\à.wav", u""}) {
        ASSERT_EQ(Put(c, u"Path", Variant(std::u16string_view(path))), S_OK);
        EXPECT_EQ(Get(c, u"Path").str(), path);
    }
    // Each write is reported under the property's own name.
    std::vector<std::u16string> expected(5, u"Modalita");
    // Five writes of Modalita are followed by four of Path, nine entries in that order. Each value
    // differs from the one before it, and the reads in between must add no entry.
    expected.insert(expected.end(), 4, u"Path");
    EXPECT_EQ(c->changed(), expected);
}

// Saves from one host and loads into another, for each mix of default and changed values. The
// first case writes the defaults explicitly and still expects an empty store: what counts is the
// value, not whether it was ever set.
TEST_F(SoundWavProperties, StoreHoldsWhatDiffersFromTheDefaultsAndReadsItBack) {
    struct Case {
        LONG modalita;
        std::u16string path;
        nlohmann::json stored;
    };
    const Case cases[] = {
        {1, u"", nlohmann::json::object()},
        {2, u"", {{"Modalita", 2}}},
        {1, u"/suoni/avviso è.wav", {{"Path", "/suoni/avviso è.wav"}}},
        {7, u"a.WAV", {{"Modalita", 7}, {"Path", "a.WAV"}}},
    };
    for (const Case& x : cases) {
        SCOPED_TRACE(x.stored.dump());
        // Declared outside the block below because it is all that passes from the first host to
        // the second.
        nlohmann::json saved;
        {
            // This host is gone before the second one is created, so the values read back later
            // can only have come from the saved JSON.
            HeadlessHost h;
            ControlInstance* c = Place(h);
            ASSERT_NE(c, nullptr);
            ASSERT_EQ(Put(c, u"Modalita", Variant(int(x.modalita))), S_OK);
            ASSERT_EQ(Put(c, u"Path", Variant(std::u16string_view(x.path))), S_OK);
            ASSERT_EQ(c->Save(&saved), S_OK);
        }
        EXPECT_EQ(saved, x.stored);
        HeadlessHost h;
        ControlInstance* again = Place(h, &saved, "Again");
        ASSERT_NE(again, nullptr);
        // Needed above all for the empty store: a control that never read its properties would
        // show the same defaults, so the values alone would not prove that loading took place.
        EXPECT_NE(std::find(again->lifecycle().begin(), again->lifecycle().end(), "ReadProperties"),
                  again->lifecycle().end());
        EXPECT_EQ(Get(again, u"Modalita").get()->lVal, x.modalita);
        EXPECT_EQ(Get(again, u"Path").str(), x.path);
        EXPECT_EQ(Shown(again), std::make_pair(std::u16string(), std::u16string()))
            << "loading shows nothing until Play";
    }
}

TEST_F(SoundWavProperties, StoredNullsKeepTheDefaults) {
    HeadlessHost h;
    // The keys are present but hold null, which is a different input from a store without them.
    const nlohmann::json stored = {{"Modalita", nullptr}, {"Path", nullptr}};
    ControlInstance* c = Place(h, &stored);
    ASSERT_NE(c, nullptr);
    // A null must be passed over quietly, without a report to the host.
    EXPECT_TRUE(h.reports().empty());
    EXPECT_EQ(Get(c, u"Modalita").get()->lVal, 1);
    EXPECT_EQ(Get(c, u"Path").str(), u"");
    nlohmann::json saved;
    ASSERT_EQ(c->Save(&saved), S_OK);
    // The nulls are not carried along: the control saves as if it had been created new.
    EXPECT_EQ(saved, nlohmann::json::object());
}

TEST_F(SoundWavPlay, ShowsThePathAsStoredAndTheLengthInBytes) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    // MakeFile creates no folders, so this one must exist before the third case is written. The
    // stored paths of all cases also lead through it, and ".." resolves only from a folder that is
    // there.
    std::filesystem::create_directories(dir() / "sub folder");
    struct Case {
        std::string name;
        size_t size;
        const char16_t* shown_size;
    };
    // An empty file is a valid case and shows "0 (bytes)"; the number is written without thousands
    // separators, as 123457 shows.
    const Case cases[] = {
        {"clic.wav", 44, u"44 (bytes)"},
        {"vuoto.WAV", 0, u"0 (bytes)"},
        {"sub folder/campana è.wav", 123457, u"123457 (bytes)"},
    };
    for (const Case& x : cases) {
        SCOPED_TRACE(x.name);
        const std::string file = MakeFile(x.name, x.size);
        // The path is shown as stored, a detour through ".." included.
        const std::string stored = (dir() / "sub folder" / ".." / x.name).string();
        // Joining paths does not shorten them: for clic.wav the stored text ends in "sub
        // folder/../clic.wav", and the label and the player must both get exactly that.
        ASSERT_EQ(Put(c, u"Path", Variant(std::u16string_view(automation::FromUtf8(stored)))),
                  S_OK);
        // Empties the recorder, so that the list checked below holds this round's call and no
        // earlier one.
        player_spy::Reset();
        ASSERT_EQ(Call(c, u"Play"), S_OK);
        EXPECT_EQ(Shown(c),
                  std::make_pair(automation::FromUtf8(stored), std::u16string(x.shown_size)));
        // The flag is 1 because the test never sets Modalita and the control starts in mode 1.
        EXPECT_EQ(Calls(), (std::vector<PlayCall>{{stored, 1}}));
    }
    EXPECT_TRUE(h.message_boxes().empty());
}

TEST_F(SoundWavPlay, ShowsTheLengthOfAFileBeyondFourGigabytes) {
    // The file is created and closed first because truncate only resizes a file that exists. Its
    // 5000000001 bytes lie above 2^32 = 4294967296; a length cut to 32 bits would show 705032705.
    const std::string file = (dir() / "lungo.wav").string();
    { std::ofstream(file, std::ios::binary); }
    // A sparse file takes no room on the disk.
    if (truncate(file.c_str(), 5000000001LL) != 0) GTEST_SKIP() << "no sparse files here";
    HeadlessHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    // Mode 3 starts no playback, so only the length is worked out and the huge file never reaches
    // the player.
    ASSERT_EQ(Put(c, u"Modalita", Variant(3)), S_OK);
    ASSERT_EQ(Put(c, u"Path", Variant(std::u16string_view(automation::FromUtf8(file)))), S_OK);
    ASSERT_EQ(Call(c, u"Play"), S_OK);
    EXPECT_EQ(Caption(c, u"lblDimensioni"), u"5000000001 (bytes)");
}

TEST_F(SoundWavPlay, HandsTheModeToThePlayerAsItsFlagsAndPlaysNothingForOtherModes) {
    const std::string file = MakeFile("suono.wav", 44);
    struct Case {
        LONG modalita;
        std::vector<PlayCall> played;
    };
    // Modes 1 and 2 reach the player as the same number. 65537 is 0x10001, whose low 16 bits are
    // 1: it would play as mode 1 if the value were narrowed on the way. A mode that plays nothing
    // is still no error, and Play returns S_OK.
    const Case cases[] = {
        {1, {{file, 1}}}, {2, {{file, 2}}}, {3, {}}, {0, {}}, {-1, {}}, {65537, {}},
    };
    for (const Case& x : cases) {
        SCOPED_TRACE(x.modalita);
        HeadlessHost h;
        ControlInstance* c = Place(h);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(Put(c, u"Modalita", Variant(int(x.modalita))), S_OK);
        ASSERT_EQ(Put(c, u"Path", Variant(std::u16string_view(automation::FromUtf8(file)))), S_OK);
        player_spy::Reset();
        // Passed along only so that a failing Play prints its description in the test's output.
        host::ErrorRecord error;
        EXPECT_EQ(Call(c, u"Play", {}, nullptr, &error), S_OK)
            << automation::ToUtf8(error.description);
        EXPECT_EQ(Calls(), x.played);
        // The captions change in every mode.
        EXPECT_EQ(Shown(c),
                  std::make_pair(automation::FromUtf8(file), std::u16string(u"44 (bytes)")));
        EXPECT_TRUE(h.message_boxes().empty());
        EXPECT_TRUE(h.reports().empty());
    }
}

TEST_F(SoundWavPlay, HandsThePlayerThePathInTheEightBitCodePage) {
    const std::string file = MakeFile("città.wav", 44);
    HeadlessHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    // The property takes UTF-16, where "à" is one unit; the player gets bytes, where the same
    // letter takes two.
    ASSERT_EQ(Put(c, u"Path", Variant(std::u16string_view(automation::FromUtf8(file)))), S_OK);
    ASSERT_EQ(Call(c, u"Play"), S_OK);
    // Fatal on purpose: the next line reads the first entry, which must exist.
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].path, file) << "UTF-8 bytes, the file system's own";
}

TEST_F(SoundWavPlay, WithoutAPathWarnsAndChangesNothing) {
    const std::string file = MakeFile("prima.wav", 44);
    HeadlessHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    // Something shown from before.
    ASSERT_EQ(Put(c, u"Path", Variant(std::u16string_view(automation::FromUtf8(file)))), S_OK);
    ASSERT_EQ(Call(c, u"Play"), S_OK);
    // Both captions hold text from the successful Play, so clearing them would be noticed as
    // readily as overwriting them.
    const auto before = Shown(c);
    // Mode 3 belongs in the list although it plays nothing: the warning must appear for it too, so
    // the empty path is noticed whatever the mode.
    for (LONG mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        // Both records are emptied in each round, so exactly one box must come from this round's
        // Play.
        h.ClearMessageBoxes();
        player_spy::Reset();
        ASSERT_EQ(Put(c, u"Modalita", Variant(int(mode))), S_OK);
        ASSERT_EQ(Put(c, u"Path", Variant(u"")), S_OK);
        // The user gets the message box, while the calling program sees success and no error.
        EXPECT_EQ(Call(c, u"Play"), S_OK);
        ASSERT_EQ(h.message_boxes().size(), 1u);
        EXPECT_EQ(h.message_boxes()[0].title, u"AVVISO");
        EXPECT_EQ(h.message_boxes()[0].text, u"Bisogna specificare un file .WAV .");
        EXPECT_EQ(h.message_boxes()[0].style, mbOKOnly | mbExclamation);
        EXPECT_EQ(Shown(c), before);
        EXPECT_TRUE(Calls().empty());
    }
    EXPECT_TRUE(h.reports().empty());
}

TEST_F(SoundWavPlay, AFileThatIsNotThereReachesTheCallerAsError53AndChangesNothing) {
    const std::string file = MakeFile("prima.wav", 44);
    // A folder whose name ends in .wav, so that the name alone can't tell it from a sound file.
    std::filesystem::create_directories(dir() / "cartella.wav");
    HeadlessHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Put(c, u"Path", Variant(std::u16string_view(automation::FromUtf8(file)))), S_OK);
    ASSERT_EQ(Call(c, u"Play"), S_OK);
    const auto before = Shown(c);
    struct Case {
        std::string path;
        LONG number;
    };
    // A missing file and a missing folder on the way to it both give 53; 76 is expected only where
    // the path runs through an ordinary file.
    const Case cases[] = {
        {(dir() / "manca.wav").string(), 53},
        {(dir() / "nessuna" / "cartella" / "manca.wav").string(), 53},
        {(dir() / "cartella.wav").string(), 53},  // a folder is no file
        {file + "/dentro.wav", 76},               // a file is no folder
    };
    for (const Case& x : cases) {
        SCOPED_TRACE(x.path);
        player_spy::Reset();
        ASSERT_EQ(Put(c, u"Path", Variant(std::u16string_view(automation::FromUtf8(x.path)))),
                  S_OK);
        // A new record for each case, so a number left from an earlier failure can't satisfy the
        // checks.
        host::ErrorRecord error;
        EXPECT_EQ(Call(c, u"Play", {}, nullptr, &error), ErrorNumberToHResult(x.number));
        EXPECT_EQ(error.number, x.number);
        EXPECT_EQ(error.description, host::DescribeErrorNumber(x.number));
        // The file must be looked up before either label is touched; otherwise a failed Play would
        // leave a new path beside an old size.
        EXPECT_EQ(Shown(c), before);
        EXPECT_TRUE(Calls().empty());
        EXPECT_TRUE(h.message_boxes().empty());
    }
}

TEST_F(SoundWavPlay, APathHoldingANulNamesNoFile) {
    const std::string file = MakeFile("vero.wav", 44);
    HeadlessHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    // Cut at the NUL, the path would name the file that is there.
    std::u16string path = automation::FromUtf8(file) + std::u16string(1, u'\0') + u".nascosto";
    // The view carries its length, so the NUL and the text after it reach the property; the read
    // below confirms that nothing was cut there.
    ASSERT_EQ(Put(c, u"Path", Variant(std::u16string_view(path))), S_OK);
    EXPECT_EQ(Get(c, u"Path").str(), path);
    host::ErrorRecord error;
    // The low word 0x34 is 52, the number the error record must hold as well.
    EXPECT_EQ(Call(c, u"Play", {}, nullptr, &error), HRESULT(0x800A0034));
    EXPECT_EQ(error.number, 52);
    // No Play has succeeded on this control, so unchanged captions are empty ones here.
    EXPECT_EQ(Shown(c), std::make_pair(std::u16string(), std::u16string()));
    EXPECT_TRUE(Calls().empty());
}

TEST_F(SoundWavPlay, ASoundPlayingInTheBackgroundEndsWithItsHost) {
    // The real player over the simulated device, its clock in the test's hand.
    const char* backend = getenv("PLATFORM_SOUND");
    // The text is copied because the setenv below may invalidate the pointer getenv returned. The
    // pointer is still used at the end, but only to tell whether the variable was set.
    const std::string old_backend = backend ? backend : "";
    setenv("PLATFORM_SOUND", "simulated", 1);
    // With the manual clock, time passes only through the Advance calls, so the number of bytes
    // played is exact and does not depend on the machine's speed.
    sound::simulated::Reset(sound::simulated::Clock::kManual);
    player_spy::Reset(/*forward=*/true);
    ASSERT_TRUE(player_spy::ForwardsToRealPlayer());
    // 8000 samples a second of 2 bytes each make 16000 bytes a second: the 32000 bytes below last
    // 2 seconds, and the 500 ms advanced while the host lives come to 8000 bytes.
    const sound::WaveFormat format = sound::PcmFormat(8000, 1, 16);
    const std::string file = (dir() / "lungo.wav").string();
    ASSERT_TRUE(sound::testing::WriteWave(file, format, std::vector<BYTE>(32000, 0x11)));  // 2 s
    {
        HeadlessHost h;
        ControlInstance* c = Place(h);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(Put(c, u"Path", Variant(std::u16string_view(automation::FromUtf8(file)))), S_OK);
        ASSERT_EQ(Call(c, u"Play"), S_OK);  // mode 1: in the background
        sound::simulated::Advance(std::chrono::milliseconds(500));
    }
    // The host is gone by now. Two more seconds would be enough for the remaining 1.5 seconds of
    // sound, so a stream that was still running would show all 32000 bytes.
    sound::simulated::Advance(std::chrono::seconds(2));
    // Half a second was heard; the rest stopped with the host.
    EXPECT_EQ(sound::simulated::PlayedStreams().at(0).bytes.size(), 8000u);
    // A variable that was not set before is removed again instead of being left as an empty
    // string.
    if (backend)
        setenv("PLATFORM_SOUND", old_backend.c_str(), 1);
    else
        unsetenv("PLATFORM_SOUND");
}

}  // namespace
