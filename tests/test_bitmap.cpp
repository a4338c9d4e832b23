// Tests of the working bitmap, its palettes and the rounding helper.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/bitmap.h"
#include "core/error.h"
#include "core/rounding.h"

namespace pictorix {
namespace {

// The six bit depths the tests treat as valid; both parametrised suites and the empty-bitmap loop
// take every one of them, so ConversionTest runs 6 × 6 = 36 source and target pairs.
const int kFormats[] = {1, 4, 8, 16, 24, 32};

// Depths of 8 bits or fewer store palette indices and are expected to carry a fixed palette after
// conversion, while 16, 24 and 32 bits store colours and are expected to have an empty palette.
bool IsPaletteFormat(int bpp) { return bpp <= 8; }

// Brute-force nearest entry: the reference the fast mapping must agree with.
int BruteNearest(const Palette& p, Color c) {
    // best starts at index 0, so an empty palette gives 0, which is what the tests expect of
    // NearestPaletteIndex for an empty palette.
    int best = 0;
    long bestD = LONG_MAX;
    for (std::size_t i = 0; i < p.size(); ++i) {
        // Each channel is widened to long before subtracting so differences can be negative; the
        // largest distance, 3 × 255² = 195075, fits with room to spare.
        const long dr = long(GetR(p[i])) - long(GetR(c));
        const long dg = long(GetG(p[i])) - long(GetG(c));
        const long db = long(GetB(p[i])) - long(GetB(c));
        const long d = dr * dr + dg * dg + db * db;
        // The strict less-than keeps the first of equally near entries, so ties go to the lowest
        // index, the same rule NearestPaletteIndex is tested for.
        if (d < bestD) bestD = d, best = int(i);
    }
    return best;
}

// Only called with 1, 4 or 8, so every other depth falls through to the halftone palette that 8
// bits use.
const Palette& FixedPalette(int bpp) {
    return bpp == 1 ? BlackWhitePalette() : bpp == 4 ? StandardPalette16() : HalftonePalette();
}

// The colour a format stores for c (written independently of the bitmap code).
Color Quantise(Color c, int bpp) {
    switch (bpp) {
        case 1:
        case 4:
        // All three palette depths store the nearest entry of their fixed palette, found by brute
        // force rather than by the bitmap's own mapping.
        case 8: return FixedPalette(bpp)[BruteNearest(FixedPalette(bpp), c)];
        case 16: {
            // Keeps the top 5, 6 and 5 bits of red, green and blue for the 5-6-5 layout, so red
            // 0x0F becomes r = 1.
            const unsigned r = GetR(c) >> 3, g = GetG(c) >> 2, b = GetB(c) >> 3;
            // Expands each field back to 8 bits by repeating its top bits in the low bits: r = 1
            // gives 1 << 3 | 1 >> 2 = 0x08 and blue 0xF7 gives 30 << 3 | 30 >> 2 = 0xF7, the
            // values SixteenBitMasks expects.
            return RGB(r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2);
        }
        // 24 and 32 bits hold every colour exactly.
        default: return c;
    }
}

// A 5 x 3 picture (odd width, so 1- and 4-bit rows end inside a byte) of colours that
// exercise every mapping: exact palette colours, cube and grey-ramp colours, and
// colours between them.
const std::vector<Color> kColours = {
    kBlack,           kWhite,           RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(0, 0, 255),
    RGB(0x80, 0, 0),  RGB(0xC0, 0xC0, 0xC0), RGB(0x33, 0x66, 0x99), RGB(0xA6, 0xCA, 0xF0),
    RGB(12, 12, 12),  RGB(0x12, 0x34, 0x56), RGB(200, 100, 50), RGB(127, 128, 129),
    RGB(1, 254, 77),  RGB(0x80, 0x80, 0x80),
};
// At width 5, a 1-bit row uses 5 of 8 bits and a 4-bit row ends halfway through its third byte, so
// the unused-bit checks have something to check.
constexpr int kW = 5, kH = 3;

Bitmap MakePicture(int bpp) {
    Bitmap b(kW, kH, bpp);
    // kColours is row-major: entry i goes to x = i % 5, y = i / 5. setPixel stores the colour as
    // the format can hold it, which the first loop of the conversion test checks.
    for (int i = 0; i < kW * kH; ++i) b.setPixel(i % kW, i / kW, kColours[i]);
    return b;
}

// Padding bytes and the unused bits after the last pixel of a row stay zero, so rows
// can be written to files as they are.
void ExpectCleanPadding(const Bitmap& b) {
    // Bits holding pixels in one row, for example 5 pixels × 4 bits = 20.
    const std::size_t usedBits = std::size_t(b.width()) * std::size_t(b.bitsPerPixel());
    for (int y = 0; y < b.height(); ++y) {
        const std::uint8_t* r = b.row(y);
        if (usedBits % 8) {
            // Pixels fill a byte from its top bit, so the unused bits of the last partial byte are
            // its low ones: 20 % 8 = 4 gives mask 0x0F, and a 1-bit row of 5 gives 0xFF >> 5 =
            // 0x07.
            const std::uint8_t mask = std::uint8_t(0xFF >> (usedBits % 8));
            EXPECT_EQ(r[usedBits / 8] & mask, 0) << "row " << y;
        }
        // Starts at the first byte past the pixels, (20 + 7) / 8 = 3, and runs to the stride,
        // covering the DWORD padding.
        for (std::size_t i = (usedBits + 7) / 8; i < b.stride(); ++i)
            EXPECT_EQ(r[i], 0) << "row " << y << " byte " << i;
    }
}

// ---------------------------------------------------------------------------
// Conversions over all 36 format pairs

class ConversionTest : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(ConversionTest, EveryPixelIsTheNearestColourOfTheNewFormat) {
    const auto [from, to] = GetParam();
    Bitmap b = MakePicture(from);
    // Confirms that the starting picture is already quantised to the source format before any
    // conversion is judged.
    for (int i = 0; i < kW * kH; ++i)
        ASSERT_EQ(b.pixel(i % kW, i / kW), Quantise(kColours[i], from)) << "pixel " << i;

