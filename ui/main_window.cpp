#include "ui/main_window.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/error.h"
#include "engine/file_list_document.h"
#include "engine/ini_file.h"
#include "engine/settings.h"
#include "ui/panels/action_panel.h"
#include "ui/panels/no_action_panel.h"
#include "ui/application.h"
#include "ui/batch_runner.h"
#include "ui/file_list.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/progress_window.h"
#include "ui/dialogs/full_screen_viewer.h"
#include "ui/language.h"
#include "ui/language_sections.h"
#include "ui/pages/output_page.h"
#include "ui/pages/wizard_page.h"
#include "ui/paths.h"
#include "ui/previews.h"
#include "ui/widgets.h"

using pictorix::ReplaceAnswer;

namespace {

// Message texts (English; the language files translate them).

const char* const kFileListFilters = "Files list (*.pfl);;All files (*)";
const char* const kActionListFilters = "Actions list (*.acf);;All files (*)";

// Keeps a flag set for the length of a scope, also when a failure passes through.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = old_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
    bool old_;
};

// The busy cursor for the length of a scope.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// One of a page's tool buttons: name, icon, hint and command.
struct ButtonSpec {
    const char* name;
    QStyle::StandardPixmap icon;
    const char* hint;
    void (MainWindow::*handler)();
};

QAction* AddAction(QMenu* menu, const QString& objectName, const QString& text,
                   const QKeySequence& shortcut = QKeySequence()) {
    QAction* action = menu->addAction(text);
    action->setObjectName(objectName);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    return action;
}

MainWindow::Dialogs DefaultDialogs() {
    MainWindow::Dialogs d;
    d.openPictures = [](QWidget* parent) {
        return QFileDialog::getOpenFileNames(parent, QStringLiteral("Add file(s)"), QString(), DialogFilters());
    };
    d.openFileList = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Open files list"), QString(),
                                            QString::fromLatin1(kFileListFilters));
    };
    d.saveFileList = [](QWidget* parent, bool* firstFilter) {
        const QString filters = QString::fromLatin1(kFileListFilters);
        QString selected = filters.section(QStringLiteral(";;"), 0, 0);
        QString name = QFileDialog::getSaveFileName(parent, QStringLiteral("Save files list as"), QString(), filters,
                                                    &selected);
        *firstFilter = selected == filters.section(QStringLiteral(";;"), 0, 0);
        return name;
    };
    d.browseForFolder = [](QWidget* parent, const QString& title) {
        QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    };
    d.message = [](QWidget* parent, const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Pictorix"), text, QMessageBox::Ok, parent);
        box.exec();
    };
    d.askReplace = AskReplaceQuestion;
    d.openActions = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), QString(),
                                            QString::fromLatin1(kActionListFilters));
    };
    d.saveActions = [](QWidget* parent, bool* firstFilter) {
        const QString filters = QString::fromLatin1(kActionListFilters);
        QString selected = filters.section(QStringLiteral(";;"), 0, 0);
        QString name = QFileDialog::getSaveFileName(parent, QStringLiteral("Save As"), QString(), filters, &selected);
        *firstFilter = selected == filters.section(QStringLiteral(";;"), 0, 0);
        return name;
    };
    return d;
}

}  // namespace

template <class Sender, class Signal>
void MainWindow::on(Sender* sender, Signal signal, void (MainWindow::*handler)()) {
    ConnectGuarded(sender, signal, this, handler);
}

// --- Start-up -------------------------------------------------------------------

MainWindow::MainWindow(const QStringList& commandLineFiles, QWidget* parent)
    : QMainWindow(parent), dialogs_(DefaultDialogs()), commandLineFiles_(commandLineFiles) {
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Pictorix"));

    stepOneWorker_ = new PreviewWorker(this);
    stepTwoWorker_ = new PreviewWorker(this);
    connectRunner();

    createMenus();
    setCentralWidget(createWizard());

    setMinimumSize(640, 614);
    resize(652, 624);
    LanguageController::instance().attach(this, LanguageSection(TranslatedWindow::MainWindow), MainWindowIgnoredTexts(),
                                          [this] { onLanguageChanged(); });
    loadSettings();
    checkCurrentLanguage();

    outputPage_->onDestinationChanged();
    outputPage_->onBackupToggled();
    setAcceptDrops(true);

    actionList_.addListener([this] { Guarded([this] { previewActionsImmediately(); }); });
    outputPage_->onFormatChanged();
    previewIndex_ = -1;

    // A caption cut short by the layout can still be read in full.
    immediatePreviewCheck_->setToolTip(immediatePreviewCheck_->text());
    outputPage_->showCheckBoxCaptionsAsToolTips();

    connect(stepOneWorker_, &PreviewWorker::ready, this, [this](const QImage& picture, const QString& message) {
        if (message.isEmpty())
            stepOnePreview_->setPicture(picture);
        else
            stepOnePreview_->setMessage(message);
    });
    connect(stepTwoWorker_, &PreviewWorker::ready, this, [this](const QImage& picture, const QString& message) {
        if (message.isEmpty())
            stepTwoPreview_->setPicture(picture);
        else
            stepTwoPreview_->setMessage(message);
    });

    setStep(0);
}

