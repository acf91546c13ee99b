/*
 * Lays out the window and chains its lists: a change of drive moves the folder list, its Changed()
 * refills the file list, and a click there reads the file into the text controls. The constructor
 * builds the widgets, fills the drive list and only then connects the signals, so Form_Load()
 * starts the chain once, by hand. ShowMessage() asks for a new message object on each click, and
 * what it overwrites depends on how the read ended.
 */
#include "form1.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include "file_names.h"
#include "message_view.h"
#include "twips.h"

namespace mailpeek {

const QString Form1::kStartCaption = QStringLiteral("Mailpeek - Orvela message viewer");

namespace {

// Returns the widget with its own type, so that creating, naming, placing and storing it fit into
// one expression. The measures are twips.
template <class W>
W* Place(W* widget, const char* name, double left, double top, double width, double height) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(TwipsRect(left, top, width, height));
    return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, double left,
                  double top, double width, double height) {
    auto* label = Place(new QLabel(caption, parent), name, left, top, width, height);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Label4 shows a mailer taken from the message; as plain text, a value like "<b>X</b>" appears
    // as written instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

Form1::Form1(std::vector<Drive> drives, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      drives_(std::move(drives)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kStartCaption);
    // A fixed frame: the window system draws its border around this area, which keeps the
    // window's whole measure so that the last line stays inside it.
    setFixedSize(TwipsToPixels(6030), TwipsToPixels(6720));
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    // Made in this order so that the frame lies under the three lists placed over it.
    frame1_ = Place(new QGroupBox(QStringLiteral("Select E-Mail file"), this), "Frame1", 120, 120,
                    5775, 2415);
    drive1_ = Place(new QComboBox(this), "Drive1", 360, 480, 2055, 315);
    dir1_ = Place(new FolderList(this), "Dir1", 360, 840, 2055, 1440);
    file1_ = Place(new FileList(QStringLiteral("*.eml"), this), "File1", 2520, 840, 3015, 1455);
    label3_ = MakeLabel(this, "Label3", QStringLiteral("Subject:"), 240, 2760, 975, 255);
    text2_ = Place(new QPlainTextEdit(this), "Text2", 1440, 2640, 4455, 495);
    // Disabled for the user only: ShowMessage() can still set its text.
    text2_->setEnabled(false);
    label2_ = MakeLabel(this, "Label2", QStringLiteral("Attachments"), 3000, 3300, 1095, 255);
    combo1_ = Place(new QComboBox(this), "Combo1", 4200, 3240, 1695, 315);
    combo1_->setEditable(true);
    // Text typed into the box and confirmed with Enter does not become an item among the
    // attachment names.
    combo1_->setInsertPolicy(QComboBox::NoInsert);
    label1_ = MakeLabel(this, "Label1", QStringLiteral("Plain Text Body"), 180, 3600, 1245, 255);
    text1_ = Place(new QPlainTextEdit(this), "Text1", 120, 3960, 5775, 2295);
    text1_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont courier(QStringLiteral("Courier New"), 9);
    // The hint and the fixed pitch steer Qt to another monospaced font where Courier New is not
    // installed.
    courier.setStyleHint(QFont::TypeWriter);
    courier.setFixedPitch(true);
    text1_->setFont(courier);
    label4_ = MakeLabel(this, "Label4", QString(), 120, 6330, 5775, 225);

    // Tab order: Drive1, File1, Dir1, Text1, Combo1; nothing else takes the focus.
    for (QWidget* w : {static_cast<QWidget*>(frame1_), static_cast<QWidget*>(label1_),
                       static_cast<QWidget*>(label2_), static_cast<QWidget*>(label3_),
                       static_cast<QWidget*>(label4_), static_cast<QWidget*>(text2_)})
        w->setFocusPolicy(Qt::NoFocus);
    // Each call puts its second widget right after its first, so the pairs have to follow the
    // chain from its start.
    setTabOrder(drive1_, file1_);
    setTabOrder(file1_, dir1_);
    setTabOrder(dir1_, text1_);
    setTabOrder(text1_, combo1_);
    // Tab leaves the body box for Combo1 instead of typing a tab character.
    text1_->setTabChangesFocus(true);
    drive1_->setFocus();

    // Lines are added in the order of drives_, so a line's index is also the drive's index, which
    // DriveFolder() and OpenFile() rely on. A mount "/" of type "ext4" reads "/  [ext4]", while
    // the item data keeps the bare mount point for CurrentDrive().
    for (const Drive& d : drives_) {
        QString text = FileNameText(d.mount_point);
        if (!d.type.empty()) text += QStringLiteral("  [%1]").arg(QString::fromStdString(d.type));
        drive1_->addItem(text, FileNameText(d.mount_point));
    }
    // A negative result means that no drive holds the current folder; the first line is chosen
    // then.
    const int current = DriveOf(drives_, FileNameBytes(CurrentFolder()));
    drive1_->setCurrentIndex(current >= 0 ? current : 0);

    message_box_ = [this](const QString& title, const QString& text) {
        QMessageBox::critical(this, title, text);
    };

    // Connected only now, since adding the first item to an empty combo box already changes its
    // index and would load a folder too early.
    connect(drive1_, &QComboBox::currentIndexChanged, this, [this] { Drive1_Change(); });
    connect(dir1_, &FolderList::Changed, this, [this] { Dir1_Change(); });
    connect(file1_, &FileList::Clicked, this, [this] { File1_Click(); });
    Form_Load();
}

QString Form1::CurrentDrive() const {
    return drive1_->currentData().toString();
}

QString Form1::DriveFolder(int index) const {
    // An empty drive list has the current index -1, which ends here and opens the root.
    if (index < 0 || index >= static_cast<int>(drives_.size())) return QStringLiteral("/");
    const QString cwd = CurrentFolder();
    // If DriveOf() places the current folder "/home/ann" on the drive "/home", that drive opens at
    // "/home/ann" and the others at their mount points.
    if (DriveOf(drives_, FileNameBytes(cwd)) == index) return cwd;
    return FileNameText(drives_[index].mount_point);
}

void Form1::Form_Load() {
    // The folder list starts with an empty path, so this first SetPath() counts as a change and
    // fills the file list as well.
    dir1_->SetPath(DriveFolder(drive1_->currentIndex()));
}

void Form1::Drive1_Change() {
    dir1_->SetPath(DriveFolder(drive1_->currentIndex()));
}

void Form1::Dir1_Change() {
    file1_->SetFolder(dir1_->Path());
}

bool Form1::OpenFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) return false;
    const QString folder = info.absolutePath();
    const int drive = DriveOf(drives_, QFile::encodeName(folder).toStdString());
    // The drive goes first: its change moves the folder list to the drive's own folder, and the
    // SetPath() below then corrects that. In the other order the file's folder would be lost.
    if (drive >= 0 && drive != drive1_->currentIndex()) drive1_->setCurrentIndex(drive);
    dir1_->SetPath(folder);
    const QList<QListWidgetItem*> found =
        file1_->findItems(info.fileName(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found.isEmpty()) {
        ShowMessage(info.absoluteFilePath());
        return true;
    }
    // A move of the selection clicks the file. The focus comes after it: a list that takes the
    // focus without a current line makes its first line current, unselected, by itself.
    file1_->setCurrentItem(found.front());
    file1_->setFocus();
    return true;
}

void Form1::File1_Click() {
    // The folder path ends in "/" only at the root, which then gives "//name": the file system
    // reads a doubled separator as one.
    ShowMessage(dir1_->Path() + QLatin1Char('/') + file1_->FileName());
}

void Form1::ShowMessage(const QString& path) {
    QString failure;
    automation::ComPtr<orvela::IMessage> message = CreateMessage(&failure);
    // Without an object nothing has been cleared yet, so the window keeps the previous message
    // whole.
    if (!message) {
        Report(failure);
        return;
    }
    combo1_->clear();
    combo1_->clearEditText();
    // Set before the read, so the caption names the clicked file even when reading it fails.
    setWindowTitle(path);

    const ClickResult result = ReadMessageFile(message.get(), path);
    message.Reset();
    switch (result.kind) {
        case ClickResult::Kind::kShown:
            text1_->setPlainText(result.shown.body);
            text2_->setPlainText(result.shown.subject);
            label4_->setText(MailerLine(result.shown.mailer));
            combo1_->addItems(result.shown.attachments);
            if (combo1_->count() > 0) combo1_->setCurrentIndex(0);
            break;
        // Only the body box changes; subject and mailer stay those of the message shown before.
        case ClickResult::Kind::kNotRead:
            text1_->setPlainText(ErrorLine(result.last_error));
            break;
        // Body, subject and mailer all stay as they were, though the caption and the emptied
        // attachment box already belong to the new file.
        case ClickResult::Kind::kFailed:
            Report(result.failure);
            break;
    }
}

void Form1::Report(const QString& text) {
    if (message_box_) message_box_(kAppTitle, text);
}

}  // namespace mailpeek
