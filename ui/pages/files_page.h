#pragma once
// Step 1 of the wizard: the folder browser, the file list with its commands, and the
// preview of the picture selected in either.
#include <functional>

#include <QGroupBox>
#include <QImage>
#include <QList>
#include <QMenu>
#include <QSplitter>
#include <QStringList>
#include <QWidget>

#include "ui/main_window_dialogs.h"

class FileListView;
class PreviewPane;
class ShellBrowser;

// True when the page is the one its wizard shows: the page's commands that the menus
// also reach act only there.
bool IsCurrentPage(const QWidget* page);

class FilesPage : public QWidget {
    Q_OBJECT
public:
    // The dialogs are the window's: tests replace them after the page is made.
    explicit FilesPage(const MainWindowDialogs& dialogs, QWidget* parent = nullptr);
    ~FilesPage() override;

    FileListView* fileList() const { return fileList_; }
    ShellBrowser* shellBrowser() const { return shell_; }
    PreviewPane* preview() const { return preview_; }
    // Where the previews learn whether pictures are turned upright by their metadata
    // (step 3's setting); upright when never set.
    void setAutoRotateSource(std::function<bool()> autorotate) { autorotate_ = std::move(autorotate); }
    QMenu* fileListMenu() const { return fileListMenu_; }

    void addFile(const QString& path);
    // Adds files as one command: one preview of the selected entry at its end.
    void addFiles(const QStringList& paths);
    void onAddFilesClicked();
    void onAddSelectedClicked();
    void onAddAllClicked();
    // Removes the selected file; only while the page is shown.
    void onRemoveFileClicked();
    void onClearFilesClicked();
    void onOpenFileListChosen();
    void onSaveFileListChosen();
    void onFileSelected();
    void onFilterChanged();
    void onBrowserFileClicked(const QString& path);
    void previewFile(int index, const QString& path);

    // The pane sizes the settings file keeps: the browser's width and the preview's height.
    void setPaneSizes(int browserWidth, int previewHeight);
    int browserWidth() const;
    int previewHeight() const;
    // The panes whose sizes the layout rules follow, and the rules.
    QList<QWidget*> panes() const;
    void layOutPanes();

signals:
    // The full-screen command of the preview, with its picture.
    void fullScreenRequested(const QImage& picture);

private:
    std::function<bool()> autorotate_;
    void previewSelectedFile();

    const MainWindowDialogs& dialogs_;
    bool quietSelection_ = false;  // selection changes made by a command preview nothing

    QSplitter* stepOneSplitter_ = nullptr;
    QWidget* browserPanel_ = nullptr;
    QSplitter* fileListSplitter_ = nullptr;
    QWidget* fileListPanel_ = nullptr;
    QGroupBox* browserBox_ = nullptr;
    ShellBrowser* shell_ = nullptr;
    QGroupBox* fileListBox_ = nullptr;
    FileListView* fileList_ = nullptr;
    QMenu* fileListMenu_ = nullptr;  // the file list's right-click menu
    PreviewPane* preview_ = nullptr;
};
