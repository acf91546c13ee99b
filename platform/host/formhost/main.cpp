// formhost: the control container. Opens a form file, creates its controls through the class
// registry and shows them; lets a person set properties and call methods through the controls'
// type information, watch their events, open their property pages, and save the form.
//
// Steps given after the form are carried out in order once it is shown; they make formhost the
// harness that drives a control as a person would (the usage text lists them). While a script
// runs nothing waits for a person: message boxes take the pending --answer (or OK), file dialogs
// the pending --choose-file (or are cancelled). A failed step is recorded and the script goes on.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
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
#include "host/formfile.h"
#include "host/formsave.h"
#include "host/qthost.h"
#include "members.h"
#include "report.h"
#include "steps.h"

using automation::ComPtr;
using automation::Variant;
using formhost::Q;
using formhost::Step;
using formhost::W;
using host::ControlInstance;

namespace {

std::string Utf8(std::u16string_view s) {
    return automation::WideToAnsi(s, automation::CP_UTF8);
}

QString Describe(const host::ErrorRecord& e) {
    return QString("error %1: %2")
        .arg(e.number)
        .arg(Q(e.description.empty() ? u"failed" : e.description));
}

// The Qt host with formhost's dialogs: while a script runs, message boxes and file dialogs are
// answered by the script; every message box is recorded.
class FormQtHost : public host::QtHost {
  public:
    bool scripted = false;
    std::deque<LONG> answers;
    std::deque<std::u16string> chosen_files;
    std::function<void(const std::u16string&, LONG, const std::u16string&, LONG)> on_message_box;

    LONG ShowMessageBox(const std::u16string& text, LONG style,
                        const std::u16string& title) override {
        LONG answer = mrOK;
        if (!scripted) {
            answer = QtHost::ShowMessageBox(text, style, title);
        } else if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (on_message_box) on_message_box(text, style, title, answer);
        return answer;
    }
    std::u16string ChooseOpenFile(const host::FileDialogRequest& request) override {
        if (!scripted) return QtHost::ChooseOpenFile(request);
        if (chosen_files.empty()) return u"";
        std::u16string path = std::move(chosen_files.front());
        chosen_files.pop_front();
        return path;
    }
};

// The number and text of the failures of formhost's own that a step can meet.
host::ErrorRecord NoObject() {
    return {424, u"Object required"};
}
host::ErrorRecord NoElement() {
    return {340, u"Control array element does not exist"};
}
host::ErrorRecord BadValue() {
    return {380, u"Invalid property value"};
}
host::ErrorRecord NoSuchStep() {
    return {5, u"Invalid procedure call or argument"};
}

// One entry of a form file's steps: its caption (its button's) and the steps it runs.
struct StepEntry {
    QString caption;
    std::vector<Step> run;
};

class FormHost;
void RunFormStep(FormHost& w, const StepEntry& entry);

class FormHost : public QMainWindow {
  public:
    FormHost(QString path, host::FormFile form, std::vector<StepEntry> steps, bool scripted)
        : path_(std::move(path)), form_file_(std::move(form)), form_steps_(std::move(steps)) {
        host_.scripted = scripted;
        setWindowTitle(
            QString("formhost - %1 [*]").arg(QString::fromStdString(form_file_.caption)));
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
        resize(surface_->width() + 520, std::max(surface_->height() + 60, 560));

        host_.set_form(surface_);
        host_.on_event = [this](ControlInstance* c, DISPID id, const std::vector<VARIANT*>& args) {
            RecordEvent(c, id, args);
        };
        host_.on_report = [this](const host::ErrorReport& r) {
            Log(QString("%1: %2").arg(QString::fromStdString(r.where), Describe(r.error)));
            statusBar()->showMessage(Q(r.error.description), 5000);
            // An error that reaches the host while a step runs is that step's failure.
            Fail(step_.empty() ? r.where : step_, r.error);
        };
        host_.on_property_changed = [this](ControlInstance* c, const std::u16string&) {
            if (c == Selected() && !refreshing_ && !host_.scripted)
                QTimer::singleShot(0, this, [this] { Refresh(); });
            setWindowModified(true);
        };
        host_.on_message_box = [this](const std::u16string& text, LONG style,
                                      const std::u16string& title, LONG answer) {
            message_boxes_.push_back({{"title", Utf8(title)},
                                      {"text", Utf8(text)},
                                      {"style", style},
                                      {"answer", answer}});
            Log(QString("message box \"%1\": %2").arg(Q(text)).arg(answer));
        };
        connect(selector_, &QComboBox::currentIndexChanged, this, [this](int) { Select(); });
        connect(props_, &QTableWidget::itemChanged, this,
                [this](QTableWidgetItem* item) { Edited(item); });
        connect(call, &QPushButton::clicked, this,
                [this] { CallMethod(Selected(), W(methods_->currentText()), args_->text()); });
        connect(pages, &QPushButton::clicked, this, [this] { ShowPages(Selected(), true); });
    }

