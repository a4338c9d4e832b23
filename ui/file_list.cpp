/*
 * Supplies the file list of a conversion and the folder browser beside it. The first functions
 * turn the registered open filters into glob lists, translated descriptions and a file-dialog
 * filter string, and they expand dropped folders into the pictures under them. FileListView keeps
 * one row per file with name, type and folder texts, and rebuilds each FileEntry from those texts;
 * after a click on the Name header, new files go in sorted order. ShellBrowser wires a folder
 * combo, an up button, a contents list and a filter combo created on its parent widget, and
 * rebuilds the contents whenever the folder, the masks or the folder on disk change.
 */
#include "ui/file_list.h"

#include <QCollator>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardPaths>
#include <QStyle>
#include <algorithm>

#include "core/text_lines.h"
#include "engine/file_list_document.h"
#include "ui/language_sections.h"
#include "ui/paths.h"
#include "ui/thumbnail_loader.h"
#include "ui/widgets.h"

using pictorix::FileEntry;

// Built once on the first call and kept for the program's life; a format registered after that
// call would not appear.
const std::vector<pictorix::OpenFilter>& FileFilters() {
    // Codec modules register their formats at start, before the first window asks.
    static const std::vector<pictorix::OpenFilter> filters = pictorix::OpenFilters();
    return filters;
}

QStringList NameFilters(const QString& masks) {
    QStringList filters;
    // Split at every ";", keeping empty fields as the masks are written.
    for (const QString& mask : masks.split(QLatin1Char(';'))) filters << (mask == QLatin1String("*.*") ? "*" : mask);
    return filters;
}

QString FilterDescription(std::size_t index) {
    // The first row names every picture the program reads: the one row with words to translate.
    const QString description = QString::fromStdString(FileFilters().at(index).description);
    if (index != 0) return description;
    const qsizetype paren = description.indexOf(QLatin1String(" ("));
    const QString words = paren >= 0 ? description.left(paren) : description;
    const QString masks = paren >= 0 ? description.mid(paren) : QString();
    // Example: "All pictures (*.bmp;*.png)" splits into the words "All pictures", which the
    // language can replace, and " (*.bmp;*.png)", which is appended unchanged.
    return DialogText("allpictures.text", words.toUtf8().constData()) + masks;
}

QString DialogFilters() {
    QStringList parts;
    for (std::size_t i = 0; i < FileFilters().size(); ++i) {
        const pictorix::OpenFilter& filter = FileFilters()[i];
        // The masks written in the description are dropped and rebuilt from the filter's own
        // masks, space-separated as file dialogs expect, with the rows joined by ";;".
        QString description = FilterDescription(i);
        const qsizetype paren = description.indexOf(QLatin1String(" ("));
        if (paren >= 0) description.truncate(paren);
        parts << description + " (" + NameFilters(QString::fromStdString(filter.masks)).join(QLatin1Char(' ')) + ")";
    }
    return parts.join(QStringLiteral(";;"));
}

namespace {

void CollectPictures(const QDir& dir, const std::vector<pictorix::PictureFormat>& formats, QStringList& paths) {
    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase;
    // A folder's own files, sorted by name ignoring case, come before the files of its subfolders.
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files, order)) {
        const std::string extension = "." + info.suffix().toLower().toStdString();
        // Files without an extension are skipped; the extension is matched lower-cased with its
        // dot, as ".png" for Photo.PNG.
        if (!info.suffix().isEmpty() && pictorix::FindFormatByExtension(formats, extension))
            paths << info.absoluteFilePath();
    }
    // Symbolic links to folders are not followed, so a link back up the tree cannot make the walk
    // endless.
    for (const QFileInfo& info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, order))
        CollectPictures(QDir(info.absoluteFilePath()), formats, paths);
}

}  // namespace

QStringList PicturesInFolderTree(const QString& folder) {
    QStringList paths;
    CollectPictures(QDir(folder), pictorix::Formats(), paths);
    return paths;
}

QStringList ExpandDroppedPaths(const QStringList& paths) {
    QStringList expanded;
    for (const QString& path : paths) {
        // Paths that are not folders pass through unchecked, whatever their extension.
        if (QFileInfo(path).isDir())
            expanded << PicturesInFolderTree(path);
        else
            expanded << path;
    }
    return expanded;
}

// --- FileListView ---------------------------------------------------------------

namespace {

// The side of the thumbnails the file list and the folder browser show.
constexpr int kThumbnailIconSide = 32;

}  // namespace

