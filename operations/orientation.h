#pragma once
// Turning a picture upright by the orientation its metadata gives.
#include "core/bitmap.h"
#include "pictureio/picture_metadata.h"

namespace pictorix {

// Turns and mirrors the picture so that it shows upright, for an EXIF orientation
// of 2 to 8 (as the camera stored it: 6 means "turn 90 degrees clockwise to view").
// 1, 0 and any other value leave it alone. A picture that is turned becomes 24 bits.
// True when it was changed.
bool TurnUpright(Bitmap& bitmap, int orientation);

// Turns the picture upright by the orientation of its metadata (MetadataOrientation),
// unless its reader has done so already. Returns that orientation, 0 when the
// metadata gives none.
int TurnUprightByMetadata(Bitmap& bitmap, const PictureMetadata& metadata);

}  // namespace pictorix