MainWindow::~MainWindow() {
    // A run still going is cancelled and waited for before the window goes.
    delete runner_;
    // The workers wait for a running job; nothing they deliver may reach the views now.
    delete stepOneWorker_;
    delete stepTwoWorker_;
}

void MainWindow::createMenus() {
    QMenuBar* bar = menuBar();

    QMenu* file = Named(bar->addMenu(QStringLiteral("&File")), "File1");
    on(AddAction(file, "MenuItem4", "Open files list...", QKeySequence(Qt::CTRL | Qt::Key_L)), &QAction::triggered,
       &MainWindow::onOpenFileListChosen);
    on(AddAction(file, "MenuItem5", "Save files list as...", QKeySequence(Qt::CTRL | Qt::Key_S)), &QAction::triggered,
       &MainWindow::onSaveFileListChosen);
    file->addSeparator();
    on(AddAction(file, "FileAddfile1", "Add file(s)...", QKeySequence(Qt::CTRL | Qt::Key_O)), &QAction::triggered,
       &MainWindow::onAddFilesClicked);
    removeFilesAction_ = AddAction(file, "FileDeleteselectedfiles1", "Remove selected file(s) from files list",
                                          QKeySequence(Qt::Key_Delete));
    on(removeFilesAction_, &QAction::triggered, &MainWindow::onRemoveFileClicked);
    on(AddAction(file, "FileClearfileslist1", "Clear files list"), &QAction::triggered,
       &MainWindow::onClearFilesClicked);
    file->addSeparator();
    QAction* exit = AddAction(file, "FileExit1", "&Exit", QKeySequence(Qt::ALT | Qt::Key_F4));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* steps = Named(bar->addMenu(QStringLiteral("&Steps")), "Steps1");
    on(AddAction(steps, "StepsStep11", "Step &1"), &QAction::triggered, &MainWindow::onStepOneChosen);
    on(AddAction(steps, "StepsStep21", "Step &2"), &QAction::triggered, &MainWindow::onStepTwoChosen);
    on(AddAction(steps, "StepsStep31", "Step &3"), &QAction::triggered, &MainWindow::onStepThreeChosen);
    steps->addSeparator();
    on(AddAction(steps, "StepsStartconversion1", "Start &conversion"), &QAction::triggered,
       &MainWindow::onStartConversionChosen);

    // The kinds of actions, shared by the Actions menu and the "Add action" button.
    newActionMenu_ = Named(new QMenu(QStringLiteral("New action"), this), "gb2menu");
    on(AddAction(newActionMenu_, "Rotate2", "Rotate"), &QAction::triggered, &MainWindow::onAddRotateChosen);
    on(AddAction(newActionMenu_, "Mirror1", "Mirror"), &QAction::triggered, &MainWindow::onAddMirrorChosen);
    newActionMenu_->addSeparator();
    on(AddAction(newActionMenu_, "Resize1", "Resize"), &QAction::triggered, &MainWindow::onAddResizeChosen);
    on(AddAction(newActionMenu_, "Canvassize1", "Canvas size"), &QAction::triggered,
       &MainWindow::onAddCanvasSizeChosen);
    on(AddAction(newActionMenu_, "Crop1", "Crop"), &QAction::triggered, &MainWindow::onAddCropChosen);
    newActionMenu_->addSeparator();
    on(AddAction(newActionMenu_, "Contrast1", "Contrast"), &QAction::triggered, &MainWindow::onAddContrastChosen);
    on(AddAction(newActionMenu_, "Brightness1", "Brightness"), &QAction::triggered, &MainWindow::onAddBrightnessChosen);
    on(AddAction(newActionMenu_, "Blur1", "Blur"), &QAction::triggered, &MainWindow::onAddBlurChosen);
    newActionMenu_->addSeparator();
    on(AddAction(newActionMenu_, "PictureWatermark1", "Picture Watermark"), &QAction::triggered,
       &MainWindow::onAddPictureWatermarkChosen);
    on(AddAction(newActionMenu_, "TextWatermark1", "Text Watermark"), &QAction::triggered,
       &MainWindow::onAddTextWatermarkChosen);

    QMenu* actions = Named(bar->addMenu(QStringLiteral("&Actions")), "Actionset1");
    actions->addMenu(newActionMenu_);
    actions->addSeparator();
    on(AddAction(actions, "ActionsetDeleteselectedaction1", "Delete selected action"), &QAction::triggered,
       &MainWindow::onDeleteActionClicked);
    on(AddAction(actions, "ActionsetMoveselectedactionup1", "Move selected action up"), &QAction::triggered,
       &MainWindow::onMoveActionUpClicked);
    on(AddAction(actions, "ActionsetMoveselectedactiondown1", "Move selected action down"), &QAction::triggered,
       &MainWindow::onMoveActionDownClicked);
    actions->addSeparator();
    on(AddAction(actions, "ActionsetOpenfilewithactions1", "&Open actions list from file..."), &QAction::triggered,
       &MainWindow::onOpenActionsChosen);
    on(AddAction(actions, "ActionsetSaveactionslistas1", "Sa&ve actions list to a file..."), &QAction::triggered,
       &MainWindow::onSaveActionsChosen);
    on(AddAction(actions, "ActionsetClearactionslist1", "C&lear actions list"), &QAction::triggered,
       &MainWindow::onClearActionsChosen);

    languageMenu_ = Named(bar->addMenu(QStringLiteral("&Language")), "lngmenu");
    languageMenu_->menuAction()->setObjectName(QStringLiteral("Language1"));
    buildLanguageMenu();

    QMenu* help = Named(bar->addMenu(QStringLiteral("&Help")), "Help1");
    connect(AddAction(help, "HelpHelptopics1", "Help topics", QKeySequence(Qt::Key_F1)), &QAction::triggered, this,
            [] { Guarded(OpenHelpTopics); });
    on(AddAction(help, "HelpAbout1", "About..."), &QAction::triggered, &MainWindow::onAboutChosen);
    help->addSeparator();
    connect(AddAction(help, "HelpEmailus1", "Email us"), &QAction::triggered, this, [] { Guarded(WriteToSupport); });
    connect(AddAction(help, "HelpWebsite1", "Web-site"), &QAction::triggered, this,
            [] { Guarded(OpenWebSite); });
}

