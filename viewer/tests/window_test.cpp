// Form1's controls, their places and captions, the tab order, and walking drives and folders.
#include <QDir>
#include <QTreeWidgetItemIterator>

#include "twips.h"
#include "viewer_fixture.h"

namespace mailpeek::testing {
namespace {

// Checks the window from the outside: geometry, captions, widget settings, tab order, and how the
// drive, folder and file lists follow one another. The fixture-based tests mostly share one order:
// fill the temporary drive, open the window with OPEN_WINDOW, then read the controls through
// form_. Two tests build a Form1 of their own, one to pass in two drives and one to use the
// machine's mounts. The expected positions are written in twips and go through the same conversion
// that the first test pins down with fixed numbers.
class FormLayout : public WindowTest {};

TEST(Twips, PixelsAreRoundedToNearestWithHalvesToEven) {
    struct Case {
        double twips;
        int pixels;
    } cases[] = {{0, 0},    {15, 1},   {120, 8},  {5775, 385}, {7.4, 0},   {7.5, 0},
                 {22.5, 2}, {37.5, 2}, {52.5, 4}, {7.6, 1},    {6720, 448}};
    for (const Case& c : cases) EXPECT_EQ(TwipsToPixels(c.twips), c.pixels) << c.twips;
}

// Every control must be a direct child of the window, the three lists included, so all the
// rectangles share the window's coordinates. That is what lets the containment check at the end
// compare the frame's geometry with each list's directly. All table values are multiples of 15, so
// rounding plays no part: Frame1 comes to 8, 8, 385, 161 pixels.
TEST_F(FormLayout, EveryControlSitsAtItsPlaceWithItsCaption) {
    OPEN_WINDOW(Library::kNotRegistered);
    struct Case {
        QWidget* control;
        const char* name;
        QRect twips;  // left, top, width, height
        QString caption;
    } cases[] = {
        {form_->Frame1(), "Frame1", {120, 120, 5775, 2415}, "Select E-Mail file"},
        {form_->Drive1(), "Drive1", {360, 480, 2055, 315}, {}},
        {form_->Dir1(), "Dir1", {360, 840, 2055, 1440}, {}},
        {form_->File1(), "File1", {2520, 840, 3015, 1455}, {}},
        {form_->Label3(), "Label3", {240, 2760, 975, 255}, "Subject:"},
        {form_->Text2(), "Text2", {1440, 2640, 4455, 495}, {}},
        {form_->Label2(), "Label2", {3000, 3300, 1095, 255}, "Attachments"},
        {form_->Combo1(), "Combo1", {4200, 3240, 1695, 315}, {}},
        {form_->Label1(), "Label1", {180, 3600, 1245, 255}, "Plain Text Body"},
        {form_->Text1(), "Text1", {120, 3960, 5775, 2295}, {}},
        {form_->Label4(), "Label4", {120, 6330, 5775, 225}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control->objectName(), QLatin1String(c.name));
        EXPECT_EQ(c.control->parentWidget(), form_.get());
        EXPECT_EQ(c.control->geometry(),
                  TwipsRect(c.twips.x(), c.twips.y(), c.twips.width(), c.twips.height()));
        EXPECT_TRUE(c.control->isVisible());
        // The cast yields null for anything but a label, so the empty captions of the lists and
        // text fields are not compared. Label4's empty caption is, and it has to start blank.
        if (auto* label = qobject_cast<QLabel*>(c.control)) {
            EXPECT_EQ(label->text(), c.caption);
        }
        if (auto* frame = qobject_cast<QGroupBox*>(c.control)) {
            EXPECT_EQ(frame->title(), c.caption);
        }
    }
    // The three lists lie inside the frame's area.
    for (QWidget* list :
         {static_cast<QWidget*>(form_->Drive1()), static_cast<QWidget*>(form_->Dir1()),
          static_cast<QWidget*>(form_->File1())})
        EXPECT_TRUE(form_->Frame1()->geometry().contains(list->geometry()))
            << list->objectName().toStdString();
}

TEST_F(FormLayout, WindowIsAFixedDialogNamingTheLibrary) {
    OPEN_WINDOW(Library::kNotRegistered);
    // 6030 by 6720 twips is 402 by 448 pixels. Equal minimum and maximum sizes are what stop the
    // user from resizing the window.
    EXPECT_EQ(form_->size(), QSize(TwipsToPixels(6030), TwipsToPixels(6720)));
    EXPECT_EQ(form_->minimumSize(), form_->maximumSize());
    const Qt::WindowFlags flags = form_->windowFlags();
    // Qt's window types share bits, so the masked value is compared as a whole; testing for a
    // single bit would also accept other kinds of window.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form_->windowTitle(), Form1::kStartCaption);
    EXPECT_TRUE(form_->windowTitle().contains(QLatin1String("Orvela")));
}

TEST_F(FormLayout, ControlSettings) {
    OPEN_WINDOW(Library::kNotRegistered);
    // Subject: multi-line, greyed, not editable.
    EXPECT_FALSE(form_->Text2()->isEnabled());
    // Body: scroll bars both ways, Courier New 9 point, editable.
    EXPECT_EQ(form_->Text1()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form_->Text1()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form_->Text1()->font().family(), QLatin1String("Courier New"));
    EXPECT_EQ(form_->Text1()->font().pointSize(), 9);
    EXPECT_FALSE(form_->Text1()->isReadOnly());
    // Attachments: an edit field with an unsorted drop-down list.
    EXPECT_TRUE(form_->Combo1()->isEditable());
    EXPECT_EQ(form_->Combo1()->insertPolicy(), QComboBox::NoInsert);
    EXPECT_TRUE(form_->Label4()->text().isEmpty());
    // A mailer is shown as text, never as markup.
    EXPECT_EQ(form_->Label4()->textFormat(), Qt::PlainText);
}

TEST_F(FormLayout, TabOrderRunsDriveFileFolderBodyAttachments) {
    OPEN_WINDOW(Library::kNotRegistered);
    // Qt reports a focus widget only for the active window, so activation has to come before
    // setFocus and the key presses.
    QApplication::setActiveWindow(form_.get());
    form_->Drive1()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), form_->Drive1());
    const QWidget* expected[] = {form_->File1(), form_->Dir1(), form_->Text1(), form_->Combo1(),
                                 form_->Drive1()};
    // Five Tabs from Drive1 must end on Drive1 again, which proves the order is a closed ring.
    // Text2 is disabled and so takes no part. Text1 is editable, so the step to Combo1 works only
    // if Tab leaves the field instead of being typed into it.
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // The combo box's edit field holds the focus for it.
        if (focus && focus->parentWidget() == form_->Combo1()) focus = form_->Combo1();
        EXPECT_EQ(focus, next) << "focus on "
                               << (focus ? focus->objectName().toStdString() : "nothing");
    }
}

