/*
 * Builds the wizard main window: a menu bar, a stack of three pages (files, actions, output) and a
 * row of Back, Next, Start and Cancel buttons. Menu actions and buttons reach the pages through
 * `on`, which runs each command through Guarded. DefaultDialogs builds the dialog hooks once, and
 * the window hands that bundle to the files and actions pages and, through a lambda, to the output
 * page. The constructor registers the window with the language controller only after the menus and
 * pages exist, so their named children can be translated. Files named on the command line join the
 * list on the first show, and dropped files are refused while a run is going.
 */
#include "ui/main_window.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QFileInfo>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "ui/application.h"
#include "ui/batch_runner.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/full_screen_viewer.h"
#include "ui/dialogs/progress_window.h"
#include "ui/file_list.h"
#include "ui/language.h"
#include "ui/language_sections.h"
#include "ui/pages/actions_page.h"
#include "ui/pages/files_page.h"
#include "ui/pages/output_page.h"
#include "ui/previews.h"
#include "ui/widgets.h"

using pictorix::ReplaceAnswer;

namespace {

// Message texts (English; the language files translate them).

const char* const kFileListFilters = "Files list (*.pfl);;All files (*)";
// The save hook compares the chosen filter with the first entry of this string to set firstFilter.
const char* const kActionListFilters = "Actions list (*.acf);;All files (*)";

// Fills each dialog hook the window and its pages call. Titles come from DialogText inside the
// lambdas, so a language change shows the next time a dialog opens.
MainWindow::Dialogs DefaultDialogs() {
    MainWindow::Dialogs d;
    // The dialog comes back to the folder the last pictures were added from.
    d.openPictures = [lastFolder = std::make_shared<QString>()](QWidget* parent) {
        // lastFolder is a shared_ptr captured by value, so every copy of this hook shares one
        // remembered folder. It is empty until the first successful choice.
        const QStringList files = ChoosePicturesWithPreview(parent, DialogText("addfiles.title", "Add file(s)"),
                                                            *lastFolder, DialogFilters(), true);
        // A cancelled dialog returns an empty list and keeps the old folder. Otherwise the first
        // file's folder is kept, e.g. /pics/a.jpg gives /pics.
        if (!files.isEmpty()) *lastFolder = QFileInfo(files.first()).absolutePath();
        return files;
    };
    d.openFileList = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, DialogText("openfilelist.title", "Open files list"), QString(),
                                            QString::fromLatin1(kFileListFilters));
    };
    // `selected` starts as the first filter so the dialog opens with it. firstFilter then tells
    // the caller whether the user kept "Files list (*.pfl)" or switched to "All files".
    d.saveFileList = [](QWidget* parent, bool* firstFilter) {
        const QString filters = QString::fromLatin1(kFileListFilters);
        QString selected = filters.section(QStringLiteral(";;"), 0, 0);
        QString name = QFileDialog::getSaveFileName(parent, DialogText("savefilelist.title", "Save files list as"),
                                                    QString(), filters, &selected);
        *firstFilter = selected == filters.section(QStringLiteral(";;"), 0, 0);
        return name;
    };
    d.browseForFolder = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    };
    d.message = [](QWidget* parent, const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Pictorix"), text, QMessageBox::Ok, parent);
        box.exec();
    };
    // Replace questions are asked through AskReplaceQuestion, which is shared with code outside
    // this file.
    d.askReplace = AskReplaceQuestion;
    d.openActions = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, DialogText("open.title", "Open"), QString(),
                                            QString::fromLatin1(kActionListFilters));
    };
    // Works like saveFileList, using the actions-list filters and its own title.
    d.saveActions = [](QWidget* parent, bool* firstFilter) {
        const QString filters = QString::fromLatin1(kActionListFilters);
        QString selected = filters.section(QStringLiteral(";;"), 0, 0);
        QString name = QFileDialog::getSaveFileName(parent, DialogText("saveas.title", "Save As"), QString(),
                                                    filters, &selected);
        *firstFilter = selected == filters.section(QStringLiteral(";;"), 0, 0);
        return name;
    };
    // QInputDialog::getText returns an empty string when the user cancels, so callers see a cancel
    // as an empty name.
    d.presetName = [](QWidget* parent) {
        return QInputDialog::getText(parent, DialogText("savepreset.title", "Save as preset"),
                                     DialogText("savepreset.text", "Name of the preset:"));
    };
    // No is the default button, so pressing Enter declines. The hook returns true only for an
    // explicit Yes.
    d.confirm = [](QWidget* parent, const QString& text) {
        return QMessageBox::question(parent, QStringLiteral("Pictorix"), text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    return d;
}

}  // namespace

