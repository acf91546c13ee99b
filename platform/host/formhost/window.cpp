// formhost's window.
#include "window.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>

#include "automation/codepage.h"
#include "automation/comptr.h"
#include "automation/variant.h"
#include "host/error.h"
#include "host/formsave.h"
#include "report.h"
#include "text/ascii.h"

namespace formhost {

using automation::ComPtr;
using automation::Variant;

namespace {

// The failures of formhost's own in finding what a step names.
host::ErrorRecord NoObject() {
    return host::ErrorRecordOf(host::kErrObjectRequired);
}
host::ErrorRecord NoElement() {
    return host::ErrorRecordOf(host::kErrNoSuchElement);
}

}  // namespace

// An empty description is shown as "failed", so a record with only a number still reads as a
// sentence.
QString Describe(const host::ErrorRecord& e) {
    return QString("error %1: %2")
        .arg(e.number)
        .arg(Q(e.description.empty() ? u"failed" : e.description));
}

// Unscripted, the base class asks the person. Scripted, answers are taken in the order they were
// queued: with two queued, the third box gets mrOK.
LONG FormQtHost::ShowMessageBox(const std::u16string& text, LONG style,
                                const std::u16string& title) {
    LONG answer = mrOK;
    if (!scripted_) {
        answer = QtHost::ShowMessageBox(text, style, title);
    } else if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    // Called after the answer is settled, in both modes, because the observer records the answer
    // beside the text.
    if (on_message_box_) on_message_box_(text, style, title, answer);
    return answer;
}

// An empty path stands for a cancelled dialog, which is what a script gets once its queued files
// are used up.
std::u16string FormQtHost::ChooseOpenFile(const host::FileDialogRequest& request) {
    if (!scripted_) return QtHost::ChooseOpenFile(request);
    if (chosen_files_.empty()) return u"";
    std::u16string path = std::move(chosen_files_.front());
    chosen_files_.pop_front();
    return path;
}

// The parameters are moved into members here, so the body must read form_file_ and form_steps_,
// not form and steps.
FormHost::FormHost(QString path, host::FormFile form, std::vector<StepEntry> steps, bool scripted)
    : path_(std::move(path)), form_file_(std::move(form)), form_steps_(std::move(steps)) {
    host_.set_scripted(scripted);
    // Qt replaces "[*]" with its modified mark when setWindowModified(true) is called; without the
    // placeholder the title could not show unsaved changes.
    setWindowTitle(QString("formhost - %1 [*]").arg(QString::fromStdString(form_file_.caption)));
    auto* split = new QSplitter(this);
    auto* scroll = new QScrollArea(split);
    surface_ = new QWidget;
    surface_->setObjectName("form");
    surface_->setAutoFillBackground(true);
    surface_->setFixedSize(host::TwipsToPixels(form_file_.width),
                           host::TwipsToPixels(form_file_.height));
    scroll->setWidget(surface_);
    auto* side = new QWidget(split);
    auto* col = new QVBoxLayout(side);
    selector_ = new QComboBox;
    // The names come from the form file: the list keeps its own width whatever they hold.
    selector_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    selector_->setMinimumContentsLength(16);
    col->addWidget(new QLabel("Control"));
    col->addWidget(selector_);
    props_ = new QTableWidget(0, 2);
    props_->setHorizontalHeaderLabels({"Property", "Value"});
    props_->horizontalHeader()->setStretchLastSection(true);
    props_->verticalHeader()->hide();
    // Rows as high as a line of text, and room for a good part of a control's properties.
    const int row = props_->fontMetrics().height() + 6;
    props_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    props_->verticalHeader()->setDefaultSectionSize(row);
    // The minimum height includes the header. With a font height of 15, row is 21 and the table
    // keeps at least 189 pixels.
    props_->setMinimumHeight(row * 9);
    col->addWidget(props_, 3);
    auto* calls = new QHBoxLayout;
    methods_ = new QComboBox;
    args_ = new QLineEdit;
    args_->setPlaceholderText("arguments, comma-separated");
    auto* call = new QPushButton("Call");
    calls->addWidget(methods_);
    calls->addWidget(args_, 1);
    calls->addWidget(call);
    col->addLayout(calls);
    auto* pages = new QPushButton("Property Pages...");
    col->addWidget(pages);
    // The form's own steps, a button each: a person runs them one at a time.
    if (!form_steps_.empty()) {
        col->addWidget(new QLabel("Steps"));
        auto* buttons = new QWidget;
        auto* rows = new QVBoxLayout(buttons);
        rows->setContentsMargins(0, 0, 0, 0);
        for (size_t i = 0; i < form_steps_.size(); ++i) {
            auto* b = new QPushButton(form_steps_[i].caption);
            b->setToolTip(StepsWritten(form_steps_[i]));
            step_buttons_.push_back(b);
            rows->addWidget(b);
            // The lambda keeps the index, not the entry. form_steps_ does not change after
            // construction, so button i keeps matching entry i.
            connect(b, &QPushButton::clicked, this, [this, i] { RunByPerson(i); });
        }
        col->addWidget(buttons);
    }
    col->addWidget(new QLabel("Events"));
    log_ = new QPlainTextEdit;
    log_->setReadOnly(true);
    col->addWidget(log_, 2);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    setCentralWidget(split);
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("&Save", QKeySequence::Save, [this] { Save(); });
    file->addAction("&Quit", QKeySequence::Quit, [this] { close(); });
    // The extra 520 pixels leave width for the side panel. A 400 by 300 surface gives a 920 by 640
    // window; one 700 high gives a height of 760.
    resize(surface_->width() + 520, std::max(surface_->height() + 60, 640));

    host_.set_form(surface_);
    // These callbacks capture this and write to members and widgets, so the destructor has to
    // clear them before those go away.
    host_.set_on_event([this](ControlInstance* c, DISPID id, const std::vector<VARIANT*>& args) {
        RecordEvent(c, id, args);
    });
    host_.set_on_report([this](const host::ErrorReport& r) {
        // The two-argument arg fills both places in one pass, so a "%2" inside the source text is
        // not taken for a placeholder.
        Log(QString("%1: %2").arg(QString::fromStdString(r.where), Describe(r.error)));
        statusBar()->showMessage(Q(r.error.description), 5000);
        // An error that reaches the host while a step runs is that step's failure.
        Fail(step_.empty() ? r.where : step_, r.error);
    });
    // The refresh waits for the event loop, so the table is not rebuilt while the control is still
    // inside its notification. The refreshing_ test keeps a property read that itself reports a
    // change from queueing one refresh after another. The modified mark is set whichever control
    // changed, and in a script too.
    host_.set_on_property_changed([this](ControlInstance* c, const std::u16string&) {
        if (c == Selected() && !refreshing_ && !host_.scripted())
            QTimer::singleShot(0, this, [this] { Refresh(); });
        setWindowModified(true);
    });
    host_.set_on_message_box(
        [this](const std::u16string& text, LONG style, const std::u16string& title, LONG answer) {
            message_boxes_.push_back({{"title", automation::ToUtf8(title)},
                                      {"text", automation::ToUtf8(text)},
                                      {"style", style},
                                      {"answer", answer}});
            Log(QString("message box \"%1\": %2").arg(Q(text)).arg(answer));
        });
    // Adding the first item to an empty combo box makes it current and fires this signal, so
    // Select can run from inside addItem.
    connect(selector_, &QComboBox::currentIndexChanged, this, [this](int) { Select(); });
    connect(props_, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { Edited(item); });
    // With no control selected CallMethod gets null and returns false, so the button needs no
    // state of its own.
    connect(call, &QPushButton::clicked, this,
            [this] { CallMethod(Selected(), W(methods_->currentText()), args_->text()); });
    connect(pages, &QPushButton::clicked, this,
            [this] { ShowPages(Selected(), PagesMode::kModal); });
}

// The order matters: pages first, then placed_, then the controls. With placed_ empty, Selected
// and Find return null, so a change reported during teardown queues no refresh.
FormHost::~FormHost() {
    ClosePages();
    placed_.clear();
    // The controls terminate while the window's members still serve what they raise then
    // (events from Terminate are logged); the last placed goes first, as the host does it.
    std::vector<ControlInstance*> placed;
    // Raw pointers are copied out so that the walk does not depend on what RemoveControl does to
    // the host's list. Controls A, B, C are removed as C, B, A.
    for (const auto& c : host_.controls()) placed.push_back(c.get());
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) host_.RemoveControl(*it);
    // host_ is declared before events_, errors_ and step_, so it is destroyed after them. Clearing
    // the callbacks keeps a late call from reaching members that are already gone.
    host_.set_on_event(nullptr);
    host_.set_on_report(nullptr);
    host_.set_on_property_changed(nullptr);
    host_.set_on_message_box(nullptr);
}

