// The send icon against a real FTP server on loopback: the thumbnail beside the picture, both files
// in the images folder, the web page opened after, and silence when any step before it fails.
#include <QImageReader>
#include <filesystem>
#include <memory>

#include "automation/testing/file_names.h"
#include "ftp_server.h"
#include "outside/ftpclient.h"
#include "outside/imagebox.h"
#include "uploader_fixture.h"

using automation::Variant;
using host::ControlInstance;
using outside::testing::FtpServer;
using uploader_testing::RecordingHost;
using uploader_testing::Slurp;
using uploader_testing::Uploader;
using uploader_testing::WritePhoto;

namespace {

const std::string kImages = "/Kestrane/public_html/images/";

// A plain or a TLS server for the suite, started when first asked for, serving home/ of a
// folder of its own.
struct Servers {
    automation::testing::TempDir dir{"uploader-ftp"};
    std::string home = dir.File("home"), certs = dir.File("certs");
    std::unique_ptr<FtpServer> plain, tls;
    Servers() {
        std::filesystem::create_directories(home + kImages);
        std::filesystem::create_directories(certs);
    }
    FtpServer* Get(bool secure) {
        std::unique_ptr<FtpServer>& server = secure ? tls : plain;
        if (!server && (!secure || outside::testing::MakeCertificate(certs)))
            server = std::make_unique<FtpServer>(home, "kestrane", "s3cret", secure ? certs : "");
        return server && server->ok() ? server.get() : nullptr;
    }
};

class Send : public Uploader, public ::testing::WithParamInterface<bool> {
  protected:
    static void SetUpTestSuite() { servers_ = new Servers(); }
    static void TearDownTestSuite() {
        delete servers_;
        servers_ = nullptr;
    }
    void SetUp() override {
        Uploader::SetUp();
        ASSERT_NE(servers_->Get(GetParam()), nullptr) << "no FTP server";
        if (GetParam()) env_.Set("CURL_CA_BUNDLE", servers_->certs + "/cert.pem");
        // Each test starts with an empty images folder.
        for (const auto& entry : std::filesystem::directory_iterator(servers_->home + kImages))
            std::filesystem::remove_all(entry.path());
        pics_ = home().File("pics");
        std::filesystem::create_directories(pics_);
    }
    static FtpServer& server() { return *servers_->Get(GetParam()); }
    static std::string OnServer(const std::string& name) { return servers_->home + kImages + name; }
    static std::vector<std::string> ServerFiles() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(servers_->home + kImages))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A placed uploader with the server's login and `picture` typed into the box.
    ControlInstance* Ready(RecordingHost& h, const std::string& picture,
                           const std::string& password = "s3cret",
                           const std::string& address = "") {
        ControlInstance* c = Place(h);
        if (!c) return nullptr;
        Put(c, u"RemoteAddress",
            Variant(automation::FromUtf8(address.empty() ? server().address() : address)));
        Put(c, u"UserName", Variant(u"kestrane"));
        Put(c, u"Password", Variant(automation::FromUtf8(password)));
        EXPECT_EQ(h.Type(Child(c, u"Text1"), automation::FromUtf8(picture)), S_OK);
        return c;
    }

    static Servers* servers_;
    uploader_testing::Environment env_;
    std::string pics_;
};
Servers* Send::servers_ = nullptr;