// Matching ignores case, needs .eml at the very end of the name, and takes files only. Of the five
// entries, notes.txt, mail.eml.bak and the directory folder.eml must therefore drop out.
TEST_F(FormLayout, LoadOpensTheDriveAndListsItsMessageFiles) {
    WriteFile(drive_.path() / "b.eml", "x");
    WriteFile(drive_.path() / "A.EML", "x");
    WriteFile(drive_.path() / "notes.txt", "x");
    WriteFile(drive_.path() / "mail.eml.bak", "x");
    fs::create_directory(drive_.path() / "folder.eml");
    // The entries are created before this point because the list is expected to be filled as the
    // window loads.
    OPEN_WINDOW(Library::kNotRegistered);
    EXPECT_EQ(form_->CurrentDrive(), drive_.qpath());
    EXPECT_EQ(form_->Dir1()->Path(), drive_.qpath());
    EXPECT_EQ(form_->File1()->Folder(), drive_.qpath());
    QStringList files;
    for (int i = 0; i < form_->File1()->count(); ++i) files << form_->File1()->item(i)->text();
    EXPECT_EQ(files, (QStringList{"A.EML", "b.eml"}));
    // Filling the list must not select a message.
    EXPECT_TRUE(form_->File1()->FileName().isEmpty());
}

