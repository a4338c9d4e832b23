#pragma once
// Runs a conversion on a thread of its own and reports it back on the GUI thread by
// signals, so the windows stay painted and responsive while files are converted.
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/batch.h"

class QThread;

class BatchRunner : public QObject {
    Q_OBJECT
public:
    explicit BatchRunner(QObject* parent = nullptr);
    // Cancels a running run and waits for its thread; its remaining signals are not sent.
    ~BatchRunner() override;

    // Starts a run; does nothing while one is running. `finished` ends every run.
    void start(std::vector<pictorix::FileEntry> files, std::vector<std::string> actions,
               pictorix::ConversionSettings settings, int jobs);
    // True from start() until `finished` has been sent.
    bool running() const { return thread_ != nullptr; }
    // Stops the run before the next output is written; an open replace question is
    // answered No. The run still ends with `finished`, its result marked cancelled.
    void cancel();
    // The answer to `replaceQuestion`; the run waits for it.
    void answerReplace(pictorix::ReplaceAnswer answer);

signals:
    // A progress step of the file `file` (its source path).
    void progress(int position, int percent, const QString& file);
    // The output exists and the run is to ask: a receiver must call answerReplace.
    void replaceQuestion(const QString& path);
    void fileFinished(const pictorix::FileResult& result);
    void finished(const pictorix::BatchResult& result);

private:
    pictorix::ReplaceAnswer waitForAnswer(const std::string& path);
    void threadDone();

    QThread* thread_ = nullptr;
    pictorix::BatchResult result_;
    std::atomic<bool> cancelRequested_{false};
    std::mutex answerMutex_;
    std::condition_variable answered_;
    std::optional<pictorix::ReplaceAnswer> answer_;
};