QWidget* MainWindow::createWizard() {
    wizard_ = Named(new QWidget, "KWizard1");
    auto* layout = new QVBoxLayout(wizard_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pages_ = Named(new QStackedWidget(wizard_), "KWizard1Pages");
    step1_ = createStep1();
    step2_ = createStep2();
    outputPage_ = new OutputPage(
        [this](QWidget* parent, const QString& title) { return dialogs_.browseForFolder(parent, title); });
    on(outputPage_, &OutputPage::additionalOptionsRequested, &MainWindow::onAdditionalOptionsClicked);
    pages_->addWidget(step1_);
    pages_->addWidget(step2_);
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
    startButton_ = Named(new QPushButton(QStringLiteral("&Start >>"), wizard_), "FinishButton");
    cancelButton_ = Named(new QPushButton(QStringLiteral("Cancel"), wizard_), "CancelButton");
    for (QPushButton* b : {backButton_, nextButton_, startButton_, cancelButton_}) b->setMinimumWidth(85);
    buttons->addStretch(1);
    buttons->addWidget(backButton_);
    buttons->addWidget(nextButton_);
    buttons->addWidget(startButton_);
    buttons->addSpacing(10);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);

    on(backButton_, &QPushButton::clicked, &MainWindow::onBackClicked);
    on(nextButton_, &QPushButton::clicked, &MainWindow::onNextClicked);
    on(startButton_, &QPushButton::clicked, &MainWindow::onStartClicked);
    on(cancelButton_, &QPushButton::clicked, &MainWindow::onCancelClicked);
    return wizard_;
}

void MainWindow::createPreviewPane(const PreviewPaneNames& names, QWidget*& panel, QGroupBox*& box,
                               PreviewImage*& image, QLabel*& none, QMenu*& menu, QAction*& fullScreen,
                               void (MainWindow::*fullScreenHandler)(), void (MainWindow::*popupHandler)()) {
    panel = Named(new QWidget, names.panel);
    panel->setMinimumSize(1, 1);
    box = Named(new QGroupBox(QStringLiteral("Preview"), panel), names.box);
    image = Named(new PreviewImage(box), names.image);
    none = Named(new QLabel(QStringLiteral("(none)"), image), names.none);
    none->setEnabled(false);
    none->adjustSize();
    image->setContextMenuPolicy(Qt::CustomContextMenu);
    menu = Named(new QMenu(this), names.menu);
    fullScreen = AddAction(menu, names.fullScreen, "Full screen");
    on(fullScreen, &QAction::triggered, fullScreenHandler);
    on(menu, &QMenu::aboutToShow, popupHandler);
    QMenu* const popup = menu;
    PreviewImage* const picture = image;
    connect(image, &QWidget::customContextMenuRequested, this,
            [popup, picture](const QPoint& at) { popup->popup(picture->mapToGlobal(at)); });
    on(image, &PreviewImage::doubleClicked, fullScreenHandler);
    box->installEventFilter(this);
}