FileListView::FileListView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("lb1files"));
    setIconSize(QSize(kThumbnailIconSide, kThumbnailIconSide));
    // Thumbnails are looked up by the row's full path, which is rebuilt from the row's texts.
    thumbnails_ = new ThumbnailIcons(this, [this](const QModelIndex& index) { return fullPath(index.row()); });
    setColumnCount(3);
    setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Folder")});
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Qt's own sorting stays off; header clicks sort through onColumnHeaderClicked, and addFile
    // keeps name order itself.
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(true);
    setColumnWidth(NameColumn, 150);
    setColumnWidth(TypeColumn, 40);
    setColumnWidth(FolderColumn, 50);
    connect(header(), &QHeaderView::sectionClicked, this, &FileListView::onColumnHeaderClicked);
}

void FileListView::addFile(const QString& path) {
    FileEntry entry = pictorix::FileListEntry(ToNativePath(path));
    auto* item = new QTreeWidgetItem;
    item->setText(NameColumn, FromNativePath(entry.name));
    item->setText(TypeColumn, FromNativePath(entry.type));
    item->setText(FolderColumn, FromNativePath(entry.folder));
    item->setToolTip(NameColumn, FromNativePath(pictorix::FileListLine(entry)));
    // In name-sorted mode the row goes after the last equal name; otherwise it is appended. Either
    // way the new row is selected and scrolled into view.
    const int position = nameSorted_ ? sortedInsertPosition(item->text(NameColumn)) : count();
    insertTopLevelItem(position, item);
    selectIndex(position);
}

FileEntry FileListView::entry(int index) const {
    const QTreeWidgetItem* item = topLevelItem(index);
    FileEntry entry;
    // A row that does not exist gives a default entry.
    if (!item) return entry;
    entry.name = ToNativePath(item->text(NameColumn));
    entry.type = ToNativePath(item->text(TypeColumn));
    entry.folder = ToNativePath(item->text(FolderColumn));
    return entry;
}

std::vector<FileEntry> FileListView::entries() const {
    std::vector<FileEntry> result;
    result.reserve(count());
    for (int i = 0; i < count(); ++i) result.push_back(entry(i));
    return result;
}

QString FileListView::fullPath(int index) const { return FromNativePath(entry(index).sourcePath()); }

int FileListView::selectedIndex() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // -1 when nothing is selected.
    return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.first());
}

