/*
 * Rebuilds the whole tree from one stored path whenever that path changes. Opening a line hands
 * its path to SetPath(), which cleans it, stops if it equals the current one, and otherwise
 * refills the lines before it signals the change, so a listener already finds the new tree and
 * Path(). The user cannot fold lines; Fill() expands all it makes.
 */
#include "folder_list.h"

#include <QHeaderView>
#include <QStyle>

#include "file_names.h"

namespace mailpeek {

namespace {
constexpr int kPathRole = Qt::UserRole;
}

FolderList::FolderList(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(10);
    setUniformRowHeights(true);
    // The path is taken out of the line first, because Fill() deletes every line, the activated
    // one too.
    connect(this, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item, int) { SetPath(ItemPath(item)); });
}

QString FolderList::ItemPath(const QTreeWidgetItem* item) {
    return item ? item->data(0, kPathRole).toString() : QString();
}

void FolderList::SetPath(const QString& path) {
    QString clean = AbsoluteCleanPath(path);
    if (clean == path_) return;
    path_ = clean;
    Fill();
    emit Changed();
}

void FolderList::Fill() {
    clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);

    // The chain from the root down to the current folder, each line inside the one above.
    QTreeWidgetItem* parent = new QTreeWidgetItem(this, QStringList{QStringLiteral("/")});
    parent->setIcon(0, open);
    parent->setData(0, kPathRole, QStringLiteral("/"));
    // Grows by one name per level: for "/home/ann" the lines hold "/", "/home" and "/home/ann". At
    // the root the split gives nothing and "/" stays the current line.
    QString walked;
    for (const QString& name : path_.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        walked += QLatin1Char('/') + name;
        auto* item = new QTreeWidgetItem(parent, QStringList{name});
        item->setIcon(0, open);
        item->setData(0, kPathRole, walked);
        parent = item;
    }
    QTreeWidgetItem* current = parent;

    for (const QString& name : FolderEntries(path_, EntryKind::kFolders)) {
        auto* item = new QTreeWidgetItem(current, QStringList{name});
        item->setIcon(0, closed);
        item->setData(0, kPathRole, JoinName(path_, name));
    }
    expandAll();
    setCurrentItem(current);
    scrollToItem(current, QAbstractItemView::PositionAtTop);
}

}  // namespace mailpeek
