#pragma once
// The file list of step 1 and the folder browser that feeds it.
#include <QComboBox>
#include <QFileSystemWatcher>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QTreeWidget>
#include <vector>

#include "engine/batch.h"
#include "pictureio/formats.h"

class ThumbnailIcons;

// The filters of the folder browser and the open dialog, from the format table:
// "All supported image files" first and "All Files (*.*)" last.
const std::vector<pictorix::OpenFilter>& FileFilters();
// The masks of a filter as this platform's name filters: "*.*" matches names without a
// dot as well, as it does for the users the masks were written for.
QStringList NameFilters(const QString& masks);
// The description of filter row `index` in the current language.
QString FilterDescription(std::size_t index);
// The filters for QFileDialog ("Windows Bitmap (*.bmp *.rle *.dib);;...").
QString DialogFilters();

// The pictures in a folder and its subfolders: the files whose extension leads to a
// reader, each folder's files in name order before its subfolders, also in name order.
// Hidden files and folders and links to folders are passed over.
QStringList PicturesInFolderTree(const QString& folder);
// Dropped paths as the file list takes them: a folder stands for the pictures in it.
QStringList ExpandDroppedPaths(const QStringList& paths);

// lb1files: Name, Type and Folder of each listed file, unsorted or sorted by name.
class FileListView : public QTreeWidget {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, TypeColumn = 1, FolderColumn = 2 };

    explicit FileListView(QWidget* parent = nullptr);

    // Appends the file (at its sorted place in name-sorted mode) and selects it.
    void addFile(const QString& path);
    int count() const { return topLevelItemCount(); }
    pictorix::FileEntry entry(int index) const;
    std::vector<pictorix::FileEntry> entries() const;
    // The file an entry names: its folder, "/" if missing, then its name.
    QString fullPath(int index) const;

    // The selected entry, -1 for none.
    int selectedIndex() const;
    // Selects one entry, or none for -1.
    void selectIndex(int index);
    void removeAt(int index);

    bool nameSorted() const { return nameSorted_; }
    // A click on a column header: "Name" switches to name-sorted mode (sorting at once
    // when the mode changes); "Type" and "Folder" sort once by that column, case-
    // insensitively, and return to unsorted mode.
    void onColumnHeaderClicked(int column);

    // The thumbnails shown as the entries' icons.
    ThumbnailIcons* thumbnails() const { return thumbnails_; }

private:
    void sortBy(int column, bool caseSensitive);
    int sortedInsertPosition(const QString& name) const;

    bool nameSorted_ = false;
    ThumbnailIcons* thumbnails_;
};

// The folder browser of step 1: the folder combo folderCombo, the "Top" button, the
// folder's contents contentsList (folders first, then the files that match the filter)
// and the filter combo filterCombo.
class ShellBrowser : public QObject {
    Q_OBJECT
public:
    explicit ShellBrowser(QWidget* parent);

    QComboBox* folderCombo() const { return folderCombo_; }
    QToolButton* topButton() const { return upButton_; }
    QListWidget* contentsList() const { return contentsList_; }
    QComboBox* filterCombo() const { return filterCombo_; }

    const QString& folder() const { return folder_; }
    // Shows a folder; a folder that does not exist changes nothing.
    void setFolder(const QString& folder);
    // Up to the parent folder; at the root nothing happens.
    void goUp();
    // The masks contentsList shows ("*.bmp;*.jpg").
    void setMasks(const QString& masks);
    const QString& masks() const { return masks_; }
    // The masks of the filter chosen in filterCombo.
    QString selectedFilterMasks() const;

    // Full paths of the items selected in contentsList, files and folders, in view order.
    QStringList selectedPaths() const;
    // The files "Add all" adds: for each mask of the chosen filter in turn, the
    // matching files of the folder, without hidden files, folders and special files.
    QStringList filesToAddAll() const;
    // Lists the folder again.
    void refresh();
    // The thumbnails shown as the pictures' icons.
    ThumbnailIcons* thumbnails() const { return thumbnails_; }
    // The filter combo's first row in the current language.
    void translateFilters();

signals:
    // A file (not a folder) was clicked in contentsList.
    void fileClicked(const QString& path);
    // A file (not a folder) was activated in contentsList: Enter or a double click.
    void fileActivated(const QString& path);

private:
    void fillFolderCombo();
    void itemActivated(QListWidgetItem* item);

    QComboBox* folderCombo_;
    QToolButton* upButton_;
    QListWidget* contentsList_;
    QComboBox* filterCombo_;
    ThumbnailIcons* thumbnails_;
    QFileSystemWatcher watcher_;
    QString folder_;
    QString masks_;
};
