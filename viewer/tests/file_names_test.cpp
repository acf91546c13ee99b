// Folders and messages whose names are not UTF-8: listed in Dir1 and File1, and opened by a click.
#include "automation/testing/file_names.h"
#include "automation/codepage.h"
#include "file_names.h"
#include "viewer_fixture.h"

namespace mailpeek::testing {
namespace {

using FileNames = WindowTest;

// Gives the text a raw file name is listed under. Expected names and clicked names both go through
// it, so they are converted alike.
QString Text(const std::string& bytes) {
    return QString::fromStdU16String(automation::FileNameToWide(bytes));
}

TEST_F(FileNames, EveryNameIsListedInItsFolderAndOpens) {
    // E9 followed by a space is not valid UTF-8, so the folder's own name needs the conversion
    // too. The space also ends the hex escape.
    const std::string folder = "caf\xE9 folder";
    fs::create_directory(drive_.path() / folder);
    std::vector<std::string> bytes;
    for (const auto& name : automation::testing::FileNames()) {
        // The body carries the name's description, so that opening the wrong file shows up in the
        // text.
        WriteFile(drive_.path() / folder / (name.bytes + ".eml"),
                  Crlf({"Subject: by name", "", std::string("Body of ") + name.what}));
        bytes.push_back(name.bytes + ".eml");
    }
    QStringList expected;
    for (const std::string& b : bytes) expected << Text(b);
    OPEN_WINDOW();
    const QString folder_path = drive_.qpath() + "/" + Text(folder);
    OpenFolder(folder_path);
    ASSERT_EQ(form_->Dir1()->Path(), folder_path);
    QStringList listed;
    for (int i = 0; i < form_->File1()->count(); ++i) listed << form_->File1()->item(i)->text();
    // Both lists are sorted, so this compares which names are listed and not their order.
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
    for (const auto& name : automation::testing::FileNames()) {
        SCOPED_TRACE(name.what);
        ClickFile(Text(name.bytes + ".eml"));
        EXPECT_EQ(form_->Text1()->toPlainText(),
                  QString::fromUtf8(std::string("Body of ") + name.what + "\n"));
        // The title is turned back into bytes and compared with the real path, so the conversion
        // has to lose nothing on the way there and back.
        EXPECT_EQ(FileNameBytes(form_->windowTitle()),
                  (drive_.path() / folder / (name.bytes + ".eml")).string());
    }
    EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace mailpeek::testing