// A control that cannot be created is skipped and the rest still load. A form that lists no
// controls counts as opened; false needs at least one listed and none created.
bool FormHost::Open() {
    for (size_t i = 0; i < form_file_.controls.size(); ++i) {
        const host::FormControl& fc = form_file_.controls[i];
        std::string error;
        ControlInstance* c = host_.CreateControl(fc.prog_id, fc.name, &fc.properties,
                                                 {fc.left, fc.top, fc.width, fc.height}, &error);
        if (!c) {
            Log(QString::fromStdString(error) + " (kept in the form as it is)");
            continue;
        }
        // Pairs the control with its place in form_file_.controls, since the two lists can drift
        // apart: if the second of three fails, placed_ holds indexes 0 and 2. This must come
        // before addItem, whose signal makes Select look the control up in placed_.
        placed_.push_back({i, c});
        selector_->addItem(QString::fromStdString(fc.name));
    }
    return !placed_.empty() || form_file_.controls.empty();
}

// "Demo.Counter" gives the base "Counter"; a ProgID without a dot is used whole, because npos + 1
// is 0. The empty name forces a first pass, so the search begins at Counter1 and goes on to
// Counter2 if Find knows that name.
bool FormHost::AddNew(const std::string& prog_id) {
    std::string base = prog_id.substr(prog_id.rfind('.') + 1), name;
    for (int n = 1; name.empty() || Find(name); ++n) name = base + std::to_string(n);
    std::string error;
    ControlInstance* c = host_.CreateControl(prog_id, name, nullptr, {120, 120, 0, 0}, &error);
    if (!c) {
        Log("formhost: " + QString::fromStdString(error));
        // Recorded under the option as it is written on the command line, so the report shows
        // which request failed.
        Fail("--new " + prog_id, {429, u"ActiveX component can't create object"});
        return false;
    }
    host::FormControl fc;
    fc.prog_id = prog_id;
    fc.name = name;
    form_file_.controls.push_back(fc);
    // The index is taken after the push: with three entries before, the new one is number 3.
    // Selector row, placed_ entry and file entry must be added together, as Selected relies on the
    // first two having the same order.
    placed_.push_back({form_file_.controls.size() - 1, c});
    selector_->addItem(QString::fromStdString(name));
    selector_->setCurrentIndex(selector_->count() - 1);
    setWindowModified(true);
    return true;
}

