// The Qt host: elements mirrored into widgets.
#include "host/qthost.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "automation/codepage.h"
#include "host/folder.h"

namespace host {

using automation::ComPtr;

namespace {

QString Q(std::u16string_view s) {
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

QColor ColorOf(OLE_COLOR c) {
    OLE_COLOR r = ResolveColor(c);
    return QColor(RedOf(r), GreenOf(r), BlueOf(r));
}

HostOptions ScreenOptions() {
    HostOptions o;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        o.screen_width = screen->geometry().width();
        o.screen_height = screen->geometry().height();
    }
    QStringList families = QFontDatabase::families();
    if (!families.isEmpty()) {
        o.fonts.clear();
        for (const QString& f : families) o.fonts.push_back(f.toStdU16String());
    }
    return o;
}

// The button and shift masks of the classic mouse events.
SHORT ButtonOf(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton:
            return 1;
        case Qt::RightButton:
            return 2;
        case Qt::MiddleButton:
            return 4;
        default:
            return 0;
    }
}
SHORT ShiftOf(Qt::KeyboardModifiers m) {
    return SHORT((m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) |
                 (m & Qt::AltModifier ? 4 : 0));
}

// The faces that the controls name come from another system. Each is drawn in an installed face
// made to its metrics (the same advance widths and line height), the first of the list that is
// there, so that captions fit the places designed for them; without one, fontconfig's choice
// (often a wider face) serves. "MS Sans Serif" has no free twin: the faces with Arial's metrics
// are the nearest in width and height at the small sizes it is used in.
void SubstituteFaces() {
    static const struct {
        const char* face;
        const char* substitutes[3];
    } kFaces[] = {
        {"MS Sans Serif", {"Liberation Sans", "Arimo", "Nimbus Sans"}},
        {"Arial", {"Liberation Sans", "Arimo", "Nimbus Sans"}},
        {"Times New Roman", {"Liberation Serif", "Tinos", "Nimbus Roman"}},
        {"Courier New", {"Liberation Mono", "Cousine", "Nimbus Mono PS"}},
    };
    for (const auto& f : kFaces) {
        if (!QFont::substitutes(f.face).isEmpty()) continue;  // the application chose already
        QStringList list;
        for (const char* s : f.substitutes) list << s;
        QFont::insertSubstitutions(f.face, list);
    }
}

QFont FontOf(const Element& e) {
    QFont font(Q(e.font_name()));
    font.setPointSizeF(e.font_size() > 0 ? e.font_size() : 8.25);
    font.setBold(e.bold());
    font.setItalic(e.italic());
    font.setUnderline(e.underline());
    return font;
}

// The pointer of the classic pointer numbers; nothing for the default (the widget's own).
std::optional<QCursor> CursorFor(LONG pointer, const Picture* icon) {
    switch (pointer) {
        case mpArrow:
            return QCursor(Qt::ArrowCursor);
        case mpCross:
            return QCursor(Qt::CrossCursor);
        case mpIBeam:
            return QCursor(Qt::IBeamCursor);
        case mpSizeAll:
            return QCursor(Qt::SizeAllCursor);
        case 6:  // size NE-SW
            return QCursor(Qt::SizeBDiagCursor);
        case 7:  // size N-S
            return QCursor(Qt::SizeVerCursor);
        case 8:  // size NW-SE
            return QCursor(Qt::SizeFDiagCursor);
        case 9:  // size W-E
            return QCursor(Qt::SizeHorCursor);
        case 10:  // up arrow
            return QCursor(Qt::UpArrowCursor);
        case mpHourglass:
            return QCursor(Qt::WaitCursor);
        case mpNoDrop:
            return QCursor(Qt::ForbiddenCursor);
        case 13:  // arrow and hourglass
            return QCursor(Qt::BusyCursor);
        case 14:  // arrow and question mark
            return QCursor(Qt::WhatsThisCursor);
        case mpHand:
            return QCursor(Qt::PointingHandCursor);
        case mpCustom:
            if (icon && !icon->image().empty())
                return QCursor(QPixmap::fromImage(ToQImage(icon->image())), 0, 0);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// The window flags of a window style: a fixed dialog has no minimise or maximise, cannot be
// resized and stays off the task bar (a tool window).
Qt::WindowFlags FlagsOf(LONG style) {
    if (style == wsFixedDialog)
        return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
               Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
    return Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
}

// Kinds whose clicks are the host's to raise (they have no click of their own).
bool RaisesOwnClick(LONG kind) {
    return kind == ekLabel || kind == ekPictureBox || kind == ekImage || kind == ekFrame;
}

// A surface, a window or a picture box: the element's drawing (or back colour) as background.
class DrawingWidget : public QWidget {
  public:
    DrawingWidget(Host* host, Element* e, QWidget* parent) : QWidget(parent), host_(host), e_(e) {}
    void Forget() { e_ = nullptr; }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!e_) return;
        QPainter p(this);
        p.fillRect(rect(), ColorOf(e_->back_color()));
        if (!e_->drawing().empty()) p.drawImage(0, 0, ToQImage(e_->drawing()));
        if (e_->kind() == ekPictureBox && e_->border_style() != bdNone) {
            p.setPen(QColor(128, 128, 128));
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
    // A press on the bare surface of a control (elements take their own presses).
    void mousePressEvent(QMouseEvent* event) override {
        if (!e_ || e_->kind() != ekSurface) return QWidget::mousePressEvent(event);
        QPoint at = event->position().toPoint();
        Site* site = e_->site();
        if (site && site->control())
            site->control()->MouseDown(ButtonOf(event->button()), ShiftOf(event->modifiers()),
                                       at.x() * kTwipsPerPixel, at.y() * kTwipsPerPixel);
    }
    // Enter that no element took presses the focused or the default button of the container.
    void keyPressEvent(QKeyEvent* event) override {
        if (e_ && e_->is_container() &&
            (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            host_->PressKey(Key::kEnter, e_);
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        if (e_ && e_->kind() == ekWindow && e_->open()) e_->Close();
        QWidget::closeEvent(event);
    }

  private:
    Host* host_;
    Element* e_;
};

// Shapes and images paint themselves from the element.
class PaintedWidget : public QWidget {
  public:
    PaintedWidget(Element* e, QWidget* parent) : QWidget(parent), e_(e) {
        setAttribute(Qt::WA_TransparentForMouseEvents, e->kind() == ekShape);
    }
    void Forget() { e_ = nullptr; }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!e_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, e_->shape() >= shOval);
        if (e_->kind() == ekImage) {
            if (e_->picture()) {
                QImage img = ToQImage(e_->picture()->image());
                if (e_->stretch())
                    p.drawImage(rect(), img);
                else
                    p.drawImage(0, 0, img);
            }
            return;
        }
        QRect r = rect().adjusted(0, 0, -1, -1);
        if (e_->shape() == shSquare || e_->shape() == shCircle) {
            int side = std::min(r.width(), r.height());
            r = QRect(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side);
        }
        p.setPen(e_->border_style() != bdNone ? QPen(ColorOf(e_->border_color())) : Qt::NoPen);
        p.setBrush(e_->fill_style() == fsSolid ? QBrush(ColorOf(e_->fill_color())) : Qt::NoBrush);
        if (e_->back_style() == bkOpaque && e_->fill_style() != fsSolid)
            p.setBrush(ColorOf(e_->back_color()));
        if (e_->shape() == shOval || e_->shape() == shCircle)
            p.drawEllipse(r);
        else if (e_->shape() == shRoundedRectangle)
            p.drawRoundedRect(r, 6, 6);
        else
            p.drawRect(r);
    }

  private:
    Element* e_;
};

// The open-file dialog: the folders and files of a folder listed by their names' bytes, so that
// a name that is not UTF-8 shows and opens (Qt's own dialog takes UTF-8 names only). Names are
// held in their automation form (automation::FileNameToWide). A double click enters a folder or
// chooses a file; Open does the same for the name typed (a path, or a name in the folder) or else
// for the selected entry; the filter's choices narrow the files.
class OpenFileDialog : public QDialog {
  public:
    OpenFileDialog(QWidget* parent, const FileDialogRequest& request) : QDialog(parent) {
        setWindowTitle(Q(request.title));
        auto* layout = new QVBoxLayout(this);
        folder_label_ = new QLabel(this);
        list_ = new QListWidget(this);
        name_ = new QLineEdit(this);
        filters_ = new QComboBox(this);
        for (const auto& [description, patterns] : ParseFileFilter(request.filter))
            filters_->addItem(QString("%1 (%2)").arg(Q(description), Q(patterns)), Q(patterns));
        filters_->setVisible(filters_->count() > 0);
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
        layout->addWidget(folder_label_);
        layout->addWidget(list_);
        layout->addWidget(name_);
        layout->addWidget(filters_);
        layout->addWidget(buttons);
        connect(list_, &QListWidget::itemActivated, this,
                [this](QListWidgetItem* item) { Enter(item); });
        connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
            if (item && !item->data(kFolderRole).toBool())
                name_->setText(item->data(kNameRole).toString());
        });
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(filters_, &QComboBox::currentIndexChanged, this, [this] { Fill(); });
        folder_ = request.initial_folder;
        if (folder_.empty()) {
            char* cwd = ::getcwd(nullptr, 0);
            folder_ = automation::FileNameToWide(cwd ? cwd : "/");
            std::free(cwd);
        }
        resize(480, 360);
        Fill();
    }
    const std::u16string& chosen() const { return chosen_; }

    // Open: the name typed, else the selected entry; the dialog stays while no file is chosen.
    void accept() override {
        const std::u16string typed = name_->text().toStdU16String();
        if (!typed.empty()) {
            const std::u16string path = typed.starts_with(u'/') ? typed : Joined(typed);
            struct stat st;
            if (::stat(automation::WideToFileName(path).c_str(), &st) != 0) return;
            if (S_ISDIR(st.st_mode)) {
                folder_ = path;
                name_->clear();
                Fill();
                return;
            }
            chosen_ = path;
            QDialog::accept();
            return;
        }
        if (QListWidgetItem* item = list_->currentItem()) Enter(item);
    }

  private:
    static constexpr int kFolderRole = Qt::UserRole, kNameRole = Qt::UserRole + 1;

    void Fill() {
        list_->clear();
        folder_label_->setText(Q(folder_));
        const std::string folder = automation::WideToFileName(folder_);
        if (folder_ != u"/") AddItem(u"..", /*is_folder=*/true);
        for (const std::string& name : FolderEntries(folder, EntryKind::kFolders))
            AddItem(automation::FileNameToWide(name), true);
        std::vector<std::string> patterns;
        for (const QString& p : filters_->currentData().toString().split(';', Qt::SkipEmptyParts))
            if (p.trimmed() != "*.*")
                patterns.push_back(automation::WideToFileName(p.trimmed().toStdU16String()));
        if (filters_->count() > 0 && patterns.empty()) patterns.push_back("*");
        for (const std::string& name : FolderEntries(folder, EntryKind::kFiles, patterns))
            AddItem(automation::FileNameToWide(name), false);
    }
    void AddItem(const std::u16string& name, bool is_folder) {
        auto* item = new QListWidgetItem(Q(name) + (is_folder ? "/" : ""), list_);
        item->setData(kFolderRole, is_folder);
        item->setData(kNameRole, Q(name));
    }
    // A double click: into a folder, or the file chosen.
    void Enter(QListWidgetItem* item) {
        const std::u16string name = item->data(kNameRole).toString().toStdU16String();
        if (!item->data(kFolderRole).toBool()) {
            chosen_ = Joined(name);
            QDialog::accept();
            return;
        }
        if (name == u"..") {
            const size_t slash = folder_.find_last_of(u'/');
            folder_ = slash == 0 || slash == std::u16string::npos ? u"/" : folder_.substr(0, slash);
        } else {
            folder_ = Joined(name);
        }
        name_->clear();
        Fill();
    }
    std::u16string Joined(const std::u16string& name) const {
        return folder_.ends_with(u'/') ? folder_ + name : folder_ + u'/' + name;
    }

    QLabel* folder_label_;
    QListWidget* list_;
    QLineEdit* name_;
    QComboBox* filters_;
    std::u16string folder_, chosen_;
};

}  // namespace

