// formhost: the control container. Opens a form file, creates its controls through the class
// registry and shows them; lets a person set properties and call methods through the controls'
// type information, watch their events, open their property pages, and save the form.
//
//   formhost FORM.json
//   formhost --new PROGID [FORM.json]
//
// Steps given after the form are carried out in order once it is shown, for scripting and tests:
//   --set NAME.PROPERTY=VALUE   --call NAME.METHOD[=ARG,ARG...]
//   --pages NAME (opened and closed again)   --open-pages NAME (left open for a person)
//   --save   --screenshot FILE.png   --quit
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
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
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>
#include <optional>

#include "automation/comptr.h"
#include "automation/typelib.h"
#include "automation/variant.h"
#include "host/formfile.h"
#include "host/formsave.h"
#include "host/qthost.h"

using automation::ComPtr;
using automation::Variant;
using host::ControlInstance;

namespace {

QString Q(std::u16string_view s) {
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}
std::u16string W(const QString& s) {
    return s.toStdU16String();
}

// A member of a control's default interface, from its type information.
struct Member {
    std::u16string name;
    DISPID id = 0;
    INVOKEKIND kind = INVOKE_FUNC;
    VARTYPE type = VT_EMPTY;  // of a property
    std::vector<std::u16string> params;
    bool settable = false;
};

std::u16string NameOf(ITypeInfo* info, MEMBERID id, std::vector<std::u16string>* params = nullptr) {
    BSTR names[16] = {};
    UINT count = 0;
    if (FAILED(info->GetNames(id, names, 16, &count)) || count == 0) return u"";
    std::u16string name(names[0], SysStringLen(names[0]));
    for (UINT i = 0; i < count; ++i) {
        if (params && i > 0) params->emplace_back(names[i], SysStringLen(names[i]));
        SysFreeString(names[i]);
    }
    return name;
}

std::vector<Member> MembersOf(ITypeInfo* info) {
    std::vector<Member> out;
    TYPEATTR* attr = nullptr;
    if (!info || FAILED(info->GetTypeAttr(&attr))) return out;
    WORD count = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < count; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(info->GetFuncDesc(i, &f))) continue;
        Member m;
        m.id = f->memid;
        m.kind = f->invkind;
        m.type = f->elemdescFunc.tdesc.vt;
        m.name = NameOf(info, f->memid, &m.params);
        if (f->invkind == INVOKE_PROPERTYPUT) {
            for (Member& other : out)
                if (other.id == m.id && other.kind == INVOKE_PROPERTYGET) other.settable = true;
            m.type = f->cParams > 0 ? f->lprgelemdescParam[0].tdesc.vt : VARTYPE(VT_EMPTY);
        }
        bool property_get = f->invkind == INVOKE_PROPERTYGET && f->cParams == 0;
        if (property_get || f->invkind == INVOKE_FUNC) out.push_back(m);
        info->ReleaseFuncDesc(f);
    }
    return out;
}

ComPtr<ITypeInfo> TypeInfoOf(IDispatch* d) {
    ComPtr<ITypeInfo> info;
    if (d) d->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info);
    return info;
}

// The event interface of the class whose default interface `info` describes.
ComPtr<ITypeInfo> EventsOf(ITypeInfo* info) {
    ComPtr<ITypeInfo> events;
    ComPtr<ITypeLib> lib;
    UINT index = 0;
    TYPEATTR* attr = nullptr;
    if (!info || FAILED(info->GetContainingTypeLib(&lib, &index)) ||
        FAILED(info->GetTypeAttr(&attr)))
        return events;
    GUID iid = attr->guid;
    info->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        TYPEKIND kind;
        if (FAILED(lib->GetTypeInfoType(i, &kind)) || kind != TKIND_COCLASS) continue;
        ComPtr<ITypeInfo> coclass;
        if (FAILED(lib->GetTypeInfo(i, &coclass)) || FAILED(coclass->GetTypeAttr(&attr))) continue;
        WORD impls = attr->cImplTypes;
        coclass->ReleaseTypeAttr(attr);
        bool ours = false;
        ComPtr<ITypeInfo> source;
        for (UINT j = 0; j < impls; ++j) {
            INT flags = 0;
            HREFTYPE ref = 0;
            ComPtr<ITypeInfo> t;
            if (FAILED(coclass->GetImplTypeFlags(j, &flags)) ||
                FAILED(coclass->GetRefTypeOfImplType(j, &ref)) ||
                FAILED(coclass->GetRefTypeInfo(ref, &t)))
                continue;
            if (flags & IMPLTYPEFLAG_FSOURCE) {
                source = t;
            } else if (SUCCEEDED(t->GetTypeAttr(&attr))) {
                if (attr->guid == iid) ours = true;
                t->ReleaseTypeAttr(attr);
            }
        }
        if (ours) return source;
    }
    return events;
}

