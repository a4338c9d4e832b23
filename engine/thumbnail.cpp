/*
 * Carries out the two steps that follow the actions: ChangeColorDepth sets one of the listed bit
 * depths, and the thumbnail functions make and write a smaller copy of the picture. WriteThumbnail
 * chains them: EncodeThumbnail resizes a copy through ResizeThumbnail, fixes the metadata size and
 * colour, and encodes it in the run's output format, then ThumbnailPath names the file that
 * WriteFileAtomically replaces.
 */
#include "engine/thumbnail.h"

#include "core/file_util.h"
#include "core/rounding.h"
#include "engine/naming.h"
#include "operations/resample.h"
#include "pictureio/color_profile.h"
#include "pictureio/metadata/metadata_edit.h"
#include "pictureio/picture_io.h"

namespace pictorix {

void ChangeColorDepth(Bitmap& bitmap, int value) {
    switch (value) {
        // Only these depths change the bitmap; 0 and any other value leave it as it is.
        case 1: case 4: case 8: case 16: case 24: case 32:
            bitmap.setBitsPerPixel(value);
            break;
        default:
            break;
    }
}

// Example: an 800x600 picture with use 1, width 50 and wt 1 gives w = 800*50/100 = 400 and h =
// round(600*400/800) = 300.
void ResizeThumbnail(Bitmap& bitmap, int width, int height, int wt, int ht, int use) {
    // Sizes are held as long long so that picture * value is computed without int overflow before
    // CheckPictureSize.
    const long long pw = bitmap.width();
    const long long ph = bitmap.height();
    // An empty picture is left unchanged; this also keeps the aspect divisions below off zero.
    if (pw <= 0 || ph <= 0) return;
    // Percentages divide as integers, dropping the remainder; the side that follows
    // the aspect ratio is computed in floating point and rounded halves to even.
    auto scaled = [](long long picture, int value, int unit) {
        return unit == 1 ? picture * value / 100 : static_cast<long long>(value);
    };
    long long w = 0;
    long long h = 0;
    switch (use) {
        case 1:
            w = scaled(pw, width, wt);
            h = RoundToInt64(static_cast<double>(ph) * static_cast<double>(w) / static_cast<double>(pw));
            break;
        case 2:
            h = scaled(ph, height, ht);
            w = RoundToInt64(static_cast<double>(pw) * static_cast<double>(h) / static_cast<double>(ph));
            break;
        default:  // 0, and values only an edited settings file can hold
            w = scaled(pw, width, wt);
            h = scaled(ph, height, ht);
            break;
    }
    CheckPictureSize(w, h, "Thumbnail");
    // The resampling runs at 24 bits, and afterwards the picture's previous depth is set back.
    const int format = bitmap.bitsPerPixel();
    bitmap.setBitsPerPixel(24);
    ResampleBitmap(bitmap, static_cast<int>(w), static_cast<int>(h), 1);  // 1 = Triangle
    bitmap.setBitsPerPixel(format);
}

std::string ThumbnailPath(const std::string& sourcePath, int fileIndex, const ConversionSettings& settings,
                          const std::string& subfolder) {
    std::string folder = settings.thumb.folder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    folder += subfolder;
    // When FormatName gives null, the path ends with a bare dot.
    const char* format = FormatName(settings.format.format);
    return folder +
           ExpandNameTemplate(settings.thumb.filename, sourcePath, fileIndex, settings.counterPosition,
                              ExtensionForm::AsIsWithoutDot) +
           "." + (format ? format : "");
}

ByteVector EncodeThumbnail(const Bitmap& picture, const ConversionSettings& settings,
                           const PictureMetadata& metadata) {
    // The caller's picture stays untouched, and the metadata carries the thumbnail's own pixel
    // size, not the source's.
    Bitmap copy = picture;
    const ConversionSettings::Thumb& t = settings.thumb;
    ResizeThumbnail(copy, t.width, t.height, t.wt, t.ht, t.use);
    PictureMetadata written = WithPixelSize(metadata, copy.width(), copy.height());
    PrepareColorForOutput(copy, written, settings.format.format, settings.metadata.colorprofile);
    return EncodePicture(copy, settings.format, written);
}

void WriteThumbnail(const Bitmap& picture, const std::string& sourcePath, int fileIndex,
                    const ConversionSettings& settings) {
    ByteVector bytes = EncodeThumbnail(picture, settings);
    WriteFileAtomically(ThumbnailPath(sourcePath, fileIndex, settings), bytes);
}

}  // namespace pictorix