    ~FormHost() override {
        ClosePages();
        placed_.clear();
        // The controls terminate while the window's members still serve what they raise then
        // (events from Terminate are logged); the last placed goes first, as the host does it.
        std::vector<ControlInstance*> placed;
        for (const auto& c : host_.controls()) placed.push_back(c.get());
        for (auto it = placed.rbegin(); it != placed.rend(); ++it) host_.RemoveControl(*it);
        host_.on_event = nullptr;
        host_.on_report = nullptr;
        host_.on_property_changed = nullptr;
        host_.on_message_box = nullptr;
    }

    // Creates the form's controls; false when none of them could be made.
    bool Open() {
        for (size_t i = 0; i < form_file_.controls.size(); ++i) {
            const host::FormControl& fc = form_file_.controls[i];
            std::string error;
            ControlInstance* c =
                host_.CreateControl(fc.prog_id, fc.name, &fc.properties,
                                    {fc.left, fc.top, fc.width, fc.height}, &error);
            if (!c) {
                Log(QString::fromStdString(error) + " (kept in the form as it is)");
                continue;
            }
            placed_.push_back({i, c});
            selector_->addItem(QString::fromStdString(fc.name));
        }
        return !placed_.empty() || form_file_.controls.empty();
    }

    // Places a new control, named after the last part of its ProgID and the lowest free number.
    bool AddNew(const std::string& prog_id) {
        std::string base = prog_id.substr(prog_id.rfind('.') + 1), name;
        for (int n = 1; name.empty() || Find(name); ++n) name = base + std::to_string(n);
        std::string error;
        ControlInstance* c = host_.CreateControl(prog_id, name, nullptr, {120, 120, 0, 0}, &error);
        if (!c) {
            Log("formhost: " + QString::fromStdString(error));
            Fail("--new " + prog_id, {429, u"ActiveX component can't create object"});
            return false;
        }
        host::FormControl fc;
        fc.prog_id = prog_id;
        fc.name = name;
        form_file_.controls.push_back(fc);
        placed_.push_back({form_file_.controls.size() - 1, c});
        selector_->addItem(QString::fromStdString(name));
        selector_->setCurrentIndex(selector_->count() - 1);
        setWindowModified(true);
        return true;
    }

    // Saves the form. A failure reaches the host's error handling (the log and the report);
    // only a person is shown it in a message box.
    bool Save() {
        std::string error;
        if (!host::SaveForm(host_, &form_file_, placed_, path_.toStdString(), &error)) {
            if (!host_.scripted)
                QMessageBox::warning(this, "formhost", QString::fromStdString(error));
            return false;
        }
        Log("saved " + path_);
        setWindowModified(false);
        return true;
    }

    ControlInstance* Find(const std::string& name) const {
        for (const auto& [index, c] : placed_)
            if (c->name() == name) return c;
        return nullptr;
    }