// Each signal's arguments are dropped, and the command is copied into the lambda. Because this
// window is the context object, Qt removes the connection when the window is destroyed.
template <class Sender, class Signal, class Command>
void MainWindow::on(Sender* sender, Signal signal, Command command) {
    connect(sender, signal, this, [command] { Guarded(command); });
}

// --- Start-up -------------------------------------------------------------------

MainWindow::MainWindow(const QStringList& commandLineFiles, QWidget* parent)
    : QMainWindow(parent), dialogs_(DefaultDialogs()), commandLineFiles_(commandLineFiles) {
    // The object name is the same as the window's language section, "TForm1".
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Pictorix"));

    connectRunner();

    createMenus();
    // createWizard hands newActionMenu_ to the actions page, and createMenus creates that menu, so
    // the menus must be built first.
    setCentralWidget(createWizard());

    // The starting size is slightly larger than the minimum size.
    setMinimumSize(640, 614);
    resize(652, 624);
    // The section translates the controls of all three pages: they are the window's children.
    LanguageController::instance().attach(this, LanguageSection(TranslatedWindow::MainWindow), MainWindowIgnoredTexts(),
                                          [this] { onLanguageChanged(); });
    // By this point attach has already registered the window, so the settings and language check
    // run with every page and menu in place.
    loadSettings();
    checkCurrentLanguage();

    // These calls run after loadSettings, so the output page's dependent controls are set from the
    // loaded values.
    outputPage_->onDestinationChanged();
    outputPage_->onBackupToggled();
    setAcceptDrops(true);

    outputPage_->onFormatChanged();

    // Both pages are built and translated by now, so the tooltips take the captions as they
    // currently stand.
    actionsPage_->showCheckBoxCaptionAsToolTip();
    outputPage_->showCheckBoxCaptionsAsToolTips();

    // Setting the step explicitly puts the Back, Next and Start buttons into the state for step 0,
    // not just the visible page.
    setStep(0);
}

MainWindow::~MainWindow() {
    // A run still going is cancelled and waited for before the window goes; the pages'
    // previews then wait for their workers.
    delete runner_;
}

