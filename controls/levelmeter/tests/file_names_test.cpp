// The meter records to and plays from files whose names are not UTF-8, and under the Windows-1252
// code page from names that it can hold (é, ü), stored in UTF-8 on disk.
#include "automation/testing/file_names.h"
#include "meter_fixture.h"

using automation::Variant;
using namespace meter_test;
using std::chrono::milliseconds;

namespace {

class MeterFileNames : public MeterTest {
  protected:
    // Records one second of tone into `path` (the file system's bytes), then plays it back.
    void RecordsAndPlaysBack(const std::string& path) {
        Events ev;
        host::ControlInstance* c = Place(&ev);
        ASSERT_NE(c, nullptr);
        const std::u16string wide = automation::FileNameToWide(path);
        ASSERT_EQ(Put(c, u"FileName", Variant(std::u16string_view(wide))), S_OK);
        EXPECT_EQ(Get(c, u"FileName").str(), wide);
        ASSERT_EQ(Call(c, u"StartVU"), S_OK);
        LONG seconds = 1;
        ASSERT_EQ(Call(c, u"StartRecording", {automation::ByRef(&seconds)}), S_OK);
        Run(milliseconds(1100));
        ASSERT_EQ(Call(c, u"StopVU"), S_OK);
        EXPECT_EQ(ev.errors, std::vector<ErrorEvent>{});
        EXPECT_GT(ReadFile(path).size(), 44u) << "nothing recorded under the name";

        const size_t before = sound::simulated::PlayedStreams().size();
        ev.Clear();
        ASSERT_EQ(Call(c, u"StartPlaying"), S_OK);
        Run(milliseconds(1500));
        EXPECT_EQ(ev.errors, std::vector<ErrorEvent>{});
        EXPECT_EQ(sound::simulated::PlayedStreams().size(), before + 1) << "nothing played";
        // The meters of a process share one sound engine: this one's playback ends before the
        // next name's meter records.
        Call(c, u"StopPlaying");
        Run(milliseconds(100));
    }
};

TEST_F(MeterFileNames, RecordsToAndPlaysFromEveryName) {
    Env("PLATFORM_SOUND_SIGNAL", "tone:440");
    sound::simulated::Reset(sound::simulated::Clock::kManual);
    for (const auto& name : automation::testing::FileNames()) {
        SCOPED_TRACE(name.what);
        RecordsAndPlaysBack(File(name.bytes + ".wav"));
    }
}

TEST_F(MeterFileNames, UnderTheWindows1252CodePageANameItCanHoldRecordsAndPlays) {
    Env("PLATFORM_CODEPAGE", "1252");
    Env("PLATFORM_SOUND_SIGNAL", "tone:440");
    sound::simulated::Reset(sound::simulated::Clock::kManual);
    RecordsAndPlaysBack(
        File("caf\xC3\xA9 m\xC3\xBC"
             "de.wav"));
}

}  // namespace
