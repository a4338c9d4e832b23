// Tests of crop, canvas size, rotation and mirroring.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "core/bitmap.h"
#include "core/error.h"
#include "core/rounding.h"
#include "actions/apply_action.h"
#include "operations/geometry.h"
#include "test_util.h"

namespace pictorix {
namespace {

using test::Gradient;

constexpr Color kRed = RGB(255, 0, 0);

// A 24-bit picture whose pixels spell their own coordinates (up to 4095 x 4095).
Bitmap Coordinates(int width, int height) {
    Bitmap b(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.setPixel(x, y, RGB(x & 0xFF, y & 0xFF, (x >> 8) | (y >> 8) << 4));
    return b;
}

std::pair<int, int> Decode(Color c) {
    return {int(GetR(c) | (GetB(c) & 0x0F) << 8), int(GetG(c) | (GetB(c) >> 4) << 8)};
}

// A picture in the given format whose neighbouring pixels differ.
Bitmap Pattern(int width, int height, int bpp) {
    Bitmap b = Gradient(width, height);
    if (bpp > 8) {
        b.setBitsPerPixel(bpp);
        return b;
    }
    b.setBitsPerPixel(bpp);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.setIndex(x, y, (x * 7 + y * 3) % (1 << bpp));
    return b;
}

// The stored value: the palette index of a palette format, else the colour.
Color Raw(const Bitmap& b, int x, int y) {
    return b.bitsPerPixel() <= 8 ? Color(b.index(x, y)) : b.pixel(x, y);
}

void ExpectSamePicture(const Bitmap& a, const Bitmap& b) {
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    ASSERT_EQ(a.bitsPerPixel(), b.bitsPerPixel());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) ASSERT_EQ(Raw(a, x, y), Raw(b, x, y)) << "at " << x << "," << y;
}

// Checks every target pixel against the source pixel that `map` names.
void ExpectMapped(const Bitmap& target, const Bitmap& source, const std::function<std::pair<int, int>(int, int)>& map) {
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            const auto [sx, sy] = map(x, y);
            ASSERT_EQ(target.pixel(x, y), source.pixel(sx, sy)) << "target " << x << "," << y;
        }
}

// ---------------------------------------------------------------------------
// Crop

// The crop action string as a run applies it.
void CropAction(const std::string& action, Bitmap& bitmap) {
    ApplyAction(action, bitmap, ActionPurpose::ConversionRun);
}

TEST(Crop, KeepsTheRectangleBetweenTheMargins) {
    const Bitmap source = Coordinates(200, 100);
    Bitmap b = source;
    CropAction("crop;edge;10;20;30;40;100;100", b);
    ASSERT_EQ(b.width(), 130);
    ASSERT_EQ(b.height(), 70);
    ExpectMapped(b, source, [](int x, int y) { return std::pair(x + 30, y + 10); });
}

TEST(Crop, CentreKeepsTheMiddleAndStretchesOddSizesByOneMiddlePixel) {
    const Bitmap source = Coordinates(300, 200);
    Bitmap even = source;
    CropAction("crop;center;10;10;10;10;100;50", even);
    ASSERT_EQ(even.width(), 100);
    ASSERT_EQ(even.height(), 50);
    ExpectMapped(even, source, [](int x, int y) { return std::pair(x + 100, y + 75); });

    // 101 x 51 from the 100 x 50 rectangle at (100, 75): columns 100..199 and rows
    // 75..124 each appear in order, the middle one twice.
    Bitmap odd = source;
    CropAction("crop;center;10;10;10;10;101;51", odd);
    ASSERT_EQ(odd.width(), 101);
    ASSERT_EQ(odd.height(), 51);
    for (int x = 0; x < 101; ++x)
        EXPECT_EQ(Decode(odd.pixel(x, 0)).first, 100 + x - (x > 50 ? 1 : 0)) << x;
    for (int y = 0; y < 51; ++y)
        EXPECT_EQ(Decode(odd.pixel(0, y)).second, 75 + y - (y > 25 ? 1 : 0)) << y;
    ExpectMapped(odd, source, [&](int x, int y) { return Decode(odd.pixel(x, y)); });
}

// Every format is cropped as it stands: same format, same palette, same stored values.
// Odd offsets and widths make 1- and 4-bit rows start and end inside a byte.
TEST(Crop, KeepsEveryPixelFormat) {
    const char* actions[] = {"crop;edge;10;20;30;40;0;0", "crop;edge;3;0;5;2;0;0", "crop;edge;0;1;8;7;0;0",
                             "crop;center;0;0;0;0;101;51", "crop;center;0;0;0;0;33;9"};
    for (const char* action : actions) {
        // The crop of a coordinate picture tells where each target pixel comes from.
        Bitmap where = Coordinates(200, 100);
        CropAction(action, where);
        for (int bpp : {1, 4, 8, 16, 24, 32}) {
            SCOPED_TRACE(std::string(action) + " at " + std::to_string(bpp) + " bits");
            const Bitmap source = Pattern(200, 100, bpp);
            Bitmap b = source;
            CropAction(action, b);
            ASSERT_EQ(b.bitsPerPixel(), bpp);
            ASSERT_EQ(b.width(), where.width());
            ASSERT_EQ(b.height(), where.height());
            EXPECT_EQ(b.palette(), source.palette());
            for (int y = 0; y < b.height(); ++y)
                for (int x = 0; x < b.width(); ++x) {
                    const auto [sx, sy] = Decode(where.pixel(x, y));
                    ASSERT_EQ(Raw(b, x, y), Raw(source, sx, sy)) << "target " << x << "," << y;
                }
        }
    }
}

// Where the crop rectangle reaches outside the picture the result takes the fill colour.
TEST(Crop, OutsideThePictureTakesTheFillColour) {
    struct Case {
        const char* action;
        int width, height, dx, dy;  // result size; target (x, y) = source (x - dx, y - dy)
    } cases[] = {
        {"crop;center;0;0;0;0;8;6", 8, 6, 2, 1},
        {"crop;edge;-1;0;-2;1;0;0", 5, 5, 2, 1},
        {"crop;edge;0;0;6;-6;0;0", 4, 4, -6, 0},  // nothing of the picture is left
    };
    for (int bpp : {4, 24}) {
        const Bitmap source = Pattern(4, 4, bpp);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.action) + " at " + std::to_string(bpp) + " bits");
            Bitmap b = source;
            b.setFillColor(kRed);
            CropAction(c.action, b);
            ASSERT_EQ(b.width(), c.width);
            ASSERT_EQ(b.height(), c.height);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const int sx = x - c.dx, sy = y - c.dy;
                    const bool inside = sx >= 0 && sx < 4 && sy >= 0 && sy < 4;
                    ASSERT_EQ(b.pixel(x, y), inside ? source.pixel(sx, sy) : kRed) << x << "," << y;
                }
        }
    }
}

