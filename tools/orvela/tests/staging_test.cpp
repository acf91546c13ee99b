// Staging an extracted part in the extraction folder: nothing shows under a name before it is
// published, a published file never replaces or follows anything that is there, the numbering of
// names that are taken goes on where it stopped, and a discarded file leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "automation/testing/tempdir.h"
#include "staging.h"

namespace orvela_cli {
namespace {

namespace fs = std::filesystem;

class StagedFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_.emplace("orvela-staging");
        ASSERT_TRUE(temp_->ok());
        dir_ = temp_->path();
        fd_ = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        close(fd_);
        temp_.reset();
    }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename());
        return names;
    }
    // Stages `content` as the message reader would write it: through the staging path.
    void Stage(StagedFile& staged, const std::string& content) {
        ASSERT_TRUE(staged.Create(fd_, dir_.string())) << strerror(errno);
        std::ofstream(staged.path(), std::ios::binary) << content;
    }

    std::optional<automation::testing::TempDir> temp_;
    fs::path dir_;
    int fd_ = -1;
};

TEST_F(StagedFileTest, NothingShowsUnderANameUntilPublished) {
    const std::set<std::string> before = Listing();
    StagedFile staged;
    Stage(staged, "content");
    for (const std::string& name : Listing())
        EXPECT_TRUE(before.count(name) || name[0] == '.') << name << " is visible while staged";
    NameNumbers numbers;
    std::string chosen;
    ASSERT_TRUE(staged.Publish("part.txt", numbers, &chosen)) << strerror(errno);
    EXPECT_EQ(chosen, "part.txt");
    EXPECT_EQ(Read(dir_ / "part.txt"), "content");
    EXPECT_EQ(Listing(), (std::set<std::string>{"part.txt"}));
}

TEST_F(StagedFileTest, NeverReplacesOrFollowsWhatIsThere) {
    Write(dir_ / "a.txt", "old");
    Write(dir_ / "a (1).txt", "old one");
    // A link in the folder under the next free name must not lead the write elsewhere.
    const fs::path outside = dir_ / "outside";
    fs::create_directory(outside);
    Write(outside / "target", "precious");
    fs::create_symlink(outside / "target", dir_ / "a (2).txt");
    fs::create_symlink(outside / "missing", dir_ / "a (3).txt");  // dangling
    fs::create_directory(dir_ / "a (4).txt");

    StagedFile staged;
    Stage(staged, "new");
    NameNumbers numbers;
    std::string chosen;
    ASSERT_TRUE(staged.Publish("a.txt", numbers, &chosen));
    EXPECT_EQ(chosen, "a (5).txt");
    EXPECT_EQ(Read(dir_ / "a (5).txt"), "new");
    EXPECT_EQ(Read(dir_ / "a.txt"), "old");
    EXPECT_EQ(Read(dir_ / "a (1).txt"), "old one");
    EXPECT_EQ(Read(outside / "target"), "precious");
    EXPECT_FALSE(fs::exists(outside / "missing"));
}

TEST_F(StagedFileTest, NumberingGoesOnWhereItStoppedForEachName) {
    NameNumbers numbers;
    const char* names[] = {"r.pdf", "r.pdf", "s", "r.pdf", "s"};
    const char* expected[] = {"r.pdf", "r (1).pdf", "s", "r (2).pdf", "s (1)"};
    for (size_t i = 0; i < std::size(names); ++i) {
        StagedFile staged;
        Stage(staged, std::to_string(i));
        std::string chosen;
        ASSERT_TRUE(staged.Publish(names[i], numbers, &chosen));
        EXPECT_EQ(chosen, expected[i]);
        EXPECT_EQ(Read(dir_ / chosen), std::to_string(i));
    }
    EXPECT_EQ(numbers["r.pdf"], 3);
    // A name taken meanwhile by someone else is stepped over.
    Write(dir_ / "r (3).pdf", "theirs");
    StagedFile staged;
    Stage(staged, "ours");
    std::string chosen;
    ASSERT_TRUE(staged.Publish("r.pdf", numbers, &chosen));
    EXPECT_EQ(chosen, "r (4).pdf");
    EXPECT_EQ(Read(dir_ / "r (3).pdf"), "theirs");
}

TEST_F(StagedFileTest, ADiscardedFileLeavesNothing) {
    {
        StagedFile staged;
        Stage(staged, "half written");
    }
    StagedFile staged;
    Stage(staged, "half written");
    staged.Discard();
    EXPECT_TRUE(Listing().empty());
}

}  // namespace
}  // namespace orvela_cli
