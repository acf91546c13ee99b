// FTP sessions against a real server on loopback, with and without TLS.
#include <curl/curl.h>
#include <gtest/gtest.h>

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
    }
    void TearDown() override { unsetenv("CURL_CA_BUNDLE"); }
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
        EXPECT_EQ(out.kind, Outcome::Failed) << c.what;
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
        EXPECT_EQ(out.kind, Outcome::BadArgument) << name;
    }
    Login evil = Good();
    evil.user = "kestrane\r\nDELE x";
    EXPECT_EQ(s.Put(evil, "/Kestrane/", local, "ok.jpg").kind, Outcome::BadArgument);
    evil = Good();
    evil.password = "s3cret\nRMD Kestrane";
    EXPECT_EQ(s.Connect(evil).kind, Outcome::BadArgument);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Remote("/Kestrane")), {}), 1);
}

TEST_P(FtpSession, AMissingLocalFileIsReportedAsSuch) {
    Session s;
    Outcome out = s.Put(Good(), "", local_.File("none.jpg"), "/Kestrane/none.jpg");
    EXPECT_EQ(out.kind, Outcome::LocalNotFound);
    EXPECT_FALSE(std::filesystem::exists(Remote("/Kestrane/none.jpg")));
}

INSTANTIATE_TEST_SUITE_P(Tls, FtpSession, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

// TLS is never given up for a certificate that does not check: no fall-back to clear text.
TEST(FtpTls, AnUntrustedCertificateFailsTheLogin) {
    Servers servers;
    FtpServer* tls = servers.Get(true);
    ASSERT_NE(tls, nullptr);
    unsetenv("CURL_CA_BUNDLE");
    Session s;
    Outcome out = s.Connect(Login{tls->address(), "kestrane", "s3cret"});
    EXPECT_EQ(out.kind, Outcome::Failed);
    EXPECT_EQ(out.code, CURLE_PEER_FAILED_VERIFICATION) << out.reason;
}

}  // namespace
