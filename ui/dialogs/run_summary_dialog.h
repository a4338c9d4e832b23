#pragma once
// The summary at the end of a run in the window: how many files were converted,
// skipped and failed, each failure with its cause, the warnings, and a way to the
// outputs.
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QString>

#include "engine/batch.h"

// Counts of one run's files as the summary shows them.
struct RunCounts {
    int converted = 0;
    int skipped = 0;     // existing outputs left alone
    int failed = 0;      // files that failed, plus a run that failed before its first file
    int warnings = 0;    // warnings of all files
    int notReached = 0;  // files after a cancel or a failure that stopped the run
};
RunCounts CountRun(const pictorix::BatchResult& result);

// The folder "Open output folder" opens: the run's output folder, or for outputs beside
// their sources the first output's folder; empty when no output was named.
QString OutputFolderOfRun(const pictorix::BatchResult& result, const pictorix::ConversionSettings& settings);

class RunSummaryDialog : public QDialog {
    Q_OBJECT
public:
    // `outputFolder` empty disables "Open output folder".
    RunSummaryDialog(const pictorix::BatchResult& result, const QString& outputFolder, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onOpenFolderClicked();

    QString outputFolder_;
    QLabel* headlineLabel_;
    QLabel* convertedLabel_;
    QLabel* skippedLabel_;
    QLabel* failedLabel_;
    QLabel* warningsLabel_;
    QListWidget* detailsList_;
    QPushButton* openFolderButton_;
    QPushButton* closeButton_;
};