// Mouse input on the widgets of elements: every element raises MouseDown and DblClick; labels,
// picture boxes, images and frames also raise Click (a release over the element that was
// pressed) and keep their presses from the surface below. Widgets with clicks of their own
// (buttons, check boxes, lists) raise Click through their signals.
class QtHost::Input : public QObject {
  public:
    explicit Input(QtHost* host) : host_(host) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return false;
        auto it = host_->elements_.find(watched);
        if (it == host_->elements_.end()) return false;
        ComPtr<Element> e(it->second);  // a handler may unload the element
        QWidget* shown = host_->WidgetOf(e.get());
        auto* mouse = static_cast<QMouseEvent*>(event);
        QPoint at = mouse->position().toPoint();
        if (shown && watched != shown) at = static_cast<QWidget*>(watched)->mapTo(shown, at);
        bool own = RaisesOwnClick(e->kind());
        if (!e->enabled()) return own;
        SHORT button = ButtonOf(mouse->button());
        switch (type) {
            case QEvent::MouseButtonPress:
                pressed_ = e.get();
                host_->FireElementEvent(e.get(), eeMouseDown, button, ShiftOf(mouse->modifiers()),
                                        FLOAT(at.x() * kTwipsPerPixel),
                                        FLOAT(at.y() * kTwipsPerPixel));
                break;
            case QEvent::MouseButtonRelease:
                if (own && pressed_ == e.get() && shown && shown->rect().contains(at))
                    host_->FireElementEvent(e.get(), eeClick);
                pressed_ = nullptr;
                break;
            default:
                host_->FireElementEvent(e.get(), eeDblClick);
                break;
        }
        return own;
    }

  private:
    QtHost* host_;
    const Element* pressed_ = nullptr;
};