QString ShowValue(const VARIANT& raw, VARTYPE declared) {
    const VARIANT* v = &raw;
    if (v->vt & VT_BYREF) v = v->vt == (VT_BYREF | VT_VARIANT) ? v->pvarVal : v;
    if (v->vt & VT_BYREF) {
        Variant copy;
        VariantCopyInd(&copy, v);
        return ShowValue(*copy.get(), declared);
    }
    if (declared == VT_UI4 && (v->vt == VT_UI4 || v->vt == VT_I4))
        return QString("&H%1&")
            .arg(uint(v->ulVal), 8, 16, QChar('0'))
            .toUpper()
            .replace("&H", "&H");
    if (v->vt == VT_BOOL) return v->boolVal ? "True" : "False";
    if (v->vt == VT_EMPTY) return "";
    Variant text;
    if (SUCCEEDED(VariantChangeType(&text, v, VARIANT_ALPHABOOL, VT_BSTR)) && text.get()->bstrVal)
        return Q(std::u16string_view(text.get()->bstrVal, SysStringLen(text.get()->bstrVal)));
    return QString("(%1)").arg(v->vt);
}

// A typed-in value: hexadecimal colours (&H...& or 0x...) as numbers, anything else as text for
// the callee to convert.
Variant ParseValue(const QString& text) {
    QString t = text.trimmed();
    bool ok = false;
    if (t.startsWith("&H", Qt::CaseInsensitive)) {
        QString digits = t.mid(2);
        if (digits.endsWith('&')) digits.chop(1);
        uint v = digits.toUInt(&ok, 16);
        if (ok) return Variant(int(v));
    }
    if (t.startsWith("0x", Qt::CaseInsensitive)) {
        uint v = t.mid(2).toUInt(&ok, 16);
        if (ok) return Variant(int(v));
    }
    return Variant(std::u16string_view(W(text)));
}

QString Describe(HRESULT hr, const host::ErrorRecord& e) {
    return QString("error %1: %2")
        .arg(e.number)
        .arg(Q(e.description.empty() ? u"failed" : e.description));
}