TEST_P(Send, SendsThePictureAndItsThumbnailThenOpensThePage) {
    const std::string cat = pics_ + "/cat.jpg";
    WritePhoto(cat, 600, 400);
    RecordingHost h;
    ControlInstance* c = Ready(h, cat);
    ASSERT_NE(c, nullptr);
    h.pointers.clear();
    ASSERT_EQ(h.Click(Child(c, u"Image2")), S_OK);

    // The thumbnail lies beside the picture, 100 pixels on its longest side.
    const std::string thumb = pics_ + "/th_cat.jpg";
    QImageReader reader(QString::fromStdString(thumb));
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(100, 67));
    // Both arrived whole in the images folder.
    EXPECT_EQ(ServerFiles(), (std::vector<std::string>{"cat.jpg", "th_cat.jpg"}));
    EXPECT_EQ(Slurp(OnServer("cat.jpg")), Slurp(cat));
    EXPECT_EQ(Slurp(OnServer("th_cat.jpg")), Slurp(thumb));
    // The page of the server's host, with the hourglass up meanwhile.
    EXPECT_EQ(Opened(), std::vector<std::string>{"http://127.0.0.1/~Kestrane/images/"});
    EXPECT_EQ(h.pointers, (std::vector<LONG>{mpHourglass, mpDefault}));
    EXPECT_EQ(Get(c, u"Thumbnail").get()->iVal, 100);
    EXPECT_EQ(Text(OutsideGet(c, "EZFTP1", outside::ftpclient::kRemoteFolder)),
              automation::FromUtf8(kImages));
    EXPECT_TRUE(h.reports().empty());
}

// Every name of the table, picked in the file dialog: the picture and its thumbnail arrive
// under the picture's own bytes.
TEST_P(Send, APictureOfAnyNameIsPickedAndSentUnderItsBytes) {
    for (const auto& name : automation::testing::FileNames()) {
        SCOPED_TRACE(name.what);
        for (const auto& entry : std::filesystem::directory_iterator(servers_->home + kImages))
            std::filesystem::remove_all(entry.path());
        const std::string picture = pics_ + "/" + name.bytes + ".jpg";
        WritePhoto(picture, 300, 200);
        RecordingHost h;
        ControlInstance* c = Ready(h, "");
        ASSERT_NE(c, nullptr);
        h.QueueChosenFile(automation::FileNameToWide(picture));
        ASSERT_EQ(h.Click(Child(c, u"Image1")), S_OK);
        EXPECT_EQ(OutsideGet(c, "Gvbox1", outside::imagebox::kPictureWidth).get()->lVal, 300);
        ASSERT_EQ(h.Click(Child(c, u"Image2")), S_OK);
        const std::string thumb = pics_ + "/th_" + name.bytes + ".jpg";
        EXPECT_TRUE(std::filesystem::exists(thumb));
        if (name.bytes.find('\n') != std::string::npos) {
            // FTP ends its commands at a line break: a name holding one cannot be sent, and is
            // never written into a command, where it would be a second command.
            EXPECT_EQ(ServerFiles(), std::vector<std::string>{});
            continue;
        }
        std::vector<std::string> sent{name.bytes + ".jpg", "th_" + name.bytes + ".jpg"};
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(ServerFiles(), sent);
        EXPECT_EQ(Slurp(OnServer(name.bytes + ".jpg")), Slurp(picture));
        EXPECT_EQ(Slurp(OnServer("th_" + name.bytes + ".jpg")), Slurp(thumb));
        EXPECT_TRUE(h.reports().empty());
    }
}