QWidget* MainWindow::createStep1() {
    auto* page = new QWidget;
    QVBoxLayout* layout = SetUpWizardPage(
        page, "step1", QStringLiteral("Files - step 1 of 3"),
        QStringLiteral("Please select the pictures yout would like to convert or edit"));

    stepOneSplitter_ = Named(new QSplitter(Qt::Horizontal, page), "Splitter1");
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
    QStyle* style = this->style();
    const ButtonSpec buttons[] = {
        {"SpeedButton9", QStyle::SP_ArrowRight, "Add", &MainWindow::onAddSelectedClicked},
        {"SpeedButton10", QStyle::SP_MediaSeekForward, "Add all", &MainWindow::onAddAllClicked},
        {"SpeedButton12", QStyle::SP_DialogOpenButton, "Add file(s) to files list", &MainWindow::onAddFilesClicked},
        {"SpeedButton11", QStyle::SP_DialogDiscardButton, "Remove selected file(s) from list",
         &MainWindow::onRemoveFileClicked},
        {"SpeedButton13", QStyle::SP_DialogResetButton, "Clear file list", &MainWindow::onClearFilesClicked},
    };
    int y = 24;
    for (const ButtonSpec& spec : buttons) {
        QToolButton* b = MakeToolButton(fileListBox_, QString::fromLatin1(spec.name), style->standardIcon(spec.icon),
                                        QString::fromLatin1(spec.hint));
        b->move(6, y);
        y += 30;
        on(b, &QToolButton::clicked, spec.handler);
    }
    fileList_ = new FileListView(fileListBox_);
    connect(fileList_, &QTreeWidget::itemSelectionChanged, this, [this] { Guarded([this] { onFileSelected(); }); });

    // The preview.
    createPreviewPane({"Panel4", "groupbox5", "previewimage", "lbl1none", "PopupMenu20002", "Fullscreen1"},
                      stepOnePreviewPanel_, stepOnePreviewBox_, stepOnePreview_, stepOneNoneLabel_, stepOnePreviewMenu_,
                      stepOneFullScreenAction_, &MainWindow::onStepOneFullScreenChosen,
                      &MainWindow::onStepOnePreviewMenuShown);

    fileListSplitter_->addWidget(fileListPanel_);
    fileListSplitter_->addWidget(stepOnePreviewPanel_);
    fileListSplitter_->setStretchFactor(0, 1);
    fileListSplitter_->setStretchFactor(1, 0);
    fileListSplitter_->setSizes({300, 243});

    stepOneSplitter_->addWidget(browserPanel_);
    stepOneSplitter_->addWidget(fileListSplitter_);
    stepOneSplitter_->setStretchFactor(0, 0);
    stepOneSplitter_->setStretchFactor(1, 1);
    stepOneSplitter_->setSizes({321, 330});

    connect(shell_->filterCombo(), &QComboBox::currentIndexChanged, this,
            [this] { Guarded([this] { onFilterChanged(); }); });
    connect(shell_, &ShellBrowser::fileClicked, this,
            [this](const QString& path) { Guarded([this, path] { onBrowserFileClicked(path); }); });

    for (QWidget* pane : {browserPanel_, stepOnePreviewPanel_, fileListPanel_}) pane->installEventFilter(this);
    return page;
}