// placed_ tells SaveForm which file entry belongs to which live control. The modified mark is
// cleared only on success, so a failed save leaves the form marked as changed.
bool FormHost::Save() {
    std::string error;
    if (!host::SaveForm(host_, &form_file_, placed_, FileNameBytes(path_), &error)) {
        if (!host_.scripted())
            QMessageBox::warning(this, "formhost", QString::fromStdString(error));
        return false;
    }
    Log("saved " + path_);
    setWindowModified(false);
    return true;
}

// The comparison is exact, including case, and looks only at placed controls, so one that failed
// to load is not found.
ControlInstance* FormHost::Find(const std::string& name) const {
    for (const auto& [index, c] : placed_)
        if (c->name() == name) return c;
    return nullptr;
}

// The control must not be null; unlike CallMethod, this does not check.
bool FormHost::SetProperty(ControlInstance* c, const std::u16string& name, const QString& value,
                           host::ErrorRecord* error) {
    // args holds a plain copy of the VARIANT, which shares any string with keep. keep owns it and
    // must outlive the call.
    Variant keep = formhost::ParseValue(value);
    std::vector<VARIANT> args{*keep.get()};
    host::ErrorRecord failure;
    HRESULT hr =
        host::InvokeByName(c->dispatch(), name, DISPATCH_PROPERTYPUT, args, nullptr, &failure);
    // The log line goes to stderr as well as the window, so a property that IsSecret picks out is
    // written as kHidden and other values go through the mask first.
    QString shown =
        formhost::IsSecret(name)
            ? QString(formhost::kHidden)
            : QString::fromStdString(formhost::MaskAddressPassword(value.toStdString()));
    if (FAILED(hr))
        Log(QString("%1.%2 = %3: %4")
                .arg(QString::fromStdString(c->name()), Q(name), shown, Describe(failure)));
    if (error) *error = failure;
    // Refreshed after a failure too, so that a rejected edit in the table gives way to the value
    // the control really has.
    if (!host_.scripted()) Refresh();
    return SUCCEEDED(hr);
}

