// formhost's window: the form with its controls, the property table, the method call line, the
// event log and the buttons of the form's own steps; and the steps it carries out.
#pragma once

#include <QMainWindow>
#include <QString>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "host/formfile.h"
#include "host/qthost.h"
#include "members.h"
#include "steps.h"

class QComboBox;
class QDialog;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;

namespace formhost {

using host::ControlInstance;

// The Qt host with formhost's dialogs: while a script runs, message boxes and file dialogs are
// answered by the script; every message box is recorded.
class FormQtHost : public host::QtHost {
  public:
    using MessageBoxObserver = std::function<void(const std::u16string& text, LONG style,
                                                  const std::u16string& title, LONG answer)>;

    // While scripted, nothing waits for a person.
    bool scripted() const { return scripted_; }
    void set_scripted(bool scripted) { scripted_ = scripted; }
    // The answer of the next scripted message box (OK without one).
    void QueueAnswer(LONG answer) { answers_.push_back(answer); }
    // The path chosen in the next scripted file dialog (cancelled without one).
    void QueueChosenFile(std::u16string path) { chosen_files_.push_back(std::move(path)); }
    // Told of every message box with its answer.
    void set_on_message_box(MessageBoxObserver observer) { on_message_box_ = std::move(observer); }

    LONG ShowMessageBox(const std::u16string& text, LONG style,
                        const std::u16string& title) override;
    std::u16string ChooseOpenFile(const host::FileDialogRequest& request) override;

  private:
    bool scripted_ = false;
    std::deque<LONG> answers_;
    std::deque<std::u16string> chosen_files_;
    MessageBoxObserver on_message_box_;
};

// How the property pages are shown: for a person until closed, or kept open for the steps.
enum class PagesMode { kKeepOpen, kModal };

class FormHost : public QMainWindow {
  public:
    FormHost(QString path, host::FormFile form, std::vector<StepEntry> steps, bool scripted);

    ~FormHost() override;

    // Creates the form's controls; false when none of them could be made.
    bool Open();

    // Places a new control, named after the last part of its ProgID and the lowest free number.
    bool AddNew(const std::string& prog_id);

    // Saves the form. A failure reaches the host's error handling (the log and the report);
    // only a person is shown it in a message box.
    bool Save();

    ControlInstance* Find(const std::string& name) const;

    // Sets a property through the control's dispatch interface; the failure in *error.
    bool SetProperty(ControlInstance* c, const std::u16string& name, const QString& value,
                     host::ErrorRecord* error = nullptr);

    // Calls a method; its result (reported form) in *value, the failure in *error.
    bool CallMethod(ControlInstance* c, const std::u16string& name, const QString& text,
                    nlohmann::json* value = nullptr, host::ErrorRecord* error = nullptr);

    // The control's pages in a dialog with Apply. Modal: until the person closes it; otherwise
    // it stays open (for the steps that follow) until ClosePages.
    void ShowPages(ControlInstance* c, PagesMode mode);
    void ClosePages();
    // Apply on every changed page; false when one of them failed.
    bool ApplyPages();
    bool PagesOpen() const { return pages_dialog_ != nullptr; }

    // The element named NAME.ELEMENT[(INDEX)]: on the surface of the control NAME or in its open
    // windows, on the open page titled NAME, or in an open window named NAME.
    host::Element* FindElement(const QString& path, host::ErrorRecord* error);

    // ---- what the report holds -----------------------------------------------------------------

    void Fail(const std::string& source, const host::ErrorRecord& error);
    void Result(const std::string& step, nlohmann::json value);
    // The step that runs now, as written; empty between steps.
    void SetStep(std::string step) { step_ = std::move(step); }
    const std::string& step() const { return step_; }
    size_t error_count() const { return errors_.size(); }

    // The report: elements, controls with their properties, the property table (refreshed),
    // events, results, message boxes and errors so far.
    bool WriteReport(const QString& path);

    // Every open top-level window: the main one into `path`, the others as NAME-window.png
    // beside it. The property table is refreshed first, as a person would see it.
    bool Screenshot(const QString& path);

    // The buttons of the form's steps take presses, or not (while a script runs).
    void EnableStepButtons(bool enabled);
    // The form's steps; the entry with that caption, or null.
    const std::vector<StepEntry>& form_steps() const { return form_steps_; }
    const StepEntry* FindFormStep(const QString& caption) const;

    FormQtHost& host() { return host_; }
    void Log(const QString& line);
    // Shows the properties of the selected control again (after a script, for the person).
    void Refresh();

  private:
    static QString StepsWritten(const StepEntry& entry);

    // A person pressed a step's button: it runs as written, its dialogs shown to the person.
    // The buttons wait meanwhile (a --wait runs the event loop, which would take a second press).
    void RunByPerson(size_t index);

    ControlInstance* Selected() const;

    void Select();
    // The property table refreshed: the selected control and each row's property, value as
    // shown and whether it can be edited.
    nlohmann::json TableReport();

    void Edited(QTableWidgetItem* item);

    void RecordEvent(ControlInstance* c, DISPID id, const std::vector<VARIANT*>& args);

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

// An error as the log and the property table show it: "error 380: Invalid property value".
QString Describe(const host::ErrorRecord& e);

}  // namespace formhost