QImage ToQImage(const Image& image) {
    QImage out(image.width(), image.height(), QImage::Format_RGB32);
    for (LONG y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (LONG x = 0; x < image.width(); ++x) {
            OLE_COLOR c = image.At(x, y);
            line[x] = qRgb(RedOf(c), GreenOf(c), BlueOf(c));
        }
    }
    return out;
}

QtHost::QtHost() : Host(ScreenOptions()), input_(new Input(this)), waker_(new QObject) {
    SubstituteFaces();
    // Work posted from any thread wakes Qt's event loop, which then runs the queue: no DoEvents
    // is needed for posted work to run.
    QObject* receiver = waker_;
    SetMessageWaker([this, receiver] {
        QMetaObject::invokeMethod(
            receiver,
            [this] {
                MessagesWoken();
                ProcessMessages();
            },
            Qt::QueuedConnection);
    });
}

ULONGLONG QtHost::WindowIdOf(Element* element) {
    QWidget* w = WidgetOf(element);
    return w ? ULONGLONG(w->winId()) : element->window_id();
}

QtHost::~QtHost() {
    // Controls go first, while the widgets they are mirrored in still exist.
    Shutdown();
    // Their widgets, given up for deletion as their elements went, go now in one pass: left to
    // their parents, each one's deletion would search every event still posted (a form of a
    // thousand controls would take seconds to close).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetMessageWaker(nullptr);
    delete waker_;
    for (auto& [element, widget] : widgets_)
        if (!widget->parentWidget()) delete widget;
    widgets_.clear();
    elements_.clear();
    delete input_;
    if (cursor_overridden_) QApplication::restoreOverrideCursor();
}

