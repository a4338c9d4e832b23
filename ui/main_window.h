#pragma once
// The main window: the menu bar, the navigation between the three pages of the wizard,
// the settings, the languages and the run.
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringList>

#include "actions/action_kinds.h"
#include "engine/settings.h"
#include "ui/dialogs/run_summary_dialog.h"
#include "ui/main_window_dialogs.h"

class ActionsPage;
class BatchRunner;
class FilesPage;
class FullScreenViewer;
class HelpWindow;
class OutputPage;
class ProgressWindow;
namespace pictorix {
class IniFile;
}

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    using Dialogs = MainWindowDialogs;

    // `commandLineFiles` are added when the window is first shown.
    explicit MainWindow(const QStringList& commandLineFiles = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    Dialogs& dialogs() { return dialogs_; }
    FilesPage* filesPage() const { return filesPage_; }
    ActionsPage* actionsPage() const { return actionsPage_; }
    OutputPage* outputPage() const { return outputPage_; }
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
    // Help topics: the help page of the current language in the help window.
    void onHelpTopicsChosen();
    // The help window, once it has been opened.
    HelpWindow* helpWindow() const { return helpWindow_; }

    // Presets: the whole job (the actions, step 3 and the additional options) by name.
    // Asks for a name, and before replacing a preset of that name.
    void onSaveAsPresetChosen();
    // Shows the preset's actions and options on the pages; the additional options go
    // to the settings file, where the run reads them.
    void restorePreset(const QString& name);
    // Asks, then deletes.
    void deletePreset(const QString& name);
    // The job as a preset stores it: the settings file's groups as the pages show them.
    pictorix::IniFile jobSettings() const;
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
    // True while a run is going on: the window takes no commands then.
    bool running() const { return running_; }
    // The runner of the window's conversions.
    BatchRunner* runner() const { return runner_; }
    // The progress window, once a run has created it.
    ProgressWindow* progressWindow() const { return progressWindow_; }
    // The summary of the last run while it is open.
    RunSummaryDialog* summaryDialog() const { return summaryDialog_; }

    // The settings file: read when the window is created, written on every close request.
    void loadSettings();
    void saveSettings();
    // A close request: saves the settings and lets the window close, unless a run is on.
    bool onCloseRequested();
    // The layout rules of steps 1 and 2, applied together whenever one of their panes
    // changes size.
    void layOutPanes();

    // The menus' commands of step 2: an action of the kind is appended on step 2.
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
    void setStep(int step);
    void openViewer(const QImage& picture);
    // Runs a command on a signal: a failure is reported, not passed on.
    template <class Sender, class Signal, class Command>
    void on(Sender* sender, Signal signal, Command command);

    Dialogs dialogs_;
    QStringList commandLineFiles_;
    bool shown_ = false;
    bool inLayOut_ = false;
    bool layOutAgain_ = false;

    // Menus.
    QMenu* newActionMenu_ = nullptr;
    QMenu* languageMenu_ = nullptr;
    void buildLanguageMenu();
    QMenu* presetsMenu_ = nullptr;
    QMenu* deletePresetMenu_ = nullptr;
    // Lists the stored presets in the Presets menu and its Delete submenu.
    void rebuildPresetsMenu();
    void checkCurrentLanguage();

    // The wizard.
    QWidget* wizard_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    FilesPage* filesPage_ = nullptr;
    ActionsPage* actionsPage_ = nullptr;
    OutputPage* outputPage_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;

    class AdditionalOptionsDialog* additionalOptions_ = nullptr;
    FullScreenViewer* viewer_ = nullptr;
    HelpWindow* helpWindow_ = nullptr;

    // The run.
    ProgressWindow* progressWindow_ = nullptr;
    QPointer<RunSummaryDialog> summaryDialog_;
    pictorix::ConversionSettings runSettings_;  // of the run going on or the last one
    bool running_ = false;
    BatchRunner* runner_ = nullptr;
    // Locks or unlocks the window for a run.
    void setRunning(bool running);
    void connectRunner();
};

// Loads Qt's own translations for the language (nothing for the built-in English).
void InstallQtTranslations(int languageId);

// Texts of the main window that a language never changes.
QStringList MainWindowIgnoredTexts();
