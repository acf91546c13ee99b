// End to end: formhost places the uploader on a new form, picks the picture through the file
// dialog, sends it to a loopback FTP server, saves the form and reports (offscreen).
#include <cstdlib>
#include <filesystem>

#include "ftp_server.h"
#include "passwords.h"
#include "uploader_fixture.h"

using uploader_testing::Slurp;
using uploader_testing::Uploader;
using uploader_testing::WritePhoto;

namespace {

TEST_F(Uploader, FormhostPicksSendsSavesAndReports) {
    const std::string work = home().File("work");
    const std::string server_home = home().File("ftp");
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(server_home + "/Kestrane/public_html/images");
    outside::testing::FtpServer server(server_home, "kestrane", "s3cret");
    ASSERT_TRUE(server.ok());
    const std::string cat = work + "/cat.jpg";
    WritePhoto(cat, 640, 480);

    const std::string command =
        "cd " + work + " && QT_QPA_PLATFORM=offscreen " + BUILD_BIN_DIR +
        "/formhost --new Pictavo.pvUpload form.json --set pvUpload1.RemoteAddress=" +
        server.address() +
        " --set pvUpload1.UserName=kestrane --set pvUpload1.Password=s3cret"
        " --choose-file cat.jpg --click pvUpload1.Image1 --click pvUpload1.Image2 --save"
        " --report report.json --quit > formhost.log 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << Slurp(work + "/formhost.log");

    const std::string images = server_home + "/Kestrane/public_html/images/";
    EXPECT_EQ(Slurp(images + "cat.jpg"), Slurp(cat));
    EXPECT_EQ(Slurp(images + "th_cat.jpg"), Slurp(work + "/th_cat.jpg"));
    EXPECT_EQ(Opened(), std::vector<std::string>{"http://127.0.0.1/~Kestrane/images/"});

    nlohmann::json report = nlohmann::json::parse(Slurp(work + "/report.json"));
    EXPECT_EQ(report["errors"], nlohmann::json::array());
    ASSERT_EQ(report["controls"].size(), 1u);
    EXPECT_EQ(report["controls"][0]["properties"]["Thumbnail"], 100);
    EXPECT_EQ(report["controls"][0]["properties"]["UserName"], "kestrane");
    bool found = false;
    for (const auto& e : report["elements"])
        if (e["window"] == "pvUpload1" && e["name"] == "Text1") {
            found = true;
            EXPECT_EQ(e["text"], cat);
        }
    EXPECT_TRUE(found);

    // The saved form keeps a reference to the password, never the password.
    const std::string form = Slurp(work + "/form.json");
    EXPECT_EQ(form.find("s3cret"), std::string::npos) << form;
    nlohmann::json saved = nlohmann::json::parse(form);
    const nlohmann::json& props = saved["controls"][0]["properties"];
    EXPECT_TRUE(pictavo::IsPasswordReference(props["Password"])) << props;
    EXPECT_EQ(props["Thumbnail"], 100);
    EXPECT_EQ(props["RemoteAddress"], server.address());
}

// An address that holds a login shows nowhere with its password: the report masks it as it masks
// the Password property, and the error of a connect names the address without its user.
TEST_F(Uploader, FormhostReportMasksAPasswordInsideAnAddress) {
    const std::string work = home().File("work");
    std::filesystem::create_directories(work);
    const std::string command =
        "cd " + work + " && QT_QPA_PLATFORM=offscreen " + BUILD_BIN_DIR +
        "/formhost --new Pictavo.pvUpload form.json"
        " --set 'pvUpload1.RemoteAddress=ftp://kestrane:s3cret@127.0.0.1'"
        " --call pvUpload1.Connect --report report.json --quit > formhost.log 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);  // the connect failed
    const std::string text = Slurp(work + "/report.json");
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(Slurp(work + "/formhost.log").find("s3cret"), std::string::npos);
    nlohmann::json report = nlohmann::json::parse(text);
    EXPECT_EQ(report["controls"][0]["properties"]["RemoteAddress"],
              "ftp://kestrane:********@127.0.0.1");
    EXPECT_NE(report["errors"].dump().find("Not a server address: \\\"ftp://127.0.0.1\\\""),
              std::string::npos)
        << report["errors"].dump();
}

}  // namespace
