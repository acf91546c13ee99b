// FTP sessions against a real server on loopback, with and without TLS.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "automation/testing/tempdir.h"
#include "ftp_server.h"
#include "session.h"

using automation::testing::TempDir;
using outside::ftp::Login;
using outside::ftp::Outcome;
using outside::ftp::Session;
using outside::testing::FtpServer;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A plain or a TLS server for the whole suite, started when first asked for, serving home/ of
// a temporary folder that holds /Kestrane/public_html/images/.
struct Servers {
    TempDir dir{"ftp-test"};
    std::unique_ptr<FtpServer> plain, tls;
    std::string home = dir.File("home"), certs = dir.File("certs");
    Servers() {
        std::filesystem::create_directories(home + "/Kestrane/public_html/images");
        std::filesystem::create_directories(certs);
    }
    FtpServer* Get(bool secure) {
        std::unique_ptr<FtpServer>& server = secure ? tls : plain;
        if (!server && (!secure || outside::testing::MakeCertificate(certs)))
            server = std::make_unique<FtpServer>(home, "kestrane", "s3cret", secure ? certs : "");
        return server && server->ok() ? server.get() : nullptr;
    }
};

class FtpSession : public ::testing::TestWithParam<bool> {
  protected:
    static void SetUpTestSuite() { servers_ = new Servers(); }
    static void TearDownTestSuite() {
        delete servers_;
        servers_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(servers_->Get(GetParam()), nullptr) << "no FTP server";
        if (GetParam()) setenv("CURL_CA_BUNDLE", (servers_->certs + "/cert.pem").c_str(), 1);
        // The servers that completed TLS are remembered in the test's own state folder.
        setenv("XDG_STATE_HOME", local_.File("state").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("CURL_CA_BUNDLE");
        unsetenv("XDG_STATE_HOME");
    }
    static FtpServer& server() { return *servers_->Get(GetParam()); }
    static Login Good() { return Login{server().address(), "kestrane", "s3cret"}; }
    static std::string Remote(const std::string& path) { return servers_->home + path; }
    std::string Local(const std::string& name, const std::string& bytes) {
        return local_.Write(name, bytes);
    }

    static Servers* servers_;
    TempDir local_{"ftp-local"};
};
Servers* FtpSession::servers_ = nullptr;

TEST_P(FtpSession, SendsFilesToAbsoluteAndRelativePathsOverOneLogin) {
    Session s;
    ASSERT_TRUE(s.Connect(Good()).Succeeded());
    EXPECT_TRUE(s.IsConnected());
    const std::string folder = "/Kestrane/public_html/images/";
    ASSERT_TRUE(s.ChangeFolder(Good(), folder).Succeeded());

    std::string bytes(70000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + 3);
    Outcome out = s.Put(Good(), folder, Local("cat.jpg", bytes), folder + "cat.jpg");
    ASSERT_TRUE(out.Succeeded()) << out.reason;
    EXPECT_EQ(Slurp(Remote(folder + "cat.jpg")), bytes);

    out = s.Put(Good(), folder, Local("th_cat.jpg", "thumb"), "th_cat.jpg");
    ASSERT_TRUE(out.Succeeded()) << out.reason;
    EXPECT_EQ(Slurp(Remote(folder + "th_cat.jpg")), "thumb");

    // A second send of the same name replaces the file.
    out = s.Put(Good(), folder, Local("again.jpg", "short"), folder + "cat.jpg");
    ASSERT_TRUE(out.Succeeded()) << out.reason;
    EXPECT_EQ(Slurp(Remote(folder + "cat.jpg")), "short");

    // Names with blanks and non-ASCII letters arrive as they are.
    out = s.Put(Good(), folder, Local("x", "u"), "my über #1.jpg");
    ASSERT_TRUE(out.Succeeded()) << out.reason;
    EXPECT_EQ(Slurp(Remote(folder + "my über #1.jpg")), "u");
}

TEST_P(FtpSession, FailuresCarryCurlsCodeAndReason) {
    struct Case {
        const char* what;
        Login login;
        const char* folder;  // null: only connect
        int code;
        const char* reason;
    } cases[] = {
        {"wrong password", Login{server().address(), "kestrane", "wrong"}, nullptr,
         CURLE_LOGIN_DENIED, "Login denied"},
        {"unknown user", Login{server().address(), "nobody", "s3cret"}, nullptr, CURLE_LOGIN_DENIED,
         "Login denied"},
        {"dead server",
         Login{"127.0.0.1:" + std::to_string(outside::testing::DeadPort()), "kestrane", "s3cret"},
         nullptr, CURLE_COULDNT_CONNECT, "Couldn't connect"},
        {"missing folder", Good(), "/Kestrane/nowhere/", CURLE_REMOTE_ACCESS_DENIED, ""},
    };
    for (const Case& c : cases) {
        Session s;
        Outcome out = c.folder ? s.ChangeFolder(c.login, c.folder) : s.Connect(c.login);
        EXPECT_EQ(out.kind, Outcome::kFailed) << c.what;
        EXPECT_EQ(out.code, c.code) << c.what << ": " << out.reason;
        EXPECT_NE(out.reason.find(c.reason), std::string::npos) << c.what << ": " << out.reason;
        EXPECT_FALSE(s.IsConnected()) << c.what;
    }
}

TEST_P(FtpSession, NamesAndLoginsWithLineBreaksSendNothing) {
    Session s;
    ASSERT_TRUE(s.Connect(Good()).Succeeded());
    const std::string local = Local("cat.jpg", "x");
    const char* names[] = {"/Kestrane/evil\r\nDELE cat.jpg", "evil\nMKD x", "evil\r"};
    for (const char* name : names) {
        Outcome out = s.Put(Good(), "/Kestrane/", local, name);
        EXPECT_EQ(out.kind, Outcome::kBadArgument) << name;
    }
    Login evil = Good();
    evil.user = "kestrane\r\nDELE x";
    EXPECT_EQ(s.Put(evil, "/Kestrane/", local, "ok.jpg").kind, Outcome::kBadArgument);
    evil = Good();
    evil.password = "s3cret\nRMD Kestrane";
    EXPECT_EQ(s.Connect(evil).kind, Outcome::kBadArgument);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Remote("/Kestrane")), {}), 1);
}

