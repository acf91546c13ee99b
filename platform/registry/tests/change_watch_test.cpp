// Whether a registry database changed: every kind of change is seen at the next look, whether the
// files are watched through inotify or polled, and a look without a change says so.
#include "../src/change_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "automation/testing/tempdir.h"

namespace {

using registry::ChangeWatch;
namespace fs = std::filesystem;

// A file with a database header whose change counter (bytes 24 to 27) is `counter`.
void WriteDatabase(const std::string& path, uint32_t counter) {
    std::string bytes(100, '\0');
    for (int i = 0; i < 4; ++i) bytes[24 + i] = static_cast<char>(counter >> (8 * (3 - i)));
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A commit as SQLite makes it: the counter written in place, the file kept.
void Commit(const std::string& path, uint32_t counter) {
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    unsigned char b[4] = {
        static_cast<unsigned char>(counter >> 24), static_cast<unsigned char>(counter >> 16),
        static_cast<unsigned char>(counter >> 8), static_cast<unsigned char>(counter)};
    ASSERT_EQ(pwrite(fd, b, sizeof b, 24), 4);
    close(fd);
}

// Whether the temporary folder lies on a file system that the watch trusts to inotify.
bool TempIsLocal() {
    struct statfs st {};
    if (statfs(fs::temp_directory_path().c_str(), &st) != 0) return false;
    return st.f_type == 0xEF53 || st.f_type == 0x01021994 || st.f_type == 0x794C7630 ||
           st.f_type == 0x58465342 || st.f_type == 0x9123683E;
}

class ChangeWatchTest : public ::testing::TestWithParam<ChangeWatch::Mode> {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }
    std::string Path(const std::string& name) const { return dir_.File(name); }

    automation::testing::TempDir dir_{"change-watch"};
};

struct Case {
    const char* what;
    std::function<void(const std::string& dir)> before;  // the state first looked at
    std::function<void(const std::string& dir)> change;
};

// The user's database is <dir>/user/registry.db, the machine's <dir>/machine/registry.db.
void UserDatabase(const std::string& d) {
    fs::create_directories(d + "/user");
    WriteDatabase(d + "/user/registry.db", 1);
}
void MachineDatabase(const std::string& d) {
    fs::create_directories(d + "/machine");
    WriteDatabase(d + "/machine/registry.db", 1);
}

const Case kCases[] = {
    {"a commit writes the user's database", UserDatabase,
     [](const std::string& d) { Commit(d + "/user/registry.db", 2); }},
    {"a commit writes the machine's database", MachineDatabase,
     [](const std::string& d) { Commit(d + "/machine/registry.db", 2); }},
    {"the database is replaced by a rename", UserDatabase,
     [](const std::string& d) {
         WriteDatabase(d + "/user/new.db", 1);
         fs::rename(d + "/user/new.db", d + "/user/registry.db");
     }},
    {"the database is removed", UserDatabase,
     [](const std::string& d) { fs::remove(d + "/user/registry.db"); }},
    {"the database is removed and made again alike", UserDatabase,
     [](const std::string& d) {
         fs::remove(d + "/user/registry.db");
         WriteDatabase(d + "/user/registry.db", 1);
     }},
    {"the user's database appears beside the machine's", MachineDatabase, UserDatabase},
    {"the user's database appears in its existing folder",
     [](const std::string& d) { fs::create_directories(d + "/user"); },
     [](const std::string& d) { WriteDatabase(d + "/user/registry.db", 1); }},
    {"the database's folder is replaced by another with a database alike", UserDatabase,
     [](const std::string& d) {
         fs::create_directories(d + "/next");
         WriteDatabase(d + "/next/registry.db", 1);
         fs::rename(d + "/user", d + "/old");
         fs::rename(d + "/next", d + "/user");
     }},
    {"the database is renamed away", UserDatabase,
     [](const std::string& d) { fs::rename(d + "/user/registry.db", d + "/user/away.db"); }},
};

TEST_P(ChangeWatchTest, EveryChangeIsSeenByTheNextLookAndOnlyOnce) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        automation::testing::TempDir dir("change-watch-case");
        ASSERT_TRUE(dir.ok());
        const std::string d = dir.path().string();
        c.before(d);
        ChangeWatch watch(GetParam(), 0);
        const ChangeWatch::Paths paths = {d + "/user/registry.db", d + "/machine/registry.db"};
        EXPECT_FALSE(watch.Same(paths));  // the first look
        if (GetParam() == ChangeWatch::Mode::kNotify && TempIsLocal()) {
            EXPECT_TRUE(watch.Notified(0) && watch.Notified(1));
        }
        EXPECT_TRUE(watch.Same(paths));
        // Other entries of the folders are not the databases.
        if (fs::exists(d + "/user")) {
            WriteDatabase(d + "/user/registry.db-journal", 7);
            fs::remove(d + "/user/registry.db-journal");
            EXPECT_TRUE(watch.Same(paths));
        }
        c.change(d);
        EXPECT_FALSE(watch.Same(paths));
        EXPECT_TRUE(watch.Same(paths));
    }
}

TEST_P(ChangeWatchTest, OtherPathsAreAChange) {
    WriteDatabase(Path("a.db"), 1);
    WriteDatabase(Path("b.db"), 1);
    ChangeWatch watch(GetParam(), 0);
    EXPECT_FALSE(watch.Same({Path("a.db"), ""}));
    EXPECT_TRUE(watch.Same({Path("a.db"), ""}));
    EXPECT_FALSE(watch.Same({Path("b.db"), ""}));
    EXPECT_FALSE(watch.Same({Path("b.db"), Path("a.db")}));
    EXPECT_TRUE(watch.Same({Path("b.db"), Path("a.db")}));
    EXPECT_FALSE(watch.Same({"", ""}));
    EXPECT_TRUE(watch.Same({"", ""}));
}

