/*
 * Builds and runs step 1 of the wizard: a folder browser, the file list with a column of command
 * buttons and its own context menu, and a preview of the selected list file or of a file clicked
 * in the browser. Each command that adds files goes through addFiles, which holds quietSelection_
 * while adding so selection changes start no preview, and then previews the selection once.
 * Removing and clearing also hold the flag and decide themselves what the preview shows. Pane
 * geometry is set with fixed offsets by layOutPanes, and IsCurrentPage, used by both wizard pages,
 * lives here.
 */
#include "ui/pages/files_page.h"

#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/file_list_document.h"
#include "ui/application.h"
#include "ui/file_list.h"
#include "ui/pages/wizard_page.h"
#include "ui/paths.h"
#include "ui/previews.h"
#include "ui/widgets.h"

bool IsCurrentPage(const QWidget* page) {
    // A page that is not held in a QStackedWidget counts as current, so its commands run when it
    // stands alone.
    const auto* wizard = qobject_cast<const QStackedWidget*>(page->parentWidget());
    return !wizard || wizard->currentWidget() == page;
}

FilesPage::FilesPage(const MainWindowDialogs& dialogs, QWidget* parent) : QWidget(parent), dialogs_(dialogs) {
    QVBoxLayout* layout =
        SetUpWizardPage(this, "step1", QStringLiteral("Files - step 1 of 3"),
                        QStringLiteral("Please select the pictures you would like to convert or edit"),
                        "lblPleaseselectthepicturesyoutwouldliketoconvertoredit");

    stepOneSplitter_ = Named(new QSplitter(Qt::Horizontal, this), "Splitter1");
    stepOneSplitter_->setChildrenCollapsible(false);
    layout->addWidget(stepOneSplitter_, 1);

    // The folder browser.
    browserPanel_ = Named(new QWidget, "Panel2");
    browserPanel_->setMinimumSize(1, 1);
    browserBox_ = Named(new QGroupBox(QStringLiteral("Select files"), browserPanel_), "GroupBox7");
    shell_ = new ShellBrowser(browserBox_);

    fileListSplitter_ = Named(new QSplitter(Qt::Vertical), "Panel3");
    fileListSplitter_->setChildrenCollapsible(false);

    // The file list with its buttons down the left side.
    fileListPanel_ = Named(new QWidget, "Panel5");
    fileListPanel_->setMinimumSize(1, 1);
    fileListBox_ = Named(new QGroupBox(QStringLiteral("Add files to list"), fileListPanel_), "gb1selectfiles");
    struct ButtonSpec {
        const char* name;
        QStyle::StandardPixmap icon;
        const char* hint;
        void (FilesPage::*handler)();
    };
    const ButtonSpec buttons[] = {
        {"SpeedButton9", QStyle::SP_ArrowRight, "Add", &FilesPage::onAddSelectedClicked},
        {"SpeedButton10", QStyle::SP_MediaSeekForward, "Add all", &FilesPage::onAddAllClicked},
        {"SpeedButton12", QStyle::SP_DialogOpenButton, "Add file(s) to files list", &FilesPage::onAddFilesClicked},
        {"SpeedButton11", QStyle::SP_DialogDiscardButton, "Remove selected file(s) from list",
         &FilesPage::onRemoveFileClicked},
        {"SpeedButton13", QStyle::SP_DialogResetButton, "Clear file list", &FilesPage::onClearFilesClicked},
    };
    // The five buttons form a column at x 6, 30 pixels apart, starting at y 24.
    int y = 24;
    for (const ButtonSpec& spec : buttons) {
        QToolButton* b = MakeToolButton(fileListBox_, QString::fromLatin1(spec.name),
                                        style()->standardIcon(spec.icon), QString::fromLatin1(spec.hint));
        b->move(6, y);
        y += 30;
        ConnectGuarded(b, &QToolButton::clicked, this, spec.handler);
    }
    fileList_ = new FileListView(fileListBox_);
    // Selection changes made while quietSelection_ is set start no preview.
    connect(fileList_, &QTreeWidget::itemSelectionChanged, this, [this] { Guarded([this] { onFileSelected(); }); });
    // The file list's own menu runs the commands of the buttons beside it.
    fileListMenu_ = Named(new QMenu(this), "lb1filesmenu");
    ConnectGuarded(AddNamedAction(fileListMenu_, "Addfiles1", "Add files..."), &QAction::triggered, this,
                   &FilesPage::onAddFilesClicked);
    ConnectGuarded(AddNamedAction(fileListMenu_, "Removeselected1", "Remove selected"), &QAction::triggered, this,
                   &FilesPage::onRemoveFileClicked);
    ConnectGuarded(AddNamedAction(fileListMenu_, "Clearfilelist1", "Clear list"), &QAction::triggered, this,
                   &FilesPage::onClearFilesClicked);
    fileList_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(fileList_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        fileListMenu_->popup(fileList_->viewport()->mapToGlobal(at));
    });

    // The preview.
    preview_ = new PreviewPane(this, {"Panel4", "groupbox5", "previewimage", "lbl1none", "PopupMenu20002", "Fullscreen1"});
    connect(preview_, &PreviewPane::fullScreenRequested, this, &FilesPage::fullScreenRequested);

    fileListSplitter_->addWidget(fileListPanel_);
    fileListSplitter_->addWidget(preview_->panel());
    fileListSplitter_->setStretchFactor(0, 1);
    fileListSplitter_->setStretchFactor(1, 0);
    fileListSplitter_->setSizes({300, 243});

    stepOneSplitter_->addWidget(browserPanel_);
    stepOneSplitter_->addWidget(fileListSplitter_);
    stepOneSplitter_->setStretchFactor(0, 0);
    stepOneSplitter_->setStretchFactor(1, 1);
    // The browser starts 321 pixels wide; only the file-list side stretches when the window grows.
    stepOneSplitter_->setSizes({321, 330});

    connect(shell_->filterCombo(), &QComboBox::currentIndexChanged, this,
            [this] { Guarded([this] { onFilterChanged(); }); });
    connect(shell_, &ShellBrowser::fileClicked, this,
            [this](const QString& path) { Guarded([this, path] { onBrowserFileClicked(path); }); });
    connect(shell_, &ShellBrowser::fileActivated, this,
            [this](const QString& path) { Guarded([this, path] { addFiles({path}); }); });
}

