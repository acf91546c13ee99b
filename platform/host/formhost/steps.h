// formhost's steps: the one table of them (how each is written on the command line or in a form
// file's "steps" list, which of them a form file may carry, their help and what each does).
#pragma once

#include <QString>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace formhost {

// One step: its option ("--set") and its argument (null for an option that takes none).
struct Step {
    QString what, arg;
    // The step as written ("--set Counter1.Number=5"), for logs and the report's errors.
    std::string Written() const;
};

// A file name as text and back: the file system's bytes, each byte that is not UTF-8 held as its
// surrogate (automation::FileNameToWide), so that a command-line argument, a step's argument and
// the form's path reach the file they name.
QString FileNameText(std::string_view bytes);
std::string FileNameBytes(const QString& name);
// The absolute form of a file name (relative ones from the current folder).
QString AbsoluteFileName(const QString& name);

class FormHost;

// One entry of a form file's steps: its caption (its button's) and the steps it runs.
struct StepEntry {
    QString caption;
    std::vector<Step> run;
};

// Whether a form file may carry a step, or only the command line.
enum class StepPlace { kCommandLine, kFormsToo };

// One kind of step: its option, the argument it takes as the usage names it (null for an option
// that stands alone), whether a form file may carry it, its help (lines after the first start
// under the first) and what it does to the window. A failure is logged and recorded in the
// report's errors; the script goes on.
struct StepKind {
    const char* option;
    const char* argument;
    StepPlace place;
    const char* help;
    void (*run)(FormHost& window, const Step& step);

    bool TakesArgument() const { return argument != nullptr; }
};

// Every kind of step, in the order the usage lists them; the one written as `option`, or null.
std::span<const StepKind> StepKinds();
const StepKind* FindStepKind(const QString& option);
// The usage's lines of the steps, from the table: "  --set NAME.PROPERTY=VALUE   sets ...".
std::string StepsHelp();

// Reads a step of a form file: the option, then (for one that takes it) a single space and the
// argument, as in "--call Counter1.Show" or "--wait 500". A form file comes from anywhere, so it
// may carry only steps that act on its own controls: none that writes a file, picks a file for
// a control, waits for a person, or runs longer than kLongestFormWait. False, with the reason in
// *error, for anything else; *step is then unchanged.
inline constexpr int kLongestFormWait = 60000;  // milliseconds
bool ParseFormStep(const std::string& text, Step* step, std::string* error);

// Carries out one scripted step; a failure is recorded in the report's errors.
void RunStep(FormHost& w, const Step& s);
// Runs the steps of one entry of the form's list in order; each is its own step in the log and
// in the report's errors.
void RunFormStep(FormHost& w, const StepEntry& entry);

}  // namespace formhost