QWidget* QtHost::WidgetOf(const Element* element) const {
    auto it = widgets_.find(element);
    return it == widgets_.end() ? nullptr : it->second;
}

void QtHost::Create(Element* e) {
    if (widgets_.count(e)) return;
    QWidget* parent = e->parent() ? WidgetOf(e->parent()) : nullptr;
    QWidget* w = nullptr;
    switch (e->kind()) {
        case ekSurface: {
            w = new DrawingWidget(this, e, form_);
            break;
        }
        case ekWindow: {
            auto* d = new DrawingWidget(this, e, nullptr);
            d->setWindowFlags(FlagsOf(e->window_style()));
            w = d;
            break;
        }
        case ekPictureBox:
            w = new DrawingWidget(this, e, parent);
            break;
        case ekShape:
        case ekImage:
            w = new PaintedWidget(e, parent);
            break;
        case ekLabel: {
            auto* l = new QLabel(parent);
            l->setWordWrap(true);
            w = l;
            break;
        }
        case ekTextBox: {
            auto* t = new QLineEdit(parent);
            QObject::connect(t, &QLineEdit::textEdited,
                             [this, e](const QString& text) { Type(e, text.toStdU16String()); });
            w = t;
            break;
        }
        case ekCheckBox: {
            auto* c = new QCheckBox(parent);
            QObject::connect(c, &QCheckBox::clicked, [this, e, c](bool) {
                // The element decides; the box shows what it then holds.
                ComPtr<Element> keep(e);
                Click(e);
                c->setChecked(keep->value() == 1);
            });
            w = c;
            break;
        }
        case ekComboBox: {
            auto* c = new QComboBox(parent);
            c->setEditable(true);
            QObject::connect(c, &QComboBox::activated,
                             [this, e](int index) { ChooseItem(e, index); });
            QObject::connect(c->lineEdit(), &QLineEdit::textEdited, [this, e](const QString& text) {
                e->SetUserText(text.toStdU16String());
                FireElementEvent(e, eeChange);
            });
            w = c;
            break;
        }
        case ekButton: {
            auto* b = new QPushButton(parent);
            QObject::connect(b, &QPushButton::clicked, [this, e](bool) { Click(e); });
            w = b;
            break;
        }
        case ekFrame:
            w = new QGroupBox(parent);
            break;
        default:
            return;
    }
    widgets_[e] = w;
    if (!e->is_container() && e->kind() != ekShape) {
        elements_[w] = e;
        w->installEventFilter(input_);
        if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit()) {
            elements_[c->lineEdit()] = e;
            c->lineEdit()->installEventFilter(input_);
        }
    }
    Update(e);
}

