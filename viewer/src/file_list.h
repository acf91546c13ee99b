// File1's kind: the files of one folder whose names match a pattern (case does not matter, as in
// the file systems these messages come from), sorted by name. Clicked() fires for every click on
// a file, the same one again included, and for every move of the selection by keyboard.
#pragma once

#include <QListWidget>
#include <QString>

namespace mailpeek {

class FileList : public QListWidget {
    Q_OBJECT
  public:
    explicit FileList(const QString& pattern, QWidget* parent = nullptr);

    QString Folder() const { return folder_; }
    // Shows the files of `folder`; nothing is selected afterwards.
    void SetFolder(const QString& folder);
    // Reads the folder again.
    void Refresh();
    // The selected file's name, empty when none is selected.
    QString FileName() const;

  signals:
    void Clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString pattern_;
    QString folder_;
    bool filling_ = false;
    bool mouse_down_ = false;
};

}  // namespace mailpeek