QWidget* MainWindow::createStep2() {
    auto* page = new QWidget;
    QVBoxLayout* layout = SetUpWizardPage(
        page, "step2", QStringLiteral("Actions - Step 2 of 3"),
        QStringLiteral("If you would like to edit your pictures - please select an editing options at this step"));

    auto* content = new QWidget(page);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    layout->addWidget(content, 1);

    actionsSplitter_ = Named(new QSplitter(Qt::Vertical, content), "Panel6");
    actionsSplitter_->setChildrenCollapsible(false);
    row->addWidget(actionsSplitter_, 1);

    // The action list.
    actionListPanel_ = Named(new QWidget, "Panel8");
    actionListPanel_->setMinimumSize(1, 1);
    actionListBox_ = Named(new QGroupBox(QStringLiteral("Actions"), actionListPanel_), "gbactions");
    QStyle* style = this->style();
    addActionButton_ = Named(new QToolButton(actionListBox_), "btnaddaction");
    addActionButton_->setText(QStringLiteral("Add action"));
    addActionButton_->setToolTip(QStringLiteral("Add action"));
    addActionButton_->setIcon(style->standardIcon(QStyle::SP_FileDialogNewFolder));
    addActionButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addActionButton_->setGeometry(16, 22, addActionButton_->sizeHint().width(), 26);
    const ButtonSpec buttons[] = {
        {"Button2", QStyle::SP_DialogDiscardButton, "Delete selected action", &MainWindow::onDeleteActionClicked},
        {"Button4", QStyle::SP_ArrowUp, "Move up", &MainWindow::onMoveActionUpClicked},
        {"Button5", QStyle::SP_ArrowDown, "Move down", &MainWindow::onMoveActionDownClicked},
        {"btnopenactions", QStyle::SP_DialogOpenButton, "Open actions list",
         &MainWindow::onOpenActionsChosen},
        {"btnsaveactions", QStyle::SP_DialogSaveButton, "Save actions list", &MainWindow::onSaveActionsChosen},
    };
    int x = addActionButton_->x() + addActionButton_->width() + 8;
    for (const ButtonSpec& spec : buttons) {
        QToolButton* b = MakeToolButton(actionListBox_, QString::fromLatin1(spec.name), style->standardIcon(spec.icon),
                                        QString::fromLatin1(spec.hint));
        b->move(x, 22);
        x += 28;
        on(b, &QToolButton::clicked, spec.handler);
        actionToolButtons_ << b;
    }
    on(addActionButton_, &QToolButton::clicked, &MainWindow::onAddActionClicked);
    actionCaptions_ = Named(new QListWidget(actionListBox_), "lbactions");
    actionCaptions_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A selection by mouse or keyboard shows the action's panel, and so does a click on
    // the caption already selected; selections made by the commands show it themselves.
    connect(actionCaptions_, &QListWidget::itemSelectionChanged, this, [this] {
        if (!quietActions_) Guarded([this] { onActionSelected(); });
    });
    watchActionListPresses();
    connect(actionCaptions_, &QListWidget::itemClicked, this, [this] {
        if (selectedAction() == pressedActionRow_) Guarded([this] { onActionSelected(); });
    });
    actionListMenu_ = Named(new QMenu(this), "lbactionsmenu");
    actionListMenu_->addMenu(newActionMenu_);
    actionListMenu_->addSeparator();
    on(AddAction(actionListMenu_, "Delete1", "Delete"), &QAction::triggered, &MainWindow::onDeleteActionClicked);
    on(AddAction(actionListMenu_, "Moveup1", "Move up"), &QAction::triggered, &MainWindow::onMoveActionUpClicked);
    on(AddAction(actionListMenu_, "Movedown1", "Move down"), &QAction::triggered, &MainWindow::onMoveActionDownClicked);
    actionListMenu_->addSeparator();
    on(AddAction(actionListMenu_, "Openactionslist1", "Open actions list"), &QAction::triggered,
       &MainWindow::onOpenActionsChosen);
    on(AddAction(actionListMenu_, "Saveactionslist1", "Save actions list"), &QAction::triggered,
       &MainWindow::onSaveActionsChosen);
    on(AddAction(actionListMenu_, "Clearlist1", "Clear list"), &QAction::triggered,
       &MainWindow::onClearActionsChosen);
    actionCaptions_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(actionCaptions_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { actionListMenu_->popup(actionCaptions_->viewport()->mapToGlobal(at)); });

    // The preview with its buttons.
    createPreviewPane({"Panel7", "GroupBox4", "actpreviewimage", "Label47", "PopupMenu20003", "MenuItem20001"},
                      stepTwoPreviewPanel_, stepTwoPreviewBox_, stepTwoPreview_, stepTwoNoneLabel_, stepTwoPreviewMenu_,
                      stepTwoFullScreenAction_, &MainWindow::onStepTwoFullScreenChosen,
                      &MainWindow::onStepTwoPreviewMenuShown);

    previewButtonsPanel_ = Named(new QWidget(stepTwoPreviewBox_), "Panel9");
    auto* buttonsRow = new QHBoxLayout(previewButtonsPanel_);
    buttonsRow->setContentsMargins(0, 2, 0, 6);
    buttonsRow->setSpacing(4);
    QToolButton* previous = MakeToolButton(previewButtonsPanel_, QStringLiteral("SpeedButton1"),
                                           style->standardIcon(QStyle::SP_ArrowLeft),
                                           QStringLiteral("Previous picture from list"));
    QToolButton* test = MakeToolButton(previewButtonsPanel_, QStringLiteral("SpeedButton3"),
                                       style->standardIcon(QStyle::SP_BrowserReload), QStringLiteral("Test actions"));
    QToolButton* next =
        MakeToolButton(previewButtonsPanel_, QStringLiteral("SpeedButton2"), style->standardIcon(QStyle::SP_ArrowRight),
                       QStringLiteral("Next picture from list"));
    immediatePreviewCheck_ =
        Named(new QCheckBox(QStringLiteral("Immediate preview"), previewButtonsPanel_), "cbimmpreview");
    immediatePreviewCheck_->setChecked(true);
    buttonsRow->addWidget(previous);
    buttonsRow->addWidget(test);
    buttonsRow->addWidget(next);
    buttonsRow->addSpacing(8);
    buttonsRow->addWidget(immediatePreviewCheck_);
    previewButtonsPanel_->adjustSize();
    on(previous, &QToolButton::clicked, &MainWindow::onPreviousPreviewClicked);
    on(test, &QToolButton::clicked, &MainWindow::onTestPreviewClicked);
    on(next, &QToolButton::clicked, &MainWindow::onNextPreviewClicked);
    on(immediatePreviewCheck_, &QCheckBox::clicked, &MainWindow::onImmediatePreviewToggled);

    actionsSplitter_->addWidget(actionListPanel_);
    actionsSplitter_->addWidget(stepTwoPreviewPanel_);
    actionsSplitter_->setStretchFactor(0, 1);
    actionsSplitter_->setStretchFactor(1, 0);
    actionsSplitter_->setSizes({300, 243});

    // The settings of the selected action.
    actionSettingsHolder_ = Named(new QWidget(content), "gb2panel");
    actionSettingsHolder_->setFixedWidth(334);
    row->addWidget(actionSettingsHolder_);
    showActionSettingsFrame(new NoActionPanel(*this));

    for (QWidget* pane : {stepTwoPreviewPanel_, actionListPanel_, actionSettingsHolder_})
        pane->installEventFilter(this);
    return page;
}