void QtHost::Update(Element* e) {
    QWidget* w = WidgetOf(e);
    if (!w) return;
    if (e->kind() == ekSurface) {
        Site* site = e->site();
        ControlInstance* c = site ? site->control() : nullptr;
        w->setGeometry(c ? c->left() : 0, c ? c->top() : 0, e->width(), e->height());
    } else if (e->kind() == ekWindow) {
        Qt::WindowFlags flags = FlagsOf(e->window_style());
        if (w->windowFlags() != flags) w->setWindowFlags(flags);
        if (e->window_style() == wsFixedDialog) {
            w->setFixedSize(e->width(), e->height());
        } else {
            w->setMinimumSize(0, 0);
            w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            w->resize(e->width(), e->height());
        }
        // Left and top place the window on the screen, as the control computed them.
        w->move(e->left(), e->top());
        w->setWindowTitle(Q(e->caption()));
    } else {
        w->setGeometry(e->left(), e->top(), e->width(), e->height());
    }
    w->setFont(FontOf(*e));
    w->setEnabled(e->enabled());
    if (e->Focusable()) w->setFocusPolicy(e->tab_stop() ? Qt::StrongFocus : Qt::ClickFocus);
    // The pointer over the element; remembered to rebuild a custom pointer only when it changes.
    QString pointer = QString("%1/%2").arg(e->mouse_pointer()).arg(quintptr(e->mouse_icon()));
    if (w->property("hostPointer").toString() != pointer) {
        w->setProperty("hostPointer", pointer);
        if (auto cursor = CursorFor(e->mouse_pointer(), e->mouse_icon()))
            w->setCursor(*cursor);
        else
            w->unsetCursor();
    }
    w->setToolTip(Q(e->tooltip()));
    QPalette pal = w->palette();
    QColor back = ColorOf(e->back_color()), fore = ColorOf(e->fore_color());
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::Base, back);
    pal.setColor(QPalette::Button, back);
    pal.setColor(QPalette::WindowText, fore);
    pal.setColor(QPalette::Text, fore);
    pal.setColor(QPalette::ButtonText, fore);
    w->setPalette(pal);
    Qt::Alignment align = e->alignment() == alRight    ? Qt::AlignRight
                          : e->alignment() == alCenter ? Qt::AlignHCenter
                                                       : Qt::AlignLeft;
    switch (e->kind()) {
        case ekLabel: {
            auto* l = static_cast<QLabel*>(w);
            l->setText(Q(e->caption()));
            l->setWordWrap(!e->auto_size());  // an AutoSize label is as wide as its caption
            l->setAlignment(align | Qt::AlignTop);
            l->setAutoFillBackground(e->back_style() == bkOpaque);
            l->setFrameShape(e->border_style() != bdNone ? QFrame::Box : QFrame::NoFrame);
            // The caption starts right inside the border, as the label's AutoSize measured it:
            // Qt would otherwise indent a framed label's text by half an "x" from its top edge,
            // pushing the digits of a fitted cell down onto its bottom edge and the descenders
            // of a framed caption out of its box.
            l->setIndent(0);
            break;
        }
        case ekTextBox: {
            auto* t = static_cast<QLineEdit*>(w);
            if (t->text() != Q(e->caption())) t->setText(Q(e->caption()));
            t->setAlignment(align);
            break;
        }
        case ekCheckBox: {
            auto* c = static_cast<QCheckBox*>(w);
            c->setText(Q(e->caption()));
            c->setCheckState(e->value() == 1   ? Qt::Checked
                             : e->value() == 2 ? Qt::PartiallyChecked
                                               : Qt::Unchecked);
            c->setAutoFillBackground(true);
            break;
        }
        case ekComboBox: {
            auto* c = static_cast<QComboBox*>(w);
            QSignalBlocker block(c);
            bool same = c->count() == int(e->items().size());
            for (int i = 0; same && i < c->count(); ++i)
                same = c->itemText(i) == Q(e->items()[size_t(i)]);
            if (!same) {
                c->clear();
                for (const auto& item : e->items()) c->addItem(Q(item));
            }
            c->setCurrentIndex(e->list_index());
            if (c->currentText() != Q(e->caption())) c->setEditText(Q(e->caption()));
            break;
        }
        case ekButton:
            static_cast<QPushButton*>(w)->setText(Q(e->caption()));
            break;
        case ekFrame:
            static_cast<QGroupBox*>(w)->setTitle(Q(e->caption()));
            break;
        default:
            break;
    }
    if (e->kind() == ekWindow)
        w->setVisible(e->open());
    else
        w->setVisible(e->visible());
    w->update();
}