// A null control returns false at once and leaves *value and *error untouched. Every comma
// separates: "1, 2" passes two arguments and "1,,3" three, the middle one parsed from empty text.
// Blank text passes none.
bool FormHost::CallMethod(ControlInstance* c, const std::u16string& name, const QString& text,
                          nlohmann::json* value, host::ErrorRecord* error) {
    if (!c) return false;
    std::vector<Variant> keep;
    std::vector<VARIANT> args;
    if (!text.trimmed().isEmpty())
        for (const QString& part : text.split(','))
            keep.push_back(formhost::ParseValue(part.trimmed()));
    // Copied only once keep has stopped growing: the copies share their contents with keep, and a
    // reallocation could otherwise release what they point to.
    for (auto& k : keep) args.push_back(*k.get());
    Variant result;
    host::ErrorRecord failure;
    HRESULT hr =
        host::InvokeByName(c->dispatch(), name, DISPATCH_METHOD, args, result.get(), &failure);
    QString call = QString("%1.%2(%3)").arg(QString::fromStdString(c->name()), Q(name), text);
    if (FAILED(hr))
        Log(call + ": " + Describe(failure));
    else
        Log(call + (result.get()->vt == VT_EMPTY
                        ? QString()
                        : " = " + formhost::ShowValue(*result.get(), VT_EMPTY)));
    // The declared return type is looked up only when the caller wants the value, and lets
    // ReportValue present it by that type. A method without a match stays VT_EMPTY; a failed call
    // reports JSON null.
    if (value) {
        VARTYPE declared = VT_EMPTY;
        for (const formhost::Member& m : formhost::MembersOf(c->dispatch()))
            if (m.kind == INVOKE_FUNC && text::EqualsIgnoreCase(m.name, name)) declared = m.type;
        *value =
            FAILED(hr) ? nlohmann::json(nullptr) : formhost::ReportValue(*result.get(), declared);
    }
    if (error) *error = failure;
    if (!host_.scripted()) Refresh();
    return SUCCEEDED(hr);
}

// Any earlier dialog is closed first, so there is one set of pages at a time. A null control
// therefore just closes what was open.
void FormHost::ShowPages(ControlInstance* c, PagesMode mode) {
    const bool modal = mode == PagesMode::kModal;
    ClosePages();
    if (!c) return;
    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(QString("%1 Properties").arg(QString::fromStdString(c->name())));
    auto* tabs = new QTabWidget;
    pages_tabs_ = tabs;
    for (const CLSID& clsid : c->PropertyPages()) {
        host::PageInstance* page = host_.OpenPage(clsid, {c});
        if (!page) continue;
        QWidget* w = host_.WidgetOf(page->surface());
        // The holder gives the page a tab of the right size, since the page's widget sits in no
        // layout. Qt hides a widget when its parent changes, hence the explicit show.
        auto* holder = new QWidget;
        holder->setMinimumSize(page->surface()->width(), page->surface()->height());
        w->setParent(holder);
        w->move(0, 0);
        w->show();
        tabs->addTab(holder, Q(page->Title()));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                         QDialogButtonBox::Apply);
    QPushButton* apply = buttons->button(QDialogButtonBox::Apply);
    connect(apply, &QPushButton::clicked, dialog, [this] { ApplyPages(); });
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog] {
        ApplyPages();
        dialog->accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Apply is enabled by asking the pages ten times a second whether one has changed. The timer
    // belongs to the dialog and stops when that is deleted.
    auto* poll = new QTimer(dialog);
    connect(poll, &QTimer::timeout, dialog, [this, apply] {
        bool any = false;
        for (const auto& p : host_.pages()) any = any || p->changed();
        apply->setEnabled(any);
    });
    poll->start(100);
    auto* col = new QVBoxLayout(dialog);
    col->addWidget(tabs);
    col->addWidget(buttons);
    // Set before the dialog runs, so that PagesOpen is already true while exec is waiting.
    pages_dialog_ = dialog;
    if (modal) {
        dialog->exec();
        ClosePages();
    } else {
        dialog->show();
    }
}