// The object names given to menus and actions are the names that language-file keys use, for
// example "MenuItem4.text".
void MainWindow::createMenus() {
    QMenuBar* bar = menuBar();

    QMenu* file = Named(bar->addMenu(QStringLiteral("&File")), "File1");
    on(AddNamedAction(file, "MenuItem4", "Open files list...", QKeySequence(Qt::CTRL | Qt::Key_L)), &QAction::triggered,
       [this] { filesPage_->onOpenFileListChosen(); });
    on(AddNamedAction(file, "MenuItem5", "Save files list as...", QKeySequence(Qt::CTRL | Qt::Key_S)),
       &QAction::triggered, [this] { filesPage_->onSaveFileListChosen(); });
    file->addSeparator();
    on(AddNamedAction(file, "FileAddfile1", "Add file(s)...", QKeySequence(Qt::CTRL | Qt::Key_O)), &QAction::triggered,
       [this] { filesPage_->onAddFilesClicked(); });
    // Step 1 is the actions page, so the index checked below is zero-based.
    on(AddNamedAction(file, "FileDeleteselectedfiles1", "Remove selected file(s) from files list",
                      QKeySequence(Qt::Key_Delete)),
       &QAction::triggered, [this] {
           // Del removes what the shown step lists: a file on step 1, an action on step 2.
           if (currentStep() == 1)
               actionsPage_->onDeleteActionClicked();
           else
               filesPage_->onRemoveFileClicked();
       });
    on(AddNamedAction(file, "FileClearfileslist1", "Clear files list"), &QAction::triggered,
       [this] { filesPage_->onClearFilesClicked(); });
    file->addSeparator();
    QAction* exit = AddNamedAction(file, "FileExit1", "&Exit", QKeySequence(Qt::ALT | Qt::Key_F4));
    // setShortcuts replaces the single shortcut passed to AddNamedAction, so Exit now answers to
    // both Alt+F4 and Ctrl+Q.
    exit->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_F4), QKeySequence(Qt::CTRL | Qt::Key_Q)});
    // Closing the window goes straight to QWidget::close, without Guarded.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* steps = Named(bar->addMenu(QStringLiteral("&Steps")), "Steps1");
    on(AddNamedAction(steps, "StepsStep11", "Step &1"), &QAction::triggered, [this] { onStepOneChosen(); });
    on(AddNamedAction(steps, "StepsStep21", "Step &2"), &QAction::triggered, [this] { onStepTwoChosen(); });
    on(AddNamedAction(steps, "StepsStep31", "Step &3"), &QAction::triggered, [this] { onStepThreeChosen(); });
    steps->addSeparator();
    on(AddNamedAction(steps, "StepsStartconversion1", "Start &conversion"), &QAction::triggered,
       [this] { onStartConversionChosen(); });

    // The kinds of actions, shared by the Actions menu and the "Add action" button.
    newActionMenu_ = Named(new QMenu(QStringLiteral("New action"), this), "gb2menu");
    // newActionMenu_ is owned by this window and is not on the bar itself. The Actions menu shows
    // it as a submenu, and the actions page receives the same object.
    on(AddNamedAction(newActionMenu_, "Rotate2", "Rotate"), &QAction::triggered, [this] { onAddRotateChosen(); });
    on(AddNamedAction(newActionMenu_, "Mirror1", "Mirror"), &QAction::triggered, [this] { onAddMirrorChosen(); });
    newActionMenu_->addSeparator();
    on(AddNamedAction(newActionMenu_, "Resize1", "Resize"), &QAction::triggered, [this] { onAddResizeChosen(); });
    on(AddNamedAction(newActionMenu_, "Canvassize1", "Canvas size"), &QAction::triggered,
       [this] { onAddCanvasSizeChosen(); });
    on(AddNamedAction(newActionMenu_, "Crop1", "Crop"), &QAction::triggered, [this] { onAddCropChosen(); });
    newActionMenu_->addSeparator();
    on(AddNamedAction(newActionMenu_, "Contrast1", "Contrast"), &QAction::triggered, [this] { onAddContrastChosen(); });
    on(AddNamedAction(newActionMenu_, "Brightness1", "Brightness"), &QAction::triggered,
       [this] { onAddBrightnessChosen(); });
    on(AddNamedAction(newActionMenu_, "Blur1", "Blur"), &QAction::triggered, [this] { onAddBlurChosen(); });
    newActionMenu_->addSeparator();
    on(AddNamedAction(newActionMenu_, "PictureWatermark1", "Picture Watermark"), &QAction::triggered,
       [this] { onAddPictureWatermarkChosen(); });
    on(AddNamedAction(newActionMenu_, "TextWatermark1", "Text Watermark"), &QAction::triggered,
       [this] { onAddTextWatermarkChosen(); });

    QMenu* actions = Named(bar->addMenu(QStringLiteral("&Actions")), "Actionset1");
    // Adding the menu here places the same menu object under Actions, so its entries are built
    // only once.
    actions->addMenu(newActionMenu_);
    actions->addSeparator();
    on(AddNamedAction(actions, "ActionsetDeleteselectedaction1", "Delete selected action"), &QAction::triggered,
       [this] { actionsPage_->onDeleteActionClicked(); });
    on(AddNamedAction(actions, "ActionsetMoveselectedactionup1", "Move selected action up"), &QAction::triggered,
       [this] { actionsPage_->onMoveActionUpClicked(); });
    on(AddNamedAction(actions, "ActionsetMoveselectedactiondown1", "Move selected action down"), &QAction::triggered,
       [this] { actionsPage_->onMoveActionDownClicked(); });
    actions->addSeparator();
    on(AddNamedAction(actions, "ActionsetOpenfilewithactions1", "&Open actions list from file..."),
       &QAction::triggered, [this] { actionsPage_->onOpenActionsChosen(); });
    on(AddNamedAction(actions, "ActionsetSaveactionslistas1", "Sa&ve actions list to a file..."), &QAction::triggered,
       [this] { actionsPage_->onSaveActionsChosen(); });
    on(AddNamedAction(actions, "ActionsetClearactionslist1", "C&lear actions list"), &QAction::triggered,
       [this] { actionsPage_->onClearActionsChosen(); });

    presetsMenu_ = Named(bar->addMenu(QStringLiteral("&Presets")), "mnuPresets");
    on(AddNamedAction(presetsMenu_, "mnuSaveAsPreset", "Save as preset..."), &QAction::triggered,
       [this] { onSaveAsPresetChosen(); });
    // deletePresetMenu_ is not placed in any menu here; rebuildPresetsMenu decides where it
    // appears.
    deletePresetMenu_ = Named(new QMenu(QStringLiteral("Delete preset"), this), "mnuDeletePreset");
    // Another window may have stored presets meanwhile.
    connect(presetsMenu_, &QMenu::aboutToShow, this, [this] { Guarded([this] { rebuildPresetsMenu(); }); });
    // This first build fills the menu before it is ever shown. After that, aboutToShow rebuilds it
    // on each opening.
    rebuildPresetsMenu();

    languageMenu_ = Named(bar->addMenu(QStringLiteral("&Language")), "lngmenu");
    // The menu and its bar entry carry different object names, so the language file can address
    // each one separately.
    languageMenu_->menuAction()->setObjectName(QStringLiteral("Language1"));
    buildLanguageMenu();

    QMenu* help = Named(bar->addMenu(QStringLiteral("&Help")), "Help1");
    on(AddNamedAction(help, "HelpHelptopics1", "Help topics", QKeySequence(Qt::Key_F1)), &QAction::triggered,
       [this] { onHelpTopicsChosen(); });
    on(AddNamedAction(help, "HelpAbout1", "About..."), &QAction::triggered, [this] { onAboutChosen(); });
    help->addSeparator();
    // Plain functions are accepted as commands, just like the lambdas above.
    on(AddNamedAction(help, "HelpEmailus1", "Email us"), &QAction::triggered, WriteToSupport);
    on(AddNamedAction(help, "HelpWebsite1", "Web-site"), &QAction::triggered, OpenWebSite);
}

