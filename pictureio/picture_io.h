#pragma once
// Reading any picture into the working bitmap and writing it in an output format.
#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/bitmap.h"
#include "pictureio/codecs/codec.h"
#include "pictureio/formats.h"
#include "pictureio/picture_metadata.h"

namespace pictorix {

// The extension of a file name: from the last "." after the last "/", with the
// dot; empty when there is none.
std::string FileExtension(const std::string& path);

// Reads the file into `bitmap` as the format table (formats.h) routes it:
//   - a file whose extension belongs to a format goes to that format's reader; when
//     that reader refuses it, the route by content may take it over (below), else the
//     reader's error stands;
//   - any other file takes the route by content: the probes in their order, the first
//     that accepts the file's first bytes decides; when none does, a format that lists
//     the extension among its last-resort extensions reads it.
// Returns the reader's warnings (read_report.h): what was wrong with a file that
// was read all the same; and, when `metadata` is given, the file's metadata there
// (empty when it has none). Throws Error with the cause; the bitmap may be partly
// changed then.
std::vector<std::string> LoadPicture(const std::string& path, Bitmap& bitmap, PictureMetadata* metadata = nullptr);

// Decodes bytes as LoadPicture would decode the file `path` (used by LoadPicture and
// by tests and fuzzers that have no file).
std::vector<std::string> DecodePicture(const std::string& path, ByteSpan data, Bitmap& bitmap,
                                       PictureMetadata* metadata = nullptr);

// Encodes the bitmap in options.format, with the metadata that format can hold.
// Throws Error for an index that no output format has.
ByteVector EncodePicture(const Bitmap& bitmap, const FormatOptions& options, const PictureMetadata& metadata = {});

// Writes the bitmap to `path` in options.format: encoded first, then written to a
// temporary file in the target folder and renamed over the target, so a failure
// never leaves a partial file or destroys an existing one. With `durable` the file
// is on the disk when the call returns (the caller is about to delete the source).
void SavePicture(const std::string& path, const Bitmap& bitmap, const FormatOptions& options,
                 bool durable = false, const PictureMetadata& metadata = {});

}  // namespace pictorix
