#pragma once
// The metadata of a picture file, read with exiv2 from the file's bytes, for the
// readers of the formats that carry it (JPEG, PNG, TIFF, Photoshop).
#include "pictureio/codecs/codec.h"
#include "pictureio/picture_metadata.h"

namespace pictorix {

// What the file says besides its pixels: EXIF (as a TIFF structure, without the
// tags that describe a TIFF file's own pixels), XMP, IPTC and the ICC profile.
// Damaged blocks are left out and each named with WarnAboutRead (read_report.h);
// nothing here throws for a damaged file.
PictureMetadata ReadFileMetadata(ByteSpan file);

// Reads the file's metadata and gives it to the read report with ReportMetadata;
// `upright` says the reader has already turned the picture by its format's own
// orientation field. A file without metadata reports nothing.
void ReportFileMetadata(ByteSpan file, bool upright = false);

}  // namespace pictorix
