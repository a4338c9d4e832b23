#pragma once
// What a picture reader reports besides the pixels:
//   - warnings: what was wrong with a file that could be read all the same (a JPEG
//     whose data ends early, a GIF frame cut short), reported with WarnAboutRead;
//   - metadata: EXIF, XMP, IPTC and the colour profile, reported with ReportMetadata.
// Whoever reads a file on a thread opens a ReadReportScope there around the read and
// takes what was reported. Readers keep their signatures, and a read outside any
// scope (a watermark picture) drops its report.
#include <string>
#include <vector>

#include "pictureio/picture_metadata.h"

namespace pictorix {

// Collects what is reported on this thread while it lives. Scopes nest: the
// innermost one takes the report, so a reader that is tried and fails can have its
// report thrown away with its scope.
class ReadReportScope {
public:
    ReadReportScope();
    ~ReadReportScope();
    ReadReportScope(const ReadReportScope&) = delete;
    ReadReportScope& operator=(const ReadReportScope&) = delete;

    // The warnings so far, in the order reported; none are left afterwards.
    std::vector<std::string> takeWarnings();
    // The metadata reported last (empty when none was); none is left afterwards.
    PictureMetadata takeMetadata();

private:
    friend void WarnAboutRead(std::string text);
    friend void ReportMetadata(PictureMetadata metadata);
    std::vector<std::string> warnings_;
    PictureMetadata metadata_;
    ReadReportScope* outer_;
};

// Adds `text` to the innermost scope of this thread; without a scope it is dropped.
void WarnAboutRead(std::string text);

// Gives the innermost scope of this thread the picture's metadata, replacing what
// was reported before; without a scope it is dropped.
void ReportMetadata(PictureMetadata metadata);

}  // namespace pictorix