TEST(Crop, OtherModesAndKindsChangeNothing) {
    for (const char* action : {"crop;middle;1;1;1;1;1;1", "crop;Edge;1;1;1;1;1;1", "Crop;edge;1;1;1;1;1;1",
                               ""}) {
        const Bitmap source = Pattern(20, 10, 8);
        Bitmap b = source;
        CropAction(action, b);
        ExpectSamePicture(b, source);
    }
}

// A crop that leaves no pixels and a field that is missing or no integer fail before
// the picture changes.
TEST(Crop, FailuresLeaveThePictureUnchanged) {
    for (const char* action : {"crop;edge;50;50;0;0;0;0", "crop;edge;0;0;150;60;0;0", "crop;edge;60;60;0;0;0;0",
                               "crop;center;0;0;0;0;0;10", "crop;center;0;0;0;0;-4;10", "crop;center;0;0;0;0;8;0",
                               "crop;center;0;0;0;0;5000000;5000000", "crop;edge;1;x;1;1;1;1",
                               "crop;edge;1;2;3;4.5;1;1", "crop;edge;1;1", "crop;center;1;1;1;1;1", "crop"}) {
        SCOPED_TRACE(action);
        const Bitmap source = Gradient(200, 100);
        Bitmap b = source;
        EXPECT_THROW(CropAction(action, b), Error);
        ExpectSamePicture(b, source);
    }
}

// ---------------------------------------------------------------------------
// Canvas size

TEST(CanvasSize, KeepsTheTopLeftAndFillsWithTheFillColour) {
    const Bitmap source = Pattern(100, 100, 8);
    Bitmap b = source;
    CanvasSize(b, 150, 50);
    ASSERT_EQ(b.width(), 150);
    ASSERT_EQ(b.height(), 50);
    ASSERT_EQ(b.bitsPerPixel(), 8);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 150; ++x)
            ASSERT_EQ(Raw(b, x, y), x < 100 ? Raw(source, x, y) : Color(NearestPaletteIndex(b.palette(), kWhite)));
}

