#pragma once
// Conversions of 24-bit pictures whose three bytes hold another colour space into
// RGB, and the 3x3 matrix inverse they are built on.
#include "core/bitmap.h"

namespace pictorix {

struct Matrix3 {
    double m[3][3];
};

// The inverse by cofactors; no check for a singular matrix.
Matrix3 Inverse(const Matrix3& a);

// Each pixel's bytes hold Cr, Cb, Y (from the first byte). Converted with the exact
// inverse of the JFIF matrix, whose chroma offsets are 127.5 here, not 128.
void YCbCrToRgb(Bitmap& picture);

// Each pixel's bytes hold b*, a*, L* scaled to 0..255 (a* and b* around 127.5).
// Converted to linear RGB through XYZ with the D65 white point; no gamma curve.
void LabToRgb(Bitmap& picture);

}  // namespace pictorix
