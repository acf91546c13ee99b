// SoundWav on files whose names are not UTF-8, and under the Windows-1252 code page on names that
// it can hold: the size shown and the sound played come from the same file.
#include <cstdlib>

#include "automation/testing/file_names.h"
#include "sonello_fixture.h"
#include "sound/dxsound.h"
#include "sound/testing.h"

using automation::Variant;
using host::ControlInstance;
using host::HeadlessHost;

namespace {

class SoundWavFileNames : public SonelloTest {
  protected:
    void SetUp() override {
        SonelloTest::SetUp();
        const char* old = getenv("PLATFORM_SOUND");
        old_sound_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("PLATFORM_SOUND", "simulated", 1);
        sound::simulated::Reset();
        player_spy::Reset(/*forward=*/true);
        ASSERT_TRUE(player_spy::ForwardsToRealPlayer());
    }
    void TearDown() override {
        unsetenv("PLATFORM_CODEPAGE");
        if (old_sound_)
            setenv("PLATFORM_SOUND", old_sound_->c_str(), 1);
        else
            unsetenv("PLATFORM_SOUND");
        SonelloTest::TearDown();
    }

    // A wave file of 20 ms of tone under `name`; returns its path's bytes and its size.
    std::string WaveFile(const std::string& name, long long* size) const {
        const sound::WaveFormat format = sound::PcmFormat(8000, 1, 16);
        const std::string path = (dir() / name).string();
        EXPECT_TRUE(
            sound::testing::WriteWave(path, format, sound::testing::Tone(format, 440, 0.5, 160)));
        *size = static_cast<long long>(std::filesystem::file_size(path));
        return path;
    }

    // Plays `shown_path` to its end and checks the size shown and that the tone was played.
    void PlaysAndShowsTheSize(const std::u16string& shown_path, long long size) {
        HeadlessHost h;
        ControlInstance* c = Place(h);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(Put(c, u"Modalita", Variant(2)), S_OK);  // to the end before returning
        ASSERT_EQ(Put(c, u"Path", Variant(std::u16string_view(shown_path))), S_OK);
        const size_t before = sound::simulated::PlayedStreams().size();
        host::ErrorRecord error;
        ASSERT_EQ(Call(c, u"Play", {}, nullptr, &error), S_OK)
            << automation::ToUtf8(error.description);
        EXPECT_EQ(Caption(c, u"lblNomeFile"), shown_path);
        EXPECT_EQ(Caption(c, u"lblDimensioni"),
                  automation::FromUtf8(std::to_string(size) + " (bytes)"));
        const std::vector<sound::simulated::Played> played = sound::simulated::PlayedStreams();
        ASSERT_EQ(played.size(), before + 1) << "the player played nothing";
        EXPECT_GE(played.back().bytes.size(), 320u);
    }

  private:
    std::optional<std::string> old_sound_;
};

TEST_F(SoundWavFileNames, EveryNameShowsItsSizeAndPlays) {
    for (const auto& name : automation::testing::FileNames()) {
        SCOPED_TRACE(name.what);
        long long size = 0;
        const std::string path = WaveFile(name.bytes + ".wav", &size);
        player_spy::Reset(/*forward=*/true);
        PlaysAndShowsTheSize(automation::FileNameToWide(path), size);
        ASSERT_EQ(player_spy::Calls().size(), 1u);
        EXPECT_EQ(player_spy::Calls()[0].path, path) << "the file system's bytes";
    }
}

TEST_F(SoundWavFileNames, UnderTheWindows1252CodePageANameItCanHoldShowsItsSizeAndPlays) {
    setenv("PLATFORM_CODEPAGE", "1252", 1);
    long long size = 0;
    const std::string path = WaveFile(
        "caf\xC3\xA9 m\xC3\xBC"
        "de.wav",
        &size);  // UTF-8 on disk
    player_spy::Reset(/*forward=*/true);
    PlaysAndShowsTheSize(automation::FileNameToWide(path), size);
    ASSERT_EQ(player_spy::Calls().size(), 1u);
    EXPECT_EQ(player_spy::Calls()[0].path, automation::WideToAnsi(automation::FileNameToWide(path)))
        << "the player is handed the code page's bytes";
    EXPECT_NE(player_spy::Calls()[0].path, path);
}

}  // namespace
