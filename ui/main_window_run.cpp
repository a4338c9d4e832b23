// The main window's conversion run: started from step 3 or the Steps menu, carried out
// by the BatchRunner while the window is locked and the progress window shows it.
#include <QApplication>
#include <QMenuBar>

#include "core/error.h"
#include "engine/ini_file.h"
#include "engine/settings.h"
#include "ui/application.h"
#include "ui/batch_runner.h"
#include "ui/file_list.h"
#include "ui/dialogs/progress_window.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/pages/actions_page.h"
#include "ui/pages/files_page.h"
#include "ui/pages/output_page.h"
#include "ui/paths.h"
#include "ui/previews.h"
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
    // A text watermark in the preview writes the same file as the run's.
    actionsPage_->preview()->worker()->waitForIdle();
    const pictorix::IniFile settingsFile = pictorix::IniFile::Load(pictorix::SettingsFilePath());
    const pictorix::ConversionSettings settings = conversionSettings(settingsFile);
    const int jobs = WindowRunJobs(settingsFile);
    const std::vector<pictorix::FileEntry> files = fileList->entries();
    const std::vector<std::string> actions = actionsPage_->actionList().items();

    if (!progressWindow_) progressWindow_ = new ProgressWindow(this);
    progressWindow_->start(static_cast<int>(files.size()) * 4);

    // Nothing of the main window takes input until the run has ended.
    setRunning(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    runner_->start(files, actions, settings, jobs);
}

void MainWindow::setRunning(bool running) {
    running_ = running;
    centralWidget()->setEnabled(!running);
    menuBar()->setEnabled(!running);
}

void MainWindow::connectRunner() {
    runner_ = new BatchRunner(this);
    connect(runner_, &BatchRunner::progress, this,
            [this](int position, int percent) { progressWindow_->showProgress(position, percent); });
    connect(runner_, &BatchRunner::replaceQuestion, this, [this](const QString& path) {
        pictorix::ReplaceAnswer answer = pictorix::ReplaceAnswer::No;
        QApplication::restoreOverrideCursor();
        Guarded([&] { answer = dialogs_.askReplace(this, path); });
        QApplication::setOverrideCursor(Qt::WaitCursor);
        runner_->answerReplace(answer);
    });
    connect(runner_, &BatchRunner::finished, this, [this](const pictorix::BatchResult& result) {
        QApplication::restoreOverrideCursor();
        setRunning(false);
        if (result.completed) {
            progressWindow_->finish();
            return;
        }
        const QString file = result.failedPath.empty() ? QString() : FromNativePath(result.failedPath);
        progressWindow_->fail(file, FromNativePath(result.message));
        // The failure goes on to the handler of unexpected errors, which reports it too.
        ReportUnexpectedError(QString::fromUtf8(result.message));
    });
}