    // Sets a property through the control's dispatch interface; the failure in *error.
    bool SetProperty(ControlInstance* c, const std::u16string& name, const QString& value,
                     host::ErrorRecord* error = nullptr) {
        Variant keep = formhost::ParseValue(value);
        std::vector<VARIANT> args{*keep.get()};
        host::ErrorRecord failure;
        HRESULT hr =
            host::InvokeByName(c->dispatch(), name, DISPATCH_PROPERTYPUT, args, nullptr, &failure);
        QString shown = formhost::IsSecret(name) ? QString(formhost::kHidden) : value;
        if (FAILED(hr))
            Log(QString("%1.%2 = %3: %4")
                    .arg(QString::fromStdString(c->name()), Q(name), shown, Describe(failure)));
        if (error) *error = failure;
        if (!host_.scripted) Refresh();
        return SUCCEEDED(hr);
    }

    // Calls a method; its result (reported form) in *value, the failure in *error.
    bool CallMethod(ControlInstance* c, const std::u16string& name, const QString& text,
                    nlohmann::json* value = nullptr, host::ErrorRecord* error = nullptr) {
        if (!c) return false;
        std::vector<Variant> keep;
        std::vector<VARIANT> args;
        if (!text.trimmed().isEmpty())
            for (const QString& part : text.split(','))
                keep.push_back(formhost::ParseValue(part.trimmed()));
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
        if (value) {
            VARTYPE declared = VT_EMPTY;
            for (const formhost::Member& m : formhost::MembersOf(c->dispatch()))
                if (m.kind == INVOKE_FUNC &&
                    QString::compare(Q(m.name), Q(name), Qt::CaseInsensitive) == 0)
                    declared = m.type;
            *value = FAILED(hr) ? nlohmann::json(nullptr)
                                : formhost::ReportValue(*result.get(), declared);
        }
        if (error) *error = failure;
        if (!host_.scripted) Refresh();
        return SUCCEEDED(hr);
    }

    // The control's pages in a dialog with Apply. Modal: until the person closes it; otherwise
    // it stays open (for the steps that follow) until ClosePages.
    void ShowPages(ControlInstance* c, bool modal) {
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
            auto* holder = new QWidget;
            holder->setMinimumSize(page->surface()->width, page->surface()->height);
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
        auto* poll = new QTimer(dialog);
        connect(poll, &QTimer::timeout, dialog, [this, apply] {
            bool any = false;
            for (const auto& p : host_.pages()) any = any || p->changed;
            apply->setEnabled(any);
        });
        poll->start(100);
        auto* col = new QVBoxLayout(dialog);
        col->addWidget(tabs);
        col->addWidget(buttons);
        pages_dialog_ = dialog;
        if (modal) {
            dialog->exec();
            ClosePages();
        } else {
            dialog->show();
        }
    }
    void ClosePages() {
        // The pages go first: their widgets live in the dialog.
        host_.ClosePages();
        delete pages_dialog_;
        pages_dialog_ = nullptr;
        pages_tabs_ = nullptr;
    }
    // Apply on every changed page; false when one of them failed.
    bool ApplyPages() {
        bool ok = true;
        for (const auto& p : host_.pages())
            if (p->changed) ok = SUCCEEDED(p->Apply()) && ok;
        if (!host_.scripted) Refresh();
        return ok;
    }
    bool PagesOpen() const { return pages_dialog_ != nullptr; }

    // The element named NAME.ELEMENT[(INDEX)]: on the surface of the control NAME or in its open
    // windows, on the open page titled NAME, or in an open window named NAME.
    host::Element* FindElement(const QString& path, host::ErrorRecord* error) {
        int dot = path.indexOf('.');
        QString owner = dot > 0 ? path.left(dot) : QString();
        QString rest = dot > 0 ? path.mid(dot + 1) : QString();
        LONG index = -1;
        if (rest.endsWith(')') && rest.contains('(')) {
            int open = rest.indexOf('(');
            bool ok = false;
            index = rest.mid(open + 1, rest.size() - open - 2).toInt(&ok);
            if (!ok) index = -2;
            rest = rest.left(open);
        }
        std::u16string name = W(rest);
        std::vector<host::Element*> containers;
        if (ControlInstance* c = Find(owner.toStdString()); c && c->site()) {
            containers.push_back(c->surface());
            for (const auto& [n, window] : c->site()->windows())
                if (window->open) containers.push_back(window.get());
        }
        for (const auto& page : host_.pages())
            if (page->site() && Q(page->Title()) == owner) containers.push_back(page->surface());
        for (const auto& [i, c] : placed_)
            if (c->site())
                for (const auto& [n, window] : c->site()->windows())
                    if (window->open && Q(n) == owner) containers.push_back(window.get());
        if (containers.empty()) {
            *error = NoObject();
            return nullptr;
        }
        for (host::Element* container : containers)
            if (host::Element* e = container->Find(name, index)) return e;
        *error = NoElement();
        return nullptr;
    }