void FormHost::ClosePages() {
    // The pages go first: their widgets live in the dialog.
    host_.ClosePages();
    // Deleting null does nothing, so this may be called with no pages open. The tabs are the
    // dialog's children and go with it, which is why both pointers are reset.
    delete pages_dialog_;
    pages_dialog_ = nullptr;
    pages_tabs_ = nullptr;
}

bool FormHost::ApplyPages() {
    bool ok = true;
    // Apply stands left of && so that the remaining pages are still applied after one fails. With
    // nothing changed the result is true.
    for (const auto& p : host_.pages())
        if (p->changed()) ok = SUCCEEDED(p->Apply()) && ok;
    if (!host_.scripted()) Refresh();
    return ok;
}

// Sets *error only when it returns null, and error must not be null. The path is split at its
// first dot; without one, or with the dot in front, both owner and element name stay empty.
host::Element* FormHost::FindElement(const QString& path, host::ErrorRecord* error) {
    int dot = path.indexOf('.');
    QString owner = dot > 0 ? path.left(dot) : QString();
    QString rest = dot > 0 ? path.mid(dot + 1) : QString();
    // -1 means no index was written, and -2 that the brackets hold something other than a whole
    // number.
    LONG index = -1;
    if (rest.endsWith(')') && rest.contains('(')) {
        int open = rest.indexOf('(');
        bool ok = false;
        // For "Label(2)" the bracket is at 5 and the size is 8, so this takes 8 - 5 - 2 = 1
        // character from position 6: "2".
        index = rest.mid(open + 1, rest.size() - open - 2).toInt(&ok);
        if (!ok) index = -2;
        rest = rest.left(open);
    }
    std::u16string name = W(rest);
    // Candidates are gathered in order of preference: the control's surface, its open windows,
    // pages by title, then open windows by name. The first one that has the element wins.
    std::vector<host::Element*> containers;
    if (ControlInstance* c = Find(owner.toStdString()); c && c->site()) {
        containers.push_back(c->surface());
        for (const auto& [n, window] : c->site()->windows())
            if (window->open()) containers.push_back(window.get());
    }
    for (const auto& page : host_.pages())
        if (page->site() && Q(page->Title()) == owner) containers.push_back(page->surface());
    for (const auto& [i, c] : placed_)
        if (c->site())
            for (const auto& [n, window] : c->site()->windows())
                if (window->open() && Q(n) == owner) containers.push_back(window.get());
    // An unknown owner gives "object required"; a known owner without that element gives "no such
    // element".
    if (containers.empty()) {
        *error = NoObject();
        return nullptr;
    }
    for (host::Element* container : containers)
        if (host::Element* e = container->Find(name, index)) return e;
    *error = NoElement();
    return nullptr;
}

void FormHost::Fail(const std::string& source, const host::ErrorRecord& error) {
    // The JSON library expects UTF-8, so the UTF-16 description is converted here.
    errors_.push_back({{"number", error.number},
                       {"description", automation::ToUtf8(error.description)},
                       {"source", source}});
}

void FormHost::Result(const std::string& step, nlohmann::json value) {
    results_.push_back({{"step", step}, {"value", std::move(value)}});
}

// The reads come before the logs are copied, because reading a property can raise events or
// errors.
bool FormHost::WriteReport(const QString& path) {
    nlohmann::json report;
    std::vector<ControlInstance*> controls;
    for (const auto& [i, c] : placed_) controls.push_back(c);
    // Elements first: reading a property may change them.
    report["elements"] = formhost::ElementsReport(controls, host_.pages());
    report["controls"] = nlohmann::json::array();
    for (ControlInstance* c : controls)
        report["controls"].push_back({{"name", c->name()},
                                      {"progId", c->prog_id()},
                                      {"properties", formhost::PropertiesReport(c)}});
    // The property table as a person sees it now (the same reads as the properties above).
    report["table"] = TableReport();
    // Copied after the property and table reads, so anything those raised is in the report too.
    report["events"] = events_;
    report["results"] = results_;
    report["messageBoxes"] = message_boxes_;
    report["errors"] = errors_;
    std::ofstream out(FileNameBytes(path), std::ios::binary | std::ios::trunc);
    // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
    // the default handler would throw and lose the report.
    out << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    // Flushing here makes a failed write, or a file that could not be opened, show in the result.
    return bool(out.flush());
}

