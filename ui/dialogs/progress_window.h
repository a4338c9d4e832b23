#pragma once
// The progress window of a conversion run, and the replace question a run asks.
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "engine/batch.h"

// A small fixed window, centred on the desktop: "Converting, please wait...", the bar,
// "N% Done", the file being converted, the files done of the total, the time left, and
// the buttons "Ok", enabled once the run has ended (it then hides the window), and
// "Cancel", which asks the run to stop after the file being written. Esc and closing
// the window during a run mean Cancel too.
class ProgressWindow : public QWidget {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* parent = nullptr);

    // The starting state for a run of `fileCount` files, four progress steps each,
    // centred and shown.
    void start(int fileCount);
    // One progress step done: the bar at `position`, the label at "percent% Done", the
    // file the step belongs to, the files done and the time left estimated from the
    // rate so far.
    void showProgress(int position, int percent, const QString& file);
    // The end of a run: "Done" (or "Done, with errors" when the run went on past failed
    // files) and the bar full when every file was reached; after a
    // cancel or a failure that stopped it, the bar stays where the run stopped and the
    // window says how many files were done. The causes of failures are not repeated
    // here: the run's summary lists them.
    void finish(const pictorix::BatchResult& result);

    // Whether the window shows the end of a run (Ok enabled).
    bool ended() const { return okButton_->isEnabled(); }
    // Whether the user asked the running run to stop.
    bool cancelRequested() const { return cancelRequested_; }

    // "About 5 s", "About 2 min 10 s", "About 1 h 5 min": the time left of a run.
    static QString FormatTimeLeft(qint64 milliseconds);

signals:
    // Cancel, Esc or closing the window during a run; sent once per run.
    void cancelClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void requestCancel();
    // The percentage's font and place for the longest "100% ..." of the current language.
    void fitPercentLabel();
    // A text of this window's language-file section that the window sets anew.
    static QString Text(const char* key, const QString& builtIn);
    void setStatus(const QString& text);

    QLabel* statusLabel_;
    QProgressBar* progressBar_;
    QLabel* percentLabel_;
    QLabel* fileLabel_;
    QLabel* countLabel_;
    QLabel* timeLeftLabel_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    QElapsedTimer elapsed_;
    int fileCount_ = 0;
    bool cancelRequested_ = false;
};

// The replace question: "File <path> already exists. Do you want to replace this
// file?" with the buttons "&Yes" (the default), "&No", "N&o to All" and "Yes to &All";
// Escape answers No.
pictorix::ReplaceAnswer AskReplaceQuestion(QWidget* parent, const QString& path);
