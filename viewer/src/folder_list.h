// Dir1's kind: the folders of one path as a small tree. The top lines are the path itself, from
// the root down to the current folder (shown open), and under it the current folder's own
// folders. Opening a line (double click or Enter) makes it the current folder.
#pragma once

#include <QString>
#include <QTreeWidget>

namespace mailpeek {

class FolderList : public QTreeWidget {
    Q_OBJECT
  public:
    explicit FolderList(QWidget* parent = nullptr);

    // The current folder: absolute and clean, so it ends in "/" only when it is the root.
    QString Path() const { return path_; }
    // Moves to another folder and shows it; emits Changed() when the folder is another one.
    void SetPath(const QString& path);
    // The path a line stands for.
    static QString ItemPath(const QTreeWidgetItem* item);

  signals:
    void Changed();

  private:
    void Fill();
    QString path_;
};

}  // namespace mailpeek