void QtHost::Restack(Element* parent) {
    if (!parent) return;
    for (const auto& child : parent->children())
        if (QWidget* w = WidgetOf(child.get())) w->raise();
    SyncTabOrder(parent);
}

// Qt's focus chain follows the container's tab order; only a changed order is set again.
void QtHost::SyncTabOrder(Element* container) {
    std::vector<QWidget*> order;
    for (Element* stop : container->TabOrder())
        if (QWidget* w = WidgetOf(stop)) order.push_back(w);
    std::vector<QWidget*>& last = tab_orders_[container];
    if (order == last) return;
    last = order;
    for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

Element* QtHost::FocusedElement() const {
    for (QObject* o = QApplication::focusWidget(); o; o = o->parent()) {
        auto it = elements_.find(o);
        if (it != elements_.end() && it->second->parent() && it->second->site()) return it->second;
    }
    return Host::FocusedElement();
}

void QtHost::Focus(Element* element) {
    Host::Focus(element);
    if (QWidget* w = WidgetOf(element)) {
        if (QWidget* top = w->window(); top && !top->isActiveWindow()) top->activateWindow();
        w->setFocus(Qt::OtherFocusReason);
    }
}

void QtHost::Repaint(Element* element) {
    if (QWidget* w = WidgetOf(element)) w->repaint();
}

void QtHost::MeasureCaption(const Element& label, LONG* width, LONG* height) {
    QFontMetrics metrics(FontOf(label));
    QStringList lines = Q(label.caption()).split(QRegularExpression("\\r\\n|\\n|\\r"));
    int widest = 0;
    for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
    int frame = label.border_style() != bdNone ? 2 : 0;
    *width = widest + frame;
    *height = metrics.height() + int(lines.size() - 1) * metrics.lineSpacing() + frame;
}

std::u16string QtHost::ChooseOpenFile(const FileDialogRequest& request) {
    if (file_dialog_hook_) return file_dialog_hook_(request);
    OpenFileDialog dialog(form_, request);
    if (dialog.exec() != QDialog::Accepted) return u"";
    return dialog.chosen();
}

void QtHost::OnChange(Element* e, Change change) {
    switch (change) {
        case Change::kCreated:
            Create(e);
            Restack(e->parent());
            break;
        case Change::kProperty:
            Update(e);
            Restack(e->parent());
            break;
        case Change::kDrawing:
            Update(e);
            break;
        case Change::kShown:
            Update(e);
            if (QWidget* w = WidgetOf(e)) {
                w->show();
                w->raise();
                w->activateWindow();
            }
            break;
        case Change::kClosed:
            Update(e);
            break;
        case Change::kRemoved: {
            tab_orders_.erase(e);
            auto it = widgets_.find(e);
            if (it == widgets_.end()) break;
            QWidget* w = it->second;
            widgets_.erase(it);
            // The widget and a combo box's edit line are the only keys of the element: no walk
            // over every element of the form (a form of a thousand controls closes at once).
            elements_.erase(w);
            if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit()) {
                elements_.erase(c->lineEdit());
                c->lineEdit()->removeEventFilter(input_);
            }
            w->removeEventFilter(input_);
            if (auto* d = dynamic_cast<DrawingWidget*>(w)) d->Forget();
            if (auto* p = dynamic_cast<PaintedWidget*>(w)) p->Forget();
            w->hide();
            w->disconnect();
            w->deleteLater();
            break;
        }
    }
}

