#pragma once
// The main window: the menu bar and the three-page wizard that is the whole program.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStringList>
#include <QToolButton>
#include <functional>

#include "actions/action_kinds.h"
#include "actions/action_list.h"
#include "ui/panels/action_panel.h"
#include "engine/batch.h"

class BatchRunner;
class FileListView;
class OutputPage;
class PreviewImage;
class PreviewWorker;
class ShellBrowser;
class FullScreenViewer;
class UpDown;
class ProgressWindow;
class QKeyEvent;

class MainWindow : public QMainWindow, public ActionPanelHost {
    Q_OBJECT
public:
    // The dialogs and questions the window asks. Each has a default that shows the
    // real dialog; tests put answers in their place.
    struct Dialogs {
        // The pictures chosen, in the dialog's order; empty when cancelled.
        std::function<QStringList(QWidget*)> openPictures;
        // The file-list document to open; empty when cancelled.
        std::function<QString(QWidget*)> openFileList;
        // The name to save the file list under; empty when cancelled. Tells whether
        // the first filter ("Files list (*.pfl)") was chosen.
        std::function<QString(QWidget*, bool* firstFilter)> saveFileList;
        // A folder chosen with the title, without its final "/"; empty when cancelled.
        std::function<QString(QWidget*, const QString& title)> browseForFolder;
        // A plain message with an Ok button, titled "Pictorix".
        std::function<void(QWidget*, const QString& text)> message;
        // The replace question of a run.
        std::function<pictorix::ReplaceAnswer(QWidget*, const QString& path)> askReplace;
        // The action list file to open; empty when cancelled.
        std::function<QString(QWidget*)> openActions;
        // The name to save the action list under; empty when
        // cancelled. Tells whether the first filter ("Actions list (*.acf)") was chosen.
        std::function<QString(QWidget*, bool* firstFilter)> saveActions;
    };

