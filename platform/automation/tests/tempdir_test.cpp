// The test folder helper: made in the temporary directory that $TMPDIR names, removed with its
// content, and never made anywhere else when $TMPDIR names no directory.
#include "automation/testing/tempdir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "automation/testing/scoped_env.h"

namespace {

using automation::testing::ScopedEnv;
using automation::testing::TempDir;

TEST(TempDir, IsMadeInTmpdirAndRemovedWithItsContent) {
    TempDir outer("outer");
    ASSERT_TRUE(outer.ok());
    std::filesystem::path made;
    {
        ScopedEnv tmp("TMPDIR", outer.path().string());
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
        ScopedEnv tmp("TMPDIR", tmpdir);
        TempDir dir("refused");
        EXPECT_FALSE(dir.ok()) << tmpdir;
        EXPECT_TRUE(dir.path().empty()) << tmpdir;
    }
}

}  // namespace
