// formhost's steps: the table of every kind, how each is written on the command line and in form
// files, and what each does to the window.
#include "steps.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "automation/codepage.h"
#include "host/error.h"
#include "window.h"

namespace formhost {

namespace {

// A failure of the step: logged and recorded in the report's errors, under the step as written.
void Fail(FormHost& w, const Step& s, const host::ErrorRecord& e) {
    const std::string source = s.Written();
    w.Log(QString("formhost: %1: %2").arg(QString::fromStdString(source), Describe(e)));
    w.Fail(source, e);
}

host::ErrorRecord NoObject() {
    return host::ErrorRecordOf(host::kErrObjectRequired);
}
host::ErrorRecord BadValue() {
    return host::ErrorRecordOf(host::kErrInvalidPropertyValue);
}

// NAME.REST: the control NAME (a failure of the step when there is none) and REST.
ControlInstance* Target(FormHost& w, const Step& s, QString* rest) {
    const qsizetype dot = s.arg.indexOf('.');
    ControlInstance* c = dot > 0 ? w.Find(s.arg.left(dot).toStdString()) : nullptr;
    *rest = s.arg.mid(dot + 1);
    if (!c) Fail(w, s, NoObject());
    return c;
}

// NAME=VALUE: NAME, and VALUE in *value; null without "=".
QString SplitAtEquals(const QString& text, QString* value) {
    const qsizetype eq = text.indexOf('=');
    if (eq < 0) return QString();
    *value = text.mid(eq + 1);
    return text.left(eq);
}

// The control named by the whole argument (a failure of the step when there is none).
ControlInstance* Named(FormHost& w, const Step& s) {
    ControlInstance* c = w.Find(s.arg.toStdString());
    if (!c) Fail(w, s, NoObject());
    return c;
}

// ---- what each step does ---------------------------------------------------------------------

void SetStep(FormHost& w, const Step& s) {
    QString rest, value;
    ControlInstance* c = Target(w, s, &rest);
    if (!c) return;
    const QString name = SplitAtEquals(rest, &value);
    host::ErrorRecord error;
    if (name.isEmpty())
        Fail(w, s, BadValue());
    else if (!w.SetProperty(c, W(name), value, &error))
        Fail(w, s, error);
}

void CallStep(FormHost& w, const Step& s) {
    nlohmann::json result;
    QString rest;
    host::ErrorRecord error;
    if (ControlInstance* c = Target(w, s, &rest)) {
        const qsizetype eq = rest.indexOf('=');
        if (!w.CallMethod(c, W(eq > 0 ? rest.left(eq) : rest),
                          eq > 0 ? rest.mid(eq + 1) : QString(), &result, &error))
            Fail(w, s, error);
    }
    w.Result(s.Written(), result);
}

void ClickStep(FormHost& w, const Step& s) {
    host::ErrorRecord error;
    if (host::Element* e = w.FindElement(s.arg, &error))
        w.host().Click(e);
    else
        Fail(w, s, error);
}

void RightClickStep(FormHost& w, const Step& s) {
    if (ControlInstance* c = Named(w, s)) c->MouseDown(2, 0, 0, 0);
}

// --type and --page-set: PATH=VALUE into the element at PATH. On a page, as a user would: a check
// box is set to 0 or 1, a combo box's entry of that text is chosen.
enum class Entry { kTyped, kOnPage };

void Enter(FormHost& w, const Step& s, Entry entry) {
    FormQtHost& h = w.host();
    QString value;
    host::ErrorRecord error;
    const QString path = SplitAtEquals(s.arg, &value);
    host::Element* e = path.isEmpty() ? nullptr : w.FindElement(path, &error);
    if (path.isEmpty()) {
        Fail(w, s, BadValue());
    } else if (!e) {
        Fail(w, s, error);
    } else if (e->kind() == ekCheckBox && entry == Entry::kOnPage) {
        if (value != "0" && value != "1")
            Fail(w, s, BadValue());
        else if (e->value() != value.toInt())
            h.Click(e);
    } else if (e->kind() == ekComboBox && entry == Entry::kOnPage &&
               std::find(e->items().begin(), e->items().end(), W(value)) != e->items().end()) {
        auto at = std::find(e->items().begin(), e->items().end(), W(value));
        h.ChooseItem(e, LONG(at - e->items().begin()));
    } else if (e->kind() == ekTextBox || e->kind() == ekComboBox) {
        automation::ComPtr<host::Element> keep(e);
        h.Type(e, W(value));
        h.OnChange(e, host::Change::kProperty);  // the widget shows what was typed
    } else {
        Fail(w, s, host::ErrorRecordOf(host::kErrNotSupported));
    }
}

void TypeStep(FormHost& w, const Step& s) {
    Enter(w, s, Entry::kTyped);
}

void PageSetStep(FormHost& w, const Step& s) {
    Enter(w, s, Entry::kOnPage);
}

void AnswerStep(FormHost& w, const Step& s) {
    bool ok = false;
    const LONG answer = s.arg.toInt(&ok);
    if (ok)
        w.host().QueueAnswer(answer);
    else
        Fail(w, s, BadValue());
}

void ChooseFileStep(FormHost& w, const Step& s) {
    w.host().QueueChosenFile(W(AbsoluteFileName(s.arg)));
}

void PagesStep(FormHost& w, const Step& s) {
    if (ControlInstance* c = Named(w, s)) w.ShowPages(c, PagesMode::kKeepOpen);
}

void ClosePagesStep(FormHost& w, const Step&) {
    w.ClosePages();
}

void ApplyStep(FormHost& w, const Step& s) {
    if (!w.PagesOpen())
        Fail(w, s, NoObject());
    else
        w.ApplyPages();  // a failure reaches the host's error handling
}

void WaitStep(FormHost& w, const Step& s) {
    bool ok = false;
    const int ms = s.arg.toInt(&ok);
    if (!ok || ms < 0) {
        Fail(w, s, BadValue());
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void ReportStep(FormHost& w, const Step& s) {
    if (!w.WriteReport(s.arg)) Fail(w, s, host::ErrorRecordOf(host::kErrPathFileAccess));
}

void ScreenshotStep(FormHost& w, const Step& s) {
    if (!w.Screenshot(s.arg)) Fail(w, s, host::ErrorRecordOf(host::kErrPathFileAccess));
}

void RunStepsStep(FormHost& w, const Step&) {
    for (const StepEntry& entry : w.form_steps()) RunFormStep(w, entry);
}

void RunOneStep(FormHost& w, const Step& s) {
    if (const StepEntry* entry = w.FindFormStep(s.arg))
        RunFormStep(w, *entry);
    else
        Fail(w, s, host::ErrorRecordOf(host::kErrInvalidCall));
}

void OpenPagesStep(FormHost& w, const Step& s) {
    if (ControlInstance* c = Named(w, s)) w.ShowPages(c, PagesMode::kModal);
}

void SaveStep(FormHost& w, const Step&) {
    w.Save();  // a failure reaches the host's error handling
}

// Every kind of step. A form file may carry only those that set, call, click and type on the
// form's own controls and pages, answer message boxes and let time pass.
constexpr StepPlace kLine = StepPlace::kCommandLine, kForms = StepPlace::kFormsToo;
constexpr StepKind kSteps[] = {
    {"--set", "NAME.PROPERTY=VALUE", kForms, "sets a property (&HFF& and 0xFF are numbers)",
     SetStep},
    {"--call", "NAME.METHOD[=ARG,...]", kForms, "calls a method; its result goes to the report",
     CallStep},
    {"--click", "NAME.ELEMENT[(INDEX)]", kForms,
     "clicks an element of the control NAME (or of its\n"
     "open windows), of the open page titled NAME, or of\n"
     "the open window NAME",
     ClickStep},
    {"--right-click", "NAME", kForms, "presses the right button on the control's surface",
     RightClickStep},
    {"--type", "NAME.ELEMENT[(INDEX)]=TEXT", kForms, "types TEXT into a text or combo box",
     TypeStep},
    {"--answer", "N", kForms,
     "the button the next message box returns (1 OK,\n"
     "2 Cancel, 6 Yes, 7 No); without one it returns OK",
     AnswerStep},
    {"--choose-file", "PATH", kLine,
     "the next file dialog's answer; without one it is\n"
     "cancelled",
     ChooseFileStep},
    {"--pages", "NAME", kForms,
     "opens the control's property pages and keeps them\n"
     "open until --close-pages, the next --pages or the end",
     PagesStep},
    {"--close-pages", nullptr, kForms, "closes them", ClosePagesStep},
    {"--page-set", "PAGE.ELEMENT[(INDEX)]=VALUE", kForms,
     "as a user would: types into a text box, sets\n"
     "a check box to 0 or 1, chooses a list entry",
     PageSetStep},
    {"--apply", nullptr, kForms, "presses Apply on the open pages", ApplyStep},
    {"--wait", "MS", kForms, "runs the event loop MS milliseconds (posted work runs)", WaitStep},
    {"--report", "FILE.json", kLine,
     "writes controls, elements, the property table,\n"
     "events, results, message boxes and errors so far",
     ReportStep},
    {"--screenshot", "FILE.png", kLine,
     "grabs the form, and every other open window into\n"
     "NAME-window.png beside it (open pages also one by\n"
     "one into TITLE-page.png)",
     ScreenshotStep},
    {"--run-steps", nullptr, kLine, "runs every step of the form's own \"steps\" list",
     RunStepsStep},
    {"--run-step", "CAPTION", kLine, "runs the entry of that list with that caption", RunOneStep},
    {"--open-pages", "NAME", kLine, "shows the pages for a person, until closed", OpenPagesStep},
    {"--save", nullptr, kLine, "saves the form", SaveStep},
};

bool Refuse(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return false;
}

}  // namespace

std::string Step::Written() const {
    return (arg.isNull() ? what : what + " " + arg).toUtf8().toStdString();
}

QString FileNameText(std::string_view bytes) {
    return QString::fromStdU16String(automation::FileNameToWide(bytes));
}

std::string FileNameBytes(const QString& name) {
    return automation::WideToFileName(name.toStdU16String());
}

QString AbsoluteFileName(const QString& name) {
    if (name.startsWith('/')) return name;
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return name;
    const QString folder = FileNameText(cwd);
    std::free(cwd);
    return folder + '/' + name;
}

std::span<const StepKind> StepKinds() {
    return kSteps;
}

const StepKind* FindStepKind(const QString& option) {
    for (const StepKind& kind : kSteps)
        if (option == QLatin1String(kind.option)) return &kind;
    return nullptr;
}

std::string StepsHelp() {
    // The help starts in this column; an option written wider pushes it two spaces further.
    constexpr size_t kHelpColumn = 35;
    std::string text;
    for (const StepKind& kind : kSteps) {
        std::string line = std::string("  ") + kind.option;
        if (kind.TakesArgument()) line += std::string(" ") + kind.argument;
        line.resize(std::max(kHelpColumn, line.size() + 2), ' ');
        for (const char* help = kind.help; *help; ++help) {
            line += *help;
            if (*help == '\n') line += std::string(kHelpColumn, ' ');
        }
        text += line + "\n";
    }
    return text;
}

bool ParseFormStep(const std::string& text, Step* step, std::string* error) {
    const QString written = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const qsizetype space = written.indexOf(' ');
    Step parsed;
    parsed.what = space < 0 ? written : written.left(space);
    const StepKind* kind = FindStepKind(parsed.what);
    if (!kind || kind->place != StepPlace::kFormsToo) {
        std::string why = "\"";  // built piece by piece: GCC 12 warns on "literal" + string&&
        why += parsed.what.toStdString();
        why += "\" is not a step a form may carry";
        return Refuse(error, why);
    }
    if (kind->TakesArgument()) {
        if (space < 0 || space + 1 == written.size())
            return Refuse(error, parsed.what.toStdString() + " takes an argument");
        parsed.arg = written.mid(space + 1);
    } else if (space >= 0) {
        return Refuse(error, parsed.what.toStdString() + " takes no argument");
    }
    if (parsed.what == "--wait") {
        bool ok = false;
        const int ms = parsed.arg.toInt(&ok);
        if (!ok || ms < 0 || ms > kLongestFormWait)
            return Refuse(
                error, "--wait takes 0 to " + std::to_string(kLongestFormWait) + " milliseconds");
    }
    *step = std::move(parsed);
    return true;
}

void RunStep(FormHost& w, const Step& s) {
    if (const StepKind* kind = FindStepKind(s.what))
        kind->run(w, s);
    else
        Fail(w, s, host::ErrorRecordOf(host::kErrInvalidCall));
}

void RunFormStep(FormHost& w, const StepEntry& entry) {
    const std::string outer = w.step();
    for (const Step& s : entry.run) {
        QCoreApplication::processEvents();
        w.SetStep(s.Written());
        RunStep(w, s);
    }
    w.SetStep(outer);
}

}  // namespace formhost