// Refreshes even in a script, where Select leaves the table's rows as they were. With no control
// selected the name is empty and there are no rows.
nlohmann::json FormHost::TableReport() {
    Refresh();
    ControlInstance* c = Selected();
    nlohmann::json rows = nlohmann::json::array();
    for (int row = 0; row < props_->rowCount(); ++row) {
        // Refresh fills both columns of each row it inserts, so neither item can be null.
        const QTableWidgetItem* value = props_->item(row, 1);
        rows.push_back({{"property", props_->item(row, 0)->text().toStdString()},
                        {"value", formhost::MaskAddressPassword(value->text().toStdString())},
                        {"editable", (value->flags() & Qt::ItemIsEditable) != 0}});
    }
    return {{"control", c ? c->name() : std::string()}, {"rows", std::move(rows)}};
}

bool FormHost::Screenshot(const QString& path) {
    // The property table shows what a person would see now, even when a script ran the steps
    // before (a script reads no property between its steps: a read can have side effects).
    Refresh();
    // Lets pending layout and painting finish, so the picture shows the refreshed table.
    QCoreApplication::processEvents();
    bool ok = grab().save(path);
    QString folder = QFileInfo(path).absolutePath();
    // Saves beside the main picture and skips hidden windows. The save stands left of && so that
    // one failure does not stop the later pictures.
    auto save = [&](QWidget* w, const QString& name) {
        if (w && w->isVisible()) ok = w->grab().save(folder + "/" + name + "-window.png") && ok;
    };
    for (const auto& [i, c] : placed_)
        if (c->site())
            for (const auto& [n, window] : c->site()->windows())
                if (window->open()) save(host_.WidgetOf(window.get()), Q(n));
    if (pages_dialog_) save(pages_dialog_, "Properties");
    // Each page as well, shown in turn: TITLE-page.png.
    if (pages_dialog_ && pages_tabs_ && pages_dialog_->isVisible()) {
        // The tab the person or script had chosen is remembered, and put back after the loop.
        const int shown = pages_tabs_->currentIndex();
        for (int i = 0; i < pages_tabs_->count(); ++i) {
            pages_tabs_->setCurrentIndex(i);
            QCoreApplication::processEvents();
            QString title = pages_tabs_->tabText(i);
            // Keeps the title usable as a file name: "General 1/2" is saved as
            // "General_1_2-page.png".
            title.replace(QRegularExpression("[^A-Za-z0-9_-]"), "_");
            ok = pages_dialog_->grab().save(folder + "/" + title + "-page.png") && ok;
        }
        pages_tabs_->setCurrentIndex(shown);
    }
    return ok;
}

void FormHost::EnableStepButtons(bool enabled) {
    for (QPushButton* b : step_buttons_) b->setEnabled(enabled);
}

// Returns the first entry whose caption matches exactly. The pointer leads into form_steps_ and
// stays valid as long as the window.
const StepEntry* FormHost::FindFormStep(const QString& caption) const {
    for (const StepEntry& entry : form_steps_)
        if (entry.caption == caption) return &entry;
    return nullptr;
}

