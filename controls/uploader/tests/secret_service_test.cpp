// Passwords in the desktop's secret service: a private session bus and secret store of the
// test's own (never the user's), a bus that accepts and never answers, and formhost's commands
// that list and forget stored passwords.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "passwords.h"
#include "uploader_fixture.h"

extern char** environ;

using automation::Variant;
using host::ControlInstance;
using uploader_testing::LogCapture;
using uploader_testing::RecordingHost;
using uploader_testing::Slurp;
using uploader_testing::Uploader;

namespace {

// A program of the test's own running in the background, stopped when the object goes. Its
// standard output goes to `output`; `input` is written to its standard input, which is then
// closed.
class Daemon {
  public:
    Daemon(std::vector<std::string> argv, const std::string& output, const std::string& input) {
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
        }
        close(in[1]);
    }
    ~Daemon() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;
    bool started() const { return pid_ > 0; }

  private:
    pid_t pid_ = 0;
};

// Runs a command line (the test's own) and gives its standard output and exit status.
int RunCommand(const std::string& command, std::string* output, const std::string& scratch) {
    int status = std::system((command + " > " + scratch + " 2>&1").c_str());
    *output = Slurp(scratch);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SecretService : public Uploader {
  protected:
    void SetUp() override {
        Uploader::SetUp();
        std::filesystem::create_directories(home().File("bus"));
    }
    std::string BusPath() const { return home().File("bus/socket"); }
    void UseBus() { env_.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + BusPath()); }
    size_t SealedFiles() const {
        const std::string folder = home().File("home/.local/share/pictavo/secrets");
        if (!std::filesystem::exists(folder)) return 0;
        return size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
    }
    nlohmann::json SaveWithPassword(const std::u16string& password) {
        nlohmann::json saved;
        RecordingHost h;
        ControlInstance* c = Place(h);
        if (!c) return saved;
        EXPECT_EQ(Put(c, u"Password", Variant(password)), S_OK);
        EXPECT_EQ(c->Save(&saved), S_OK);
        EXPECT_TRUE(h.reports().empty());
        return saved;
    }
    std::u16string LoadPassword(const nlohmann::json& saved) {
        RecordingHost h;
        ControlInstance* c = Place(h, &saved);
        return c ? Text(Get(c, u"Password")) : u"<not placed>";
    }
    // A private session bus (no service is started on demand) with a secret store whose login
    // collection is made and unlocked for the test; false when it does not come up.
    bool StartSecretStore() {
        const std::string config = home().Write(
            "bus/bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=" +
                BusPath() +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>\n");
        bus_ = std::make_unique<Daemon>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork"},
            home().File("bus/bus.out"), "");
        if (!bus_->started() || !WaitFor([&] { return std::filesystem::exists(BusPath()); }))
            return false;
        UseBus();
        env_.Set("XDG_RUNTIME_DIR", home().File("bus"));
        keyring_ = std::make_unique<Daemon>(
            std::vector<std::string>{"/usr/bin/gnome-keyring-daemon", "--unlock",
                                     "--components=secrets", "--foreground"},
            home().File("bus/keyring.out"), "test-keyring-password");
        return keyring_->started() && WaitFor([&] {
                   std::string out;
                   RunCommand(
                       "/usr/bin/dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                       "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
                       "string:org.freedesktop.secrets",
                       &out, home().File("bus/ask.out"));
                   return out.find("boolean true") != std::string::npos;
               });
    }
    template <typename Check>
    static bool WaitFor(Check check) {
        for (int i = 0; i < 100; ++i) {
            if (check()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string Formhost(const std::string& arguments, int* status) {
        std::string out;
        *status = RunCommand(std::string(BUILD_BIN_DIR) + "/formhost " + arguments, &out,
                             home().File("formhost.out"));
        return out;
    }

    uploader_testing::Environment env_;
    std::unique_ptr<Daemon> bus_, keyring_;
};

// With a secret service on the session bus the password goes there and nowhere on disk; formhost
// lists it with the forms that refer to it, and forgets it when asked by name.
TEST_F(SecretService, PasswordsLiveInTheSecretServiceAndFormhostListsAndForgetsThem) {
    ASSERT_TRUE(StartSecretStore()) << Slurp(home().File("bus/keyring.out"));
    LogCapture log;
    nlohmann::json saved = SaveWithPassword(u"kept-in-keyring");
    const std::string reference = saved["Password"];
    ASSERT_TRUE(pictavo::IsPasswordReference(reference));
    EXPECT_EQ(SealedFiles(), 0u);
    EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
    EXPECT_EQ(LoadPassword(saved), u"kept-in-keyring");

    const std::string forms = home().File("forms");
    std::filesystem::create_directories(forms + "/old");
    const std::string form = home().Write(
        "forms/old/upload.json",
        nlohmann::json{{"controls", {{{"name", "pvUpload1"}, {"properties", saved}}}}}.dump());
    int status = 0;
    std::string listed = Formhost("--list-secrets " + forms, &status);
    EXPECT_EQ(status, 0) << listed;
    EXPECT_NE(listed.find(reference + "\tsecret service\n\t" + form + "\n"), std::string::npos)
        << listed;

    std::string forgot = Formhost("--forget-secret " + reference, &status);
    EXPECT_EQ(status, 0) << forgot;
    EXPECT_EQ(LoadPassword(saved), u"");
    listed = Formhost("--list-secrets " + forms, &status);
    EXPECT_NE(listed.find(reference + "\tnot stored\n\t" + form + "\n"), std::string::npos)
        << listed;
    Formhost("--forget-secret " + reference, &status);
    EXPECT_EQ(status, 1);
}

// Without a secret service the list shows the sealed files, the forms that refer to each, and
// the references that no stored password answers; only the password named is forgotten.
TEST_F(SecretService, FormhostListsSealedPasswordsAndForgetsOnlyTheOneNamed) {
    nlohmann::json a = SaveWithPassword(u"alpha");
    nlohmann::json b = SaveWithPassword(u"beta");
    const std::string ref_a = a["Password"], ref_b = b["Password"];
    const std::string missing = "pictavo-secret:00000000000000000000000000000000";
    std::filesystem::create_directories(home().File("forms"));
    const std::string one =
        home().Write("forms/one.json", nlohmann::json{{"controls", {{{"properties", a}}}}}.dump());
    const std::string two =
        home().Write("forms/two.json", nlohmann::json{{"controls", {{{"properties", a}}}}}.dump());
    const std::string three = home().Write(
        "forms/three.json",
        nlohmann::json{{"controls", {{{"properties", {{"Password", missing}}}}}}}.dump());
    home().Write("forms/broken.json", "{ not json");

    int status = 0;
    std::string listed = Formhost("--list-secrets " + home().File("forms"), &status);
    EXPECT_EQ(status, 0) << listed;
    const std::string sealed = home().File("home/.local/share/pictavo/secrets/");
    EXPECT_NE(listed.find(ref_a + "\tsealed file " + sealed + ref_a.substr(15) + "\n\t" + one +
                          "\n\t" + two + "\n"),
              std::string::npos)
        << listed;
    EXPECT_NE(listed.find(ref_b + "\tsealed file " + sealed + ref_b.substr(15) +
                          "\n\t(no form in these folders)\n"),
              std::string::npos)
        << listed;
    EXPECT_NE(listed.find(missing + "\tnot stored\n\t" + three + "\n"), std::string::npos)
        << listed;

    Formhost("--forget-secret " + ref_b, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(LoadPassword(b), u"");
    EXPECT_EQ(LoadPassword(a), u"alpha");
    Formhost("--forget-secret not-a-reference", &status);
    EXPECT_EQ(status, 2);
}

// Last in the file: once the service has failed, this process does not ask it again.
// A bus that accepts the connection and never answers holds a save for 5 seconds at most; the
// password is sealed instead, the host's log says why, and the process does not ask again.
TEST_F(SecretService, ABusThatNeverAnswersCostsOneBoundedWaitAndThePasswordIsSealed) {
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(BusPath().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, BusPath().c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 16), 0);  // connections wait in the backlog, never answered
    UseBus();
    LogCapture log;

    auto start = std::chrono::steady_clock::now();
    nlohmann::json saved = SaveWithPassword(u"pw-one");
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, pictavo::kServiceBudgetMs / 1000.0 + 1.5);
    EXPECT_GE(seconds, pictavo::kServiceBudgetMs / 1000.0 - 0.5);
    EXPECT_TRUE(pictavo::IsPasswordReference(saved["Password"]));
    EXPECT_EQ(SealedFiles(), 1u);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("did not answer"), std::string::npos) << log.lines()[0];

    start = std::chrono::steady_clock::now();
    EXPECT_EQ(LoadPassword(saved), u"pw-one");
    nlohmann::json other = SaveWithPassword(u"pw-two");
    EXPECT_EQ(LoadPassword(other), u"pw-two");
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(log.lines().size(), 1u);
    close(listener);
}

}  // namespace