FilesPage::~FilesPage() { delete preview_; }

// --- Layout ---------------------------------------------------------------------

void FilesPage::setPaneSizes(int browserWidth, int previewHeight) {
    // 330 is only the file list's share; the splitter gives that side whatever the browser leaves.
    stepOneSplitter_->setSizes({SavedPaneSize(browserWidth, kMinimumBrowserWidth, kDesignedBrowserWidth), 330});
    fileListSplitter_->setSizes({300, SavedPaneSize(previewHeight, kMinimumPreviewHeight, kDesignedPreviewHeight)});
}

int FilesPage::browserWidth() const { return browserPanel_->width(); }

int FilesPage::previewHeight() const { return preview_->panel()->height(); }

QList<QWidget*> FilesPage::panes() const { return {browserPanel_, preview_->panel(), fileListPanel_}; }

void FilesPage::layOutPanes() {
    QComboBox* folderCombo = shell_->folderCombo();
    QToolButton* top = shell_->topButton();
    QListWidget* contentsList = shell_->contentsList();
    QComboBox* filterCombo = shell_->filterCombo();

    browserBox_->setGeometry(5, 5, browserPanel_->width() - 9, browserPanel_->height() - 10);
    // The folder combo leaves room for the top button, a 5-pixel gap and the box margins on its
    // right.
    folderCombo->setGeometry(8, 24, browserBox_->width() - top->width() - 21, folderCombo->height());
    top->setGeometry(folderCombo->x() + folderCombo->width() + 5, 24, top->width(), folderCombo->height());
    // The contents list fills the height between the folder combo and the filter combo, with
    // 2-pixel gaps.
    contentsList->setGeometry(
        8, folderCombo->y() + folderCombo->height() + 2, browserBox_->width() - 16,
        browserBox_->height() - folderCombo->y() - folderCombo->height() - filterCombo->height() - 12);
    filterCombo->setGeometry(8, contentsList->y() + contentsList->height() + 2, browserBox_->width() - 16,
                             filterCombo->height());

    fileListBox_->setGeometry(4, 5, fileListPanel_->width() - 10, fileListPanel_->height() - 9);
    // The list starts at x 37, to the right of the button column.
    fileList_->setGeometry(37, 24, fileListBox_->width() - 45, fileListBox_->height() - 32);

    // The splitter must leave the list above the preview some room.
    QWidget* previewPanel = preview_->panel();
    QGroupBox* previewBox = preview_->box();
    PreviewImage* picture = preview_->image();
    // Keeps at least 175 pixels of the splitter for the file list; max(1, …) stops the height from
    // reaching zero or less.
    previewPanel->setMaximumHeight(std::max(1, fileListSplitter_->height() - 175));
    previewBox->setGeometry(4, 4, previewPanel->width() - 10, previewPanel->height() - 10);
    // This preview has no button row, so the picture leaves only 21 pixels for the title and
    // frame.
    picture->setGeometry(5, 16, previewBox->width() - 10, previewBox->height() - 21);
    preview_->centreNoneLabel();
}

