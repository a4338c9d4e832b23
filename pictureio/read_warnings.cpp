/*
 * Keeps a per-thread chain of warning scopes, so WarnAboutRead reaches the innermost one without
 * extra parameters.
 */
#include "pictureio/read_warnings.h"

#include <utility>

namespace pictorix {

namespace {
thread_local ReadWarningScope* innermostScope = nullptr;
}  // namespace

ReadWarningScope::ReadWarningScope() : outer_(innermostScope) { innermostScope = this; }

// Reinstates the enclosing scope; a scope destroyed out of order would leave a dangling pointer.
ReadWarningScope::~ReadWarningScope() { innermostScope = outer_; }

std::vector<std::string> ReadWarningScope::take() { return std::exchange(warnings_, {}); }

void WarnAboutRead(std::string text) {
    if (innermostScope) innermostScope->warnings_.push_back(std::move(text));
}

}  // namespace pictorix
