#include "cli/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace pictorix::cli {

namespace {

// What the main thread is doing, shared with the handler through lock-free
// compare-and-swap, the only kind of synchronisation a handler may use.
enum WriteState : int {
    kIdle = 0,
    kWriting = 1,
    kExiting = 2,             // the handler ends the program: nothing may be written
    kWritingThenExit = 3,     // end the program as soon as the writes are done
};

std::atomic<int> firstSignal{0};
std::atomic<int> hardExitStatus{0};
std::atomic<int> writeState{kIdle};

static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int signal) {
    int none = 0;
    if (firstSignal.compare_exchange_strong(none, signal)) return;
    hardExitStatus.store(128 + signal);
    for (;;) {
        int state = writeState.load();
        if (state == kIdle) {
            if (writeState.compare_exchange_strong(state, kExiting)) ::_exit(128 + signal);
        } else if (state == kWriting) {
            if (writeState.compare_exchange_strong(state, kWritingThenExit)) return;
        } else {
            return;
        }
    }
}

}  // namespace

void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes in progress go on rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return firstSignal.load() != 0; }

int StopExitStatus() {
    const int signal = firstSignal.load();
    return signal ? 128 + signal : 0;
}

void BeginFileWrites() {
    int idle = kIdle;
    if (writeState.compare_exchange_strong(idle, kWriting)) return;
    // The handler is ending the program right now.
    if (idle == kExiting) ::_exit(hardExitStatus.load());
}

void EndFileWrites() {
    int writing = kWriting;
    if (writeState.compare_exchange_strong(writing, kIdle)) return;
    if (writing == kWritingThenExit) ::_exit(hardExitStatus.load());
}

}  // namespace pictorix::cli
