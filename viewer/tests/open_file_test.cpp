// A message file named on the command line (Form1::OpenFile): the lists move to it and it is
// shown as a click shows it.
#include "viewer_fixture.h"

namespace mailpeek::testing {
namespace {

// The tests below compare the window with these header values and this body line, so they change
// together.
const std::string kMessage = Crlf({
    "Subject: Opened from the command line",
    "X-Mailer: Tester 2.0",
    "",
    "Body line",
});

class OpenFile : public WindowTest {};

TEST_F(OpenFile, SelectsTheFileInItsFolderAndShowsIt) {
    struct Case {
        std::string folder;  // under the drive
        std::string name;
        bool listed;  // whether File1 shows it (it matches "*.eml")
    };
    // UPPER.EML has to be listed, so the pattern is matched without regard to case. message.txt
    // does not match it, yet it still has to open, with no file selected in File1.
    const Case cases[] = {
        {"inbox", "b.eml", true},
        {"inbox/deeper", "UPPER.EML", true},
        {"saved", "message.txt", false},
    };
    for (const Case& c : cases) {
        fs::create_directories(drive_.path() / c.folder);
        // A second message in the same folder, sorting before the wanted one, catches a window
        // that shows the first file instead of the named one.
        WriteFile(drive_.path() / c.folder / "a.eml", Crlf({"Subject: Other", "", "x"}));
        WriteFile(drive_.path() / c.folder / c.name, kMessage);
    }
    OPEN_WINDOW();
    // One window takes the cases in turn, so the lists have to leave the previous case's folder,
    // and in the last case its selected file as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + "/" + c.name);
        const QString folder = QString::fromStdString((drive_.path() / c.folder).string());
        const QString path = folder + "/" + QString::fromStdString(c.name);
        ASSERT_TRUE(form_->OpenFile(path));
        EXPECT_EQ(form_->Dir1()->Path(), folder);
        EXPECT_EQ(form_->File1()->Folder(), folder);
        EXPECT_EQ(form_->File1()->FileName(), c.listed ? QString::fromStdString(c.name) : "");
        EXPECT_EQ(form_->windowTitle(), path);
        EXPECT_EQ(form_->Text2()->toPlainText(), "Opened from the command line");
        EXPECT_EQ(form_->Text1()->toPlainText(), "Body line\n");
        EXPECT_EQ(form_->Label4()->text(), "E-mail created by Tester 2.0");
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(OpenFile, ARelativePathIsTakenFromTheCurrentFolder) {
    fs::create_directories(drive_.path() / "here");
    WriteFile(drive_.path() / "here" / "m.eml", kMessage);
    OPEN_WINDOW();
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process. It is changed just around the call, after
    // the window is open, so that OpenFile itself has to resolve the path.
    fs::current_path(drive_.path());
    const bool opened = form_->OpenFile("here/m.eml");
    // Put back before the ASSERT, which returns on failure and would otherwise leave later tests
    // in a temporary folder.
    fs::current_path(before);
    ASSERT_TRUE(opened);
    // The relative here/m.eml has become an absolute folder path.
    EXPECT_EQ(form_->Dir1()->Path(), drive_.qpath() + "/here");
    EXPECT_EQ(form_->File1()->FileName(), "m.eml");
    EXPECT_EQ(form_->Text2()->toPlainText(), "Opened from the command line");
}

TEST_F(OpenFile, NoFileLeavesTheWindowAsItWas) {
    fs::create_directories(drive_.path() / "folder");
    OPEN_WINDOW();
    const QString start = form_->Dir1()->Path();
    // A missing file and an existing folder are refused alike. Both run in the same window, so the
    // first refusal must not disturb the second.
    for (const QString& path : {drive_.qpath() + "/missing.eml", drive_.qpath() + "/folder"}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(form_->OpenFile(path));
        EXPECT_EQ(form_->Dir1()->Path(), start);
        EXPECT_EQ(form_->windowTitle(), Form1::kStartCaption);
    }
}

}  // namespace
}  // namespace mailpeek::testing
