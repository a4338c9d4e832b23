// The main window's conversion run: started from step 3 or the Steps menu, carried out
// by the BatchRunner while the window is locked and the progress window shows it; its
// end is summed up in one dialog.
#include <QApplication>
#include <QMenuBar>

#include "core/error.h"
#include "engine/ini_file.h"
#include "engine/settings.h"
#include "ui/application.h"
#include "ui/batch_runner.h"
#include "ui/file_list.h"
#include "ui/dialogs/progress_window.h"
#include "ui/dialogs/run_summary_dialog.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/pages/actions_page.h"
#include "ui/pages/files_page.h"
#include "ui/pages/output_page.h"
#include "ui/paths.h"
#include "ui/window_settings.h"

pictorix::ConversionSettings MainWindow::conversionSettings(const pictorix::IniFile& settingsFile) const {
    return outputPage_->conversionSettings(settingsFile);
}

void MainWindow::onStartConversionChosen() { onStartClicked(); }

void MainWindow::onStartClicked() {
    if (running_) return;
    const FileListView* fileList = filesPage_->fileList();
    if (fileList->count() == 0) {
        dialogs_.message(this, Constant("smainpleaseselectfiles"));
        return;
    }
    const pictorix::IniFile settingsFile = pictorix::IniFile::Load(pictorix::SettingsFilePath());
    const pictorix::ConversionSettings settings = conversionSettings(settingsFile);
    const int jobs = WindowRunJobs(settingsFile);
    const std::vector<pictorix::FileEntry> files = fileList->entries();
    const std::vector<std::string> actions = actionsPage_->actionList().items();

    if (!progressWindow_) {
        progressWindow_ = new ProgressWindow(this);
        connect(progressWindow_, &ProgressWindow::cancelClicked, runner_, &BatchRunner::cancel);
    }
    if (summaryDialog_) summaryDialog_->close();
    progressWindow_->start(static_cast<int>(files.size()));

    // Nothing of the main window takes input until the run has ended; the progress
    // window's Cancel does.
    setRunning(true);
    runSettings_ = settings;
    runner_->start(files, actions, settings, jobs);
}

void MainWindow::setRunning(bool running) {
    running_ = running;
    centralWidget()->setEnabled(!running);
    menuBar()->setEnabled(!running);
    if (running)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void MainWindow::connectRunner() {
    runner_ = new BatchRunner(this);
    connect(runner_, &BatchRunner::progress, this, [this](int position, int percent, const QString& file) {
        progressWindow_->showProgress(position, percent, file);
    });
    connect(runner_, &BatchRunner::replaceQuestion, this, [this](const QString& path) {
        pictorix::ReplaceAnswer answer = pictorix::ReplaceAnswer::No;
        Guarded([&] { answer = dialogs_.askReplace(this, path); });
        runner_->answerReplace(answer);
    });
    connect(runner_, &BatchRunner::finished, this, [this](const pictorix::BatchResult& result) {
        setRunning(false);
        progressWindow_->finish(result);
        // The one place that tells how the run went, failures and their causes included.
        summaryDialog_ = new RunSummaryDialog(result, OutputFolderOfRun(result, runSettings_), this);
        summaryDialog_->setAttribute(Qt::WA_DeleteOnClose);
        // Closing the summary also puts the ended progress window away.
        connect(summaryDialog_, &QDialog::finished, progressWindow_, &QWidget::hide);
        summaryDialog_->show();
        // Below the progress window, which keeps saying how the run ended.
        // The summary's title bar is not known before it is shown: the progress
        // window's stands for it.
        const QRect progress = progressWindow_->frameGeometry();
        const int titleBar = progressWindow_->geometry().top() - progress.top();
        summaryDialog_->move(progress.center().x() - summaryDialog_->width() / 2, progress.bottom() + titleBar + 8);
        summaryDialog_->raise();
        summaryDialog_->activateWindow();
    });
}
