// A click on a message file, read through the registered Orvela library: what the window shows
// afterwards, for messages that read and for files that fail.
#include <unistd.h>

#include "message_view.h"
#include "viewer_fixture.h"

namespace mailpeek::testing {
namespace {

// Body text, two named attachments, an unnamed inline part between them, an encoded subject.
const std::string kWithAttachments = Crlf({
    "From: Ann <ann@example.org>",
    "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?= from the test",
    "X-Mailer: Tester 1.0",
    "MIME-Version: 1.0",
    "Content-Type: multipart/mixed; boundary=\"b1\"",
    "",
    "--b1",
    "Content-Type: text/plain",
    "",
    "First line",
    "second line",
    "--b1",
    "Content-Type: text/plain; name=\"a.txt\"",
    "Content-Disposition: attachment; filename=\"a.txt\"",
    "",
    "alpha",
    "--b1",
    "Content-Type: text/plain",
    "Content-Disposition: inline",
    "",
    "no name here",
    "--b1",
    "Content-Type: application/octet-stream",
    "Content-Transfer-Encoding: base64",
    "Content-Disposition: attachment; filename=\"b.bin\"",
    "",
    "AAEC",
    "--b1--",
});

// No X-Mailer line and no MIME headers: the mailer must come out as "Unknown" and the attachment
// list empty.
const std::string kPlainNoMailer = Crlf({
    "From: Bob <bob@example.org>",
    "Subject: Second message",
    "",
    "Only text.",
});

// The header is there but blank, which has to read the same as a missing one.
const std::string kEmptyMailer = Crlf({
    "Subject: Mailer left blank",
    "X-Mailer: ",
    "",
    "Body.",
});

// Markup characters in the value have to reach the label unchanged, neither escaped nor stripped.
const std::string kMarkupMailer = Crlf({
    "Subject: Odd mailer",
    "X-Mailer: <b>Bold</b> & Co",
    "",
    "Body.",
});

// Has several parts but no file name on any of them, so the attachment array can hold elements
// while the list of names stays empty.
const std::string kUnnamedParts = Crlf({
    "Subject: Parts without names",
    "X-Mailer: Tester 2.0",
    "Content-Type: multipart/mixed; boundary=zz",
    "",
    "--zz",
    "Content-Type: text/plain",
    "",
    "Text part.",
    "--zz",
    "Content-Type: image/png",
    "Content-Transfer-Encoding: base64",
    "",
    "iVBORw0KGgo=",
    "--zz--",
});

// The tests write their files before OPEN_WINDOW(), because the file list is filled while the
// window loads.
class Click : public WindowTest {
  protected:
    void Put(const std::string& name, const std::string& bytes) {
        WriteFile(drive_.path() / name, bytes);
    }
    // Builds the path as File1_Click() does, folder, "/" and name, so it can be compared with the
    // caption.
    QString PathOf(const QString& name) const { return drive_.qpath() + "/" + name; }
};

TEST_F(Click, ShowsPathSubjectBodyMailerAndAttachments) {
    Put("with-attachments.eml", kWithAttachments);
    OPEN_WINDOW();
    ClickFile("with-attachments.eml");

    // Failed library calls go to the message box, so no recorded box means that each call
    // succeeded.
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(form_->windowTitle(), PathOf("with-attachments.eml"));
    // The header carries the subject as an encoded word, in which =C3=BC stands for "ü" and =C3=9F
    // for "ß"; this checks that it was asked for decoded.
    EXPECT_EQ(form_->Text2()->toPlainText(), QString::fromUtf8("Grüße from the test"));
    // The message has CRLF line ends, the box has LF, and the break after the last line is kept.
    EXPECT_EQ(form_->Text1()->toPlainText(), "First line\nsecond line\n");
    EXPECT_EQ(form_->Label4()->text(), "E-mail created by Tester 1.0");
    // Named attachments in the library's order; the body part and the inline part have no name.
    EXPECT_EQ(ComboItems(), (QStringList{"a.txt", "b.bin"}));
    // ShowMessage() selects the first name itself, which also puts it into the edit field.
    EXPECT_EQ(form_->Combo1()->currentIndex(), 0);
    EXPECT_EQ(form_->Combo1()->currentText(), "a.txt");
}

TEST_F(Click, MailerLineSaysUnknownWhenThereIsNoMailer) {
    struct Case {
        const char* file;
        const std::string* bytes;
        QString line;
    } cases[] = {
        {"no-mailer.eml", &kPlainNoMailer, "E-mail created by Unknown"},
        {"empty-mailer.eml", &kEmptyMailer, "E-mail created by Unknown"},
        {"markup-mailer.eml", &kMarkupMailer, "E-mail created by <b>Bold</b> & Co"},
    };
    for (const Case& c : cases) Put(c.file, *c.bytes);
    OPEN_WINDOW();
    for (const Case& c : cases) {
        // Names the file in a failure message, since the same check runs for every case.
        SCOPED_TRACE(c.file);
        ClickFile(c.file);
        EXPECT_EQ(form_->Label4()->text(), c.line);
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Click, NoNamedAttachmentLeavesTheListEmptyWithoutSelection) {
    Put("a-attachments.eml", kWithAttachments);
    Put("b-plain.eml", kPlainNoMailer);
    Put("c-unnamed.eml", kUnnamedParts);
    OPEN_WINDOW();
    // Each round first loads the message with two names, so an empty box afterwards shows that the
    // click cleared it and not that it was never filled. The plain file has no parts, the other
    // one has parts without names.
    for (const char* file : {"b-plain.eml", "c-unnamed.eml"}) {
        SCOPED_TRACE(file);
        ClickFile("a-attachments.eml");
        ASSERT_EQ(form_->Combo1()->count(), 2);
        ClickFile(file);
        EXPECT_EQ(form_->Combo1()->count(), 0);
        // Qt's index for no current item; ShowMessage() selects the first line only if there is
        // one.
        EXPECT_EQ(form_->Combo1()->currentIndex(), -1);
        EXPECT_TRUE(form_->Combo1()->currentText().isEmpty());
    }
}

// The two messages differ in every control, so whatever the second click failed to replace would
// show up here.
TEST_F(Click, ASecondFileReplacesEverything) {
    Put("1.eml", kWithAttachments);
    Put("2.eml", kPlainNoMailer);
    OPEN_WINDOW();
    ClickFile("1.eml");
    ClickFile("2.eml");
    EXPECT_EQ(form_->windowTitle(), PathOf("2.eml"));
    EXPECT_EQ(form_->Text2()->toPlainText(), "Second message");
    EXPECT_EQ(form_->Text1()->toPlainText(), "Only text.\n");
    EXPECT_EQ(form_->Label4()->text(), "E-mail created by Unknown");
    EXPECT_EQ(form_->Combo1()->count(), 0);
}

// The first click fills all controls; the second, on a file that is gone, shows which of them a
// failed read touches.
TEST_F(Click, AFileThatFailsShowsTheErrorLineAndKeepsSubjectAndMailer) {
    Put("good.eml", kWithAttachments);
    Put("gone.eml", kPlainNoMailer);
    OPEN_WINDOW();
    ClickFile("good.eml");
    ASSERT_EQ(form_->Combo1()->count(), 2);

    // Removed after the list was read: the library cannot open it (file not found, 2).
    fs::remove(drive_.path() / "gone.eml");
    ClickFile("gone.eml");
    EXPECT_TRUE(boxes_.empty());
    // Open answers false without a failed status, so the library's code goes to the body box
    // through ErrorLine() and no message box appears.
    EXPECT_EQ(form_->Text1()->toPlainText(), "Error 2");
    EXPECT_EQ(form_->windowTitle(), PathOf("gone.eml"));
    // Left over from good.eml: a message that cannot be read replaces only the body, while the
    // caption and the attachment box are changed before the read.
    EXPECT_EQ(form_->Text2()->toPlainText(), QString::fromUtf8("Grüße from the test"));
    EXPECT_EQ(form_->Label4()->text(), "E-mail created by Tester 1.0");
    EXPECT_EQ(form_->Combo1()->count(), 0);
    EXPECT_TRUE(form_->Combo1()->currentText().isEmpty());
}

TEST_F(Click, TheSameFileClickedAgainIsReadAgain) {
    Put("same.eml", kPlainNoMailer);
    OPEN_WINDOW();
    ClickFile("same.eml");
    EXPECT_EQ(form_->Text2()->toPlainText(), "Second message");
    // New content under the same name. The file is already the current line, so the second click
    // moves no selection and must still cause a read.
    Put("same.eml", kWithAttachments);
    ClickFile("same.eml");
    EXPECT_EQ(form_->Text2()->toPlainText(), QString::fromUtf8("Grüße from the test"));
    EXPECT_EQ(ComboItems(), (QStringList{"a.txt", "b.bin"}));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Click, MovingTheSelectionByKeyboardClicksTheFile) {
    Put("1.eml", kPlainNoMailer);
    Put("2.eml", kWithAttachments);
    OPEN_WINDOW();
    ClickFile("1.eml");
    // The list is sorted by name, so one step down from 1.eml is 2.eml; no mouse is involved.
    QTest::keyClick(form_->File1(), Qt::Key_Down);
    EXPECT_EQ(form_->windowTitle(), PathOf("2.eml"));
    EXPECT_EQ(form_->Label4()->text(), "E-mail created by Tester 1.0");
}

// A file directly in the root folder: the folder path already ends in "/", so the path holds
// two separators, and the file still opens.
TEST_F(Click, AFileInTheRootFolderOpensThroughTheDoubleSeparator) {
    // The process number keeps test runs that happen at the same time from using the same file.
    const std::string name = "mailpeek-root-test-" + std::to_string(getpid()) + ".eml";
    const fs::path file = fs::path("/") / name;
    {
        // The inner block closes the stream, so the bytes are written out before the window reads
        // the file. An ordinary user usually cannot write here, and the test is then skipped.
        std::ofstream probe(file, std::ios::binary);
        if (!probe) GTEST_SKIP() << "the root folder is not writable here";
        probe << kWithAttachments;
    }
    // Removes the file on every way out, also when an ASSERT returns early. It is declared after
    // the write, so a skipped test has nothing to remove, and the error_code form keeps the
    // destructor from throwing.
    struct Remove {
        fs::path p;
        ~Remove() {
            std::error_code ec;
            fs::remove(p, ec);
        }
    } remove{file};
    OPEN_WINDOW();
    OpenFolder("/");
    ASSERT_EQ(form_->Dir1()->Path(), "/");
    ClickFile(QString::fromStdString(name));
    // The caption shows the path as it was put together: "/" for the folder, another "/", then the
    // name.
    EXPECT_EQ(form_->windowTitle(), "//" + QString::fromStdString(name));
    EXPECT_EQ(form_->Text2()->toPlainText(), QString::fromUtf8("Grüße from the test"));
    EXPECT_EQ(ComboItems(), (QStringList{"a.txt", "b.bin"}));
    EXPECT_TRUE(boxes_.empty());
}

TEST(ClickLines, MailerAndErrorLines) {
    EXPECT_EQ(MailerLine(""), "E-mail created by Unknown");
    // Only an empty mailer becomes "Unknown"; a single blank is kept, which leaves two spaces
    // after "by".
    EXPECT_EQ(MailerLine(" "), "E-mail created by  ");
    EXPECT_EQ(MailerLine("X 1"), "E-mail created by X 1");
    EXPECT_EQ(ErrorLine(514), "Error 514");
    // The code is printed as a signed decimal number, and 0 gets no special wording.
    EXPECT_EQ(ErrorLine(-5), "Error -5");
    EXPECT_EQ(ErrorLine(0), "Error 0");
}

}  // namespace
}  // namespace mailpeek::testing