class FormHost : public QMainWindow {
  public:
    FormHost(QString path, host::FormFile form)
        : path_(std::move(path)), form_file_(std::move(form)) {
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
            LogEvent(c, id, args);
        };
        host_.on_report = [this](const host::ErrorReport& r) {
            Log(QString("%1: %2").arg(QString::fromStdString(r.where), Describe(0, r.error)));
            statusBar()->showMessage(Q(r.error.description), 5000);
        };
        host_.on_property_changed = [this](ControlInstance* c, const std::u16string& name) {
            if (c == Selected() && !refreshing_) QTimer::singleShot(0, this, [this] { Refresh(); });
            setWindowModified(true);
        };
        connect(selector_, &QComboBox::currentIndexChanged, this, [this](int) { Select(); });
        connect(props_, &QTableWidget::itemChanged, this,
                [this](QTableWidgetItem* item) { Edited(item); });
        connect(call, &QPushButton::clicked, this,
                [this] { CallMethod(Selected(), W(methods_->currentText()), args_->text()); });
        connect(pages, &QPushButton::clicked, this, [this] { ShowPages(Selected(), nullptr); });
    }

    ~FormHost() override { placed_.clear(); }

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

    bool AddNew(const std::string& prog_id) {
        std::string base = prog_id.substr(prog_id.rfind('.') + 1), name;
        for (int n = 1; name.empty() || Find(name); ++n) name = base + std::to_string(n);
        std::string error;
        ControlInstance* c = host_.CreateControl(prog_id, name, nullptr, {120, 120, 0, 0}, &error);
        if (!c) {
            std::fprintf(stderr, "formhost: %s\n", error.c_str());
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

    // Saves the form; a failure is recorded (the host's error log) and, when a person asked
    // for the save, shown in a message box.
    bool Save(bool interactive = true) {
        std::string error;
        if (!host::SaveForm(host_, &form_file_, placed_, path_.toStdString(), &error)) {
            if (interactive) QMessageBox::warning(this, "formhost", QString::fromStdString(error));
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

    bool SetProperty(ControlInstance* c, const std::u16string& name, const QString& value) {
        std::vector<VARIANT> args{*ParseValue(value).get()};
        Variant keep = ParseValue(value);
        args[0] = *keep.get();
        host::ErrorRecord error;
        HRESULT hr =
            host::InvokeByName(c->dispatch(), name, DISPATCH_PROPERTYPUT, args, nullptr, &error);
        if (FAILED(hr))
            Log(QString("%1.%2 = %3: %4")
                    .arg(QString::fromStdString(c->name()), Q(name), value, Describe(hr, error)));
        Refresh();
        return SUCCEEDED(hr);
    }

    bool CallMethod(ControlInstance* c, const std::u16string& name, const QString& text) {
        if (!c) return false;
        std::vector<Variant> keep;
        std::vector<VARIANT> args;
        if (!text.trimmed().isEmpty())
            for (const QString& part : text.split(',')) keep.push_back(ParseValue(part.trimmed()));
        for (auto& k : keep) args.push_back(*k.get());
        Variant result;
        host::ErrorRecord error;
        HRESULT hr =
            host::InvokeByName(c->dispatch(), name, DISPATCH_METHOD, args, &result, &error);
        QString call = QString("%1.%2(%3)").arg(QString::fromStdString(c->name()), Q(name), text);
        if (FAILED(hr))
            Log(call + ": " + Describe(hr, error));
        else
            Log(call + (result.get()->vt == VT_EMPTY ? QString()
                                                     : " = " + ShowValue(*result.get(), VT_EMPTY)));
        Refresh();
        return SUCCEEDED(hr);
    }

    // The control's pages in a dialog with Apply. A script, when given, runs the open dialog in
    // place of the person (scripted steps and tests).
    void ShowPages(ControlInstance* c, std::function<void(QDialog*)> script) {
        if (!c) return;
        QDialog dialog(this);
        dialog.setWindowTitle(QString("%1 Properties").arg(QString::fromStdString(c->name())));
        auto* tabs = new QTabWidget;
        std::vector<host::PageInstance*> pages;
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
            pages.push_back(page);
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                             QDialogButtonBox::Apply);
        QPushButton* apply = buttons->button(QDialogButtonBox::Apply);
        auto apply_all = [&] {
            for (host::PageInstance* p : pages)
                if (p->changed) p->Apply();
            Refresh();
        };
        connect(apply, &QPushButton::clicked, &dialog, apply_all);
        connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
            apply_all();
            dialog.accept();
        });
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        QTimer poll;
        connect(&poll, &QTimer::timeout, &dialog, [&] {
            bool any = false;
            for (host::PageInstance* p : pages) any = any || p->changed;
            apply->setEnabled(any);
        });
        poll.start(100);
        auto* col = new QVBoxLayout(&dialog);
        col->addWidget(tabs);
        col->addWidget(buttons);
        if (script)
            script(&dialog);
        else
            dialog.exec();
        host_.ClosePages();
    }

    host::QtHost& host() { return host_; }
    void Log(const QString& line) {
        log_->appendPlainText(line);
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    }

  private:
    ControlInstance* Selected() const {
        int i = selector_->currentIndex();
        return i >= 0 && size_t(i) < placed_.size() ? placed_[size_t(i)].second : nullptr;
    }

    void Select() {
        ControlInstance* c = Selected();
        members_ = c ? MembersOf(TypeInfoOf(c->dispatch()).get()) : std::vector<Member>();
        methods_->clear();
        for (const Member& m : members_)
            if (m.kind == INVOKE_FUNC) methods_->addItem(Q(m.name));
        Refresh();
    }

    // Reads every property of the selected control again.
    void Refresh() {
        ControlInstance* c = Selected();
        refreshing_ = true;
        props_->blockSignals(true);
        props_->setRowCount(0);
        for (const Member& m : members_) {
            if (m.kind != INVOKE_PROPERTYGET || !c) continue;
            Variant value;
            std::vector<VARIANT> none;
            host::ErrorRecord error;
            HRESULT hr = host::InvokeByName(c->dispatch(), m.name, DISPATCH_PROPERTYGET, none,
                                            &value, &error);
            int row = props_->rowCount();
            props_->insertRow(row);
            auto* name = new QTableWidgetItem(Q(m.name));
            name->setFlags(Qt::ItemIsEnabled);
            auto* item = new QTableWidgetItem(FAILED(hr) ? "(" + Describe(hr, error) + ")"
                                                         : ShowValue(*value.get(), m.type));
            item->setData(Qt::UserRole, Q(m.name));
            if (!m.settable) item->setFlags(Qt::ItemIsEnabled);
            props_->setItem(row, 0, name);
            props_->setItem(row, 1, item);
        }
        props_->blockSignals(false);
        refreshing_ = false;
    }

    void Edited(QTableWidgetItem* item) {
        ControlInstance* c = Selected();
        if (!c || refreshing_) return;
        QString name = item->data(Qt::UserRole).toString();
        QString value = item->text();
        QTimer::singleShot(0, this, [this, c, name, value] { SetProperty(c, W(name), value); });
    }

    void LogEvent(ControlInstance* c, DISPID id, const std::vector<VARIANT*>& args) {
        ComPtr<ITypeInfo> events = EventsOf(TypeInfoOf(c->dispatch()).get());
        std::vector<std::u16string> params;
        std::u16string name = events ? NameOf(events.get(), id, &params) : u"";
        QString line = QString::fromStdString(c->name()) + "." +
                       (name.empty() ? QString("Event%1").arg(id) : Q(name)) + "(";
        for (size_t i = 0; i < args.size(); ++i) {
            if (i) line += ", ";
            if (i < params.size()) line += Q(params[i]) + "=";
            line += ShowValue(*args[i], VT_EMPTY);
        }
        Log(line + ")");
    }

    QString path_;
    host::FormFile form_file_;
    host::QtHost host_;
    QWidget* surface_;
    QComboBox* selector_;
    QTableWidget* props_;
    QComboBox* methods_;
    QLineEdit* args_;
    QPlainTextEdit* log_;
    std::vector<std::pair<size_t, ControlInstance*>> placed_;
    std::vector<Member> members_;
    bool refreshing_ = false;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: formhost FORM.json [steps]\n"
                 "       formhost --new PROGID [FORM.json] [steps]\n"
                 "steps: --set NAME.PROPERTY=VALUE  --call NAME.METHOD[=ARG,...]\n"
                 "       --pages NAME (opened and closed)  --open-pages NAME (left open)\n"
                 "       --save  --screenshot FILE.png  --quit\n");
    return 2;
}

