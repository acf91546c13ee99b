// The test folder helper: made in the temporary directory that $TMPDIR names, removed with its
// content, and never made anywhere else when $TMPDIR names no directory.
#include "automation/testing/tempdir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

using automation::testing::TempDir;

// Sets TMPDIR for the life of the object.
class ScopedTmpDir {
  public:
    explicit ScopedTmpDir(const std::string& value) {
        if (const char* old = getenv("TMPDIR")) old_ = old;
        setenv("TMPDIR", value.c_str(), 1);
    }
    ~ScopedTmpDir() {
        if (old_)
            setenv("TMPDIR", old_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

  private:
    std::optional<std::string> old_;
};

TEST(TempDir, IsMadeInTmpdirAndRemovedWithItsContent) {
    TempDir outer("outer");
    ASSERT_TRUE(outer.ok());
    std::filesystem::path made;
    {
        ScopedTmpDir tmp(outer.path().string());
        TempDir dir("inner");
        ASSERT_TRUE(dir.ok());
        made = dir.path();
        EXPECT_EQ(made.parent_path(), outer.path());
        EXPECT_EQ(made.filename().string().rfind("inner-", 0), 0u);
        dir.Write("b.txt", "x");
        std::filesystem::create_directories(made / "sub");
        dir.Write("sub/c.txt", "y");
    }
    EXPECT_FALSE(std::filesystem::exists(made));
}

TEST(TempDir, ATmpdirThatIsNoDirectoryMakesNoFolder) {
    TempDir outer("outer");
    ASSERT_TRUE(outer.ok());
    const std::string file = outer.Write("plain-file", "not a folder");
    for (const std::string& tmpdir : {file, outer.File("missing")}) {
        ScopedTmpDir tmp(tmpdir);
        TempDir dir("refused");
        EXPECT_FALSE(dir.ok()) << tmpdir;
        EXPECT_TRUE(dir.path().empty()) << tmpdir;
    }
}

}  // namespace
