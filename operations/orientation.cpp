/*
 * Maps an EXIF orientation onto the mirror and rotate operations of geometry.h; the metadata
 * variant reads the orientation and turns the picture only when the reader has not already done
 * so.
 */
#include "operations/orientation.h"

#include "operations/geometry.h"
#include "pictureio/metadata/metadata_edit.h"

namespace pictorix {

bool TurnUpright(Bitmap& bitmap, int orientation) {
    // Quarter turns keep the bitmap's fill colour, so passing it as the background leaves that
    // colour unchanged.
    const Color fill = bitmap.fillColor();
    switch (orientation) {
        case 2:
            MirrorBitmap(bitmap, MirrorDirection::LeftRight);
            return true;
        case 3:
            RotateBitmap(bitmap, fill, 180);
            return true;
        case 4:
            MirrorBitmap(bitmap, MirrorDirection::TopBottom);
            return true;
        case 5:  // mirrored along the main diagonal
            // Rotating before mirroring gives the transpose; mirroring first would give
            // orientation 7's result.
            RotateBitmap(bitmap, fill, 90);
            MirrorBitmap(bitmap, MirrorDirection::LeftRight);
            return true;
        case 6:
            RotateBitmap(bitmap, fill, 90);
            return true;
        case 7:  // mirrored along the other diagonal
            RotateBitmap(bitmap, fill, 90);
            MirrorBitmap(bitmap, MirrorDirection::TopBottom);
            return true;
        case 8:
            RotateBitmap(bitmap, fill, 270);
            return true;
        default:
            return false;
    }
}

int TurnUprightByMetadata(Bitmap& bitmap, const PictureMetadata& metadata) {
    // Empty metadata yields 0 without asking MetadataOrientation.
    const int orientation = metadata.empty() ? 0 : MetadataOrientation(metadata);
    // Already upright pictures are left alone, but their orientation is still returned.
    if (!metadata.upright) TurnUpright(bitmap, orientation);
    return orientation;
}

}  // namespace pictorix
