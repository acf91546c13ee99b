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
    void SetMessageBox(MessageBoxFn fn) { message_box_ = std::move(fn); }

    // The controls, by their names.
    QGroupBox* Frame1() const { return frame1_; }
    QComboBox* Drive1() const { return drive1_; }
    FolderList* Dir1() const { return dir1_; }
    FileList* File1() const { return file1_; }
    QLabel* Label3() const { return label3_; }
    QPlainTextEdit* Text2() const { return text2_; }
    QLabel* Label2() const { return label2_; }
    QComboBox* Combo1() const { return combo1_; }
    QLabel* Label1() const { return label1_; }
    QPlainTextEdit* Text1() const { return text1_; }
    QLabel* Label4() const { return label4_; }

    // The mount point that Drive1 shows.
    QString CurrentDrive() const;

    // Opens a message file named on the command line: the drive and folder lists move to its
    // folder, the file list selects it (which shows it, as a click would), and a file that the
    // list does not show (another extension) is shown all the same. Returns false, showing
    // nothing, when `path` is no file.
    bool OpenFile(const QString& path);

  private:
    void Form_Load();
    void Drive1_Change();
    void Dir1_Change();
    void File1_Click();
    // Reads the message file at `path` into the subject, body, mailer and attachment controls.
    void ShowMessage(const QString& path);
    // The folder a drive opens at: the current folder when it lies on that drive, else its root.
    QString DriveFolder(int index) const;
    void Report(const QString& text);

    QGroupBox* frame1_ = nullptr;
    QComboBox* drive1_ = nullptr;
    FolderList* dir1_ = nullptr;
    FileList* file1_ = nullptr;
    QLabel* label3_ = nullptr;
    QPlainTextEdit* text2_ = nullptr;
    QLabel* label2_ = nullptr;
    QComboBox* combo1_ = nullptr;
    QLabel* label1_ = nullptr;
    QPlainTextEdit* text1_ = nullptr;
    QLabel* label4_ = nullptr;
    std::vector<Drive> drives_;
    MessageBoxFn message_box_;
};

}  // namespace mailpeek
