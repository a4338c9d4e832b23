#pragma once
// What the run does to a picture's metadata between reading and writing.
#include "pictureio/picture_metadata.h"

namespace pictorix {

// The EXIF orientation (1 to 8), else XMP's tiff:Orientation; 0 when neither
// gives a valid one.
int MetadataOrientation(const PictureMetadata& metadata);

// What reaches an output.
enum class MetadataKept {
    Nothing = 0,             // no EXIF, XMP or IPTC (the colour profile stays)
    Everything = 1,
    WithoutPersonalData = 2, // no location, serial numbers, owner or artist names
};

struct OutputMetadataChoice {
    MetadataKept kept = MetadataKept::Everything;
    // The pixels are upright: orientation 1 in EXIF and XMP where they give one.
    bool markUpright = false;
};

// The metadata an output carries: the EXIF thumbnail (IFD1) dropped, what is not
// kept dropped, the orientation set as chosen. Empty metadata stays empty and is
// not parsed.
PictureMetadata MetadataForOutput(const PictureMetadata& source, const OutputMetadataChoice& choice);

// EXIF's PixelXDimension and PixelYDimension (and XMP's exif:PixelX/YDimension
// where present) set to the size of the picture written.
PictureMetadata WithPixelSize(const PictureMetadata& metadata, int width, int height);

}  // namespace pictorix
