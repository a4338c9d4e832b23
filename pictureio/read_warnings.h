#pragma once
// Warnings of a picture reader: what was wrong with a file that could be read all the
// same (a JPEG whose data ends early, a GIF frame cut short). A reader reports them
// with WarnAboutRead; whoever reads a file on a thread opens a ReadWarningScope there
// around the read and takes what was reported. Readers keep their signatures, and a
// read outside any scope (a preview, a watermark) drops its warnings.
#include <string>
#include <vector>

namespace pictorix {

// Collects the warnings reported on this thread while it lives. Scopes nest: the
// innermost one takes the warnings, so a reader that is tried and fails can have its
// warnings thrown away with its scope.
class ReadWarningScope {
public:
    ReadWarningScope();
    ~ReadWarningScope();
    ReadWarningScope(const ReadWarningScope&) = delete;
    ReadWarningScope& operator=(const ReadWarningScope&) = delete;

    // The warnings so far, in the order reported; the scope is empty afterwards.
    std::vector<std::string> take();

private:
    friend void WarnAboutRead(std::string text);
    std::vector<std::string> warnings_;
    ReadWarningScope* outer_;
};

// Adds `text` to the innermost scope of this thread; without a scope it is dropped.
void WarnAboutRead(std::string text);

}  // namespace pictorix
