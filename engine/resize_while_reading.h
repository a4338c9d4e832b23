#pragma once
// A conversion whose first action makes the picture smaller need not hold the whole
// picture: the resize can take the rows as the decoder gives them.
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "pictureio/picture_metadata.h"

namespace pictorix {

// When `firstAction` is a resize and the file's rows can be read one at a time
// (pictureio/picture_rows.h), and the picture is not to be turned upright first
// (`autorotate` off, or its orientation 1 or none): reads the file while resizing it,
// and returns true with `bitmap` exactly as LoadPicture and that action would leave
// it, `metadata` and `warnings` as LoadPicture gives them. Otherwise, and whenever
// the file fails to decode, returns false with nothing changed: the caller reads the
// file whole, and the reader says what is wrong with it.
bool LoadPictureResizedWhileReading(const std::string& path, const std::string& firstAction, bool autorotate,
                                    Bitmap& bitmap, PictureMetadata& metadata, std::vector<std::string>& warnings);

}  // namespace pictorix
