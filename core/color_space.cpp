/*
 * Converts 24-bit pictures in place from YCbCr or Lab, held in each pixel's three bytes, to RGB
 * stored blue first. Both conversions walk each row from Bitmap::row, three bytes per pixel. The
 * YCbCr one applies a matrix that Inverse computes once.
 */
#include "core/color_space.h"

#include <cmath>
#include <cstdint>

#include "core/rounding.h"

namespace pictorix {

// Expands the determinant along row 0 with the cofactors c00..c02, then divides the adjugate by
// it. The cofactor of a[i][j] lands in r[j][i], so the row-0 cofactors fill column 0.
Matrix3 Inverse(const Matrix3& a) {
    const auto& m = a.m;
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    Matrix3 r{};
    r.m[0][0] = c00 / det;
    r.m[1][0] = c01 / det;
    r.m[2][0] = c02 / det;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

void YCbCrToRgb(Bitmap& picture) {
    // A static local, so the inverse is built on the first call only and shared by every later
    // one.
    static const Matrix3 inverse = Inverse({{{0.299, 0.587, 0.114},
                                             {-0.16875, -0.33126, 0.5},
                                             {0.5, -0.41869, -0.08131}}});
    const auto& k = inverse.m;
    for (int y = 0; y < picture.height(); ++y) {
        std::uint8_t* p = picture.row(y);
        for (int x = 0; x < picture.width(); ++x, p += 3) {
            // Centring on 127.5 makes byte 0 give -127.5 and byte 255 give +127.5, symmetric
            // around zero.
            const double luma = p[2], cb = p[1] - 127.5, cr = p[0] - 127.5;
            p[2] = RoundToByte(k[0][0] * luma + k[0][1] * cb + k[0][2] * cr);
            p[1] = RoundToByte(k[1][0] * luma + k[1][1] * cb + k[1][2] * cr);
            p[0] = RoundToByte(k[2][0] * luma + k[2][1] * cb + k[2][2] * cr);
        }
    }
}

void LabToRgb(Bitmap& picture) {
    constexpr double kT1 = 0.008856, kT2 = 0.206893;
    for (int y = 0; y < picture.height(); ++y) {
        std::uint8_t* p = picture.row(y);
        for (int x = 0; x < picture.width(); ++x, p += 3) {
            const double L = p[2] * 100.0 / 255.0;
            const double a = (p[1] - 127.5) * 200.0 / 255.0;
            const double b = (p[0] - 127.5) * 200.0 / 255.0;
            // fy first holds a candidate Y. Above kT1 it is kept and its cube root restores
            // (L+16)/116; below it, Y takes the linear L/903.3. Byte 0 gives L = 0 and a cube near
            // 0.0026, so Y = 0 and fy = 16/116.
            double fy = std::pow((L + 16.0) / 116.0, 3.0);
            const bool cubic = fy > kT1;
            const double Y = cubic ? fy : L / 903.3;
            fy = cubic ? std::cbrt(Y) : 7.787 * Y + 16.0 / 116.0;
            const double fx = a / 500.0 + fy;
            const double fz = fy - b / 200.0;
            const double X = 0.950456 * (fx > kT2 ? fx * fx * fx : (fx - 16.0 / 116.0) / 7.787);
            const double Z = 1.088754 * (fz > kT2 ? fz * fz * fz : (fz - 16.0 / 116.0) / 7.787);
            const double r = 3.240479 * X - 1.537150 * Y - 0.498535 * Z;
            const double g = -0.969256 * X + 1.875992 * Y + 0.041556 * Z;
            const double bl = 0.055648 * X - 0.204043 * Y + 1.057311 * Z;
            p[2] = RoundToByte(r * 255.0);
            p[1] = RoundToByte(g * 255.0);
            p[0] = RoundToByte(bl * 255.0);
        }
    }
}

}  // namespace pictorix