TEST_F(FormLayout, OpeningAFolderShowsItsPathAndItsFiles) {
    fs::create_directories(drive_.path() / "inbox" / "old");
    fs::create_directory(drive_.path() / "sent");
    WriteFile(drive_.path() / "inbox" / "one.eml", "x");
    WriteFile(drive_.path() / "top.eml", "x");
    OPEN_WINDOW(Library::kNotRegistered);

    const QString inbox = drive_.qpath() + "/inbox";
    OpenFolder(inbox);
    EXPECT_EQ(form_->Dir1()->Path(), inbox);
    EXPECT_EQ(form_->File1()->Folder(), inbox);
    // Stops the test on a wrong count, since item(0) of an empty list is null and would be
    // dereferenced next.
    ASSERT_EQ(form_->File1()->count(), 1);
    EXPECT_EQ(form_->File1()->item(0)->text(), "one.eml");

    // The list holds the path from the root down, then the folder's own folders.
    QStringList lines;
    // The iterator visits a parent before its children, so the lines come out in the order they
    // appear on screen.
    for (QTreeWidgetItemIterator it(form_->Dir1()); *it; ++it) lines << FolderList::ItemPath(*it);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.front(), "/");
    // How many folders lie above the drive depends on where the temporary directory is, so only
    // the first line and the last two are fixed. Having inbox and inbox/old last also shows that
    // the sibling folder "sent" is not listed after them.
    EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{inbox, inbox + "/old"}));
    // The opened folder stays the current line, not its first child.
    EXPECT_EQ(FolderList::ItemPath(form_->Dir1()->currentItem()), inbox);

    // Back up to the drive's folder by its line in the path.
    OpenFolder(drive_.qpath());
    EXPECT_EQ(form_->File1()->Folder(), drive_.qpath());
    // A count of one shows that the list was replaced: one.eml from inbox must be gone.
    ASSERT_EQ(form_->File1()->count(), 1);
    EXPECT_EQ(form_->File1()->item(0)->text(), "top.eml");
}

TEST_F(FormLayout, ChoosingAnotherDriveOpensItsRoot) {
    TempDir second;
    WriteFile(second.path() / "other.eml", "x");
    // Qt needs an application object before any widget is constructed, so this has to precede the
    // Form1.
    EnsureApplication();
    Form1 form({{drive_.path().string(), "testfs"}, {second.path().string(), "testfs"}});
    form.show();
    ASSERT_EQ(form.Drive1()->count(), 2);
    // With drives passed in, the window starts at the root of the first one.
    EXPECT_EQ(form.Dir1()->Path(), drive_.qpath());
    form.Drive1()->setFocus();
    // Down on a closed combo box moves to the next entry without opening the popup, so this takes
    // the same path as a user's choice from the keyboard.
    QTest::keyClick(form.Drive1(), Qt::Key_Down);
    EXPECT_EQ(form.CurrentDrive(), second.qpath());
    EXPECT_EQ(form.Dir1()->Path(), second.qpath());
    ASSERT_EQ(form.File1()->count(), 1);
    EXPECT_EQ(form.File1()->item(0)->text(), "other.eml");
}

// Without a drive list the window opens the process's current folder, not the root of a drive.
TEST(FormDrives, StartsInTheCurrentFolderOnItsDrive) {
    EnsureApplication();
    Form1 form;  // the machine's own mounts
    ASSERT_GE(form.Drive1()->count(), 1);
    const QString cwd = QDir::currentPath();
    EXPECT_EQ(form.Dir1()->Path(), cwd);
    // The mount point differs between machines, so it is only required to be a prefix: for a
    // current folder of /home/u/src, both "/" and "/home" would pass.
    EXPECT_TRUE(cwd.startsWith(form.CurrentDrive())) << form.CurrentDrive().toStdString();
}

}  // namespace
}  // namespace mailpeek::testing