// --- The file list --------------------------------------------------------------

void FilesPage::addFile(const QString& path) { fileList_->addFile(path); }

void FilesPage::addFiles(const QStringList& paths) {
    {
        // One preview when the command ends, not one per added file.
        const QScopedValueRollback<bool> quiet(quietSelection_, true);
        for (const QString& path : paths) addFile(path);
    }
    // Previews only when the list has a selection after the adds.
    previewSelectedFile();
}

void FilesPage::onAddFilesClicked() { addFiles(dialogs_.openPictures(window())); }

void FilesPage::onAddSelectedClicked() { addFiles(shell_->selectedPaths()); }

void FilesPage::onAddAllClicked() { addFiles(shell_->filesToAddAll()); }

void FilesPage::onRemoveFileClicked() {
    // The command does nothing while another page is shown.
    if (!IsCurrentPage(this)) return;
    const QScopedValueRollback<bool> quiet(quietSelection_, true);
    const int i = fileList_->selectedIndex();
    if (i >= 0) fileList_->removeAt(i);
    if (fileList_->count() == 0) {
        preview_->clear();
        return;
    }
    // With three files, removing index 2 selects index 1 and previews it.
    if (i > 0) {
        fileList_->selectIndex(i - 1);
    } else if (i == 0 && fileList_->count() >= 2) {
        fileList_->selectIndex(0);
    } else {
        // Nothing selected: the preview keeps what it shows.
        fileList_->selectIndex(-1);
        return;
    }
    // The selection above was quiet, so the newly selected file is previewed here.
    previewSelectedFile();
}

void FilesPage::onClearFilesClicked() {
    {
        const QScopedValueRollback<bool> quiet(quietSelection_, true);
        fileList_->clear();
    }
    // The preview is cleared once, after the list is empty.
    preview_->clear();
}

void FilesPage::onOpenFileListChosen() {
    const QString path = dialogs_.openFileList(window());
    if (path.isEmpty()) return;
    QStringList paths;
    // Each entry read from the list document is turned from a native path into a Qt path and added
    // to the current files; nothing is replaced.
    for (const std::string& line : pictorix::ReadFileListDocument(ToNativePath(path))) paths << FromNativePath(line);
    addFiles(paths);
}

void FilesPage::onSaveFileListChosen() {
    bool firstFilter = false;
    const QString name = dialogs_.saveFileList(window(), &firstFilter);
    if (name.isEmpty()) return;
    std::string path = ToNativePath(name);
    // When the dialog's first filter was chosen, the path goes through WithPflExtension before
    // writing.
    if (firstFilter) path = pictorix::WithPflExtension(path);
    pictorix::WriteFileListDocument(path, fileList_->entries());
}

void FilesPage::onFileSelected() {
    if (!quietSelection_) previewSelectedFile();
}

void FilesPage::previewSelectedFile() {
    const int selected = fileList_->selectedIndex();
    // With nothing selected the preview keeps what it shows.
    if (selected >= 0) previewFile(selected, QString());
}

void FilesPage::onFilterChanged() { shell_->setMasks(shell_->selectedFilterMasks()); }

void FilesPage::onBrowserFileClicked(const QString& path) { previewFile(-1, path); }

void FilesPage::previewFile(int index, const QString& path) {
    // A list position of 0 or more previews that list entry; -1, as sent for a browser click,
    // previews the given path; upright turning is on when no source is set.
    preview_->request(PreviewPictureJob(ToNativePath(index >= 0 ? fileList_->fullPath(index) : path),
                                         !autorotate_ || autorotate_()));
}