LONG QtHost::ShowMessageBox(const std::u16string& text, LONG style, const std::u16string& title) {
    if (message_box_hook_) return message_box_hook_(text, style, title);
    QMessageBox box(form_);
    box.setText(Q(text));
    box.setWindowTitle(Q(title));
    switch (style & 0x70) {
        case mbCritical:
            box.setIcon(QMessageBox::Critical);
            break;
        case mbQuestion:
            box.setIcon(QMessageBox::Question);
            break;
        case mbExclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case mbInformation:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    switch (style & 0xF) {
        case mbOKCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case mbYesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Cancel:
            return mrCancel;
        case QMessageBox::Yes:
            return mrYes;
        case QMessageBox::No:
            return mrNo;
        default:
            return mrOK;
    }
}

void QtHost::DoEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    ProcessMessages();
}

void QtHost::OnEventRaised(ControlInstance* control, DISPID event,
                           const std::vector<VARIANT*>& args) {
    if (on_event_) on_event_(control, event, args);
}

void QtHost::OnPropertyChanged(ControlInstance* control, const std::u16string& name) {
    if (on_property_changed_) on_property_changed_(control, name);
}

void QtHost::OnMousePointer(LONG pointer) {
    if (cursor_overridden_) {
        QApplication::restoreOverrideCursor();
        cursor_overridden_ = false;
    }
    if (auto cursor = CursorFor(pointer, nullptr)) {
        QApplication::setOverrideCursor(*cursor);
        cursor_overridden_ = true;
    }
}

void QtHost::ReportError(std::string where, ErrorRecord error) {
    Host::ReportError(where, error);
    if (on_report_) on_report_(reports().back());
}

HRESULT QtHost::ReadPictureFile(const std::string& path, Image* image) {
    HRESULT hr = Host::ReadPictureFile(path, image);
    if (hr != ErrorNumberToHResult(481)) return hr;
    // Read by the name's bytes: Qt's own file names take UTF-8 only.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    QImage q;
    if (!in.bad())
        q.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), qsizetype(bytes.size()));
    if (q.isNull()) return hr;
    HostClearError();
    q = q.convertToFormat(QImage::Format_RGB32);
    Image out(q.width(), q.height());
    for (int y = 0; y < q.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(q.constScanLine(y));
        for (int x = 0; x < q.width(); ++x)
            out.Set(x, y,
                    MakeColor(uint8_t(qRed(line[x])), uint8_t(qGreen(line[x])),
                              uint8_t(qBlue(line[x]))));
    }
    *image = std::move(out);
    return S_OK;
}

}  // namespace host
