// formhost's steps as written, on the command line and in form files.
#include "steps.h"

#include <unistd.h>

#include <QStringList>
#include <cstdlib>

#include "automation/codepage.h"

namespace formhost {

namespace {

const QStringList& WithArgument() {
    static const QStringList options = {
        "--set",    "--call",        "--click",      "--right-click", "--type",
        "--answer", "--choose-file", "--pages",      "--page-set",    "--wait",
        "--report", "--screenshot",  "--open-pages", "--run-step"};
    return options;
}

const QStringList& Alone() {
    static const QStringList options = {"--save", "--apply", "--close-pages", "--run-steps"};
    return options;
}

// The steps a form file may carry: they only set, call, click and type on the form's own
// controls and pages, answer message boxes and let time pass.
const QStringList& InForms() {
    static const QStringList options = {"--set",      "--call",   "--click", "--right-click",
                                        "--type",     "--answer", "--pages", "--close-pages",
                                        "--page-set", "--apply",  "--wait"};
    return options;
}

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

bool TakesArgument(const QString& option) {
    return WithArgument().contains(option);
}

bool StandsAlone(const QString& option) {
    return Alone().contains(option);
}

bool ParseFormStep(const std::string& text, Step* step, std::string* error) {
    const QString written = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const qsizetype space = written.indexOf(' ');
    Step parsed;
    parsed.what = space < 0 ? written : written.left(space);
    if (!InForms().contains(parsed.what)) {
        std::string why = "\"";  // built piece by piece: GCC 12 warns on "literal" + string&&
        why += parsed.what.toStdString();
        why += "\" is not a step a form may carry";
        return Refuse(error, why);
    }
    if (TakesArgument(parsed.what)) {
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

}  // namespace formhost
