/*
 * Keeps a per-thread chain of scopes, linked through outer_, so that the reporting functions reach
 * the innermost scope without any parameter being passed through the readers.
 */
#include "pictureio/read_report.h"

#include <utility>

namespace pictorix {

namespace {
thread_local ReadReportScope* innermostScope = nullptr;
}  // namespace

ReadReportScope::ReadReportScope() : outer_(innermostScope) { innermostScope = this; }

// Restores the enclosing scope, so scopes must end in reverse order of creation, as block-local
// objects do.
ReadReportScope::~ReadReportScope() { innermostScope = outer_; }

std::vector<std::string> ReadReportScope::takeWarnings() { return std::exchange(warnings_, {}); }

PictureMetadata ReadReportScope::takeMetadata() { return std::exchange(metadata_, {}); }

void WarnAboutRead(std::string text) {
    if (innermostScope) innermostScope->warnings_.push_back(std::move(text));
}

void ReportMetadata(PictureMetadata metadata) {
    // Assigns rather than merges: a second report in the same scope discards the first.
    if (innermostScope) innermostScope->metadata_ = std::move(metadata);
}

}  // namespace pictorix