    // ---- what the report holds -----------------------------------------------------------------

    void Fail(const std::string& source, const host::ErrorRecord& error) {
        errors_.push_back({{"number", error.number},
                           {"description", Utf8(error.description)},
                           {"source", source}});
    }
    void Result(const std::string& step, nlohmann::json value) {
        results_.push_back({{"step", step}, {"value", std::move(value)}});
    }
    // The step that runs now, as written; empty between steps.
    void SetStep(std::string step) { step_ = std::move(step); }
    const std::string& step() const { return step_; }
    size_t error_count() const { return errors_.size(); }

    bool WriteReport(const QString& path) {
        nlohmann::json report;
        std::vector<ControlInstance*> controls;
        for (const auto& [i, c] : placed_) controls.push_back(c);
        // Elements first: reading a property may change them.
        report["elements"] = formhost::ElementsReport(controls, host_.pages());
        report["controls"] = nlohmann::json::array();
        for (ControlInstance* c : controls)
            report["controls"].push_back({{"name", c->name()},
                                          {"progId", c->prog_id},
                                          {"properties", formhost::PropertiesReport(c)}});
        report["events"] = events_;
        report["results"] = results_;
        report["messageBoxes"] = message_boxes_;
        report["errors"] = errors_;
        std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
        out << report.dump(2) << "\n";
        return bool(out.flush());
    }

    // Every open top-level window: the main one into `path`, the others as NAME-window.png
    // beside it.
    bool Screenshot(const QString& path) {
        QCoreApplication::processEvents();
        bool ok = grab().save(path);
        QString folder = QFileInfo(path).absolutePath();
        auto save = [&](QWidget* w, const QString& name) {
            if (w && w->isVisible()) ok = w->grab().save(folder + "/" + name + "-window.png") && ok;
        };
        for (const auto& [i, c] : placed_)
            if (c->site())
                for (const auto& [n, window] : c->site()->windows())
                    if (window->open) save(host_.WidgetOf(window.get()), Q(n));
        if (pages_dialog_) save(pages_dialog_, "Properties");
        // Each page as well, shown in turn: TITLE-page.png.
        if (pages_dialog_ && pages_tabs_ && pages_dialog_->isVisible()) {
            const int shown = pages_tabs_->currentIndex();
            for (int i = 0; i < pages_tabs_->count(); ++i) {
                pages_tabs_->setCurrentIndex(i);
                QCoreApplication::processEvents();
                QString title = pages_tabs_->tabText(i);
                title.replace(QRegularExpression("[^A-Za-z0-9_-]"), "_");
                ok = pages_dialog_->grab().save(folder + "/" + title + "-page.png") && ok;
            }
            pages_tabs_->setCurrentIndex(shown);
        }
        return ok;
    }

    // The buttons of the form's steps take presses, or not (while a script runs).
    void EnableStepButtons(bool enabled) {
        for (QPushButton* b : step_buttons_) b->setEnabled(enabled);
    }
    // The form's steps; the entry with that caption, or null.
    const std::vector<StepEntry>& form_steps() const { return form_steps_; }
    const StepEntry* FindFormStep(const QString& caption) const {
        for (const StepEntry& entry : form_steps_)
            if (entry.caption == caption) return &entry;
        return nullptr;
    }

