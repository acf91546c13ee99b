// Form1, Mailpeek's one window: a drive list, a folder list and a list of the folder's "*.eml"
// files; a click on a file shows its subject, plain-text body, mailer and attachment names, read
// through a fresh Orvela Message object each time.
#pragma once

#include <functional>
#include <vector>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include "drives.h"
#include "file_list.h"
#include "folder_list.h"

namespace mailpeek {

class Form1 : public QWidget {
    Q_OBJECT
  public:
    // Shows a failure of a call into the message library; the window goes on afterwards.
    using MessageBoxFn = std::function<void(const QString& title, const QString& text)>;

    // The caption before the first click.
    static const QString kStartCaption;

    // The drive list shows `drives` (the machine's mounts when none are given) with the drive of
    // the current folder chosen, and the window loads.
    explicit Form1(std::vector<Drive> drives = ReadDrives(), QWidget* parent = nullptr);

    // Replaces the message box (tests record the texts instead of showing a modal box).
    void setMessageBox(MessageBoxFn fn) { messageBox_ = std::move(fn); }

    // The controls, by their names.
    QGroupBox* Frame1 = nullptr;
    QComboBox* Drive1 = nullptr;
    FolderList* Dir1 = nullptr;
    FileList* File1 = nullptr;
    QLabel* Label3 = nullptr;
    QPlainTextEdit* Text2 = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* Combo1 = nullptr;
    QLabel* Label1 = nullptr;
    QPlainTextEdit* Text1 = nullptr;
    QLabel* Label4 = nullptr;

    // The mount point that Drive1 shows.
    QString drive() const;

  private:
    void Form_Load();
    void Drive1_Change();
    void Dir1_Change();
    void File1_Click();
    // The folder a drive opens at: the current folder when it lies on that drive, else its root.
    QString DriveFolder(int index) const;
    void Report(const QString& text);

    std::vector<Drive> drives_;
    MessageBoxFn messageBox_;
};

}  // namespace mailpeek
