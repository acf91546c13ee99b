// formhost: the control container. Opens a form file, creates its controls through the class
// registry and shows them; lets a person set properties and call methods through the controls'
// type information, watch their events, open their property pages, and save the form.
//
// Steps given after the form are carried out in order once it is shown; they make formhost the
// harness that drives a control as a person would (the usage text lists them). While a script
// runs nothing waits for a person: message boxes take the pending --answer (or OK), file dialogs
// the pending --choose-file (or are cancelled). A failed step is recorded and the script goes on.
#include <sys/stat.h>

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/formfile.h"
#include "secrets.h"
#include "steps.h"
#include "window.h"

using formhost::Step;

namespace {

int Usage() {
    std::fputs(
        "usage: formhost FORM.json [steps]\n"
        "       formhost --new PROGID [FORM.json] [steps]\n"
        "       formhost --list-secrets FOLDER...   the stored passwords and the forms in\n"
        "                                   FOLDER... that refer to each\n"
        "       formhost --forget-secret REFERENCE  removes that stored password\n"
        "A new control is named after the last part of its ProgID and the lowest free number\n"
        "(Probe1). Steps run in the order given:\n",
        stderr);
    std::fputs(formhost::StepsHelp().c_str(), stderr);
    std::fputs(
        "  --quit                           ends after the steps instead of staying open\n"
        "While steps run nothing waits for a person. A failed step is reported and the script\n"
        "goes on. Exit status: 0 every step succeeded, 1 a step failed, 2 bad usage or a form\n"
        "that cannot be opened.\n",
        stderr);
    return 2;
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
    // The password commands need no form and no display.
    if (argc >= 2 && std::string(argv[1]) == "--list-secrets") {
        if (argc < 3) return Usage();
        return formhost::ListSecrets(std::vector<std::string>(argv + 2, argv + argc));
    }
    if (argc >= 2 && std::string(argv[1]) == "--forget-secret") {
        if (argc != 3) return Usage();
        return formhost::ForgetSecret(argv[2]);
    }
    ChoosePlatform();
    QApplication app(argc, argv);
    // The arguments as the program was given them (Qt has taken its own): bytes, so that a file
    // name that is not UTF-8 keeps them.
    QStringList a;
    for (int i = 1; i < argc; ++i) a << formhost::FileNameText(argv[i]);
    std::optional<std::string> new_prog;
    QString path;
    std::vector<Step> steps;
    bool quit = false;
    for (int i = 0; i < a.size(); ++i) {
        const QString& x = a[i];
        const formhost::StepKind* kind = formhost::FindStepKind(x);
        if (x == "--new" && i + 1 < a.size()) {
            new_prog = a[++i].toStdString();
        } else if (kind && kind->TakesArgument() && i + 1 < a.size()) {
            steps.push_back({x, a[++i]});
        } else if (kind && !kind->TakesArgument()) {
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
    struct stat st;
    if (stat(formhost::FileNameBytes(path).c_str(), &st) == 0) {
        if (!host::FormFile::Load(formhost::FileNameBytes(path), &form, &error)) {
            std::fprintf(stderr, "formhost: %s\n", error.c_str());
            return 2;
        }
    } else if (!new_prog) {
        std::fprintf(stderr, "formhost: %s: No such file or directory\n",
                     formhost::FileNameBytes(path).c_str());
        return 2;
    }
    // The form's own steps, each read as a step a form may carry.
    std::vector<formhost::StepEntry> form_steps;
    for (size_t i = 0; i < form.steps.size(); ++i) {
        formhost::StepEntry entry{QString::fromStdString(form.steps[i].caption), {}};
        for (size_t j = 0; j < form.steps[i].run.size(); ++j) {
            Step step;
            if (!formhost::ParseFormStep(form.steps[i].run[j], &step, &error)) {
                std::fprintf(stderr, "formhost: %s: steps[%zu].run[%zu]: %s\n",
                             formhost::FileNameBytes(path).c_str(), i, j, error.c_str());
                return 2;
            }
            entry.run.push_back(std::move(step));
        }
        form_steps.push_back(std::move(entry));
    }
    // A run with steps, or one that quits, is scripted: nothing waits for a person.
    bool scripted = quit || !steps.empty();
    formhost::FormHost window(path, std::move(form), std::move(form_steps), scripted);
    bool opened = window.Open();
    if (new_prog) window.AddNew(*new_prog);
    window.show();
    window.EnableStepButtons(steps.empty());
    for (const Step& s : steps) {
        QCoreApplication::processEvents();
        window.SetStep(s.Written());
        formhost::RunStep(window, s);
        window.SetStep({});
    }
    int status = opened && window.error_count() == 0 ? 0 : 1;
    if (quit) {
        window.ClosePages();
        return status;
    }
    window.host().set_scripted(false);
    window.EnableStepButtons(true);
    window.Refresh();
    app.exec();
    return status;
}
