// The program itself, run the way scripts/run runs it without a display.
#include <sys/wait.h>

#include <QImage>

#include "twips.h"
#include "viewer_fixture.h"

namespace mailpeek::testing {
namespace {

const std::string kMailpeek = std::string(BUILD_BIN_DIR) + "/mailpeek";

// Runs mailpeek in `folder` on the offscreen platform; its exit status, its error output in *err.
int RunMailpeek(const fs::path& folder, const std::string& args, std::string* err) {
    const fs::path err_file = folder / "stderr.txt";
    // The single quotes keep paths with spaces in one piece, so a path must not contain a single
    // quote itself. args goes in unquoted so that it can hold several arguments; callers quote the
    // paths inside it.
    const std::string command = "cd '" + folder.string() + "' && QT_QPA_PLATFORM=offscreen '" +
                                kMailpeek + "' " + args + " 2>'" + err_file.string() + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(err_file);
    err->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Removed so that the folder is left with the test's own files for a later run.
    fs::remove(err_file);
    // std::system gives a wait status, not an exit code: on Linux an exit with 2 arrives as 512,
    // and WEXITSTATUS makes it 2 again. An abnormal end gives -1, which no exit code equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Program, ClicksTheFirstFileOfTheCurrentFolderAndSavesAPicture) {
    if (!fs::exists(kOrvelaLibrary)) FAIL() << kOrvelaLibrary << " is not built";
    TestRegistry registry;
    ASSERT_TRUE(registry.Register(kOrvelaLibrary));
    TempDir folder;
    WriteFile(folder.path() / "a.eml", Crlf({"Subject: First", "", "Body."}));
    WriteFile(folder.path() / "b.eml", Crlf({"Subject: Second", "", "Body."}));
    const fs::path picture = folder.path() / "shot.png";

    std::string err;
    EXPECT_EQ(
        RunMailpeek(folder.path(), "--click-first --screenshot '" + picture.string() + "'", &err),
        0);
    // Failures are written with this prefix, as the next test shows, so its absence means that the
    // click read the message.
    EXPECT_EQ(err.find("Mailpeek:"), std::string::npos) << err;
    QImage image(QString::fromStdString(picture.string()));
    ASSERT_FALSE(image.isNull());
    // The window with whatever frame the window system draws around it.
    EXPECT_GE(image.width(), TwipsToPixels(6030));
    EXPECT_GE(image.height(), TwipsToPixels(6720));
    // The upper bounds leave room for a frame but catch a window of the wrong scale. At 96 dots
    // per inch a pixel is 15 twips, so 6030 by 6720 twips are 402 by 448 pixels.
    EXPECT_LT(image.width(), TwipsToPixels(6030) + 40);
    EXPECT_LT(image.height(), TwipsToPixels(6720) + 60);
}

TEST(Program, AFailureGoesToTheErrorOutputWhenUnattended) {
    TestRegistry registry;  // nothing registered
    TempDir folder;
    WriteFile(folder.path() / "a.eml", Crlf({"Subject: First", "", "Body."}));
    std::string err;
    // The exit status is still 0: a message that cannot be read is reported but does not make the
    // run fail.
    EXPECT_EQ(RunMailpeek(folder.path(),
                          "--click-first --screenshot '" + (folder.path() / "s.png").string() + "'",
                          &err),
              0);
    EXPECT_NE(
        err.find("Mailpeek: Orvela.Message is not registered (REGDB_E_CLASSNOTREG 0x80040154)"),
        std::string::npos)
        << err;
}

TEST(Program, OpensTheMessageFileNamedOnTheCommandLine) {
    if (!fs::exists(kOrvelaLibrary)) FAIL() << kOrvelaLibrary << " is not built";
    TestRegistry registry;
    ASSERT_TRUE(registry.Register(kOrvelaLibrary));
    TempDir folder;
    fs::create_directories(folder.path() / "mail");
    WriteFile(folder.path() / "mail" / "m.eml", Crlf({"Subject: Given", "", "Body."}));
    const fs::path picture = folder.path() / "shot.png";
    std::string err;
    EXPECT_EQ(
        RunMailpeek(folder.path(), "mail/m.eml --screenshot '" + picture.string() + "'", &err), 0);
    // Without its first letter the text matches both prefixes, "Mailpeek:" for failures in the
    // window and "mailpeek:" for bad arguments.
    EXPECT_EQ(err.find("ailpeek:"), std::string::npos) << err;
    EXPECT_FALSE(QImage(QString::fromStdString(picture.string())).isNull());
    // A file that is not there is said at once, before any window.
    EXPECT_EQ(RunMailpeek(folder.path(), "mail/gone.eml", &err), 1);
    EXPECT_NE(err.find("mailpeek: no such file: mail/gone.eml"), std::string::npos) << err;
}

TEST(Program, RefusesArgumentsItDoesNotKnow) {
    TempDir folder;
    std::string err;
    // Wrong usage exits with 2, which sets it apart from the 1 of a missing file.
    EXPECT_EQ(RunMailpeek(folder.path(), "--bogus", &err), 2);
    EXPECT_NE(err.find("usage: mailpeek"), std::string::npos) << err;
}

}  // namespace
}  // namespace mailpeek::testing
