/*
 * Runs one batch conversion on a thread created for each start and relays its callbacks to the GUI
 * as signals. A replace question blocks the worker on a condition variable until answerReplace or
 * cancel sets the shared answer or flag under answerMutex_. When the run returns, threadDone is
 * queued to the GUI thread, where it joins and frees the thread before sending finished.
 */
#include "ui/batch_runner.h"

#include <QThread>
#include <exception>
#include <utility>

#include "ui/paths.h"

BatchRunner::BatchRunner(QObject* parent) : QObject(parent) {}

BatchRunner::~BatchRunner() {
    if (!thread_) return;
    cancel();
    // cancel runs first, so a worker waiting on a replace question wakes up and can end.
    thread_->wait();
    delete thread_;
}

void BatchRunner::start(std::vector<pictorix::FileEntry> files, std::vector<std::string> actions,
                        pictorix::ConversionSettings settings, int jobs) {
    // A second start during a run is ignored.
    if (thread_) return;
    cancelRequested_ = false;
    result_ = {};

    pictorix::BatchCallbacks callbacks;
    callbacks.progress = [this](const pictorix::BatchProgress& p) {
        emit progress(p.position, p.percent, FromNativePath(p.sourcePath));
    };
    callbacks.askReplace = [this](const std::string& path) { return waitForAnswer(path); };
    callbacks.fileFinished = [this](const pictorix::FileResult& file) { emit fileFinished(file); };
    callbacks.cancelRequested = [this] { return cancelRequested_.load(); };

    thread_ = QThread::create([this, files = std::move(files), actions = std::move(actions),
                               settings = std::move(settings), callbacks = std::move(callbacks), jobs] {
        try {
            result_ = pictorix::RunBatch(files, actions, settings, callbacks, jobs);
        } catch (const std::exception& e) {
            // A throwing run still reaches threadDone, reported as incomplete with the exception's
            // text.
            result_.completed = false;
            result_.message = e.what();
        }
        // Queued behind every signal the run sent, so `finished` comes last.
        QMetaObject::invokeMethod(this, &BatchRunner::threadDone, Qt::QueuedConnection);
    });
    thread_->start();
}

void BatchRunner::cancel() {
    {
        std::lock_guard lock(answerMutex_);
        // Setting the flag under the mutex means a waiter that has checked but not yet slept
        // cannot miss the wake-up.
        cancelRequested_ = true;
    }
    answered_.notify_all();
}

void BatchRunner::answerReplace(pictorix::ReplaceAnswer answer) {
    {
        std::lock_guard lock(answerMutex_);
        answer_ = answer;
    }
    answered_.notify_all();
}

pictorix::ReplaceAnswer BatchRunner::waitForAnswer(const std::string& path) {
    {
        std::lock_guard lock(answerMutex_);
        // Cleared before asking, so the answer to an earlier question is never reused.
        answer_.reset();
    }
    emit replaceQuestion(FromNativePath(path));
    std::unique_lock lock(answerMutex_);
    answered_.wait(lock, [this] { return answer_.has_value() || cancelRequested_; });
    // When cancel wakes the worker with no answer set, the worker gets No.
    return answer_.value_or(pictorix::ReplaceAnswer::No);
}

void BatchRunner::threadDone() {
    // Joins the worker, whose last act was queuing this call, before the thread object is deleted.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    emit finished(result_);
}