TEST_P(Send, FailuresBeforeThePageEndSilentlyAndThePageStillOpens) {
    struct Case {
        const char* what;
        std::string picture;  // written as a photo unless it names "text" or "missing"
        std::string password, address;
        bool thumbnail;  // whether th_ is written before the failure
    } cases[] = {
        {"wrong password", "cat.jpg", "wrong", "", true},
        {"dead server", "cat.jpg", "s3cret",
         "127.0.0.1:" + std::to_string(outside::testing::DeadPort()), true},
        {"unreadable picture", "text.jpg", "s3cret", "", false},
        {"missing picture", "missing.jpg", "s3cret", "", false},
        // A folder stands where the thumbnail would go.
        {"thumbnail cannot be written", "blocked.jpg", "s3cret", "", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::filesystem::remove_all(pics_);
        std::filesystem::create_directories(pics_);
        const std::string picture = pics_ + "/" + k.picture;
        if (k.picture == "text.jpg")
            std::ofstream(picture) << "no picture here";
        else if (k.picture != "missing.jpg")
            WritePhoto(picture, 300, 200);
        if (k.picture == "blocked.jpg")
            std::filesystem::create_directories(pics_ + "/th_blocked.jpg/in-the-way");
        std::filesystem::remove(home().File("opened.log"));

        RecordingHost h;
        ControlInstance* c = Ready(h, picture, k.password, k.address);
        ASSERT_NE(c, nullptr);
        h.pointers.clear();
        EXPECT_EQ(h.Click(Child(c, u"Image2")), S_OK);
        EXPECT_TRUE(h.reports().empty());
        EXPECT_TRUE(ServerFiles().empty());
        const std::string thumb = pics_ + "/th_" + k.picture;
        EXPECT_EQ(std::filesystem::exists(thumb), k.thumbnail);
        ASSERT_EQ(Opened().size(), 1u);
        EXPECT_EQ(Opened()[0].rfind("http://127.0.0.1/~Kestrane/images/", 0), 0u);
        EXPECT_EQ(h.pointers, (std::vector<LONG>{mpHourglass, mpDefault}));
        // Nothing is left in the thread's error record for a later caller to find.
        LONG number = 0;
        BSTR text = nullptr;
        EXPECT_FALSE(HostGetError(&number, &text));
        SysFreeString(text);
    }
}

// A backslash is an ordinary character of a file name here: "a\cat.jpg" is sent under its own
// name, with its thumbnail beside it, and never replaces the "cat.jpg" already sent.
TEST_P(Send, ABackslashInAFileNameIsPartOfTheName) {
    const std::string cat = pics_ + "/cat.jpg", other = pics_ + "/a\\cat.jpg";
    WritePhoto(cat, 300, 200);
    WritePhoto(other, 200, 300);
    RecordingHost h;
    ControlInstance* c = Ready(h, cat);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(h.Click(Child(c, u"Image2")), S_OK);
    ASSERT_EQ(h.Type(Child(c, u"Text1"), automation::FromUtf8(other)), S_OK);
    ASSERT_EQ(h.Click(Child(c, u"Image2")), S_OK);
    EXPECT_EQ(ServerFiles(),
              (std::vector<std::string>{"a\\cat.jpg", "cat.jpg", "th_a\\cat.jpg", "th_cat.jpg"}));
    EXPECT_EQ(Slurp(OnServer("cat.jpg")), Slurp(cat));
    EXPECT_EQ(Slurp(OnServer("a\\cat.jpg")), Slurp(other));
    EXPECT_EQ(Slurp(OnServer("th_a\\cat.jpg")), Slurp(pics_ + "/th_a\\cat.jpg"));
    // ExtractFilenameFromPath keeps splitting at the last backslash.
    Variant name;
    ASSERT_EQ(
        Call(c, u"ExtractFilenameFromPath", {*Variant(automation::FromUtf8(other)).get()}, &name),
        S_OK);
    EXPECT_EQ(Text(name), u"cat.jpg");
    EXPECT_TRUE(h.reports().empty());
}

TEST_P(Send, AnEmptyBoxSendsNothingAndOpensThePage) {
    RecordingHost h;
    ControlInstance* c = Ready(h, "");
    ASSERT_NE(c, nullptr);
    Put(c, u"Thumbnail", Variant(SHORT(40)));
    ASSERT_EQ(h.Click(Child(c, u"Image2")), S_OK);
    EXPECT_TRUE(ServerFiles().empty());
    EXPECT_EQ(Opened(), std::vector<std::string>{"http://127.0.0.1/~Kestrane/images/"});
    EXPECT_EQ(Get(c, u"Thumbnail").get()->iVal, 40);  // the first step was not passed
    EXPECT_TRUE(h.reports().empty());
}

TEST_P(Send, ConnectLogsInAndItsFailureReachesTheCaller) {
    RecordingHost h;
    ControlInstance* c = Ready(h, "");
    ASSERT_NE(c, nullptr);
    host::ErrorRecord error;
    EXPECT_EQ(Call(c, u"Connect", {}, nullptr, &error), S_OK);
    Put(c, u"Password", Variant(u"wrong"));
    HRESULT hr = Call(c, u"Connect", {}, nullptr, &error);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(error.number, outside::ftpclient::kErrorBase + 67);  // login denied
    EXPECT_NE(automation::ToUtf8(error.description).find("Login denied"), std::string::npos)
        << automation::ToUtf8(error.description);
}

INSTANTIATE_TEST_SUITE_P(Tls, Send, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

// The page is on the web server of the FTP server's host; without a usable address, on this
// machine's.
TEST_F(Uploader, ThePageIsOnTheHostOfTheRemoteAddress) {
    struct Case {
        const char16_t* address;
        const char* page;
    } cases[] = {
        {u"ftp.example.org", "http://ftp.example.org/~Kestrane/images/"},
        {u"ftp.example.org:2121", "http://ftp.example.org/~Kestrane/images/"},
        {u"[::1]:21", "http://[::1]/~Kestrane/images/"},
        {u"", "http://localhost/~Kestrane/images/"},
        {u"evil.org/x?y", "http://localhost/~Kestrane/images/"},
    };
    std::vector<std::string> expected;
    for (const Case& k : cases) {
        RecordingHost h;
        ControlInstance* c = Place(h);
        ASSERT_NE(c, nullptr);
        Put(c, u"RemoteAddress", Variant(k.address));
        ASSERT_EQ(h.Click(Child(c, u"Image2")), S_OK);
        expected.push_back(k.page);
    }
    EXPECT_EQ(Opened(), expected);
}

// A server that once completed TLS and then refuses it gets no login in clear: Connect says why,
// and the send, silent as ever, writes the reason to the host's log.
TEST_F(Uploader, ARefusedTlsIsReportedByConnectAndLoggedBySend) {
    automation::testing::TempDir dir("uploader-strip");
    const std::string server_home = dir.File("home"), certs = dir.File("certs");
    std::filesystem::create_directories(server_home + kImages);
    std::filesystem::create_directories(certs);
    ASSERT_TRUE(outside::testing::MakeCertificate(certs));
    FtpServer server(server_home, "kestrane", "s3cret", certs, {"--tls-once"});
    ASSERT_TRUE(server.ok());
    uploader_testing::Environment env;
    env.Set("CURL_CA_BUNDLE", certs + "/cert.pem");
    const std::string cat = home().File("cat.jpg");
    WritePhoto(cat, 300, 200);

    RecordingHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    Put(c, u"RemoteAddress", Variant(automation::FromUtf8(server.address())));
    Put(c, u"UserName", Variant(u"kestrane"));
    Put(c, u"Password", Variant(u"s3cret"));
    host::ErrorRecord error;
    ASSERT_EQ(Call(c, u"Connect", {}, nullptr, &error), S_OK);  // over TLS, remembered

    RecordingHost h2;
    ControlInstance* again = Place(h2, nullptr, "Pictavo2");
    ASSERT_NE(again, nullptr);
    Put(again, u"RemoteAddress", Variant(automation::FromUtf8(server.address())));
    Put(again, u"UserName", Variant(u"kestrane"));
    Put(again, u"Password", Variant(u"s3cret"));
    EXPECT_TRUE(FAILED(Call(again, u"Connect", {}, nullptr, &error)));
    EXPECT_EQ(error.number, outside::ftpclient::kErrTlsRefused);
    const std::string why = automation::ToUtf8(error.description);
    EXPECT_NE(why.find("refused TLS"), std::string::npos) << why;

    uploader_testing::LogCapture log;
    ASSERT_EQ(h2.Type(Child(again, u"Text1"), automation::FromUtf8(cat)), S_OK);
    EXPECT_EQ(h2.Click(Child(again, u"Image2")), S_OK);
    EXPECT_TRUE(h2.reports().empty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Pictavo: " + why});
    EXPECT_FALSE(std::filesystem::exists(server_home + kImages + "cat.jpg"));
}

}  // namespace
