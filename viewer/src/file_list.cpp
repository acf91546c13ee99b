/*
 * Lists one folder's matching files and turns row changes and mouse releases into Clicked. Refresh
 * holds filling_ so that refilling stays silent. A press holds mouse_down_, which leaves the
 * signal to the release.
 */
#include "file_list.h"

#include <QMouseEvent>

#include "file_names.h"

namespace mailpeek {

FileList::FileList(const QString& pattern, QWidget* parent)
    : QListWidget(parent), pattern_(pattern) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    // A move by keyboard is a click too; a press of the mouse waits for its release.
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_ && !mouse_down_ && row >= 0) emit Clicked();
    });
}

void FileList::SetFolder(const QString& folder) {
    folder_ = folder;
    Refresh();
}

void FileList::Refresh() {
    filling_ = true;
    clear();
    addItems(FolderEntries(folder_, EntryKind::kFiles, pattern_));
    setCurrentRow(-1);
    filling_ = false;
}

QString FileList::FileName() const {
    const QListWidgetItem* item = currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

void FileList::mousePressEvent(QMouseEvent* event) {
    // Set before the base call, which may change the current row and so run the handler at once.
    mouse_down_ = true;
    QListWidget::mousePressEvent(event);
}

void FileList::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    // Cleared only after the base handler, so a row change made there does not add a second
    // Clicked.
    const bool was_down = mouse_down_;
    mouse_down_ = false;
    if (was_down && event->button() == Qt::LeftButton) {
        QListWidgetItem* item = itemAt(event->position().toPoint());
        if (item && item == currentItem() && item->isSelected()) emit Clicked();
    }
}

}  // namespace mailpeek