    b.setBitsPerPixel(to);
    ASSERT_EQ(b.bitsPerPixel(), to);
    ASSERT_EQ(b.width(), kW);
    ASSERT_EQ(b.height(), kH);
    // The stride must follow the new depth, not stay at the old one.
    ASSERT_EQ(b.stride(), Bitmap::strideFor(kW, to));
    // Converting to a palette format installs that format's fixed palette, replacing whatever
    // palette the source had.
    if (IsPaletteFormat(to)) EXPECT_EQ(b.palette(), FixedPalette(to));
    else EXPECT_TRUE(b.palette().empty());
    for (int i = 0; i < kW * kH; ++i)
        EXPECT_EQ(b.pixel(i % kW, i / kW), Quantise(Quantise(kColours[i], from), to)) << "pixel " << i;
    ExpectCleanPadding(b);
}

INSTANTIATE_TEST_SUITE_P(AllPairs, ConversionTest,
                         ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::ValuesIn(kFormats)),
                         [](const auto& test) {
                             // Gives each instance a readable name such as "8to24" instead of a
                             // bare index.
                             return std::to_string(std::get<0>(test.param)) + "to" +
                                    std::to_string(std::get<1>(test.param));
                         });

// Round trips through a format that can hold every colour of the first come back unchanged.
TEST(BitmapConversion, LosslessRoundTripsKeepEveryPixel) {
    struct Case { int from, via; };
    // In each pair the via format can hold every colour the source format can store, so going
    // there and back must lose nothing.
    const Case cases[] = {{24, 32}, {32, 24}, {16, 24}, {16, 32}, {8, 24}, {8, 32}, {4, 8},
                          {4, 24}, {1, 4}, {1, 8}, {1, 16}, {4, 16}};
    for (const Case& c : cases) {
        Bitmap b = MakePicture(c.from);
        // A copy taken before conversion, to compare palette and pixels against after the round
        // trip.
        const Bitmap original = b;
        b.setBitsPerPixel(c.via);
        b.setBitsPerPixel(c.from);
        EXPECT_EQ(b.palette(), original.palette());
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                EXPECT_EQ(b.pixel(x, y), original.pixel(x, y)) << c.from << " via " << c.via;
    }
}

TEST(BitmapConversion, EveryHalftoneIndexSurvives8To24To8) {
    Bitmap b(16, 16, 8);
    // 16 × 16 pixels set one index each, so every one of the 256 halftone entries is covered.
    for (int i = 0; i < 256; ++i) b.setIndex(i % 16, i / 16, i);
    b.setBitsPerPixel(24);
    b.setBitsPerPixel(8);
    // Duplicates map to the lowest index holding the colour.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(b.index(i % 16, i / 16), NearestPaletteIndex(HalftonePalette(), HalftonePalette()[i]));
    // Arbitrary 24-bit colours are exact through 32 bits.
    Bitmap c(3, 1, 24);
    c.setPixel(0, 0, RGB(1, 2, 3));
    c.setPixel(1, 0, RGB(254, 128, 7));
    c.setPixel(2, 0, RGB(0x12, 0x34, 0x56));
    c.setBitsPerPixel(32);
    // Widening to 32 bits adds a fourth byte to each pixel, and it must be zero.
    EXPECT_EQ(c.row(0)[3], 0);  // unused fourth byte
    c.setBitsPerPixel(24);
    EXPECT_EQ(c.pixel(1, 0), RGB(254, 128, 7));
    EXPECT_EQ(c.pixel(2, 0), RGB(0x12, 0x34, 0x56));
}

TEST(BitmapConversion, SameFormatKeepsAnOwnPalette) {
    Bitmap b(2, 1, 8);
    const Palette own = {RGB(10, 20, 30), RGB(200, 100, 0)};
    b.setPalette(own);
    b.setIndex(0, 0, 1);
    b.setIndex(1, 0, 0);
    // Converting to the depth a bitmap already has changes nothing, so its own palette and indices
    // stay as they are.
    b.setBitsPerPixel(8);
    EXPECT_EQ(b.palette(), own);
    EXPECT_EQ(b.index(0, 0), 1);
    EXPECT_EQ(b.pixel(1, 0), RGB(10, 20, 30));
}

TEST(BitmapConversion, OwnPaletteColoursMapToTheNearestFixedEntries) {
    Bitmap b(3, 1, 8);
    b.setPalette({RGB(250, 5, 5), RGB(0x33, 0x66, 0x99), RGB(100, 100, 100)});
    for (int x = 0; x < 3; ++x) b.setIndex(x, 0, x);
    // A copy taken while the own palette is still in place, so the 4-bit conversion starts from
    // the same colours.
    Bitmap b4 = b;
    b.setBitsPerPixel(8);  // same format: unchanged
    b4.setBitsPerPixel(4);
    EXPECT_EQ(b4.pixel(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(b4.pixel(1, 0), Quantise(RGB(0x33, 0x66, 0x99), 4));
    // (100, 100, 100) lies closer to grey 0x80 (3 × 28² = 2352) than to black or to 0xC0C0C0.
    EXPECT_EQ(b4.pixel(2, 0), RGB(0x80, 0x80, 0x80));
    b.setBitsPerPixel(24);
    // The trip through 24 bits replaces the own palette with the halftone palette. 0x33, 0x66 and
    // 0x99 are cube steps, so that colour survives exactly.
    b.setBitsPerPixel(8);
    EXPECT_EQ(b.pixel(1, 0), RGB(0x33, 0x66, 0x99));  // a cube colour
}

TEST(BitmapConversion, IndicesBeyondAShortPaletteReadAsBlack) {
    Bitmap b(3, 1, 8);
    b.setPalette({kWhite});
    b.setIndex(0, 0, 0);
    b.setIndex(1, 0, 1);
    // Index 255 can be stored although the palette has one entry; reading it gives black, as the
    // next checks show.
    b.setIndex(2, 0, 255);
    EXPECT_EQ(b.pixel(0, 0), kWhite);
    EXPECT_EQ(b.pixel(1, 0), kBlack);
    EXPECT_EQ(b.pixel(2, 0), kBlack);
    for (int to : {1, 4, 24}) {
        Bitmap c = b;
        // Conversion goes through the colours that pixel() reports, so out-of-range indices arrive
        // in every target format as black.
        c.setBitsPerPixel(to);
        EXPECT_EQ(c.pixel(0, 0), kWhite) << to;
        EXPECT_EQ(c.pixel(2, 0), kBlack) << to;
    }
    Bitmap empty(2, 1, 4);
    // An empty palette on a 4-bit bitmap: every stored index is out of range and reads as black.
    empty.setPalette({});
    EXPECT_EQ(empty.pixel(1, 0), kBlack);
    empty.setPixel(0, 0, kWhite);  // nothing to choose from: index 0
    EXPECT_EQ(empty.index(0, 0), 0);
}

TEST(BitmapConversion, SetPixelChoosesOnlyAddressableEntries) {
    Bitmap b(1, 1, 4);
    // Only entries 0 to 15 are addressable in 4 bits, so white is mapped to the brightest of
    // those, grey 15.
    b.setPalette(GreyPalette256());  // more entries than 4 bits can address
    b.setPixel(0, 0, kWhite);
    EXPECT_EQ(b.index(0, 0), 15);
    b.setPalette({kWhite, RGB(250, 0, 0)});  // fewer: missing entries are not chosen
    b.setPixel(0, 0, kBlack);
    // Black is nearer to (250, 0, 0) than to white, so entry 1 is chosen. Entries 2 to 15 do not
    // exist and are never picked, even though index 0 would otherwise be a fallback.
    EXPECT_EQ(b.index(0, 0), 1);
}

// The fast mapping must give exactly the brute-force nearest entry.
TEST(BitmapConversion, FastMappingIsExact) {
    // A fixed seed keeps the 65536 random colours, and any failure, the same from run to run.
    std::mt19937 rng(12345);
    Bitmap b(1024, 64, 24);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) b.setPixel(x, y, rng() & 0xFFFFFF);
    for (int to : {1, 4, 8}) {
        Bitmap c = b;
        c.setBitsPerPixel(to);
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                ASSERT_EQ(c.index(x, y), BruteNearest(FixedPalette(to), b.pixel(x, y)))
                    << to << " bits at " << x << "," << y;
    }
    // Every 16-bit value.
    Bitmap s(256, 256, 16);
    for (int v = 0; v < 65536; ++v) {
        // Each pixel's two bytes are written straight into the row, 256 values per row, so the 256
        // rows hold every value from 0 to 65535.
        std::uint8_t* p = s.row(v / 256) + 2 * (v % 256);
        // The low byte comes first: v = 0x1234 lands at row 0x12, column 0x34, as bytes 0x34,
        // 0x12.
        p[0] = std::uint8_t(v & 0xFF);
        p[1] = std::uint8_t(v >> 8);
    }
    Bitmap s8 = s;
    s8.setBitsPerPixel(8);
    for (int v = 0; v < 65536; ++v)
        ASSERT_EQ(s8.index(v % 256, v / 256), BruteNearest(HalftonePalette(), s.pixel(v % 256, v / 256)))
            << "16-bit value " << v;
}

TEST(BitmapConversion, UnsupportedFormatThrows) {
    Bitmap b(2, 2, 24);
    EXPECT_THROW(b.setBitsPerPixel(2), Error);
    EXPECT_THROW(b.setBitsPerPixel(0), Error);
    // A refused conversion leaves the depth as it was.
    EXPECT_EQ(b.bitsPerPixel(), 24);
    EXPECT_THROW(Bitmap(2, 2, 15), Error);
    EXPECT_THROW(b.reset(2, 2, 48), Error);
}

TEST(BitmapConversion, EmptyBitmapsConvert) {
    for (int from : kFormats)
        for (int to : kFormats) {
            // Width 0 makes the bitmap empty even with 3 rows, yet conversion must still change
            // its depth.
            Bitmap b(0, 3, from);
            b.setBitsPerPixel(to);
            EXPECT_EQ(b.bitsPerPixel(), to);
            EXPECT_TRUE(b.empty());
            b.setWidth(2);
            // The new column takes the default fill colour, white, which every format holds
            // exactly.
            EXPECT_EQ(b.pixel(1, 2), kWhite);
        }
}

// ---------------------------------------------------------------------------
// Resizing

class ResizeTest : public ::testing::TestWithParam<int> {};

TEST_P(ResizeTest, KeepsTopLeftAndFillsWithTheFillColour) {
    const int bpp = GetParam();
    // White exists in every format; the other two fills have to be mapped to the nearest colour
    // the format holds.
    const Color fills[] = {kWhite, RGB(0, 0, 0xFF), RGB(200, 30, 30)};
    for (Color fillColour : fills) {
        Bitmap b = MakePicture(bpp);
        b.setFillColor(fillColour);
        const Bitmap old = b;
        const Color expectedFill = Quantise(fillColour, bpp);
        struct Step { int w, h; };
        // Grows, shrinks in one side while growing the other, reaches zero width, zero height and
        // 0 × 0, then grows from empty, where every pixel must be fill.
        const Step steps[] = {{7, 4}, {3, 5}, {9, 2}, {0, 2}, {6, 0}, {0, 0}, {11, 3}};
        for (const Step& s : steps) {
            // Each step is judged against the picture just before it, because resizing keeps the
            // top-left part of the previous size, not of the original.
            const Bitmap before = b;
            b.setSize(s.w, s.h);
            ASSERT_EQ(b.width(), s.w);
            ASSERT_EQ(b.height(), s.h);
            ASSERT_EQ(b.stride(), Bitmap::strideFor(s.w, bpp));
            ASSERT_EQ(b.bitsPerPixel(), bpp);
            // Resizing never touches the palette.
            ASSERT_EQ(b.palette(), old.palette());
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x) {
                    const bool kept = x < before.width() && y < before.height();
                    EXPECT_EQ(b.pixel(x, y), kept ? before.pixel(x, y) : expectedFill)
                        << bpp << " bits, " << s.w << "x" << s.h << " at " << x << "," << y;
                }
            ExpectCleanPadding(b);
        }
        // setWidth and setHeight change one side only.
        Bitmap c = old;
        c.setWidth(6);
        c.setHeight(4);
        EXPECT_EQ(c.pixel(4, 2), old.pixel(4, 2));
        // Column 5 is new after setWidth(6), and row 3 is new after setHeight(4); both must hold
        // the fill colour.
        EXPECT_EQ(c.pixel(5, 0), expectedFill);
        EXPECT_EQ(c.pixel(0, 3), expectedFill);
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, ResizeTest, ::testing::ValuesIn(kFormats));

// 1- and 4-bit rows hold several pixels per byte: every old/new width pair up to 17.
TEST(BitmapResize, PackedRowsAtEveryWidth) {
    for (int bpp : {1, 4}) {
        // The number of indices the depth can address: 2 for 1 bit, 16 for 4 bits.
        const int n = 1 << bpp;
        // Widths start at 1 because a 0-wide bitmap has no pixels to set; new widths include 0.
        for (int w0 = 1; w0 <= 17; ++w0)
            for (int w1 = 0; w1 <= 17; ++w1) {
                Bitmap b(w0, 2, bpp);
                // Black is entry 0 of both fixed palettes, so the new pixels must hold index 0.
                b.setFillColor(kBlack);
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < w0; ++x) b.setIndex(x, y, (x * 7 + y * 3 + 1) % n);
                // Also adds a third row, which must be entirely fill.
                b.setSize(w1, 3);
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < w1; ++x) {
                        const int want = (x < w0 && y < 2) ? (x * 7 + y * 3 + 1) % n : 0;
                        ASSERT_EQ(b.index(x, y), want) << bpp << " bits " << w0 << "->" << w1 << " at "
                                                      << x << "," << y;
                    }
                ExpectCleanPadding(b);
            }
    }
}

