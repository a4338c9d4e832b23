#pragma once
// Running another program of the system for a reader (Ghostscript for PostScript):
// started directly with an argument vector, never through a shell, with no input and
// its output thrown away, and killed when it takes too long.
#include <chrono>
#include <string>
#include <vector>

namespace pictorix {

// The full path of the executable `name` on PATH, or empty when there is none.
std::string FindProgramOnPath(const std::string& name);

struct ProgramRun {
    bool started = false;   // false: the program could not be started
    bool timedOut = false;  // killed after the time limit
    int exitStatus = -1;    // the exit status when it ended by itself, else -1
};

// Runs `program` (a path) with `arguments` (without the program's name), stdin,
// stdout and stderr on /dev/null, and waits for it at most `limit`; then it is killed
// (SIGKILL) and reaped.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds limit);

}  // namespace pictorix
