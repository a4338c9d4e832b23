#pragma once
// The progress line on a terminal: percent, files done, rate and time left, redrawn
// in place on stderr.
#include <chrono>
#include <string>

#include "engine/batch.h"

namespace pictorix::cli {

class TerminalProgressLine {
public:
    explicit TerminalProgressLine(int fileCount) : fileCount_(fileCount) {}

    void show(const BatchProgress& progress);
    // Ends the line when one was drawn.
    void finish();

    // "1:05" or "2:03:09".
    static std::string Duration(double seconds);

private:
    int fileCount_;
    int filesDone_ = 0;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace pictorix::cli