    FormQtHost& host() { return host_; }
    void Log(const QString& line) {
        log_->appendPlainText(line);
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    }
    // Shows the properties of the selected control again (after a script, for the person).
    void Refresh() {
        ControlInstance* c = Selected();
        refreshing_ = true;
        props_->blockSignals(true);
        props_->setRowCount(0);
        for (const formhost::Member& m : members_) {
            if (m.kind != INVOKE_PROPERTYGET || !c) continue;
            QString shown;
            if (formhost::IsSecret(m.name)) {
                shown = formhost::kHidden;
            } else {
                Variant value;
                std::vector<VARIANT> none;
                host::ErrorRecord error;
                HRESULT hr = host::InvokeByName(c->dispatch(), m.name, DISPATCH_PROPERTYGET, none,
                                                value.get(), &error);
                shown = FAILED(hr) ? "(" + Describe(error) + ")"
                                   : formhost::ShowValue(*value.get(), m.type);
            }
            int row = props_->rowCount();
            props_->insertRow(row);
            auto* name = new QTableWidgetItem(Q(m.name));
            name->setFlags(Qt::ItemIsEnabled);
            auto* item = new QTableWidgetItem(shown);
            item->setData(Qt::UserRole, Q(m.name));
            if (!m.settable) item->setFlags(Qt::ItemIsEnabled);
            props_->setItem(row, 0, name);
            props_->setItem(row, 1, item);
        }
        props_->blockSignals(false);
        refreshing_ = false;
    }

  private:
    static QString StepsWritten(const StepEntry& entry) {
        QStringList lines;
        for (const Step& s : entry.run) lines << QString::fromStdString(s.Written());
        return lines.join('\n');
    }

    // A person pressed a step's button: it runs as written, its dialogs shown to the person.
    // The buttons wait meanwhile (a --wait runs the event loop, which would take a second press).
    void RunByPerson(size_t index) {
        EnableStepButtons(false);
        Log("step: " + form_steps_[index].caption);
        RunFormStep(*this, form_steps_[index]);
        EnableStepButtons(true);
        Refresh();
    }

    ControlInstance* Selected() const {
        int i = selector_->currentIndex();
        return i >= 0 && size_t(i) < placed_.size() ? placed_[size_t(i)].second : nullptr;
    }

    void Select() {
        ControlInstance* c = Selected();
        members_ = c ? formhost::MembersOf(c->dispatch()) : std::vector<formhost::Member>();
        methods_->clear();
        for (const formhost::Member& m : members_)
            if (m.kind == INVOKE_FUNC) methods_->addItem(Q(m.name));
        // A script does not read properties between its steps: a read can have side effects.
        if (!host_.scripted) Refresh();
    }

    void Edited(QTableWidgetItem* item) {
        ControlInstance* c = Selected();
        if (!c || refreshing_) return;
        QString name = item->data(Qt::UserRole).toString();
        QString value = item->text();
        QTimer::singleShot(0, this, [this, c, name, value] { SetProperty(c, W(name), value); });
    }

    void RecordEvent(ControlInstance* c, DISPID id, const std::vector<VARIANT*>& args) {
        ComPtr<ITypeInfo> events = formhost::EventsOf(c->dispatch());
        formhost::EventInfo info = formhost::DescribeEvent(events.get(), id);
        QString line = QString::fromStdString(c->name()) + "." +
                       (info.name.empty() ? QString("Event%1").arg(id) : Q(info.name)) + "(";
        nlohmann::json arguments = nlohmann::json::object();
        for (size_t i = 0; i < args.size(); ++i) {
            if (i) line += ", ";
            VARTYPE declared = i < info.types.size() ? info.types[i] : VARTYPE(VT_EMPTY);
            std::string name =
                i < info.params.size() ? Utf8(info.params[i]) : "Argument" + std::to_string(i + 1);
            if (i < info.params.size()) line += Q(info.params[i]) + "=";
            line += formhost::ShowValue(*args[i], declared);
            arguments[name] = formhost::ReportValue(*args[i], declared);
        }
        Log(line + ")");
        events_.push_back(
            {{"control", c->name()},
             {"event", info.name.empty() ? "Event" + std::to_string(id) : Utf8(info.name)},
             {"dispid", id},
             {"arguments", std::move(arguments)}});
    }