// Returns the wizard widget, which holds the page stack, a separator line and the button row. The
// constructor installs it as the central widget.
QWidget* MainWindow::createWizard() {
    wizard_ = Named(new QWidget, "KWizard1");
    auto* layout = new QVBoxLayout(wizard_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pages_ = Named(new QStackedWidget(wizard_), "KWizard1Pages");
    filesPage_ = new FilesPage(dialogs_);
    actionsPage_ = new ActionsPage(dialogs_, newActionMenu_, filesPage_->fileList());
    // The lambda reads dialogs_ through this on every call, so the output page always uses the
    // window's current folder-browsing hook.
    outputPage_ = new OutputPage(
        [this](QWidget* parent, const QString& title, const QString& start) {
            return dialogs_.browseForFolder(parent, title, start);
        });
    on(outputPage_, &OutputPage::additionalOptionsRequested, [this] { onAdditionalOptionsClicked(); });
    // Both pages read the auto-rotate choice from the output page at the moment they need it, not
    // once at construction.
    filesPage_->setAutoRotateSource([this] { return outputPage_->autoRotate(); });
    actionsPage_->setAutoRotateSource([this] { return outputPage_->autoRotate(); });
    connect(filesPage_, &FilesPage::fullScreenRequested, this, &MainWindow::openViewer);
    connect(actionsPage_, &ActionsPage::fullScreenRequested, this, &MainWindow::openViewer);
    // Every pane's resize event reaches eventFilter, which lays the panes out again.
    for (QWidget* pane : filesPage_->panes() + actionsPage_->panes()) pane->installEventFilter(this);
    // The order in which pages are added gives stack indices 0, 1 and 2, which setStep and
    // currentStep use as step numbers.
    pages_->addWidget(filesPage_);
    pages_->addWidget(actionsPage_);
    pages_->addWidget(outputPage_);
    layout->addWidget(pages_, 1);

    auto* line = new QFrame(wizard_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 8, 8, 8);
    buttons->setSpacing(6);
    backButton_ = Named(new QPushButton(QStringLiteral("< &Back"), wizard_), "BackButton");
    nextButton_ = Named(new QPushButton(QStringLiteral("&Next >"), wizard_), "NextButton");
    startButton_ = Named(new QPushButton(QStringLiteral("S&tart >>"), wizard_), "FinishButton");
    cancelButton_ = Named(new QPushButton(QStringLiteral("Cancel"), wizard_), "CancelButton");
    // Gives all four wizard buttons the same minimum width of 85.
    for (QPushButton* b : {backButton_, nextButton_, startButton_, cancelButton_}) b->setMinimumWidth(85);
    buttons->addStretch(1);
    buttons->addWidget(backButton_);
    buttons->addWidget(nextButton_);
    buttons->addWidget(startButton_);
    buttons->addSpacing(10);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);

    on(backButton_, &QPushButton::clicked, [this] { onBackClicked(); });
    on(nextButton_, &QPushButton::clicked, [this] { onNextClicked(); });
    on(startButton_, &QPushButton::clicked, [this] { onStartClicked(); });
    on(cancelButton_, &QPushButton::clicked, [this] { onCancelClicked(); });
    return wizard_;
}

