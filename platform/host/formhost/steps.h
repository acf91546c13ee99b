// formhost's steps: how one is written on the command line or in a form file's "steps" list, and
// which of them a form file may carry.
#pragma once

#include <QString>
#include <string>
#include <string_view>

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

// Options followed by an argument, and options that stand alone.
bool TakesArgument(const QString& option);
bool StandsAlone(const QString& option);

// Reads a step of a form file: the option, then (for one that takes it) a single space and the
// argument, as in "--call Counter1.Show" or "--wait 500". A form file comes from anywhere, so it
// may carry only steps that act on its own controls: none that writes a file, picks a file for
// a control, waits for a person, or runs longer than kLongestFormWait. False, with the reason in
// *error, for anything else; *step is then unchanged.
inline constexpr int kLongestFormWait = 60000;  // milliseconds
bool ParseFormStep(const std::string& text, Step* step, std::string* error);

}  // namespace formhost