void FormHost::Log(const QString& line) {
    log_->appendPlainText(line);
    // The line is passed as an argument, not as the format, so a percent sign in it is printed as
    // it stands.
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

// Rebuilds the table by reading each property from the control. Blocked signals keep the filling
// from looking like edits, and refreshing_ does the same for changes the control reports while it
// is read.
void FormHost::Refresh() {
    ControlInstance* c = Selected();
    refreshing_ = true;
    props_->blockSignals(true);
    props_->setRowCount(0);
    for (const formhost::Member& m : members_) {
        if (m.kind != INVOKE_PROPERTYGET || !c) continue;
        QString shown;
        // A secret property is not even read; its row shows only the placeholder.
        if (formhost::IsSecret(m.name)) {
            shown = formhost::kHidden;
        } else {
            Variant value;
            std::vector<VARIANT> none;
            host::ErrorRecord error;
            HRESULT hr = host::InvokeByName(c->dispatch(), m.name, DISPATCH_PROPERTYGET, none,
                                            value.get(), &error);
            // A failed read puts its error in brackets in the value's place, so one bad property
            // does not hide the others.
            shown = FAILED(hr) ? "(" + Describe(error) + ")"
                               : formhost::ShowValue(*value.get(), m.type);
        }
        int row = props_->rowCount();
        props_->insertRow(row);
        auto* name = new QTableWidgetItem(Q(m.name));
        name->setFlags(Qt::ItemIsEnabled);
        auto* item = new QTableWidgetItem(shown);
        // The property's name travels with the value cell, so Edited can tell what to set from the
        // item alone.
        item->setData(Qt::UserRole, Q(m.name));
        // Without the editable flag the cell refuses input; TableReport reads the same flag for
        // "editable".
        if (!m.settable) item->setFlags(Qt::ItemIsEnabled);
        props_->setItem(row, 0, name);
        props_->setItem(row, 1, item);
    }
    props_->blockSignals(false);
    refreshing_ = false;
}

QString FormHost::StepsWritten(const StepEntry& entry) {
    QStringList lines;
    for (const Step& s : entry.run) lines << QString::fromStdString(s.Written());
    return lines.join('\n');
}

// The scripted flag is left alone, which is why dialogs still reach the person. The table is
// refreshed at the end because a step may have changed the selected control.
void FormHost::RunByPerson(size_t index) {
    EnableStepButtons(false);
    Log("step: " + form_steps_[index].caption);
    RunFormStep(*this, form_steps_[index]);
    EnableStepButtons(true);
    Refresh();
}

ControlInstance* FormHost::Selected() const {
    int i = selector_->currentIndex();
    // Selector rows and placed_ run in the same order. The index is -1 when the selector is empty,
    // and the size test also covers the destructor, which empties placed_ while the rows remain.
    return i >= 0 && size_t(i) < placed_.size() ? placed_[size_t(i)].second : nullptr;
}

void FormHost::Select() {
    ControlInstance* c = Selected();
    // The member list is cached for the selected control; both the method list and Refresh work
    // from it.
    members_ = c ? formhost::MembersOf(c->dispatch()) : std::vector<formhost::Member>();
    methods_->clear();
    for (const formhost::Member& m : members_)
        if (m.kind == INVOKE_FUNC) methods_->addItem(Q(m.name));
    // A script does not read properties between its steps: a read can have side effects.
    if (!host_.scripted()) Refresh();
}

void FormHost::Edited(QTableWidgetItem* item) {
    ControlInstance* c = Selected();
    if (!c || refreshing_) return;
    QString name = item->data(Qt::UserRole).toString();
    QString value = item->text();
    // Setting the property refreshes the table and deletes this item, which must not happen while
    // its own signal is being delivered. The strings are copied for that reason, and c is fixed
    // now so that a later selection does not redirect the edit.
    QTimer::singleShot(0, this, [this, c, name, value] { SetProperty(c, W(name), value); });
}

// Names come from the control's type information where it has them. Otherwise event 3 of Counter1
// is logged as "Counter1.Event3(...)" and its first argument is reported as "Argument1".
void FormHost::RecordEvent(ControlInstance* c, DISPID id, const std::vector<VARIANT*>& args) {
    ComPtr<ITypeInfo> events = formhost::EventsOf(c->dispatch());
    formhost::EventInfo info = formhost::DescribeEvent(events.get(), id);
    QString line = QString::fromStdString(c->name()) + "." +
                   (info.name.empty() ? QString("Event%1").arg(id) : Q(info.name)) + "(";
    nlohmann::json arguments = nlohmann::json::object();
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) line += ", ";
        // An argument beyond the described ones has no declared type, so VT_EMPTY is passed and
        // the value's own type has to serve.
        VARTYPE declared = i < info.types.size() ? info.types[i] : VARTYPE(VT_EMPTY);
        std::string name = i < info.params.size() ? automation::ToUtf8(info.params[i])
                                                  : "Argument" + std::to_string(i + 1);
        if (i < info.params.size()) line += Q(info.params[i]) + "=";
        line += formhost::ShowValue(*args[i], declared);
        arguments[name] = formhost::ReportValue(*args[i], declared);
    }
    Log(line + ")");
    events_.push_back({{"control", c->name()},
                       {"event", info.name.empty() ? "Event" + std::to_string(id)
                                                   : automation::ToUtf8(info.name)},
                       {"dispid", id},
                       {"arguments", std::move(arguments)}});
}

}  // namespace formhost