TEST(CanvasSize, ASizeWithoutPixelsFailsAndChangesNothing) {
    for (auto [w, h] : {std::pair(0, 10), std::pair(10, 0), std::pair(-5, 10), std::pair(2000000, 10)}) {
        const Bitmap source = Gradient(20, 10);
        Bitmap b = source;
        EXPECT_THROW(CanvasSize(b, w, h), Error) << w << " x " << h;
        ExpectSamePicture(b, source);
    }
}

// ---------------------------------------------------------------------------
// Rotation

// Whole turns move pixels exactly, convert to 24 bits and keep the fill colour. The
// larger size spans several of the tiles that quarter turns are cut into.
TEST(Rotate, WholeTurnsMovePixelsExactly) {
    using Map = std::function<std::pair<int, int>(int, int, int, int)>;  // (x, y, W, H)
    const Map none = [](int x, int y, int, int) { return std::pair(x, y); };
    const Map clockwise = [](int x, int y, int, int h) { return std::pair(y, h - 1 - x); };
    const Map counter = [](int x, int y, int w, int) { return std::pair(w - 1 - y, x); };
    const Map half = [](int x, int y, int w, int h) { return std::pair(w - 1 - x, h - 1 - y); };
    const std::pair<double, Map> cases[] = {
        {90, clockwise}, {270, counter}, {180, half}, {-90, counter}, {-270, clockwise}, {-180, half},
        {450, clockwise}, {0, none},     {360, none}, {720, none},     {-360, none},      {1080, none},
    };
    for (auto [w, h] : {std::pair(3, 2), std::pair(150, 70)}) {
        const Bitmap source = Pattern(w, h, 8);
        for (const auto& [angle, map] : cases) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " by " + std::to_string(angle));
            Bitmap b = source;
            RotateBitmap(b, kRed, angle);
            const bool quarter = std::fmod(std::fabs(angle), 180.0) == 90.0;
            ASSERT_EQ(b.width(), quarter ? h : w);
            ASSERT_EQ(b.height(), quarter ? w : h);
            ASSERT_EQ(b.bitsPerPixel(), 24);
            EXPECT_EQ(b.fillColor(), kWhite);
            ExpectMapped(b, source, [&](int x, int y) { return map(x, y, w, h); });
        }
    }
}

TEST(Rotate, QuarterTurnsOfThreeByTwo) {
    const Bitmap source = Gradient(3, 2);
    Bitmap right = source, left = source;
    RotateBitmap(right, kBlack, 90);
    RotateBitmap(left, kBlack, 270);
    EXPECT_EQ(right.pixel(0, 0), source.pixel(0, 1));  // the bottom-left pixel
    EXPECT_EQ(left.pixel(0, 0), source.pixel(2, 0));   // the top-right pixel
}

TEST(Rotate, GeneralRotationSizeAndBackground) {
    struct Case {
        int width, height;
        double angle;
        int newWidth, newHeight;
    } cases[] = {
        {100, 100, 45, 142, 141}, {200, 100, 30, 223, 187}, {100, 50, 10, 107, 67},
        {200, 100, 390, 223, 187}, {4, 3, 90.5, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " by " + std::to_string(c.angle));
        Bitmap b = Pattern(c.width, c.height, 4);
        RotateBitmap(b, kRed, c.angle);
        EXPECT_EQ(b.width(), c.newWidth);
        EXPECT_EQ(b.height(), c.newHeight);
        EXPECT_EQ(b.bitsPerPixel(), 24);
        EXPECT_EQ(b.fillColor(), kRed);
    }

    // 45 degrees: the corners lie outside the turned picture; the fill colour stays
    // with the bitmap, so a later enlargement is red too.
    Bitmap b = Gradient(100, 100);
    RotateBitmap(b, 255, 45);
    for (auto [x, y] : {std::pair(0, 0), std::pair(141, 0), std::pair(0, 140), std::pair(141, 140)})
        EXPECT_EQ(b.pixel(x, y), kRed) << x << "," << y;
    CanvasSize(b, 160, 150);
    EXPECT_EQ(b.pixel(150, 10), kRed);
    EXPECT_EQ(b.pixel(10, 145), kRed);
}

