/*
 * Draws one line of batch progress on stderr and rewrites it in place with a carriage return and
 * an erase-to-end-of-line sequence. Each call to show counts a finished file when told to. It then
 * derives a rate from the files done over the time since construction and estimates the time left
 * at that rate. finish adds a newline only when a line was drawn.
 */
#include "cli/progress_line.h"

#include <cmath>
#include <cstdio>

namespace pictorix::cli {

std::string TerminalProgressLine::Duration(double seconds) {
    // Seconds are rounded to whole seconds before splitting, so 59.6 s shows as 1:00 and not 0:60.
    // For example, 3725 s splits into 1 hour, 2 minutes and 5 seconds and shows as 1:02:05.
    const long long total = std::llround(seconds);
    const long long hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, rest);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, rest);
    return text;
}

void TerminalProgressLine::show(const BatchProgress& progress) {
    if (progress.fileFinished) ++filesDone_;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::string rate = "--", left = "--:--";
    // The rate is the files finished over the run's time; the time left assumes it holds.
    if (filesDone_ > 0 && elapsed > 0) {
        const double perSecond = filesDone_ / elapsed;
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", perSecond);
        rate = text;
        // Example: 10 of 40 files done in 20 s is 0.5 files/s, so the 30 files left take 60 s,
        // shown as 1:00.
        left = Duration((fileCount_ - filesDone_) / perSecond);
    }
    std::fprintf(stderr, "\r\033[K%3d%% Done  %d/%d files  %s files/s  %s left  %s", progress.percent, filesDone_,
                 fileCount_, rate.c_str(), left.c_str(), progress.sourcePath.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void TerminalProgressLine::finish() {
    if (drawn_) std::fprintf(stderr, "\n");
    drawn_ = false;
}

}  // namespace pictorix::cli
