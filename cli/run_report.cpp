#include "cli/run_report.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/error.h"

namespace pictorix::cli {

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is not one.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // The lead byte decides the length: below 0x80 is 1 byte, 110xxxxx is 2, 1110xxxx is 3 and
    // 11110xxx is 4. A continuation byte (10xxxxxx) or a byte of 0xF8 or more gives 0. For
    // example, 0xC3 >> 5 is 6, so the sequence is 2 bytes long.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // A sequence that would run past the end of the text counts as not UTF-8.
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return length;
}

std::string StatusName(FileOutcome outcome) {
    switch (outcome) {
        case FileOutcome::Converted: return "converted";
        case FileOutcome::Kept: return "skipped";
        case FileOutcome::Failed: return "failed";
        case FileOutcome::NotReached: break;
    }
    // Reached for NotReached and for any value outside the listed cases.
    return "not reached";
}

long long MillisecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8SequenceLength(text, i);
        char escaped[8];
        // Quote and backslash are single ASCII bytes, so they are escaped before the UTF-8 length
        // matters.
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c == '\n') {
            json += "\\n";
        } else if (c == '\t') {
            json += "\\t";
        } else if (c < 0x20 || length == 0) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            // A valid sequence is copied whole and the index jumps past it, so its continuation
            // bytes are never examined alone.
            json.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
    }
    return json + "\"";
}

RunReport::RunReport(const std::string& path) {
    if (path == "-") {
        stream_ = stdout;
        return;
    }
    stream_ = std::fopen(path.c_str(), "w");
    // errno still holds fopen's reason here and goes into the message.
    if (!stream_) throw Error("cannot create the report " + path + ": " + std::strerror(errno));
    ownsStream_ = true;
}

RunReport::~RunReport() {
    // stdout was not opened here, so it is left open.
    if (ownsStream_) std::fclose(stream_);
}

void RunReport::writeLine(const std::string& line) {
    std::fputs(line.c_str(), stream_);
    std::fputc('\n', stream_);
    // A script following the report sees each file when it is done.
    std::fflush(stream_);
}

void RunReport::fileFinished(const FileResult& file, std::uint64_t inputBytes) {
    const auto now = std::chrono::steady_clock::now();
    std::uint64_t outputBytes = 0;
    std::error_code ec;
    // The output size is looked up only for files that did not fail and have an output path. A
    // missing file or another filesystem error gives 0 instead of throwing.
    if (file.outcome != FileOutcome::Failed && !file.outputPath.empty()) {
        outputBytes = std::filesystem::file_size(file.outputPath, ec);
        if (ec) outputBytes = 0;
    }
    if (file.outcome == FileOutcome::Converted) ++converted_;
    if (file.outcome == FileOutcome::Kept) ++skipped_;
    if (file.outcome == FileOutcome::Failed) ++failed_;
    inputBytes_ += inputBytes;
    // Input bytes add up for every file whatever its outcome, while output bytes add up only for
    // converted files.
    if (file.outcome == FileOutcome::Converted) outputBytes_ += outputBytes;

    std::string line = "{\"type\":\"file\",\"source\":" + JsonString(file.sourcePath) +
                       ",\"output\":" + JsonString(file.outputPath) + ",\"status\":\"" + StatusName(file.outcome) +
                       "\",\"error\":" + (file.outcome == FileOutcome::Failed ? JsonString(file.cause) : "null") +
                       ",\"input_bytes\":" + std::to_string(inputBytes) +
                       ",\"output_bytes\":" + std::to_string(outputBytes) +
                       ",\"milliseconds\":" + std::to_string(MillisecondsBetween(lastFinished_, now)) + ",\"warnings\":[";
    for (std::size_t i = 0; i < file.warnings.size(); ++i) line += (i ? "," : "") + JsonString(file.warnings[i]);
    writeLine(line + "]}");
    // The next file's milliseconds count from this moment. The first file counts from
    // construction.
    lastFinished_ = now;
}

void RunReport::summary(std::size_t listedFiles, int exitStatus) {
    // Files not reached are the listed files minus the files reported, clamped at 0 so that more
    // reports than listed files cannot wrap the unsigned subtraction. For example, 10 listed and 7
    // reported gives 3.
    const std::size_t reached = converted_ + skipped_ + failed_;
    writeLine("{\"type\":\"summary\",\"files\":" + std::to_string(listedFiles) +
              ",\"converted\":" + std::to_string(converted_) + ",\"skipped\":" + std::to_string(skipped_) +
              ",\"failed\":" + std::to_string(failed_) +
              ",\"not_reached\":" + std::to_string(listedFiles > reached ? listedFiles - reached : 0) +
              ",\"input_bytes\":" + std::to_string(inputBytes_) + ",\"output_bytes\":" + std::to_string(outputBytes_) +
              ",\"milliseconds\":" + std::to_string(MillisecondsBetween(started_, std::chrono::steady_clock::now())) +
              ",\"exit_status\":" + std::to_string(exitStatus) + "}");
}

}  // namespace pictorix::cli