TEST_P(ChangeWatchTest, AFolderMadeOnTheWayToAMissingDatabaseIsSeen) {
    const ChangeWatch::Paths paths = {Path("a/b/registry.db"), ""};
    ChangeWatch watch(GetParam(), 0);
    EXPECT_FALSE(watch.Same(paths));
    EXPECT_TRUE(watch.Same(paths));
    fs::create_directories(Path("a/b"));
    // The folders alone hold no database yet; whether that counts as a change does not matter,
    // but the database made in them must.
    watch.Same(paths);
    EXPECT_TRUE(watch.Same(paths));
    WriteDatabase(Path("a/b/registry.db"), 1);
    EXPECT_FALSE(watch.Same(paths));
    EXPECT_TRUE(watch.Same(paths));
}

TEST_P(ChangeWatchTest, AFileThatCannotBeReadIsAChangeAtEveryLook) {
    ChangeWatch watch(GetParam(), 0);
    fs::create_directory(Path("folder.db"));
    EXPECT_FALSE(watch.Same({Path("folder.db"), ""}));
    EXPECT_FALSE(watch.Same({Path("folder.db"), ""}));
    // A file without read permission is unreadable only to others than root.
    if (geteuid() != 0) {
        WriteDatabase(Path("registry.db"), 1);
        fs::permissions(Path("registry.db"), fs::perms::none);
        EXPECT_FALSE(watch.Same({Path("registry.db"), ""}));
        EXPECT_FALSE(watch.Same({Path("registry.db"), ""}));
    }
}

// What inotify cannot follow is polled, and still seen.
TEST_P(ChangeWatchTest, ARelativePathOrALinkOnThePathIsPolled) {
    fs::create_directory(Path("real"));
    WriteDatabase(Path("real/registry.db"), 1);
    fs::create_directory_symlink(Path("real"), Path("link"));
    const std::string cwd = fs::current_path().string();
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    uint32_t counter = 1;
    for (const std::string& path : {Path("link/registry.db"), std::string("real/registry.db")}) {
        SCOPED_TRACE(path);
        ChangeWatch watch(GetParam(), 0);
        EXPECT_FALSE(watch.Same({path, ""}));
        EXPECT_FALSE(watch.Notified(0));
        EXPECT_TRUE(watch.Same({path, ""}));
        Commit(Path("real/registry.db"), ++counter);
        EXPECT_FALSE(watch.Same({path, ""}));
        EXPECT_TRUE(watch.Same({path, ""}));
    }
    // The same relative path in another working folder is another file.
    fs::create_directory(Path("other"));
    fs::create_directory(Path("other/real"));
    WriteDatabase(Path("other/real/registry.db"), 9);
    ChangeWatch watch(GetParam(), 0);
    EXPECT_FALSE(watch.Same({"real/registry.db", ""}));
    EXPECT_TRUE(watch.Same({"real/registry.db", ""}));
    ASSERT_EQ(chdir(Path("other").c_str()), 0);
    EXPECT_FALSE(watch.Same({"real/registry.db", ""}));
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

// A process that looks rarely polls; one that looks often is watched from then on, and the change
// of way loses nothing.
TEST(ChangeWatchSwitch, TheFirstLooksPollAndLaterOnesAreWatched) {
    automation::testing::TempDir dir("change-watch-switch");
    ASSERT_TRUE(dir.ok());
    const std::string db = dir.File("registry.db");
    WriteDatabase(db, 1);
    ChangeWatch watch(ChangeWatch::Mode::kNotify, 3);
    EXPECT_FALSE(watch.Same({db, ""}));
    EXPECT_FALSE(watch.Notified(0));
    EXPECT_TRUE(watch.Same({db, ""}));
    EXPECT_FALSE(watch.Notified(0));
    EXPECT_FALSE(watch.Same({db, ""}));  // the change of way counts as a change
    if (TempIsLocal()) {
        EXPECT_TRUE(watch.Notified(0));
    }
    EXPECT_TRUE(watch.Same({db, ""}));
    Commit(db, 2);
    EXPECT_FALSE(watch.Same({db, ""}));
    EXPECT_TRUE(watch.Same({db, ""}));
}

// A child of fork that forgot the watch reads nothing of the parent's instance: a change made by
// the child is still seen by the parent.
TEST_P(ChangeWatchTest, AForkedChildLeavesTheParentsEventsAlone) {
    WriteDatabase(Path("registry.db"), 1);
    ChangeWatch watch(GetParam(), 0);
    const ChangeWatch::Paths paths = {Path("registry.db"), ""};
    EXPECT_FALSE(watch.Same(paths));
    EXPECT_TRUE(watch.Same(paths));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        watch.ForgetAfterFork();
        bool first = watch.Same(paths);
        Commit(Path("registry.db"), 2);
        bool seen = !watch.Same(paths) && watch.Same(paths);
        _exit(!first && seen ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(watch.Same(paths));
    EXPECT_TRUE(watch.Same(paths));
}

INSTANTIATE_TEST_SUITE_P(Modes, ChangeWatchTest,
                         ::testing::Values(ChangeWatch::Mode::kNotify, ChangeWatch::Mode::kPoll),
                         [](const auto& info) {
                             return info.param == ChangeWatch::Mode::kNotify ? "Notify" : "Poll";
                         });

}  // namespace