// --- Wizard and navigation ------------------------------------------------------

int MainWindow::currentStep() const { return pages_->currentIndex(); }

// Start replaces Next only on the last step, and Back is off on step 0. For example, setStep(1)
// enables Back, shows Next and hides Start.
void MainWindow::setStep(int step) {
    pages_->setCurrentIndex(step);
    backButton_->setEnabled(step > 0);
    nextButton_->setVisible(step < 2);
    startButton_->setVisible(step == 2);
}

// The base handler runs first. shown_ makes sure onFirstShow runs on the first show only.
void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    Guarded([this] { onFirstShow(); });
}

void MainWindow::onFirstShow() {
    // std::exchange empties commandLineFiles_, so the command-line files can be added only once.
    const QStringList files = std::exchange(commandLineFiles_, {});
    filesPage_->addFiles(files);
}

void MainWindow::onNextClicked() {
    const int step = currentStep();
    if (step >= 2) return;
    // Only leaving step 0 asks the actions page to preview the first picture, and it does so only
    // when that page shows no picture yet.
    if (step == 0) actionsPage_->previewFirstPictureIfEmpty();
    setStep(step + 1);
}

void MainWindow::onBackClicked() {
    if (currentStep() > 0) setStep(currentStep() - 1);
}

void MainWindow::onCancelClicked() { close(); }

