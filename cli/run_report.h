#pragma once
// The run's report for scripts: JSON Lines, one object per file as it finishes and
// a summary object at the end.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/batch.h"

namespace pictorix::cli {

// A JSON string literal of `text`. Bytes that are not UTF-8 become \u00XX (their
// Latin-1 reading), so every line stays valid JSON.
std::string JsonString(const std::string& text);

class RunReport {
public:
    // "-" is the standard output. Throws Error when the file cannot be created.
    explicit RunReport(const std::string& path);
    ~RunReport();
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    // One line for a finished file; its time is the run's time since the previous
    // file finished (files are finished in list order while workers read ahead).
    void fileFinished(const FileResult& file, std::uint64_t inputBytes);
    // The last line: the counts of the whole run, the files never reached included.
    void summary(std::size_t listedFiles, int exitStatus);

private:
    void writeLine(const std::string& line);

    std::FILE* stream_ = nullptr;
    bool ownsStream_ = false;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastFinished_ = started_;
    std::size_t converted_ = 0, skipped_ = 0, failed_ = 0;
    std::uint64_t inputBytes_ = 0, outputBytes_ = 0;
};

}  // namespace pictorix::cli