TEST_P(FtpSession, AMissingLocalFileIsReportedAsSuch) {
    Session s;
    Outcome out = s.Put(Good(), "", local_.File("none.jpg"), "/Kestrane/none.jpg");
    EXPECT_EQ(out.kind, Outcome::kLocalNotFound);
    EXPECT_FALSE(std::filesystem::exists(Remote("/Kestrane/none.jpg")));
}

INSTANTIATE_TEST_SUITE_P(Tls, FtpSession, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

// The commands a recording server received, in order.
std::vector<std::string> Commands(const std::string& record) {
    std::vector<std::string> out;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

long Count(const std::vector<std::string>& commands, const std::string& name) {
    return std::count(commands.begin(), commands.end(), name);
}

// A server that completed TLS once and then answers AUTH with an error (as when someone between
// strips TLS) never gets the password in clear; removing its line from the remembered list
// forgets it, and PLATFORM_FTP_TLS=require refuses clear text to every server.
TEST(FtpTls, AServerThatOnceCompletedTlsNeverGetsTheLoginInClear) {
    TempDir dir("ftp-strip");
    const std::string home = dir.File("home"), certs = dir.File("certs");
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(certs);
    ASSERT_TRUE(outside::testing::MakeCertificate(certs));
    const std::string record = dir.File("commands");
    FtpServer server(home, "kestrane", "s3cret", certs, {"--tls-once", "--record", record});
    ASSERT_TRUE(server.ok());
    setenv("CURL_CA_BUNDLE", (certs + "/cert.pem").c_str(), 1);
    setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
    unsetenv("PLATFORM_FTP_TLS");
    const Login login{server.address(), "kestrane", "s3cret"};
    const std::string remembered = dir.File("state/outside/ftp-tls-servers");
    EXPECT_EQ(outside::ftp::TlsServersFile(), remembered);

    {
        Session first;
        Outcome out = first.Connect(login);
        ASSERT_TRUE(out.Succeeded()) << out.reason;
    }
    const std::string key = "127.0.0.1:" + std::to_string(server.port());
    EXPECT_NE(Slurp(remembered).find("\n" + key + "\n"), std::string::npos) << Slurp(remembered);
    struct stat st;
    ASSERT_EQ(stat(remembered.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(Count(Commands(record), "PASS"), 1);

    // TLS stripped: the login is refused before the user or password goes out.
    {
        Session second;
        Outcome out = second.Connect(login);
        EXPECT_EQ(out.kind, Outcome::kFailed);
        EXPECT_EQ(out.code, CURLE_USE_SSL_FAILED) << out.reason;
        EXPECT_NE(out.reason.find("refused TLS"), std::string::npos) << out.reason;
        EXPECT_NE(out.reason.find(remembered), std::string::npos) << out.reason;
        EXPECT_FALSE(second.IsConnected());
    }
    std::vector<std::string> commands = Commands(record);
    EXPECT_EQ(Count(commands, "PASS"), 1);
    EXPECT_EQ(Count(commands, "USER"), 1);

    // Forgotten by removing its line, the server is trusted in clear again, as at first.
    {
        std::ofstream(remembered, std::ios::trunc) << "# forgotten\n";
        Session third;
        Outcome out = third.Connect(login);
        EXPECT_TRUE(out.Succeeded()) << out.reason;
    }
    EXPECT_EQ(Count(Commands(record), "PASS"), 2);
    EXPECT_EQ(Slurp(remembered).find(key), std::string::npos);

    // The setting refuses clear text to every server.
    setenv("PLATFORM_FTP_TLS", "require", 1);
    {
        Session fourth;
        Outcome out = fourth.Connect(login);
        EXPECT_EQ(out.code, CURLE_USE_SSL_FAILED) << out.reason;
        EXPECT_NE(out.reason.find("PLATFORM_FTP_TLS=require"), std::string::npos) << out.reason;
    }
    EXPECT_EQ(Count(Commands(record), "PASS"), 2);
    unsetenv("PLATFORM_FTP_TLS");
    unsetenv("CURL_CA_BUNDLE");
    unsetenv("XDG_STATE_HOME");
}

// TLS is never given up for a certificate that does not check: no fall-back to clear text.
TEST(FtpTls, AnUntrustedCertificateFailsTheLogin) {
    Servers servers;
    FtpServer* tls = servers.Get(true);
    ASSERT_NE(tls, nullptr);
    unsetenv("CURL_CA_BUNDLE");
    setenv("XDG_STATE_HOME", servers.dir.File("state").c_str(), 1);
    Session s;
    Outcome out = s.Connect(Login{tls->address(), "kestrane", "s3cret"});
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(out.kind, Outcome::kFailed);
    EXPECT_EQ(out.code, CURLE_PEER_FAILED_VERIFICATION) << out.reason;
}

}  // namespace