    QString path_;
    host::FormFile form_file_;
    FormQtHost host_;
    QWidget* surface_;
    QComboBox* selector_;
    QTableWidget* props_;
    QComboBox* methods_;
    QLineEdit* args_;
    QPlainTextEdit* log_;
    QDialog* pages_dialog_ = nullptr;
    QTabWidget* pages_tabs_ = nullptr;
    std::vector<StepEntry> form_steps_;
    std::vector<QPushButton*> step_buttons_;
    std::vector<std::pair<size_t, ControlInstance*>> placed_;
    std::vector<formhost::Member> members_;
    bool refreshing_ = false;
    std::string step_;
    nlohmann::json events_ = nlohmann::json::array(), results_ = nlohmann::json::array(),
                   message_boxes_ = nlohmann::json::array(), errors_ = nlohmann::json::array();
};

int Usage() {
    std::fprintf(
        stderr,
        "usage: formhost FORM.json [steps]\n"
        "       formhost --new PROGID [FORM.json] [steps]\n"
        "A new control is named after the last part of its ProgID and the lowest free number\n"
        "(Probe1). Steps run in the order given:\n"
        "  --set NAME.PROPERTY=VALUE        sets a property (&HFF& and 0xFF are numbers)\n"
        "  --call NAME.METHOD[=ARG,...]     calls a method; its result goes to the report\n"
        "  --click NAME.ELEMENT[(INDEX)]    clicks an element of the control NAME (or of its\n"
        "                                   open windows), of the open page titled NAME, or of\n"
        "                                   the open window NAME\n"
        "  --right-click NAME               presses the right button on the control's surface\n"
        "  --type NAME.ELEMENT[(INDEX)]=TEXT  types TEXT into a text or combo box\n"
        "  --answer N                       the button the next message box returns (1 OK,\n"
        "                                   2 Cancel, 6 Yes, 7 No); without one it returns OK\n"
        "  --choose-file PATH               the next file dialog's answer; without one it is\n"
        "                                   cancelled\n"
        "  --pages NAME                     opens the control's property pages and keeps them\n"
        "                                   open until --close-pages, the next --pages or the end\n"
        "  --close-pages                    closes them\n"
        "  --page-set PAGE.ELEMENT[(INDEX)]=VALUE  as a user would: types into a text box, sets\n"
        "                                   a check box to 0 or 1, chooses a list entry\n"
        "  --apply                          presses Apply on the open pages\n"
        "  --wait MS                        runs the event loop MS milliseconds (posted work "
        "runs)\n"
        "  --report FILE.json               writes controls, elements, events, results, message\n"
        "                                   boxes and errors so far\n"
        "  --screenshot FILE.png            grabs the form, and every other open window into\n"
        "                                   NAME-window.png beside it (open pages also one by\n"
        "                                   one into TITLE-page.png)\n"
        "  --run-steps                      runs every step of the form's own \"steps\" list\n"
        "  --run-step CAPTION               runs the entry of that list with that caption\n"
        "  --open-pages NAME                shows the pages for a person, until closed\n"
        "  --save                           saves the form\n"
        "  --quit                           ends after the steps instead of staying open\n"
        "While steps run nothing waits for a person. A failed step is reported and the script\n"
        "goes on. Exit status: 0 every step succeeded, 1 a step failed, 2 bad usage or a form\n"
        "that cannot be opened.\n");
    return 2;
}

// Carries out one scripted step; a failure is recorded in the report's errors.
void Run(FormHost& w, const Step& s) {
    std::string source = s.Written();
    host::ErrorRecord error;
    auto fail = [&](host::ErrorRecord e) {
        w.Log(QString("formhost: %1: %2").arg(QString::fromStdString(source), Describe(e)));
        w.Fail(source, e);
    };
    // NAME.REST: the control and REST.
    auto target = [&](const QString& named, QString* rest) -> ControlInstance* {
        int dot = named.indexOf('.');
        ControlInstance* c = dot > 0 ? w.Find(named.left(dot).toStdString()) : nullptr;
        *rest = named.mid(dot + 1);
        if (!c) fail(NoObject());
        return c;
    };
    auto split = [](const QString& text, QString* value) {
        int eq = text.indexOf('=');
        if (eq < 0) return QString();
        *value = text.mid(eq + 1);
        return text.left(eq);
    };
    FormQtHost& h = w.host();
    QString rest, value;
    if (s.what == "--set") {
        if (ControlInstance* c = target(s.arg, &rest)) {
            QString name = split(rest, &value);
            if (name.isEmpty())
                fail(BadValue());
            else if (!w.SetProperty(c, W(name), value, &error))
                fail(error);
        }
    } else if (s.what == "--call") {
        nlohmann::json result;
        if (ControlInstance* c = target(s.arg, &rest)) {
            int eq = rest.indexOf('=');
            if (!w.CallMethod(c, W(eq > 0 ? rest.left(eq) : rest),
                              eq > 0 ? rest.mid(eq + 1) : QString(), &result, &error))
                fail(error);
        }
        w.Result(source, result);
    } else if (s.what == "--click") {
        if (host::Element* e = w.FindElement(s.arg, &error))
            h.Click(e);
        else
            fail(error);
    } else if (s.what == "--right-click") {
        if (ControlInstance* c = w.Find(s.arg.toStdString()))
            c->MouseDown(2, 0, 0, 0);
        else
            fail(NoObject());
    } else if (s.what == "--type" || s.what == "--page-set") {
        QString path = split(s.arg, &value);
        host::Element* e = path.isEmpty() ? nullptr : w.FindElement(path, &error);
        if (path.isEmpty()) {
            fail(BadValue());
        } else if (!e) {
            fail(error);
        } else if (e->kind() == ekCheckBox && s.what == "--page-set") {
            if (value != "0" && value != "1")
                fail(BadValue());
            else if (e->value != value.toInt())
                h.Click(e);
        } else if (e->kind() == ekComboBox && s.what == "--page-set" &&
                   std::find(e->items.begin(), e->items.end(), W(value)) != e->items.end()) {
            auto at = std::find(e->items.begin(), e->items.end(), W(value));
            h.ChooseItem(e, LONG(at - e->items.begin()));
        } else if (e->kind() == ekTextBox || e->kind() == ekComboBox) {
            host::Ref<host::Element> keep(e);
            h.Type(e, W(value));
            h.OnChange(e, host::Change::Property);  // the widget shows what was typed
        } else {
            fail({438, u"Object doesn't support this property or method"});
        }
    } else if (s.what == "--answer") {
        bool ok = false;
        LONG answer = s.arg.toInt(&ok);
        if (ok)
            h.answers.push_back(answer);
        else
            fail(BadValue());
    } else if (s.what == "--choose-file") {
        h.chosen_files.push_back(W(QFileInfo(s.arg).absoluteFilePath()));
    } else if (s.what == "--pages") {
        if (ControlInstance* c = w.Find(s.arg.toStdString()))
            w.ShowPages(c, false);
        else
            fail(NoObject());
    } else if (s.what == "--close-pages") {
        w.ClosePages();
    } else if (s.what == "--apply") {
        if (!w.PagesOpen())
            fail(NoObject());
        else
            w.ApplyPages();  // a failure reaches the host's error handling
    } else if (s.what == "--wait") {
        bool ok = false;
        int ms = s.arg.toInt(&ok);
        if (!ok || ms < 0) {
            fail(BadValue());
        } else {
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
        }
    } else if (s.what == "--report") {
        if (!w.WriteReport(s.arg)) fail({75, u"Path/File access error"});
    } else if (s.what == "--open-pages") {
        if (ControlInstance* c = w.Find(s.arg.toStdString()))
            w.ShowPages(c, true);
        else
            fail(NoObject());
    } else if (s.what == "--save") {
        w.Save();  // a failure reaches the host's error handling
    } else if (s.what == "--screenshot") {
        if (!w.Screenshot(s.arg)) fail({75, u"Path/File access error"});
    } else if (s.what == "--run-steps") {
        for (const StepEntry& entry : w.form_steps()) RunFormStep(w, entry);
    } else if (s.what == "--run-step") {
        if (const StepEntry* entry = w.FindFormStep(s.arg))
            RunFormStep(w, *entry);
        else
            fail(NoSuchStep());
    }
}

// Runs the steps of one entry of the form's list in order; each is its own step in the log and
// in the report's errors.
void RunFormStep(FormHost& w, const StepEntry& entry) {
    const std::string outer = w.step();
    for (const Step& s : entry.run) {
        QCoreApplication::processEvents();
        w.SetStep(s.Written());
        Run(w, s);
    }
    w.SetStep(outer);
}

// Without a display to talk to, Qt would abort; the offscreen platform serves instead.
void ChoosePlatform() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace

int main(int argc, char** argv) {
    ChoosePlatform();
    QApplication app(argc, argv);
    QStringList a = app.arguments();
    a.removeFirst();
    std::optional<std::string> new_prog;
    QString path;
    std::vector<Step> steps;
    bool quit = false;
    for (int i = 0; i < a.size(); ++i) {
        const QString& x = a[i];
        if (x == "--new" && i + 1 < a.size()) {
            new_prog = a[++i].toStdString();
        } else if (formhost::TakesArgument(x) && i + 1 < a.size()) {
            steps.push_back({x, a[++i]});
        } else if (formhost::StandsAlone(x)) {
            steps.push_back({x, QString()});
        } else if (x == "--quit") {
            quit = true;
        } else if (!x.startsWith("--") && path.isEmpty()) {
            path = x;
        } else {
            return Usage();
        }
    }
    if (path.isEmpty() && !new_prog) return Usage();
    if (path.isEmpty()) path = "form.json";

    host::FormFile form;
    std::string error;
    if (QFileInfo::exists(path)) {
        if (!host::FormFile::Load(path.toStdString(), &form, &error)) {
            std::fprintf(stderr, "formhost: %s\n", error.c_str());
            return 2;
        }
    } else if (!new_prog) {
        std::fprintf(stderr, "formhost: %s: No such file or directory\n",
                     path.toUtf8().constData());
        return 2;
    }
    // The form's own steps, each read as a step a form may carry.
    std::vector<StepEntry> form_steps;
    for (size_t i = 0; i < form.steps.size(); ++i) {
        StepEntry entry{QString::fromStdString(form.steps[i].caption), {}};
        for (size_t j = 0; j < form.steps[i].run.size(); ++j) {
            Step step;
            if (!formhost::ParseFormStep(form.steps[i].run[j], &step, &error)) {
                std::fprintf(stderr, "formhost: %s: steps[%zu].run[%zu]: %s\n",
                             path.toUtf8().constData(), i, j, error.c_str());
                return 2;
            }
            entry.run.push_back(std::move(step));
        }
        form_steps.push_back(std::move(entry));
    }
    // A run with steps, or one that quits, is scripted: nothing waits for a person.
    bool scripted = quit || !steps.empty();
    FormHost window(path, std::move(form), std::move(form_steps), scripted);
    bool opened = window.Open();
    if (new_prog) window.AddNew(*new_prog);
    window.show();
    window.EnableStepButtons(steps.empty());
    for (const Step& s : steps) {
        QCoreApplication::processEvents();
        window.SetStep(s.Written());
        Run(window, s);
        window.SetStep({});
    }
    int status = opened && window.error_count() == 0 ? 0 : 1;
    if (quit) {
        window.ClosePages();
        return status;
    }
    window.host().scripted = false;
    window.EnableStepButtons(true);
    window.Refresh();
    app.exec();
    return status;
}