// ---------------------------------------------------------------------------
// Layout

TEST(BitmapLayout, StrideIsTheDibRowLength) {
    struct Case { int width, bpp; std::size_t stride; };
    // Each row length is rounded up to whole DWORDs: 33 pixels at 1 bit need 33 bits, so two
    // DWORDs, 8 bytes; 5 pixels at 24 bits need 15 bytes, rounded up to 16.
    const Case cases[] = {
        {0, 24, 0},  {1, 1, 4},   {32, 1, 4},  {33, 1, 8},  {1, 4, 4},  {8, 4, 4},  {9, 4, 8},
        {3, 8, 4},   {4, 8, 4},   {5, 8, 8},   {1, 16, 4},  {2, 16, 4}, {3, 16, 8}, {1, 24, 4},
        {3, 24, 12}, {5, 24, 16}, {1, 32, 4},  {7, 32, 28}, {kMaxDimension, 32, std::size_t(kMaxDimension) * 4},
    };
    for (const Case& c : cases) EXPECT_EQ(Bitmap::strideFor(c.width, c.bpp), c.stride) << c.width << "x" << c.bpp;
    Bitmap b(5, 3, 24);
    EXPECT_EQ(b.stride(), 16u);
    // Rows are contiguous, row 0 first, so two rows on the byte distance is 2 × 16 = 32.
    EXPECT_EQ(b.row(2) - b.row(0), 32);
    EXPECT_EQ(b.bits(), b.row(0));
}