// The 30-degree turn of 200 x 100 at points worked out by hand: the origin stays at
// the top, the picture turns clockwise.
TEST(Rotate, GeneralRotationSamplesTheTurnedSource) {
    const Bitmap source = Coordinates(200, 100);
    Bitmap b = source;
    RotateBitmap(b, kBlack, 30);
    EXPECT_EQ(b.pixel(50, 0), source.pixel(0, 0));
    EXPECT_EQ(b.pixel(222, 99), source.pixel(198, 0));
    EXPECT_EQ(b.pixel(111, 93), source.pixel(99, 50));
    EXPECT_EQ(b.pixel(0, 86), source.pixel(0, 99));
    EXPECT_EQ(b.pixel(0, 0), kBlack);
    EXPECT_EQ(b.pixel(172, 186), kBlack);
}

// Every pixel against the sampling rule evaluated directly, over angles of every
// quadrant: catches any pixel that the row narrowing drops or the rounding moves.
TEST(Rotate, GeneralRotationMatchesTheSamplingRule) {
    const int w = 37, h = 23;
    const Bitmap source = Coordinates(w, h);
    for (double angle : {30.0, 45.0, 10.0, -30.0, 0.5, 89.75, 90.5, 135.0, 179.25, 200.0, 271.5, 330.0, 359.5,
                         -1000000.5, 1.0, 7.0}) {
        SCOPED_TRACE(angle);
        Bitmap b = source;
        RotateBitmap(b, kRed, angle);
        const double r = std::fmod(angle, 360.0) * (std::numbers::pi / 180.0);
        const double c = std::cos(r), s = std::sin(r);
        int left = 0, right = 0, top = 0, bottom = 0;
        for (auto [x, y] : {std::pair(0, 0), std::pair(w, 0), std::pair(w, h), std::pair(0, h)}) {
            left = std::min(left, RoundToInt(x * c - y * s));
            right = std::max(right, RoundToInt(x * c - y * s));
            top = std::min(top, RoundToInt(x * s + y * c));
            bottom = std::max(bottom, RoundToInt(x * s + y * c));
        }
        ASSERT_EQ(b.width(), right - left);
        ASSERT_EQ(b.height(), bottom - top);
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                const double u = x + left, v = y + top;
                const int sx = RoundToInt(u * c + v * s), sy = RoundToInt(-u * s + v * c);
                const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
                ASSERT_EQ(b.pixel(x, y), inside ? source.pixel(sx, sy) : kRed) << x << "," << y;
            }
    }
}

TEST(Rotate, AnAngleThatIsNoNumberFails) {
    for (double angle : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Bitmap b = Gradient(4, 3);
        EXPECT_THROW(RotateBitmap(b, kRed, angle), Error);
        EXPECT_EQ(b.width(), 4);
    }
}

// ---------------------------------------------------------------------------
// Mirror

TEST(Mirror, ReversesRowsOrRowOrderAndBothMakeAHalfTurn) {
    Bitmap row(3, 1, 24);
    for (int x = 0; x < 3; ++x) row.setPixel(x, 0, Color(x + 1));
    MirrorBitmap(row, MirrorDirection::LeftRight);
    EXPECT_EQ(row.pixel(0, 0), 3u);
    EXPECT_EQ(row.pixel(1, 0), 2u);
    EXPECT_EQ(row.pixel(2, 0), 1u);

    for (auto [w, h] : {std::pair(4, 3), std::pair(5, 4), std::pair(1, 1)}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const Bitmap source = Pattern(w, h, 4);  // converted to 24 bits first
        Bitmap lr = source, tb = source, both = source, turned = source;
        MirrorBitmap(lr, MirrorDirection::LeftRight);
        MirrorBitmap(tb, MirrorDirection::TopBottom);
        MirrorBitmap(both, MirrorDirection::LeftRight);
        MirrorBitmap(both, MirrorDirection::TopBottom);
        RotateBitmap(turned, kRed, 180);
        ASSERT_EQ(lr.bitsPerPixel(), 24);
        ASSERT_EQ(tb.bitsPerPixel(), 24);
        ExpectMapped(lr, source, [&](int x, int y) { return std::pair(w - 1 - x, y); });
        ExpectMapped(tb, source, [&](int x, int y) { return std::pair(x, h - 1 - y); });
        ExpectSamePicture(both, turned);
    }
}

}  // namespace
}  // namespace pictorix
