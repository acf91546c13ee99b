// bin/regsvr: registering and removing a server library, its messages and exit statuses.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "registry/testing.h"

namespace {

const std::string kRegsvr = BUILD_BIN_DIR "/regsvr";
const std::string kServer = BUILD_LIB_DIR "/libregistry-testserver.so";
// Loads like any library but exports neither entry point, so it reaches the check on dlsym's
// result.
const std::string kFixture = BUILD_LIB_DIR "/libregistry-resource-fixture.so";

// The status stays -1 when no pipe could be made, and is also -1 when a signal ended the child;
// neither can pass for one of regsvr's own statuses 0, 1 and 2.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Takes over fd and closes it. The loop ends at end of file, which a pipe reports only once every
// copy of its write end is closed.
std::string Drain(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Runs regsvr with the arguments, without a shell; the registry is the test's own.
Result RunRegsvr(std::vector<std::string> args) {
    int out[2], err[2];
    Result r;
    if (pipe(out) != 0 || pipe(err) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kRegsvr.c_str()));
        // These pointers reach into the strings of args, the function's own copy, which must stay
        // unchanged until execv has read them.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(kRegsvr.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers that
        // fork copied from the test process.
        _exit(127);
    }
    // The parent's write ends must go before the first Drain, or its read would wait for ever
    // after the child has ended.
    close(out[1]);
    close(err[1]);
    // The outputs are small: reading one after the other cannot block the child.
    r.out = Drain(out[0]);
    r.err = Drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// regsvr prints the path realpath gave it, so expected messages need the resolved form as well.
std::string Real(const std::string& path) {
    return registry::testing::RealPath(path);
}

class Regsvr : public ::testing::Test {
  protected:
    void SetUp() override {
        registry_.emplace("regsvr-test");
        ASSERT_TRUE(registry_->ok());
        dir_ = registry_->dir();
        db_ = registry_->db();
    }
    void TearDown() override { registry_.reset(); }
    // False means either that the key is absent or that the registry did not open.
    bool Exists(const std::string& key) {
        std::unique_ptr<registry::Registry> reg;
        return SUCCEEDED(registry::Registry::Open(registry::IfMissing::kFail, &reg)) &&
               reg->KeyExists(key);
    }
    std::optional<registry::testing::TempRegistry> registry_;
    std::string dir_;
    std::string db_;
};

TEST_F(Regsvr, RegistersAndRemovesAServer) {
    Result r = RunRegsvr({kServer});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "registered " + Real(kServer) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Exists("RegTest.Calculator\\CurVer"));

    r = RunRegsvr({"-u", kServer});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "unregistered " + Real(kServer) + "\n");
    EXPECT_FALSE(Exists("RegTest.Calculator"));
    // Shows that the registry still opens, so the false above does mean a removed key, and that
    // the shared parent key outlives the server's own.
    EXPECT_TRUE(Exists("CLSID"));
}

TEST_F(Regsvr, UsageAndLoadErrorsExitWithTwo) {
    std::string text = dir_ + "/text.so";
    std::ofstream(text) << "not a library";
    // A pipe would keep the loader reading for ever.
    std::string fifo = dir_ + "/pipe.so";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // The missing file is expected under the path as given, because realpath failed and there is
    // no resolved one; the later load errors name the resolved path.
    const Case cases[] = {
        {{}, "usage: regsvr [-u] [--machine] LIBRARY"},
        {{"-x", kServer}, "unknown option -x"},
        {{kServer, kFixture}, "one library at a time"},
        {{dir_ + "/missing.so"}, "cannot find " + dir_ + "/missing.so"},
        {{text}, "cannot load " + Real(text) + ": "},
        {{fifo}, "cannot load " + Real(fifo) + ": it is not a regular file"},
        {{"/dev/zero"}, "cannot load /dev/zero: it is not a regular file"},
        {{dir_}, "cannot load " + Real(dir_) + ": it is not a regular file"},
        {{kFixture},
         Real(kFixture) + " is not a self-registering server: it has no "
                          "DllRegisterServer"},
        {{"-u", kFixture}, "it has no DllUnregisterServer"},
    };
    for (const auto& c : cases) {
        Result r = RunRegsvr(c.args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Output on stdout comes only from a successful call or from --help, so each of these
        // cases must leave it empty.
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(Exists("Fixture.Thing"));
    Result help = RunRegsvr({"--help"});
    // Help that was asked for goes to stdout with status 0, while the empty command line above
    // gets the same text on stderr with status 2.
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage:"), std::string::npos);
}

TEST_F(Regsvr, AFailingServerCallExitsWithOneAndSaysWhy) {
    // A folder where the database should be: the server cannot open the registry.
    std::filesystem::create_directory(db_);
    Result r = RunRegsvr({kServer});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("DllRegisterServer in " + Real(kServer) + " failed: 0x80040150"),
              std::string::npos)
        << r.err;
    // The path can only come from the registry's own error message: the fixed texts regsvr falls
    // back on name no file.
    EXPECT_NE(r.err.find(db_), std::string::npos) << r.err;
}

}  // namespace