struct Step {
    QString what, arg;
};

// Carries out one scripted step; false stops the script with a failure.
bool Run(FormHost& w, const Step& s) {
    auto target = [&](const QString& named, QString* rest) -> ControlInstance* {
        int dot = named.indexOf('.');
        ControlInstance* c = dot > 0 ? w.Find(named.left(dot).toStdString()) : nullptr;
        if (!c)
            std::fprintf(stderr, "formhost: no control named in %s\n", named.toUtf8().constData());
        *rest = named.mid(dot + 1);
        return c;
    };
    QString rest;
    if (s.what == "--set") {
        ControlInstance* c = target(s.arg, &rest);
        int eq = rest.indexOf('=');
        return c && eq > 0 && w.SetProperty(c, W(rest.left(eq)), rest.mid(eq + 1));
    }
    if (s.what == "--call") {
        ControlInstance* c = target(s.arg, &rest);
        int eq = rest.indexOf('=');
        return c && w.CallMethod(c, W(eq > 0 ? rest.left(eq) : rest),
                                 eq > 0 ? rest.mid(eq + 1) : QString());
    }
    if (s.what == "--pages") {
        ControlInstance* c = w.Find(s.arg.toStdString());
        if (!c) return false;
        w.ShowPages(c, [&](QDialog* d) {
            d->show();
            QCoreApplication::processEvents();
            d->close();
        });
        return true;
    }
    if (s.what == "--open-pages") {
        ControlInstance* c = w.Find(s.arg.toStdString());
        if (!c) return false;
        w.ShowPages(c, nullptr);  // as a person would: until the dialog is closed
        return true;
    }
    if (s.what == "--save") return w.Save(false);
    if (s.what == "--screenshot") {
        QCoreApplication::processEvents();
        return w.grab().save(s.arg);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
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
        } else if ((x == "--set" || x == "--call" || x == "--pages" || x == "--open-pages" ||
                    x == "--screenshot") &&
                   i + 1 < a.size()) {
            steps.push_back({x, a[++i]});
        } else if (x == "--save") {
            steps.push_back({x, {}});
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
    FormHost window(path, std::move(form));
    bool opened = window.Open();
    if (new_prog && !window.AddNew(*new_prog)) return 1;
    window.show();
    int failures = opened ? 0 : 1;
    for (const Step& s : steps) {
        QCoreApplication::processEvents();
        if (!Run(window, s)) {
            std::fprintf(stderr, "formhost: step %s %s failed\n", s.what.toUtf8().constData(),
                         s.arg.toUtf8().constData());
            failures = 1;
            if (s.what != "--save") break;  // a failed save is recorded and the script goes on
        }
    }
    if (quit) return failures;
    return app.exec();
}
