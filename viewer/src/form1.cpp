#include "form1.h"

#include <QDir>
#include <QMessageBox>

#include "message_view.h"
#include "twips.h"

namespace mailpeek {

const QString Form1::kStartCaption = QStringLiteral("Mailpeek - Orvela message viewer");

namespace {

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
    Frame1 = Place(new QGroupBox(QStringLiteral("Select E-Mail file"), this), "Frame1", 120, 120,
                   5775, 2415);
    Drive1 = Place(new QComboBox(this), "Drive1", 360, 480, 2055, 315);
    Dir1 = Place(new FolderList(this), "Dir1", 360, 840, 2055, 1440);
    File1 = Place(new FileList(QStringLiteral("*.eml"), this), "File1", 2520, 840, 3015, 1455);
    Label3 = MakeLabel(this, "Label3", QStringLiteral("Subject:"), 240, 2760, 975, 255);
    Text2 = Place(new QPlainTextEdit(this), "Text2", 1440, 2640, 4455, 495);
    Text2->setEnabled(false);
    Label2 = MakeLabel(this, "Label2", QStringLiteral("Attachments"), 3000, 3300, 1095, 255);
    Combo1 = Place(new QComboBox(this), "Combo1", 4200, 3240, 1695, 315);
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Label1 = MakeLabel(this, "Label1", QStringLiteral("Plain Text Body"), 180, 3600, 1245, 255);
    Text1 = Place(new QPlainTextEdit(this), "Text1", 120, 3960, 5775, 2295);
    Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont courier(QStringLiteral("Courier New"), 9);
    courier.setStyleHint(QFont::TypeWriter);
    courier.setFixedPitch(true);
    Text1->setFont(courier);
    Label4 = MakeLabel(this, "Label4", QString(), 120, 6330, 5775, 225);

    // Tab order: Drive1, File1, Dir1, Text1, Combo1; nothing else takes the focus.
    for (QWidget* w : {static_cast<QWidget*>(Frame1), static_cast<QWidget*>(Label1),
                       static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label3),
                       static_cast<QWidget*>(Label4), static_cast<QWidget*>(Text2)})
        w->setFocusPolicy(Qt::NoFocus);
    setTabOrder(Drive1, File1);
    setTabOrder(File1, Dir1);
    setTabOrder(Dir1, Text1);
    setTabOrder(Text1, Combo1);
    Text1->setTabChangesFocus(true);
    Drive1->setFocus();

    for (const Drive& d : drives_) {
        QString text = QFile::decodeName(d.mountPoint.c_str());
        if (!d.type.empty()) text += QStringLiteral("  [%1]").arg(QString::fromStdString(d.type));
        Drive1->addItem(text, QFile::decodeName(d.mountPoint.c_str()));
    }
    const int current = DriveOf(drives_, QFile::encodeName(QDir::currentPath()).toStdString());
    Drive1->setCurrentIndex(current >= 0 ? current : 0);

    messageBox_ = [this](const QString& title, const QString& text) {
        QMessageBox::critical(this, title, text);
    };

    connect(Drive1, &QComboBox::currentIndexChanged, this, [this] { Drive1_Change(); });
    connect(Dir1, &FolderList::changed, this, [this] { Dir1_Change(); });
    connect(File1, &FileList::clicked, this, [this] { File1_Click(); });
    Form_Load();
}

QString Form1::drive() const {
    return Drive1->currentData().toString();
}

QString Form1::DriveFolder(int index) const {
    if (index < 0 || index >= static_cast<int>(drives_.size())) return QStringLiteral("/");
    const QString cwd = QDir::currentPath();
    if (DriveOf(drives_, QFile::encodeName(cwd).toStdString()) == index) return cwd;
    return QFile::decodeName(drives_[index].mountPoint.c_str());
}

void Form1::Form_Load() {
    Dir1->setPath(DriveFolder(Drive1->currentIndex()));
}

void Form1::Drive1_Change() {
    Dir1->setPath(DriveFolder(Drive1->currentIndex()));
}

void Form1::Dir1_Change() {
    File1->setFolder(Dir1->path());
}

void Form1::File1_Click() {
    QString failure;
    automation::ComPtr<orvela::IMessage> message = CreateMessage(&failure);
    if (!message) {
        Report(failure);
        return;
    }
    Combo1->clear();
    Combo1->clearEditText();
    // The folder path ends in "/" only at the root, which then gives "//name": the file system
    // reads a doubled separator as one.
    const QString path = Dir1->path() + QLatin1Char('/') + File1->fileName();
    setWindowTitle(path);

    const ClickResult result = ReadMessageFile(message.get(), path);
    message.Reset();
    switch (result.kind) {
        case ClickResult::Kind::Shown:
            Text1->setPlainText(result.shown.body);
            Text2->setPlainText(result.shown.subject);
            Label4->setText(MailerLine(result.shown.mailer));
            Combo1->addItems(result.shown.attachments);
            if (Combo1->count() > 0) Combo1->setCurrentIndex(0);
            break;
        case ClickResult::Kind::NotRead:
            Text1->setPlainText(ErrorLine(result.lastError));
            break;
        case ClickResult::Kind::Failed:
            Report(result.failure);
            break;
    }
}

void Form1::Report(const QString& text) {
    if (messageBox_) messageBox_(kAppTitle, text);
}

}  // namespace mailpeek