void MainWindow::onStepOneChosen() { setStep(0); }
void MainWindow::onStepTwoChosen() { setStep(1); }
void MainWindow::onStepThreeChosen() { setStep(2); }

void MainWindow::addAction(pictorix::ActionKind kind) {
    // Changes the page only when needed, so the actions page is showing when the new action
    // arrives.
    if (currentStep() != 1) setStep(1);
    actionsPage_->addAction(kind);
}

void MainWindow::onAddRotateChosen() { addAction(pictorix::ActionKind::Rotate); }
void MainWindow::onAddMirrorChosen() { addAction(pictorix::ActionKind::Mirror); }
void MainWindow::onAddResizeChosen() { addAction(pictorix::ActionKind::Resize); }
void MainWindow::onAddCanvasSizeChosen() { addAction(pictorix::ActionKind::CanvasSize); }
void MainWindow::onAddCropChosen() { addAction(pictorix::ActionKind::Crop); }
void MainWindow::onAddContrastChosen() { addAction(pictorix::ActionKind::Contrast); }
void MainWindow::onAddBrightnessChosen() { addAction(pictorix::ActionKind::Brightness); }
void MainWindow::onAddBlurChosen() { addAction(pictorix::ActionKind::Blur); }
void MainWindow::onAddPictureWatermarkChosen() { addAction(pictorix::ActionKind::PictureWatermark); }
void MainWindow::onAddTextWatermarkChosen() { addAction(pictorix::ActionKind::TextWatermark); }

// --- Layout ---------------------------------------------------------------------

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The output page recentres its options whenever the window changes size.
    Guarded([this] { outputPage_->centreOptions(); });
}

// Each page's layOutPanes can resize panes, and those resizes come back here through eventFilter.
// While a pass is running, nested calls only set layOutAgain_, and the loop repeats until a full
// pass triggers no nested call.
void MainWindow::layOutPanes() {
    if (inLayOut_) {
        // A pane changed size while the rules were being applied; apply them again after.
        layOutAgain_ = true;
        return;
    }
    // QScopedValueRollback restores inLayOut_ when the function exits, even if a page's layout
    // call throws, so the guard cannot stay stuck on.
    const QScopedValueRollback<bool> busy(inLayOut_, true);
    do {
        layOutAgain_ = false;
        filesPage_->layOutPanes();
        actionsPage_->layOutPanes();
    } while (layOutAgain_);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The filter only reacts to resizes and returns the base result, so every event still reaches
    // its pane.
    if (event->type() == QEvent::Resize) Guarded([this] { layOutPanes(); });
    return QMainWindow::eventFilter(watched, event);
}

// --- Dropped files --------------------------------------------------------------

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (running_) return;  // nothing joins the list while a run reads it
    // The drag is accepted as soon as any one URL is a local file. If none is, the base handler
    // deals with the event.
    if (event->mimeData()->hasUrls())
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) {
                event->acceptProposedAction();
                return;
            }
    QMainWindow::dragEnterEvent(event);
}

// Accepts the move for any URL list. dropEvent checks again for local files and for a run in
// progress.
void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    // An empty path list or a run in progress leaves the drop unaccepted, so nothing is added.
    if (paths.isEmpty() || running_) return;
    event->acceptProposedAction();
    Guarded([this, &paths] { filesPage_->addFiles(ExpandDroppedPaths(paths)); });
}

// --- Previews -------------------------------------------------------------------

void MainWindow::openViewer(const QImage& picture) {
    // The viewer is created on first use as a child of this window and reused afterwards. It is
    // shown and raised before it receives the picture.
    if (!viewer_) viewer_ = new FullScreenViewer(this);
    viewer_->show();
    viewer_->raise();
    viewer_->activateWindow();
    viewer_->setPicture(picture);
}

// Blocks until the preview workers of both the files page and the actions page are idle.
void MainWindow::waitForPreviews() {
    filesPage_->preview()->worker()->waitForIdle();
    actionsPage_->preview()->worker()->waitForIdle();
}
