/*
 * Finds an executable on the search path and runs a program under a time limit, with its standard
 * streams tied to /dev/null. FindProgramOnPath walks the PATH folders in order. RunProgram starts
 * the child with posix_spawn, then polls waitpid with growing sleeps until the child ends or the
 * limit passes, when it kills and reaps it.
 */
#include "core/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace pictorix {

std::string FindProgramOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset or empty PATH falls back to the usual system folders.
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        // An empty entry, as in "a::b" or a trailing colon, stands for the current folder; looping
        // while start <= size tries a trailing empty entry too.
        std::string candidate = end > start ? folders.substr(start, end - start) : std::string(".");
        candidate.append(1, '/').append(name);
        struct stat info {};
        // Only regular files this process may execute count, so an executable directory is
        // skipped.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds limit) {
    ProgramRun run;
    std::vector<std::string> storage;
    storage.reserve(arguments.size() + 1);
    storage.push_back(program);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into storage, which must stay alive and unchanged until the spawn.
    for (std::string& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return run;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // On failure, started is left as it was initialised.
    if (spawned != 0) return run;
    run.started = true;

    // Polled: a child of this process only, and no signal handler of the process changes.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Sleeps go 1, 2, 4, 8, 16, then 20 ms each, so a quick program returns fast without busy
    // polling a slow one.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
            return run;
        }
        // EINTR retries the poll; any other error returns with the child not reported.
        if (done < 0 && errno != EINTR) return run;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            // Reaping the killed child leaves no zombie behind.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            run.timedOut = true;
            return run;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

}  // namespace pictorix