// --- Wizard and navigation ------------------------------------------------------

int MainWindow::currentStep() const { return pages_->currentIndex(); }

void MainWindow::setStep(int step) {
    pages_->setCurrentIndex(step);
    backButton_->setEnabled(step > 0);
    nextButton_->setVisible(step < 2);
    startButton_->setVisible(step == 2);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    Guarded([this] { onFirstShow(); });
}

void MainWindow::onFirstShow() {
    FlagScope quiet(quietSelection_);
    for (const QString& file : commandLineFiles_) addFile(file);
    commandLineFiles_.clear();
    previewSelectedFile();
}

void MainWindow::onNextClicked() {
    const int step = currentStep();
    if (step >= 2) return;
    if (step == 0 && stepTwoPreviewEmpty() && fileList_->count() > 0 && immediatePreviewCheck_->isChecked()) {
        previewActions(0);
        previewIndex_ = 0;
    }
    setStep(step + 1);
}

void MainWindow::onBackClicked() {
    if (currentStep() > 0) setStep(currentStep() - 1);
}

void MainWindow::onCancelClicked() { close(); }

void MainWindow::onStepOneChosen() { setStep(0); }
void MainWindow::onStepTwoChosen() { setStep(1); }
void MainWindow::onStepThreeChosen() { setStep(2); }

// --- Layout ---------------------------------------------------------------------

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Guarded([this] { outputPage_->centreOptions(); });
}

void MainWindow::layOutPanes() {
    if (inSetBounds_) {
        // A pane changed size while the rules were being applied; apply them again after.
        setBoundsAgain_ = true;
        return;
    }
    FlagScope busy(inSetBounds_);
    do {
        setBoundsAgain_ = false;
        auto centreIn = [](QWidget* child, QWidget* parent) {
            child->move(parent->width() / 2 - child->width() / 2, parent->height() / 2 - child->height() / 2);
        };
        QComboBox* folderCombo = shell_->folderCombo();
        QToolButton* top = shell_->topButton();
        QListWidget* contentsList = shell_->contentsList();
        QComboBox* filterCombo = shell_->filterCombo();

        browserBox_->setGeometry(5, 5, browserPanel_->width() - 9, browserPanel_->height() - 10);
        folderCombo->setGeometry(8, 24, browserBox_->width() - top->width() - 21, folderCombo->height());
        top->setGeometry(folderCombo->x() + folderCombo->width() + 5, 24, top->width(), folderCombo->height());
        contentsList->setGeometry(
            8, folderCombo->y() + folderCombo->height() + 2, browserBox_->width() - 16,
            browserBox_->height() - folderCombo->y() - folderCombo->height() - filterCombo->height() - 12);
        filterCombo->setGeometry(8, contentsList->y() + contentsList->height() + 2, browserBox_->width() - 16,
                                 filterCombo->height());

        fileListBox_->setGeometry(4, 5, fileListPanel_->width() - 10, fileListPanel_->height() - 9);
        fileList_->setGeometry(37, 24, fileListBox_->width() - 45, fileListBox_->height() - 32);

        // The splitter must leave the list above the preview some room.
        stepOnePreviewPanel_->setMaximumHeight(std::max(1, fileListSplitter_->height() - 175));
        stepOnePreviewBox_->setGeometry(4, 4, stepOnePreviewPanel_->width() - 10, stepOnePreviewPanel_->height() - 10);
        stepOnePreview_->setGeometry(5, 16, stepOnePreviewBox_->width() - 10, stepOnePreviewBox_->height() - 21);
        centreIn(stepOneNoneLabel_, stepOnePreview_);

        if (actionSettingsFrame_)
            actionSettingsFrame_->setGeometry(5, 5, actionSettingsHolder_->width() - 10,
                                              actionSettingsHolder_->height() - 10);

        actionListBox_->setGeometry(5, 5, actionListPanel_->width() - 10, actionListPanel_->height() - 9);
        const int listTop = addActionButton_->y() + addActionButton_->height() + 2;
        actionCaptions_->setGeometry(16, listTop, actionListBox_->width() - 32,
                                     actionListBox_->height() - listTop - 16);

        stepTwoPreviewPanel_->setMaximumHeight(std::max(1, actionsSplitter_->height() - 125));
        stepTwoPreviewBox_->setGeometry(5, 4, stepTwoPreviewPanel_->width() - 10, stepTwoPreviewPanel_->height() - 10);
        stepTwoPreview_->setGeometry(5, 16, stepTwoPreviewBox_->width() - 10,
                                     stepTwoPreviewBox_->height() - previewButtonsPanel_->height() - 21);
        centreIn(stepTwoNoneLabel_, stepTwoPreview_);
        previewButtonsPanel_->move(stepTwoPreviewBox_->width() / 2 - previewButtonsPanel_->width() / 2,
                                   stepTwoPreviewBox_->height() - previewButtonsPanel_->height());
    } while (setBoundsAgain_);
}

