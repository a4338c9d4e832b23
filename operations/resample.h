#pragma once
// Resizing: the resampler with its six filters and the resize action.
#include <functional>
#include <string>

#include "core/bitmap.h"
#include "operations/size_unit.h"

namespace pictorix {

// One reconstruction filter: an even kernel that is 0 at and beyond its support.
struct ResampleFilter {
    const char* name;
    double support;
    double (*kernel)(double x);
};

// Filter indices run from 1 to 6: Triangle, Hermite, Bell, B-Spline, Lanczos3, Mitchell.
constexpr int kTriangleFilter = 1;
constexpr int kResampleFilterCount = 6;

// The filter of the given index; throws Error for an index outside 1..6.
const ResampleFilter& GetResampleFilter(int filterIndex);

// Replaces the picture by its scaled version of targetWidth x targetHeight using the
// filter of the given index. A negative target size is derived from the other one;
// both negative does nothing. The core works on 24-bit pictures only; a bitmap in
// another format is converted for the resampling and back afterwards. A target that
// leaves no pixels, or one too large to hold, throws Error and leaves the bitmap as
// it was. An empty bitmap is left unchanged.
void ResampleBitmap(Bitmap& bitmap, int targetWidth, int targetHeight, int filterIndex);

enum class ResizeMode { BothSides, WidthKeepsAspect, HeightKeepsAspect };

// A resize: both sides as given, or one side with the other following the aspect ratio
// (the side not used is ignored).
struct ResizeTarget {
    int width = 0;
    SizeUnit widthUnit = SizeUnit::Pixels;
    int height = 0;
    SizeUnit heightUnit = SizeUnit::Pixels;
    ResizeMode mode = ResizeMode::BothSides;
};

struct ResizedSize {
    long long width = 0;
    long long height = 0;
};

// The size a resize asks for a picture of w0 x h0, before it is checked (a negative
// side follows from the other one, as in ResampleBitmap).
ResizedSize ResizeTargetSize(long long w0, long long h0, const ResizeTarget& target);

// Whether ResizeBitmap resamples a picture of w0 x h0 (it leaves it alone when both
// target sides are negative, and refuses a size without pixels or too large).
bool ResizeResamples(long long w0, long long h0, const ResizeTarget& target);

// What ResizeBitmap makes of a 24-bit picture of w0 x h0 whose rows `readNextRow`
// writes into the buffer it is given (w0 x 3 bytes, blue, green, red), one after the
// other from the top: the same pixels, while only the few source rows the resampler
// works on are held. The picture must be one that ResizeResamples says yes to. The
// rows below the last one the resampler needs may be left unread.
Bitmap ResizeRows(int w0, int h0, const ResizeTarget& target, const std::function<void(std::uint8_t*)>& readNextRow);

// Resamples with the triangle filter in 24 bits and converts back to the bitmap's
// format. Percentages are of the picture's sides and truncate; the side that follows
// the aspect ratio is rounded. An empty bitmap is left alone; a refused size changes
// nothing (see ResampleBitmap).
void ResizeBitmap(Bitmap& bitmap, const ResizeTarget& target);

}  // namespace pictorix