TEST(BitmapLayout, NewBitmapsAreWhiteWithTheirFixedPalette) {
    const Bitmap d;
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(d.bitsPerPixel(), 24);
    EXPECT_EQ(d.fillColor(), kWhite);
    for (int bpp : kFormats) {
        const Bitmap b(5, 2, bpp);
        EXPECT_EQ(b.fillColor(), kWhite);
        if (IsPaletteFormat(bpp)) {
            EXPECT_EQ(b.palette(), FixedPalette(bpp));
        }
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(b.pixel(x, y), kWhite) << bpp;
        ExpectCleanPadding(b);
    }
}

TEST(BitmapLayout, SixteenBitMasks) {
    Bitmap b(5, 1, 16);
    b.setPixel(0, 0, RGB(255, 0, 0));
    b.setPixel(1, 0, RGB(0, 255, 0));
    b.setPixel(2, 0, RGB(0, 0, 255));
    b.setPixel(3, 0, RGB(0x0F, 0x07, 0xF7));  // low bits dropped: r1 g1 b30
    const std::uint8_t* r = b.row(0);
    EXPECT_EQ(r[0] | r[1] << 8, 0xF800);
    EXPECT_EQ(r[2] | r[3] << 8, 0x07E0);
    EXPECT_EQ(r[4] | r[5] << 8, 0x001F);
    EXPECT_EQ(r[6] | r[7] << 8, (1 << 11) | (1 << 5) | 30);
    // Expansion replicates the top bits: 5 bits 10000 -> 10000100, 6 bits 100000 -> 10000010.
    std::uint8_t* w = b.row(0) + 8;
    const unsigned v = (0x10u << 11) | (0x20u << 5) | 0x01u;
    w[0] = std::uint8_t(v & 0xFF);
    w[1] = std::uint8_t(v >> 8);
    EXPECT_EQ(b.pixel(4, 0), RGB(0x84, 0x82, 0x08));
    EXPECT_EQ(b.pixel(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(b.pixel(3, 0), RGB(0x08, 0x04, 0xF7));
}

TEST(BitmapLayout, PackedPixelsAtTheRowEnd) {
    // 1 bit, width 9: pixel 8 is the top bit of the second byte.
    Bitmap b1(9, 2, 1);
    // Sets every index to 0 first, so the byte checks below see only the bits set afterwards.
    b1.fill(kBlack);
    b1.setIndex(8, 0, 1);
    // Pixel 8 of a 1-bit row is the top bit of byte 1.
    EXPECT_EQ(b1.row(0)[1], 0x80);
    EXPECT_EQ(b1.row(0)[0], 0x00);
    EXPECT_EQ(b1.row(1)[1], 0x00);
    EXPECT_EQ(b1.pixel(8, 0), kWhite);
    EXPECT_EQ(b1.pixel(7, 0), kBlack);
    b1.setPixel(7, 1, kWhite);
    // Pixel 7 is the lowest bit of byte 0.
    EXPECT_EQ(b1.row(1)[0], 0x01);
    b1.setIndex(8, 0, 0);
    EXPECT_EQ(b1.row(0)[1], 0x00);

    // 4 bits, width 3: pixel 2 is the high nibble of the second byte.
    Bitmap b4(3, 2, 4);
    b4.fill(kBlack);
    b4.setIndex(2, 0, 0xC);
    b4.setIndex(1, 0, 0x9);
    EXPECT_EQ(b4.row(0)[1], 0xC0);
    // Pixel 0 is the high nibble of byte 0 and is still 0; pixel 1 takes the low nibble.
    EXPECT_EQ(b4.row(0)[0], 0x09);
    // Index 12 of the standard palette is the value 0xFF0000, which reads as RGB(0, 0, 255), so
    // red sits in the low byte of those hexadecimal palette literals.
    EXPECT_EQ(b4.pixel(2, 0), RGB(0, 0, 255));
    EXPECT_EQ(b4.pixel(1, 0), RGB(255, 0, 0));
    EXPECT_EQ(b4.index(0, 0), 0);
    EXPECT_EQ(b4.row(1)[1], 0x00);
    ExpectCleanPadding(b1);
    ExpectCleanPadding(b4);

    // 24 bits, width 1: the last pixel's red byte is followed by one padding byte.
    Bitmap b24(1, 2, 24);
    b24.setPixel(0, 0, RGB(1, 2, 3));
    // A 24-bit pixel is stored blue, green, red: byte 0 is blue, 3, and byte 2 is red, 1.
    EXPECT_EQ(b24.row(0)[0], 3);
    EXPECT_EQ(b24.row(0)[2], 1);
    EXPECT_EQ(b24.row(0)[3], 0);
    EXPECT_EQ(b24.pixel(0, 1), kWhite);
}

TEST(BitmapLayout, ResetKeepsFillColourAndPalette) {
    Bitmap b(2, 2, 8);
    b.setPalette(GreyPalette256());
    b.setFillColor(RGB(1, 2, 3));
    // A 7-byte 8-bit row rounds up to a stride of 8. The palette and fill colour set before the
    // reset remain.
    b.reset(7, 3, 8);
    EXPECT_EQ(b.width(), 7);
    EXPECT_EQ(b.height(), 3);
    EXPECT_EQ(b.stride(), 8u);
    EXPECT_EQ(b.palette(), GreyPalette256());
    EXPECT_EQ(b.fillColor(), RGB(1, 2, 3));
    EXPECT_THROW(b.reset(-1, 3, 8), Error);
}

TEST(BitmapLayout, FillUsesTheNearestEntry) {
    Bitmap b(3, 1, 4);
    b.fill(RGB(250, 250, 10));
    // Index 11 of the standard palette, 0x00FFFF, reads as RGB(255, 255, 0), the entry nearest to
    // (250, 250, 10).
    for (int x = 0; x < 3; ++x) EXPECT_EQ(b.index(x, 0), 11);  // yellow
    Bitmap t(2, 2, 32);
    t.fill(RGB(9, 8, 7));
    EXPECT_EQ(t.pixel(1, 1), RGB(9, 8, 7));
}

// ---------------------------------------------------------------------------
// Palettes and helpers

TEST(Palettes, FixedPalettesHoldTheStandardColours) {
    EXPECT_EQ(BlackWhitePalette(), (Palette{kBlack, kWhite}));
    // These literals put red in the low byte, so 0x000080 is dark red, RGB(0x80, 0, 0).
    const Palette vga = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
                         0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    EXPECT_EQ(StandardPalette16(), vga);

    const Palette& h = HalftonePalette();
    ASSERT_EQ(h.size(), 256u);
    const Palette first = {RGB(0, 0, 0),       RGB(0x80, 0, 0),    RGB(0, 0x80, 0),    RGB(0x80, 0x80, 0),
                           RGB(0, 0, 0x80),    RGB(0x80, 0, 0x80), RGB(0, 0x80, 0x80), RGB(0xC0, 0xC0, 0xC0),
                           RGB(0xC0, 0xDC, 0xC0), RGB(0xA6, 0xCA, 0xF0)};
    const Palette last = {RGB(0xFF, 0xFB, 0xF0), RGB(0xA0, 0xA0, 0xA4), RGB(0x80, 0x80, 0x80),
                          RGB(0xFF, 0, 0),       RGB(0, 0xFF, 0),       RGB(0xFF, 0xFF, 0),
                          RGB(0, 0, 0xFF),       RGB(0xFF, 0, 0xFF),    RGB(0, 0xFF, 0xFF),
                          RGB(0xFF, 0xFF, 0xFF)};
    EXPECT_EQ(Palette(h.begin(), h.begin() + 10), first);
    EXPECT_EQ(Palette(h.end() - 10, h.end()), last);
    // The 6 × 6 × 6 cube in steps of 0x33 fills indices 10 to 225, with red changing fastest.
    for (unsigned b = 0; b < 6; ++b)  // cube: red fastest
        for (unsigned g = 0; g < 6; ++g)
            for (unsigned r = 0; r < 6; ++r)
                EXPECT_EQ(h[10 + r + 6 * g + 36 * b], RGB(r * 0x33, g * 0x33, b * 0x33));
    const unsigned greys[20] = {12, 24, 36, 49, 61, 73, 85, 97, 109, 121,
                                134, 146, 158, 170, 182, 194, 206, 219, 231, 243};
    // The 20 greys follow the cube at 226 to 245, leaving the last ten entries at 246 to 255.
    for (int k = 0; k < 20; ++k) EXPECT_EQ(h[226 + k], RGB(greys[k], greys[k], greys[k])) << k;

    const Palette& g = GreyPalette256();
    ASSERT_EQ(g.size(), 256u);
    for (unsigned i = 0; i < 256; ++i) EXPECT_EQ(g[i], RGB(i, i, i));
}

TEST(Palettes, NearestIndexPrefersTheLowestIndexOnTies) {
    EXPECT_EQ(NearestPaletteIndex({kWhite, kBlack, kWhite}, kWhite), 0);
    EXPECT_EQ(NearestPaletteIndex({kBlack, kWhite, kBlack}, RGB(10, 10, 10)), 0);
    // Both entries lie at distance 1, so the lower index wins, whichever order they come in.
    EXPECT_EQ(NearestPaletteIndex({RGB(0, 0, 0), RGB(2, 0, 0)}, RGB(1, 0, 0)), 0);
    EXPECT_EQ(NearestPaletteIndex({RGB(2, 0, 0), RGB(0, 0, 0)}, RGB(1, 0, 0)), 0);
    // Distance to white is 127² + 127² + 128² = 48642 and to black 128² + 128² + 127² = 48897, so
    // white wins. The next line reverses the sums and picks black.
    EXPECT_EQ(NearestPaletteIndex(BlackWhitePalette(), RGB(128, 128, 127)), 1);
    EXPECT_EQ(NearestPaletteIndex(BlackWhitePalette(), RGB(127, 128, 127)), 0);
    // White is both cube entry 225 and the last entry, 255; the lower index wins.
    EXPECT_EQ(NearestPaletteIndex(HalftonePalette(), kWhite), 10 + 215);  // the cube's white comes first
    EXPECT_EQ(NearestPaletteIndex({}, kWhite), 0);
    // A top byte (system-colour marker) is not part of the colour.
    EXPECT_EQ(NearestPaletteIndex({kBlack, kWhite}, 0xFF000000 | kWhite), 1);
}

TEST(CheckPictureSize, RejectsSizesOutOfRange) {
    struct Case { long long w, h; bool ok; };
    const Case cases[] = {
        {0, 0, true},
        {1, 1, true},
        {kMaxDimension, 1, true},
        {1, kMaxDimension, true},
        {1 << 15, 1 << 15, true},  // exactly kMaxPixels
        {(1 << 15) + 1, 1 << 15, false},
        {kMaxDimension + 1LL, 1, false},
        {1, kMaxDimension + 1LL, false},
        {-1, 5, false},
        {5, -1, false},
        {kMaxDimension, kMaxDimension, false},
        {1LL << 40, 1LL << 40, false},
    };
    for (const Case& c : cases) {
        if (c.ok) {
            EXPECT_NO_THROW(CheckPictureSize(c.w, c.h, "x")) << c.w << " x " << c.h;
        } else {
            EXPECT_THROW(CheckPictureSize(c.w, c.h, "x"), Error) << c.w << " x " << c.h;
        }
    }
    try {
        CheckPictureSize(-1, 5, "bmp reader");
        FAIL();
    } catch (const Error& e) {
        // The message is the caller name passed in, followed by the requested size.
        EXPECT_STREQ(e.what(), "bmp reader: picture size -1 x 5 is not supported");
    }
    Bitmap b(1, 1, 24);
    EXPECT_THROW(b.setSize(kMaxDimension + 1, 1), Error);
    EXPECT_THROW(b.setWidth(-2), Error);
    // A refused resize leaves the width as it was.
    EXPECT_EQ(b.width(), 1);
}

TEST(Rounding, NearestWithHalvesToEven) {
    struct Case { double v; int want; };
    const Case cases[] = {
        {0.0, 0},   {0.5, 0},     {1.5, 2},     {2.5, 2},   {3.5, 4},   {-0.5, 0}, {-1.5, -2},
        {-2.5, -2}, {2.4999, 2},  {2.5001, 3},  {49.95, 50}, {-7.2, -7}, {-7.7, -8},
        {1e12, INT_MAX}, {-1e12, INT_MIN}, {std::nan(""), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(RoundToInt(c.v), c.want) << c.v;
    // Below 2⁵², halves are exactly representable; this one lies between two integers and goes to
    // the even one, 2⁵².
    EXPECT_EQ(RoundToInt64(4503599627370495.5), 4503599627370496LL);
    EXPECT_EQ(RoundToByte(-3.0), 0);
    // RoundToByte clamps to 0 to 255 and rounds halves to even too, so 254.5 gives 254.
    EXPECT_EQ(RoundToByte(254.5), 254);
    EXPECT_EQ(RoundToByte(300.0), 255);
}

}  // namespace
}  // namespace pictorix
