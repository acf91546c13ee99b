// The document opener: a recorder script stands in for the desktop's handler.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "automation/testing/tempdir.h"
#include "shell/shell.h"

namespace {

// Checks ShellExecuteA through the program it starts. PLATFORM_OPENER names a recorder script in a
// temporary folder, which appends its working folder and arguments to a log that the tests read
// back with Calls(). ShellExecuteA waits for a short script to exit, so the log is complete when
// the call returns. Tests that run the recorder repeatedly remove the log between cases. Other
// tests put in scripts that exit with a chosen status, die by a signal or outlast the wait, and
// check only the result.
class OpenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        log_ = dir_.File("calls.log");
        // Writes its working folder, then each argument on a line of its own.
        recorder_ =
            Script("recorder.sh",
                   "#!/bin/sh\n"
                   "{ echo \"cwd=$(pwd)\"; for a in \"$@\"; do echo \"arg=$a\"; done; } >> '" +
                       log_ + "'\n");
        // ShellExecuteA reads the variable at each call, so a test can name another opener later
        // by setting it again.
        setenv("PLATFORM_OPENER", recorder_.c_str(), 1);
    }
    void TearDown() override { unsetenv("PLATFORM_OPENER"); }

    std::string Script(const std::string& name, const std::string& text) {
        const std::string path = dir_.Write(name, text);
        chmod(path.c_str(), 0755);
        return path;
    }

    // A log that does not exist gives an empty list, which is how a test sees that no opener ran.
    std::vector<std::string> Calls() {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    automation::testing::TempDir dir_{"opener"};
    std::string log_;
    std::string recorder_;
};

TEST_F(OpenerTest, AnAddressWithShellCharactersIsOneArgumentAndRunsNothingElse) {
    // This file appears only if some shell runs one of the touch commands hidden in the address.
    const std::string pwned = dir_.File("pwned");
    const std::string address = "http://example.org/a?b=1;touch " + pwned + "&c=$(touch " + pwned +
                                ")|touch " + pwned + "`touch " + pwned + "` 'q' \"r\" *";
    EXPECT_GT(ShellExecuteA(0x10, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL), 32);
    // With no folder given, the child inherits the working folder of the test process.
    const std::string cwd = "cwd=" + std::filesystem::current_path().string();
    EXPECT_EQ(Calls(), (std::vector<std::string>{cwd, "arg=" + address}));
    EXPECT_FALSE(std::filesystem::exists(pwned));
}

TEST_F(OpenerTest, TheFolderBecomesTheOpenersWorkingFolder) {
    const std::string here = std::filesystem::current_path().string();
    const std::string own = dir_.path().string();
    // The drive is dropped and backslashes turn round: "C:\tmp" becomes "/tmp". The expected path
    // is canonical because /tmp may be a symbolic link, while the script reports the resolved
    // folder.
    struct Case {
        const char* folder;
        std::string cwd;
    } cases[] = {
        {"c:\\", "/"},
        {"C:\\tmp", std::filesystem::canonical("/tmp").string()},
        {"c:\\no such folder\\at all", here},  // missing: ignored
        {"", here},
        {nullptr, here},
        {own.c_str(), own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder ? c.folder : "(null)");
        std::filesystem::remove(log_);
        EXPECT_EQ(ShellExecuteA(0, "open", "http://example.org/", "", c.folder, 1), 42);
        // One line for the folder and one for the address: the empty parameter string adds no
        // argument.
        ASSERT_EQ(Calls().size(), 2u);
        EXPECT_EQ(Calls()[0], "cwd=" + c.cwd);
    }
}

TEST_F(OpenerTest, OnlyTheOpenVerbOpensAndParametersAreNotPassed) {
    struct Case {
        const char* verb;
        INT_PTR result;
    } cases[] = {
        {nullptr, 42},
        {"", 42},
        {"open", 42},
        {"Open", 42},
        {"print", SE_ERR_NOASSOC},
        {"edit", SE_ERR_NOASSOC},
        {"runas", SE_ERR_NOASSOC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb ? c.verb : "(null)");
        std::filesystem::remove(log_);
        EXPECT_EQ(ShellExecuteA(0, c.verb, "page.html", "--new-window evil", nullptr, 1), c.result);
        const auto calls = Calls();
        // The first line is the working folder, so the arguments start at the second. A refused
        // verb returns before anything is spawned and leaves no log.
        if (c.result > 32)
            EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()),
                      std::vector<std::string>{"arg=page.html"});
        else
            EXPECT_TRUE(calls.empty());
    }
}

TEST_F(OpenerTest, ADocumentNamedLikeAnOptionIsPassedAsAPath) {
    EXPECT_EQ(ShellExecuteA(0, "open", "--help", nullptr, nullptr, 1), 42);
    EXPECT_EQ(Calls().back(), "arg=./--help");
}

TEST_F(OpenerTest, TheResultFollowsTheOpenersExit) {
    // The file exists but has no execute permission, so the spawn fails with EACCES, unlike the
    // missing opener, which gives ENOENT.
    const std::string no_exec = dir_.Write("plain.txt", "not a program");
    chmod(no_exec.c_str(), 0644);
    struct Case {
        std::string opener;
        const char* file;
        INT_PTR result;
    } cases[] = {
        {Script("ok.sh", "#!/bin/sh\nexit 0\n"), "x", 42},
        {Script("missing.sh", "#!/bin/sh\nexit 2\n"), "x", SE_ERR_FNF},
        {Script("failed.sh", "#!/bin/sh\nexit 4\n"), "x", SE_ERR_NOASSOC},
        {Script("killed.sh", "#!/bin/sh\nkill -9 $$\n"), "x", SE_ERR_NOASSOC},
        {dir_.File("no-such-opener"), "x", SE_ERR_FNF},
        {no_exec, "x", SE_ERR_ACCESSDENIED},
        {Script("unused.sh", "#!/bin/sh\nexit 0\n"), "", SE_ERR_FNF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opener);
        setenv("PLATFORM_OPENER", c.opener.c_str(), 1);
        EXPECT_EQ(ShellExecuteA(0, "open", c.file, nullptr, nullptr, 1), c.result);
    }
    EXPECT_EQ(ShellExecuteA(0, "open", nullptr, nullptr, nullptr, 1), SE_ERR_FNF);
}

TEST_F(OpenerTest, AnOpenerStillRunningAfterFiveSecondsCountsAsStarted) {
    const std::string done = dir_.File("done");
    // Seven seconds outlast the five-second wait by two, so the marker file must still be absent
    // when the call returns.
    setenv("PLATFORM_OPENER",
           Script("slow.sh", "#!/bin/sh\nsleep 7\ntouch '" + done + "'\n").c_str(), 1);
    EXPECT_GT(ShellExecuteA(0, "open", "x", nullptr, nullptr, 1), 32);
    EXPECT_FALSE(std::filesystem::exists(done));
}

}  // namespace