    // `commandLineFiles` are added when the window is first shown.
    explicit MainWindow(const QStringList& commandLineFiles = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    Dialogs& dialogs() { return dialogs_; }
    pictorix::ActionList& actionList() override { return actionList_; }
    // The action panel's side of the window: the filling flag and the selected caption.
    bool filling() const override { return filling_; }
    int selectedAction() const override;
    // The frame shown in gb2panel: the empty panel or the panel of the selected action.
    QWidget* actionSettingsFrame() const { return actionSettingsFrame_; }
    FileListView* fileList() const { return fileList_; }
    ShellBrowser* shellBrowser() const { return shell_; }
    // The file list position the step-2 preview shows; -1 when none.
    int previewIndex() const { return previewIndex_; }
    // The viewer, once it has been opened.
    FullScreenViewer* viewer() const { return viewer_; }
    // Blocks until both previews show the result of their newest request.
    void waitForPreviews();

    // The active page: 0, 1 or 2.
    int currentStep() const;

    // Event handlers.
    void onFirstShow();

    // Languages, the additional options and the Help menu.
    void addLanguageMenuItem(int id, const QString& caption);
    void onLanguageChosen(QAction* item);
    void onLanguageChanged();
    void onAboutChosen();
    void onAdditionalOptionsClicked();
    // The additional options dialog, once it has been opened.
    class AdditionalOptionsDialog* additionalOptions() const { return additionalOptions_; }
    void onNextClicked();
    void onBackClicked();
    void onCancelClicked();
    void onStartClicked();
    void onStepOneChosen();
    void onStepTwoChosen();
    void onStepThreeChosen();
    void onStartConversionChosen();
    // The options of a run: the step-3 controls, and the colour depth and the
    // thumbnails of the settings file.
    pictorix::ConversionSettings conversionSettings(const pictorix::IniFile& settingsFile) const;
    OutputPage* outputPage() const { return outputPage_; }
    // True while a run is going on: the window takes no commands then.
    bool running() const { return running_; }
    // The runner of the window's conversions.
    BatchRunner* runner() const { return runner_; }
    // The progress window, once a run has created it.
    ProgressWindow* progressWindow() const { return progressWindow_; }

    // The settings file: read when the window is created, written on every close request.
    void loadSettings();
    void saveSettings();
    // A close request: saves the settings and lets the window close, unless a run is on.
    bool onCloseRequested();
    void layOutPanes();
    // Makes a frame the one shown in gb2panel, replacing (and deleting) the one before.
    void showActionSettingsFrame(QWidget* frame);

    // Step 1: the file list.
    void onAddFilesClicked();
    void onAddSelectedClicked();
    void onAddAllClicked();
    void onRemoveFileClicked();
    void onClearFilesClicked();
    void onOpenFileListChosen();
    void onSaveFileListChosen();
    void onFileSelected();
    void onFilterChanged();
    void onFolderUpClicked();
    void onBrowserFileClicked(const QString& path);
    void addFile(const QString& path);
    // Adds files as one command: one preview of the selected entry at its end.
    void addFiles(const QStringList& paths);

    // Step 2: the action list.
    // Appends an action of the kind with its caption, on step 2, and shows its panel.
    void addAction(pictorix::ActionKind kind);
    void onAddRotateChosen();
    void onAddMirrorChosen();
    void onAddResizeChosen();
    void onAddCanvasSizeChosen();
    void onAddCropChosen();
    void onAddContrastChosen();
    void onAddBrightnessChosen();
    void onAddBlurChosen();
    void onAddPictureWatermarkChosen();
    void onAddTextWatermarkChosen();
    void onAddActionClicked();
    void onDeleteActionClicked();
    void onMoveActionUpClicked();
    void onMoveActionDownClicked();
    void onClearActionsChosen();
    void onOpenActionsChosen();
    void onSaveActionsChosen();
    // Shows and fills the panel of the selected action.
    void onActionSelected();

    // The previews.
    void previewFile(int index, const QString& path);
    void previewActions(int index);
    void previewActionsImmediately();
    void onTestPreviewClicked();
    void onNextPreviewClicked();
    void onPreviousPreviewClicked();
    void onImmediatePreviewToggled();
    void onStepOneFullScreenChosen();
    void onStepTwoFullScreenChosen();
    void onStepOnePreviewMenuShown();
    void onStepTwoPreviewMenuShown();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createMenus();
    QWidget* createWizard();
    QWidget* createStep1();
    QWidget* createStep2();
    // The names of one preview pane's parts, panel first.
    struct PreviewPaneNames {
        const char *panel, *box, *image, *none, *menu, *fullScreen;
    };
    // A preview pane: its panel, the "Preview" group box, the picture with its "(none)"
    // label, and a context menu whose full-screen command double-clicking runs too.
    void createPreviewPane(const PreviewPaneNames& names, QWidget*& panel, QGroupBox*& box, PreviewImage*& image,
                           QLabel*& none, QMenu*& menu, QAction*& fullScreen, void (MainWindow::*fullScreenHandler)(),
                           void (MainWindow::*popupHandler)());
    void setStep(int step);
    void previewSelectedFile();
    void openViewer(PreviewImage* preview);
    bool stepTwoPreviewEmpty() const;
    // Runs a handler as a command: a failure is reported, not passed on.
    template <class Sender, class Signal>
    void on(Sender* sender, Signal signal, void (MainWindow::*handler)());

    Dialogs dialogs_;
    QStringList commandLineFiles_;
    bool shown_ = false;
    pictorix::ActionList actionList_;
    int previewIndex_ = -1;
    bool immediatePreviewRunning_ = false;
    bool quietSelection_ = false;  // selection changes made by a command preview nothing
    bool filling_ = false;         // a panel is being filled from its action
    bool quietActions_ = false;    // selection changes of lbactions made by a command
    int pressedActionRow_ = -1;    // the selected caption when the mouse went down on lbactions
    bool inSetBounds_ = false;
    bool setBoundsAgain_ = false;

    // Menus.
    QAction* removeFilesAction_ = nullptr;
    QMenu* newActionMenu_ = nullptr;

    // The wizard.
    QWidget* wizard_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* step1_ = nullptr;
    QWidget* step2_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;

    // Step 1.
    QSplitter* stepOneSplitter_ = nullptr;
    QWidget* browserPanel_ = nullptr;
    QSplitter* fileListSplitter_ = nullptr;
    QWidget* stepOnePreviewPanel_ = nullptr;
    QWidget* fileListPanel_ = nullptr;
    QGroupBox* browserBox_ = nullptr;
    ShellBrowser* shell_ = nullptr;
    QGroupBox* fileListBox_ = nullptr;
    FileListView* fileList_ = nullptr;
    QGroupBox* stepOnePreviewBox_ = nullptr;
    PreviewImage* stepOnePreview_ = nullptr;
    QLabel* stepOneNoneLabel_ = nullptr;
    QMenu* stepOnePreviewMenu_ = nullptr;
    QAction* stepOneFullScreenAction_ = nullptr;

    // Step 2.
    QSplitter* actionsSplitter_ = nullptr;
    QWidget* stepTwoPreviewPanel_ = nullptr;
    QWidget* actionListPanel_ = nullptr;
    QGroupBox* actionListBox_ = nullptr;
    QToolButton* addActionButton_ = nullptr;
    QList<QToolButton*> actionToolButtons_;  // right of addActionButton_: delete, up, down, open, save
    QListWidget* actionCaptions_ = nullptr;
    QGroupBox* stepTwoPreviewBox_ = nullptr;
    PreviewImage* stepTwoPreview_ = nullptr;
    QLabel* stepTwoNoneLabel_ = nullptr;
    QWidget* previewButtonsPanel_ = nullptr;
    QCheckBox* immediatePreviewCheck_ = nullptr;
    QMenu* stepTwoPreviewMenu_ = nullptr;
    QAction* stepTwoFullScreenAction_ = nullptr;
    QWidget* actionSettingsHolder_ = nullptr;
    QWidget* actionSettingsFrame_ = nullptr;
    QMenu* actionListMenu_ = nullptr;
    // The caption of an action in the current language; an action of no known kind is
    // listed under its own text.
    QString actionCaption(const std::string& action) const;
    void selectActionQuietly(int index);
    // Keeps pressedActionRow_: the selected caption as it was before a mouse press.
    void watchActionListPresses();

    // Step 3.
    OutputPage* outputPage_ = nullptr;

    // The run.
    ProgressWindow* progressWindow_ = nullptr;
    QMenu* languageMenu_ = nullptr;
    class AdditionalOptionsDialog* additionalOptions_ = nullptr;
    void buildLanguageMenu();
    void checkCurrentLanguage();
    bool running_ = false;
    BatchRunner* runner_ = nullptr;
    // Locks or unlocks the window for a run.
    void setRunning(bool running);
    void connectRunner();

    // The two previews' decoding.
    PreviewWorker* stepOneWorker_ = nullptr;
    PreviewWorker* stepTwoWorker_ = nullptr;
    FullScreenViewer* viewer_ = nullptr;
};

// Texts of the main window and of the action panels that a language never changes.
QStringList MainWindowIgnoredTexts();
QStringList PanelIgnoredTexts();
