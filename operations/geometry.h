#pragma once
// Crop, canvas size, rotation and mirroring.
#include <string>

#include "core/bitmap.h"

namespace pictorix {

enum class CropMode { FromEdges, FromCentre };

// What a crop keeps: the picture less four margins, or a rectangle of a given size
// around the picture's centre.
struct CropRegion {
    CropMode mode = CropMode::FromEdges;
    int top = 0, bottom = 0, left = 0, right = 0;  // FromEdges: the margins cut off
    int width = 0, height = 0;                     // FromCentre: the size kept
};

// Crops in the bitmap's own pixel format. A centred rectangle of odd size repeats its
// middle column or row; where the rectangle reaches outside the picture the result
// takes the fill colour. A result without pixels throws Error, whose message begins
// with `subject`, before the picture changes.
void CropBitmap(Bitmap& bitmap, const CropRegion& region, const std::string& subject = "The crop");

// Sets the width, then the height; new area takes the fill colour. A size without
// pixels throws Error and changes nothing.
void CanvasSize(Bitmap& bitmap, int width, int height);

// Turns clockwise by `angle` degrees, converting to 24 bits. Whole quarter turns move
// pixels exactly and keep the fill colour; any other angle samples the nearest source
// pixel onto the enlarged area, and `background` becomes the bitmap's fill colour and
// the colour of the area that no source pixel covers. A non-finite angle throws Error.
void RotateBitmap(Bitmap& bitmap, Color background, double angle);

enum class MirrorDirection { LeftRight, TopBottom };
// Converts to 24 bits, then reverses every row (LeftRight) or the order of the rows.
void MirrorBitmap(Bitmap& bitmap, MirrorDirection direction);

}  // namespace pictorix