void MainWindow::showActionSettingsFrame(QWidget* frame) {
    if (actionSettingsFrame_ == frame) return;
    delete actionSettingsFrame_;
    actionSettingsFrame_ = frame;
    if (!frame) return;
    // A new panel shows the current language before it is filled.
    if (auto* panel = qobject_cast<ActionPanel*>(frame))
        LanguageController::instance().attach(panel, panel->languageSection(),
                                              PanelIgnoredTexts(),
                                              [panel] { panel->languageChanged(); });
    frame->setParent(actionSettingsHolder_);
    frame->setGeometry(5, 5, actionSettingsHolder_->width() - 10, actionSettingsHolder_->height() - 10);
    frame->show();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        Guarded([this] { layOutPanes(); });
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == stepOnePreviewBox_) Guarded([this] { onStepOneFullScreenChosen(); });
        if (watched == stepTwoPreviewBox_) Guarded([this] { onStepTwoFullScreenChosen(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- Step 1: the file list ------------------------------------------------------

void MainWindow::addFile(const QString& path) { fileList_->addFile(path); }

void MainWindow::addFiles(const QStringList& paths) {
    {
        // One preview when the command ends, not one per added file.
        FlagScope quiet(quietSelection_);
        for (const QString& path : paths) addFile(path);
    }
    previewSelectedFile();
}

void MainWindow::onAddFilesClicked() { addFiles(dialogs_.openPictures(this)); }

void MainWindow::onAddSelectedClicked() { addFiles(shell_->selectedPaths()); }

void MainWindow::onAddAllClicked() { addFiles(shell_->filesToAddAll()); }

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (running_) return;  // nothing joins the list while a run reads it
    if (event->mimeData()->hasUrls())
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) {
                event->acceptProposedAction();
                return;
            }
    QMainWindow::dragEnterEvent(event);
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (paths.isEmpty() || running_) return;
    event->acceptProposedAction();
    Guarded([this, &paths] { addFiles(paths); });
}

void MainWindow::onRemoveFileClicked() {
    if (currentStep() != 0) return;
    FlagScope quiet(quietSelection_);
    const int i = fileList_->selectedIndex();
    if (i >= 0) fileList_->removeAt(i);
    if (fileList_->count() == 0) {
        stepOneWorker_->discard();
        stepOnePreview_->clear();
        stepOneNoneLabel_->show();
        return;
    }
    if (i > 0) {
        fileList_->selectIndex(i - 1);
    } else if (i == 0 && fileList_->count() >= 2) {
        fileList_->selectIndex(0);
    } else {
        // Nothing selected: the preview keeps what it shows.
        fileList_->selectIndex(-1);
        return;
    }
    previewSelectedFile();
}

void MainWindow::onClearFilesClicked() {
    {
        FlagScope quiet(quietSelection_);
        fileList_->clear();
    }
    stepOneWorker_->discard();
    stepOnePreview_->clear();
    stepOneNoneLabel_->show();
}

void MainWindow::onOpenFileListChosen() {
    const QString path = dialogs_.openFileList(this);
    if (path.isEmpty()) return;
    QStringList paths;
    for (const std::string& line : pictorix::ReadFileListDocument(ToNativePath(path))) paths << FromNativePath(line);
    addFiles(paths);
}

void MainWindow::onSaveFileListChosen() {
    bool firstFilter = false;
    const QString name = dialogs_.saveFileList(this, &firstFilter);
    if (name.isEmpty()) return;
    std::string path = ToNativePath(name);
    if (firstFilter) path = pictorix::WithPflExtension(path);
    pictorix::WriteFileListDocument(path, fileList_->entries());
}

void MainWindow::onFileSelected() {
    if (!quietSelection_) previewSelectedFile();
}

void MainWindow::previewSelectedFile() {
    const int selected = fileList_->selectedIndex();
    if (selected >= 0) previewFile(selected, QString());
}

void MainWindow::onFilterChanged() { shell_->setMasks(shell_->selectedFilterMasks()); }

void MainWindow::onFolderUpClicked() { shell_->goUp(); }

void MainWindow::onBrowserFileClicked(const QString& path) { previewFile(-1, path); }

// --- Previews -------------------------------------------------------------------

namespace {

// The preview's message names the file that could not be shown.
template <class F>
QImage NamingFailures(const std::string& path, F&& read) {
    try {
        return read();
    } catch (const std::exception& e) {
        const std::size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        throw pictorix::Error((name.empty() ? path : name) + ": " + e.what());
    }
}

}  // namespace

void MainWindow::previewFile(int index, const QString& path) {
    stepOneNoneLabel_->hide();
    const std::string file = ToNativePath(index >= 0 ? fileList_->fullPath(index) : path);
    stepOneWorker_->request([file] { return NamingFailures(file, [&] { return ReadPreviewPicture(file); }); });
}

void MainWindow::previewActions(int index) {
    stepTwoNoneLabel_->hide();
    const std::string file = ToNativePath(fileList_->fullPath(index));
    std::vector<std::string> actions = actionList_.items();
    stepTwoWorker_->request([file, actions = std::move(actions)] {
        return NamingFailures(file, [&] { return ReadActionPreviewPicture(file, actions); });
    });
}

void MainWindow::previewActionsImmediately() {
    if (immediatePreviewRunning_) return;
    FlagScope running(immediatePreviewRunning_);
    if (!immediatePreviewCheck_->isChecked()) return;
    const int count = fileList_->count();
    if (previewIndex_ >= 0 && previewIndex_ < count)
        previewActions(previewIndex_);
    else if (count > 0)
        previewActions(0);
}

void MainWindow::onTestPreviewClicked() {
    const int count = fileList_->count();
    if (previewIndex_ >= 0 && previewIndex_ < count) {
        previewActions(previewIndex_);
    } else if (count > 0) {
        previewActions(0);
        previewIndex_ = 0;
    }
}

void MainWindow::onNextPreviewClicked() {
    if (previewIndex_ < fileList_->count() - 1) {
        previewActions(previewIndex_ + 1);
        ++previewIndex_;
    }
}

void MainWindow::onPreviousPreviewClicked() {
    // After files were removed the index may lie beyond the list; from there the
    // previous picture is the last one.
    previewIndex_ = std::min(previewIndex_, fileList_->count());
    if (previewIndex_ > 0) {
        previewActions(previewIndex_ - 1);
        --previewIndex_;
    }
}

void MainWindow::onImmediatePreviewToggled() {
    if (!immediatePreviewCheck_->isChecked()) return;
    const int count = fileList_->count();
    if (previewIndex_ >= 0 && previewIndex_ < count)
        previewActions(previewIndex_);
    else if (count > 0)
        previewActions(0);
}

bool MainWindow::stepTwoPreviewEmpty() const { return !stepTwoPreview_->hasPicture() && stepTwoWorker_->idle(); }

void MainWindow::openViewer(PreviewImage* preview) {
    if (!preview->hasPicture()) return;
    if (!viewer_) viewer_ = new FullScreenViewer(this);
    viewer_->show();
    viewer_->raise();
    viewer_->activateWindow();
    viewer_->setPicture(preview->picture());
}

void MainWindow::onStepOneFullScreenChosen() { openViewer(stepOnePreview_); }

void MainWindow::onStepTwoFullScreenChosen() { openViewer(stepTwoPreview_); }

void MainWindow::onStepOnePreviewMenuShown() { stepOneFullScreenAction_->setEnabled(stepOnePreview_->hasPicture()); }

void MainWindow::onStepTwoPreviewMenuShown() { stepTwoFullScreenAction_->setEnabled(stepTwoPreview_->hasPicture()); }

void MainWindow::waitForPreviews() {
    stepOneWorker_->waitForIdle();
    stepTwoWorker_->waitForIdle();
}