void FileListView::selectIndex(int index) {
    QTreeWidgetItem* item = index >= 0 ? topLevelItem(index) : nullptr;
    // -1, or a row past the end, clears both the selection and the current index.
    if (!item) {
        clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    setCurrentItem(item);
    scrollToItem(item);
}

void FileListView::removeAt(int index) {
    // Removing the current item would move the selection to a neighbour on its own;
    // the caller decides what is selected afterwards.
    QSignalBlocker blocker(this);
    // Clearing the selection and the current index first means the take leaves nothing selected;
    // the blocker keeps both steps from emitting signals.
    selectIndex(-1);
    delete takeTopLevelItem(index);
}

void FileListView::onColumnHeaderClicked(int column) {
    if (column == NameColumn) {
        // A second click on Name does nothing: the list is already in name order, and addFile
        // keeps it that way.
        if (!nameSorted_) {
            nameSorted_ = true;
            sortBy(NameColumn, true);
        }
        return;
    }
    // Other columns sort once and case-insensitively; rows added later are appended, not placed.
    nameSorted_ = false;
    sortBy(column, false);
}

void FileListView::sortBy(int column, bool caseSensitive) {
    QCollator collator;
    collator.setCaseSensitivity(caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    QTreeWidgetItem* selected = selectedIndex() >= 0 ? topLevelItem(selectedIndex()) : nullptr;
    QSignalBlocker blocker(this);
    // All rows are taken out, sorted and put back; the selected item was remembered by pointer so
    // it can be reselected at its new row.
    QList<QTreeWidgetItem*> items = invisibleRootItem()->takeChildren();
    // stable_sort keeps rows with equal texts in their current order.
    std::stable_sort(items.begin(), items.end(), [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return collator.compare(a->text(column), b->text(column)) < 0;
    });
    addTopLevelItems(items);
    // Still under the blocker, so reselecting emits no selection signals.
    if (selected) selectIndex(indexOfTopLevelItem(selected));
}

int FileListView::sortedInsertPosition(const QString& name) const {
    QCollator collator;
    // Must compare as sortBy(NameColumn, true) does, or the binary search would run over a list
    // sorted in another order.
    collator.setCaseSensitivity(Qt::CaseSensitive);
    int low = 0;
    int high = count();
    while (low < high) {  // after the last equal name
        const int middle = (low + high) / 2;
        if (collator.compare(topLevelItem(middle)->text(NameColumn), name) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    // Example: names A, B, B, C and a new B give 3, after both Bs.
    return low;
}

// --- ShellBrowser ---------------------------------------------------------------

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kIsFolderRole = Qt::UserRole + 1;

}  // namespace

ShellBrowser::ShellBrowser(QWidget* parent) : QObject(parent) {
    // The widgets belong to the parent widget; this object only connects them.
    folderCombo_ = new QComboBox(parent);
    folderCombo_->setObjectName(QStringLiteral("shellcb"));
    folderCombo_->setMaxVisibleItems(20);

    upButton_ = MakeToolButton(parent, QStringLiteral("SpeedButton7"),
                                   parent->style()->standardIcon(QStyle::SP_FileDialogToParent), QStringLiteral("Top"));
    // As tall as the folder combo beside it; the layout rules set the height.
    upButton_->setMinimumHeight(0);
    // Clearing the tool button's height limits leaves its height to the layout rules.
    upButton_->setMaximumHeight(QWIDGETSIZE_MAX);

    contentsList_ = new QListWidget(parent);
    contentsList_->setObjectName(QStringLiteral("shelllv"));
    contentsList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    contentsList_->setUniformItemSizes(true);
    contentsList_->setIconSize(QSize(kThumbnailIconSide, kThumbnailIconSide));
    thumbnails_ = new ThumbnailIcons(contentsList_, [](const QModelIndex& index) {
        // Folders give the thumbnail loader an empty path; files give their absolute path.
        return index.data(kIsFolderRole).toBool() ? QString() : index.data(kPathRole).toString();
    });

    filterCombo_ = new QComboBox(parent);
    filterCombo_->setObjectName(QStringLiteral("filtercb"));
    for (std::size_t i = 0; i < FileFilters().size(); ++i)
        filterCombo_->addItem(FilterDescription(i), QString::fromStdString(FileFilters()[i].masks));
    filterCombo_->setCurrentIndex(0);

    // The layout rules keep the combos' heights; start them at their natural ones.
    for (QComboBox* combo : {folderCombo_, filterCombo_}) {
        combo->ensurePolished();
        combo->resize(combo->width(), combo->sizeHint().height());
    }

    // These masks filter the contents list until setMasks replaces them; choosing a row in the
    // filter combo does not change them here.
    masks_ = QStringLiteral("*.bmp;*.jpg;*.jpeg;*.png;*.gif;*.tiff;*.tif;*.pcx");

    connect(folderCombo_, &QComboBox::activated, this, [this](int index) {
        setFolder(folderCombo_->itemData(index).toString());
    });
    connect(upButton_, &QToolButton::clicked, this, &ShellBrowser::goUp);
    connect(contentsList_, &QListWidget::itemActivated, this, &ShellBrowser::itemActivated);
    connect(contentsList_, &QListWidget::itemClicked, this, [this] {
        // The first selected item decides, as in a multiple selection.
        const QList<QListWidgetItem*> selected = contentsList_->selectedItems();
        if (selected.isEmpty()) return;
        QListWidgetItem* first = selected.first();
        // selectedItems() is not necessarily in row order, so the lowest row is searched for; if
        // that item is a folder, nothing is emitted.
        for (QListWidgetItem* item : selected)
            if (contentsList_->row(item) < contentsList_->row(first)) first = item;
        if (!first->data(kIsFolderRole).toBool()) emit fileClicked(first->data(kPathRole).toString());
    });
    // Any change in the watched folder rebuilds the contents and keeps the selection.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { refresh(); });

    QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Falls back to the home folder when there is no desktop folder.
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::homePath();
    setFolder(start);
}

void ShellBrowser::translateFilters() {
    // Only the first row has translated words; the others stay as registered.
    if (filterCombo_->count() > 0) filterCombo_->setItemText(0, FilterDescription(0));
}

void ShellBrowser::setFolder(const QString& folder) {
    QFileInfo info(folder);
    // Empty or non-folder paths are ignored, and the current folder stays.
    if (folder.isEmpty() || !info.isDir()) return;
    const QString clean = QDir::cleanPath(info.absoluteFilePath());
    // The watcher follows only the current folder: the old one is removed before the new one is
    // added.
    if (!folder_.isEmpty()) watcher_.removePath(folder_);
    folder_ = clean;
    watcher_.addPath(folder_);
    fillFolderCombo();
    refresh();
}

void ShellBrowser::goUp() {
    QDir dir(folder_);
    // At the root there is nothing above, so the call does nothing.
    if (dir.isRoot()) return;
    setFolder(QFileInfo(folder_).absolutePath());
}

void ShellBrowser::setMasks(const QString& masks) {
    masks_ = masks;
    refresh();
}

QString ShellBrowser::selectedFilterMasks() const { return filterCombo_->currentData().toString(); }

void ShellBrowser::fillFolderCombo() {
    QFileIconProvider icons;
    // The blocker keeps the clear and the refill from reaching listeners as index changes.
    QSignalBlocker blocker(folderCombo_);
    folderCombo_->clear();
    // The chain from the root down to the folder, each indented under its parent.
    QStringList chain;
    // Walks up by absolutePath until the root. Example: /home/a/b gives /, /home, /home/a and
    // /home/a/b, indented by 0, 2, 4 and 6 spaces.
    for (QString path = folder_;;) {
        chain.prepend(path);
        QDir dir(path);
        if (dir.isRoot()) break;
        path = QFileInfo(path).absolutePath();
    }
    for (int i = 0; i < chain.size(); ++i) {
        QString name = QFileInfo(chain[i]).fileName();
        // The root has no file name, so its full path is shown.
        if (name.isEmpty()) name = chain[i];
        folderCombo_->addItem(icons.icon(QFileIconProvider::Folder), QString(i * 2, QLatin1Char(' ')) + name, chain[i]);
    }
    // The last entry of the chain is the current folder.
    folderCombo_->setCurrentIndex(static_cast<int>(chain.size()) - 1);
    folderCombo_->setToolTip(folder_);
    // Places to jump to from anywhere.
    const QString home = QDir::homePath();
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    bool separated = false;
    for (const QString& place : {desktop, home}) {
        if (place.isEmpty() || !QFileInfo(place).isDir() || chain.contains(place)) continue;
        // One separator goes before the first place added; there is none when both places are
        // already in the chain or missing.
        if (!separated) folderCombo_->insertSeparator(folderCombo_->count());
        separated = true;
        folderCombo_->addItem(icons.icon(QFileIconProvider::Folder), QFileInfo(place).fileName(), place);
    }
}

void ShellBrowser::refresh() {
    QFileIconProvider icons;
    const QList<QListWidgetItem*> selected = contentsList_->selectedItems();
    QStringList selectedPaths;
    // The selection is saved by path so it survives the clear and the rebuild below.
    for (QListWidgetItem* item : selected) selectedPaths << item->data(kPathRole).toString();

    contentsList_->clear();
    QDir dir(folder_);
    // Folders are listed whatever the masks; files are listed only when they match masks_.
    const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    const QFileInfoList files =
        dir.entryInfoList(NameFilters(masks_), QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfoList* list : {&folders, &files}) {
        // Folders come first, then files, each group by name ignoring case.
        const bool isFolder = list == &folders;
        for (const QFileInfo& info : *list) {
            auto* item = new QListWidgetItem(icons.icon(info), info.fileName(), contentsList_);
            item->setData(kPathRole, info.absoluteFilePath());
            item->setData(kIsFolderRole, isFolder);
            if (selectedPaths.contains(info.absoluteFilePath())) item->setSelected(true);
        }
    }
}

QStringList ShellBrowser::selectedPaths() const {
    QList<QListWidgetItem*> selected = contentsList_->selectedItems();
    // Sorted by row, since selectedItems() need not be in row order; folders are included.
    std::sort(selected.begin(), selected.end(),
              [this](QListWidgetItem* a, QListWidgetItem* b) { return contentsList_->row(a) < contentsList_->row(b); });
    QStringList paths;
    for (QListWidgetItem* item : selected) paths << item->data(kPathRole).toString();
    return paths;
}

QStringList ShellBrowser::filesToAddAll() const {
    QStringList paths;
    QDir dir(folder_);
    // Uses the filter combo's masks, not masks_, and lists only this folder's files, mask by mask,
    // each group by name.
    for (const QString& mask : NameFilters(selectedFilterMasks())) {
        // Skips the empty fields a doubled ";" leaves, so none is passed as a glob.
        if (mask.isEmpty()) continue;
        for (const QFileInfo& info : dir.entryInfoList({mask}, QDir::Files, QDir::Name | QDir::IgnoreCase))
            paths << info.absoluteFilePath();
    }
    return paths;
}

void ShellBrowser::itemActivated(QListWidgetItem* item) {
    if (!item) return;
    // Activating a folder enters it; activating a file emits fileActivated with its path.
    if (item->data(kIsFolderRole).toBool())
        setFolder(item->data(kPathRole).toString());
    else
        emit fileActivated(item->data(kPathRole).toString());
}
