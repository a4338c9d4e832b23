// Tests of the TIFF probe, reader and writer.
//
// Reader fixtures are written with libtiff's writer, so the files come from another
// program than the reader under test; real TIFF files from the shared corpus are read
// too, and a few are compared pixel by pixel with ImageMagick. The writer's byte layouts
// are checked on tiny pictures, and its output at every pixel format is opened by
// ImageMagick and libtiff's tiffinfo.
#include <gtest/gtest.h>
#include <gif_lib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/error.h"
#include "pictureio/codecs/tiff.h"
#include "reader_test_util.h"
#include "test_util.h"

namespace pictorix {
namespace {

// istreambuf_iterator copies every byte, whitespace included; a file that cannot be opened gives
// an empty vector.
ByteVector ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Palette indices row by row, top to bottom, for comparing with a flat list of expected levels.
std::vector<int> Indices(const Bitmap& b) {
    std::vector<int> v;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) v.push_back(b.index(x, y));
    return v;
}

// Colours row by row, so two bitmaps of one size compare as a single vector.
std::vector<Color> Pixels(const Bitmap& b) {
    std::vector<Color> v;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) v.push_back(b.pixel(x, y));
    return v;
}

// ---------------------------------------------------------------------------
// TIFF probe

ByteVector Header(const char* order, unsigned version, std::uint32_t offset) {
    // Builds the classic 8-byte header: two order letters, the version, then the first directory
    // offset.
    ByteVector h = {static_cast<std::uint8_t>(order[0]), static_cast<std::uint8_t>(order[1])};
    const bool le = order[0] == 'I';
    // The version and offset are written in the order the letters name: "II" puts the low byte
    // first, "MM" the high byte. Header("MM", 42, 8) gives M M 0 42 0 0 0 8.
    for (int i = 0; i < 2; ++i) h.push_back(static_cast<std::uint8_t>(version >> (le ? 8 * i : 8 * (1 - i))));
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<std::uint8_t>(offset >> (le ? 8 * i : 8 * (3 - i))));
    return h;
}

TEST(TiffProbe, AcceptanceTable) {
    struct Case {
        const char* name;
        ByteVector header;
        // The size of the whole stream the header came from, header included. With offset 8, a
        // remaining size of 8 is refused and 9 accepted.
        std::uint64_t remaining;
        bool accepted;
    } cases[] = {
        {"II, 42, offset 8, 9 bytes", Header("II", 42, 8), 9, true},
        {"MM, 42, offset 8, 9 bytes", Header("MM", 42, 8), 9, true},
        {"exactly 8 bytes", Header("II", 42, 0), 8, false},
        {"fewer than 8 bytes", Header("II", 42, 0), 5, false},
        {"offset equal to the size", Header("II", 42, 100), 100, false},
        {"offset just below the size", Header("MM", 42, 99), 100, true},
        {"offset 0", Header("II", 42, 0), 100, true},
        {"offset 0x7FFFFFFF", Header("II", 42, 0x7FFFFFFF), 100, false},
        {"offset 0x80000000 is negative", Header("II", 42, 0x80000000u), 100, true},
        {"offset 0xFFFFFFFF is negative", Header("MM", 42, 0xFFFFFFFFu), 9, true},
        {"BigTIFF, II", {'I', 'I', 43, 0, 8, 0, 0, 0}, 17, true},
        {"BigTIFF, MM", {'M', 'M', 0, 43, 0, 8, 0, 0}, 17, true},
        {"BigTIFF of only its 16-byte header", {'I', 'I', 43, 0, 8, 0, 0, 0}, 16, false},
        {"BigTIFF with offset size 4", {'I', 'I', 43, 0, 4, 0, 0, 0}, 100, false},
        {"BigTIFF with offset size 16", Header("II", 43, 16), 100, false},
        {"BigTIFF, offset size in the other byte order", {'M', 'M', 0, 43, 8, 0, 0, 0}, 100, false},
        {"BigTIFF with a non-zero reserved field", {'I', 'I', 43, 0, 8, 0, 1, 0}, 100, false},
        {"version 44", {'I', 'I', 44, 0, 8, 0, 0, 0}, 100, false},
        {"version 42 in the other byte order, II", Header("II", 42 << 8, 8), 100, false},
        {"version 42 in the other byte order, MM", Header("MM", 42 << 8, 8), 100, false},
        {"offset in the other byte order", Header("MM", 42, 0x08000000u), 100, false},
        {"mixed order IM", {'I', 'M', 42, 0, 8, 0, 0, 0}, 100, false},
        {"lower case ii", {'i', 'i', 42, 0, 8, 0, 0, 0}, 100, false},
        {"short header", {'I', 'I', 42, 0, 8}, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Probe sees only the header bytes and the total size, never the rest of the file.
        EXPECT_EQ(tiff::Probe(c.header, c.remaining), c.accepted);
    }
    // Probe needs only 8 bytes, so the BigTIFF rows supply 8 header bytes and differ in what they
    // claim about the remaining size.
    EXPECT_EQ(tiff::kProbeHeaderLength, 8u);
}

// ---------------------------------------------------------------------------
// TIFF fixtures

struct TiffSpec {
    // Defaults describe a 1 x 1, 8-bit grey, LZW-compressed strip image; tests change only the
    // fields they test.
    int width = 1, height = 1;
    int bits = 8, samples = 1;
    int photometric = PHOTOMETRIC_MINISBLACK;
    int orientation = ORIENTATION_TOPLEFT;
    int tile = 0;          // tile width and height, 0 for strips
    int extra = -1;        // EXTRASAMPLE_* of one extra sample, -1 for none
    int sampleFormat = SAMPLEFORMAT_UINT;
    // LZW is lossless, so the reader gets back exactly the samples in rows.
    int compression = COMPRESSION_LZW;
    bool bigTiff = false;
    bool separate = false;                 // one plane per sample, given plane after plane in `rows`
    std::vector<std::uint16_t> colourMap;  // red, green and blue parts after each other
    std::vector<std::uint8_t> rows;        // packed rows as stored, ceil(w * bits * samples / 8) each
};

// Writes the spec through libtiff into a temporary file and returns its bytes; the folder goes
// away when the function returns.
ByteVector WriteTiff(const TiffSpec& s) {
    test::TempDir dir;
    const std::string path = dir.file("fixture.tif");
    // libtiff's "w8" mode writes BigTIFF, while "w" writes classic TIFF.
    TIFF* tif = TIFFOpen(path.c_str(), s.bigTiff ? "w8" : "w");
    // EXPECT rather than ASSERT, because the function returns a value; a failed open gives empty
    // bytes, which the reader must then refuse.
    EXPECT_NE(tif, nullptr);
    if (!tif) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    // SampleFormat is written even for the unsigned default, so every fixture carries the tag.
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
    if (s.extra >= 0) {
        const std::uint16_t extra = static_cast<std::uint16_t>(s.extra);
        // ExtraSamples takes a count and a pointer to that many codes; exactly one extra sample is
        // supported here.
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (!s.colourMap.empty()) {
        const std::size_t n = s.colourMap.size() / 3;
        // libtiff takes three separate arrays for the colour map and reads 2^bits entries from
        // each. A 2-bit picture therefore needs 12 values in colourMap.
        TIFFSetField(tif, TIFFTAG_COLORMAP, s.colourMap.data(), s.colourMap.data() + n, s.colourMap.data() + 2 * n);
    }
    // Bytes per packed row: 10 pixels of 1 bit and 1 sample give (10 + 7) / 8 = 2.
    const std::size_t rowBytes = (std::size_t(s.width) * s.bits * s.samples + 7) / 8;
    if (s.separate) {
        // In separate planes each plane row holds one sample per pixel.
        const std::size_t planeRow = (std::size_t(s.width) * s.bits + 7) / 8;
        EXPECT_EQ(s.rows.size(), planeRow * s.height * s.samples);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
        for (int p = 0; p < s.samples; ++p)
            for (int y = 0; y < s.height; ++y) {
                // Row y of plane p starts at (p * height + y) rows into the input, matching the
                // plane-after-plane order of rows.
                std::vector<std::uint8_t> row(s.rows.begin() + (std::size_t(p) * s.height + y) * planeRow,
                                              s.rows.begin() + (std::size_t(p) * s.height + y + 1) * planeRow);
                // Whole planes are written one after another, with the sample number telling
                // libtiff which plane a scanline belongs to.
                EXPECT_EQ(TIFFWriteScanline(tif, row.data(), y, static_cast<std::uint16_t>(p)), 1);
            }
        TIFFClose(tif);
        return ReadBytes(path);
    }
    EXPECT_EQ(s.rows.size(), rowBytes * s.height);
    if (s.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tile);
        // Bytes in one row of a tile, which is always a full tile wide even at the right edge.
        const std::size_t tileRow = (std::size_t(s.tile) * s.bits * s.samples + 7) / 8;
        for (int ty = 0; ty < s.height; ty += s.tile)
            for (int tx = 0; tx < s.width; tx += s.tile) {
                // Zero-filled, so the parts of edge tiles that lie past the picture are zero.
                std::vector<std::uint8_t> t(tileRow * s.tile, 0);
                for (int r = 0; r < s.tile && ty + r < s.height; ++r) {
                    // Whole bytes only: the fixtures use byte-aligned tile columns.
                    const std::size_t from = std::size_t(tx) * s.bits * s.samples / 8;
                    // At the right edge only the bytes left in the row are copied. For a 40-wide
                    // 8-bit grey picture with 16-wide tiles, the tile at x 32 gets 40 - 32 = 8
                    // bytes and 8 zeros.
                    const std::size_t n = std::min(tileRow, rowBytes - from);
                    std::memcpy(&t[r * tileRow], &s.rows[(ty + r) * rowBytes + from], n);
                }
                // TIFFWriteTile returns the bytes written or -1 on failure.
                EXPECT_GE(TIFFWriteTile(tif, t.data(), tx, ty, 0, 0), 0);
            }
    } else {
        // libtiff's JPEG codec works in 8-row blocks, so JPEG strips are 8 rows; other strips are
        // 2 rows, giving several strips even for small fixtures.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.compression == COMPRESSION_JPEG ? 8 : 2);
        for (int y = 0; y < s.height; ++y) {
            std::vector<std::uint8_t> row(s.rows.begin() + y * rowBytes, s.rows.begin() + (y + 1) * rowBytes);
            EXPECT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
        }
    }
    TIFFClose(tif);
    return ReadBytes(path);
}

// Packs one sample value per pixel into rows of `bits` bits, most significant first.
std::vector<std::uint8_t> Pack(const std::vector<unsigned>& values, int width, int bits) {
    // Rows are padded to whole bytes, so a 10-pixel row at 1 bit takes 2 bytes.
    const std::size_t rowBytes = (std::size_t(width) * bits + 7) / 8;
    // The row count is the number of values divided by the values per row.
    std::vector<std::uint8_t> out(rowBytes * (values.size() / width), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t y = i / width, x = i % width;
        const std::size_t bit = x * bits;
        // The value is placed at its bit offset counted from the most significant bit. At 2 bits,
        // pixel 1 starts at bit 2 and is shifted left by 8 - 2 - 2 = 4. Because a value must not
        // cross a byte, this suits sizes of 1, 2, 4 and 8; PackedSamples handles the others.
        out[y * rowBytes + bit / 8] |= static_cast<std::uint8_t>(values[i] << (8 - bits - bit % 8));
    }
    return out;
}

TEST(TiffRead, BilevelIsOneBitBlackAndWhite) {
    const std::vector<unsigned> bits = {1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0};
    for (int photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE}) {
        SCOPED_TRACE(photometric);
        TiffSpec s;
        s.width = 10, s.height = 2, s.bits = 1, s.photometric = photometric;
        s.rows = Pack(bits, 10, 1);
        Bitmap b;
        tiff::Read(WriteTiff(s), b);
        ASSERT_EQ(b.bitsPerPixel(), 1);
        EXPECT_EQ(b.palette(), BlackWhitePalette());
        for (int i = 0; i < 20; ++i) {
            // Under MinIsBlack a 1 bit is white, under MinIsWhite a 0 bit is. The reader keeps one
            // black-and-white palette in both cases, so the inversion shows in the pixels.
            const bool white = (bits[i] == 1) == (photometric == PHOTOMETRIC_MINISBLACK);
            EXPECT_EQ(b.pixel(i % 10, i / 10), white ? kWhite : kBlack) << i;
        }
    }
}

TEST(TiffRead, GreyLevelsBecomeEightBitGrey) {
    // A level v of n bits becomes v * 255 / (2^n - 1): at 4 bits, 7 gives 7 * 17 = 119, and at 2
    // bits, 2 gives 170. MinIsWhite takes 255 minus the 8-bit level, so 127 gives 128.
    struct Case {
        int bits, photometric;
        std::vector<unsigned> values;
        std::vector<int> expected;
    } cases[] = {
        {2, PHOTOMETRIC_MINISBLACK, {0, 1, 2, 3, 3}, {0, 85, 170, 255, 255}},
        {2, PHOTOMETRIC_MINISWHITE, {0, 1, 2, 3, 0}, {255, 170, 85, 0, 255}},
        {4, PHOTOMETRIC_MINISBLACK, {0, 1, 7, 15, 8}, {0, 17, 119, 255, 136}},
        {8, PHOTOMETRIC_MINISBLACK, {0, 1, 127, 254, 255}, {0, 1, 127, 254, 255}},
        {8, PHOTOMETRIC_MINISWHITE, {0, 1, 127, 254, 255}, {255, 254, 128, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, photometric " + std::to_string(c.photometric));
        TiffSpec s;
        s.width = 5, s.height = 1, s.bits = c.bits, s.photometric = c.photometric;
        s.rows = Pack(c.values, 5, c.bits);
        Bitmap b;
        tiff::Read(WriteTiff(s), b);
        ASSERT_EQ(b.bitsPerPixel(), 8);
        EXPECT_EQ(b.palette(), GreyPalette256());
        EXPECT_EQ(Indices(b), c.expected);
    }
}

TEST(TiffRead, PaletteKeepsTheColourMap) {
    // 16-bit map: values >> 8. A map with nothing above 255 counts as 8-bit.
    TiffSpec s;
    // Two bits give four palette entries, so the map below has four values per colour.
    s.width = 4, s.height = 1, s.bits = 2, s.photometric = PHOTOMETRIC_PALETTE;
    s.colourMap = {0xFFFF, 0x0000, 0x1234, 0x8000,   // red
                   0x0000, 0xFFFF, 0x5678, 0x80FF,   // green
                   0x0000, 0x0000, 0x9ABC, 0x7F00};  // blue
    s.rows = Pack({3, 2, 1, 0}, 4, 2);
    Bitmap b;
    tiff::Read(WriteTiff(s), b);
    ASSERT_EQ(b.bitsPerPixel(), 8);
    // Each 16-bit value keeps its high byte: 0x1234 gives 0x12, 0x80FF gives 128 and 0x7F00 gives
    // 127.
    EXPECT_EQ(b.palette(), (Palette{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0x12, 0x56, 0x9A), RGB(128, 128, 127)}));
    // Pixels keep their stored indices; the colours are not looked up and re-indexed.
    EXPECT_EQ(Indices(b), (std::vector<int>{3, 2, 1, 0}));

    // All values are 255 or less, so they are taken as 8-bit values as they stand. The map lists
    // reds, then greens, then blues, so entry 0 is (10, 50, 90).
    s.colourMap = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    tiff::Read(WriteTiff(s), b);
    EXPECT_EQ(b.palette(), (Palette{RGB(10, 50, 90), RGB(20, 60, 100), RGB(30, 70, 110), RGB(40, 80, 120)}));
}

TEST(TiffRead, ColourIsTwentyFourBitsWithAlphaOnWhite) {
    TiffSpec s;
    s.width = 4, s.height = 1, s.bits = 8, s.samples = 4, s.photometric = PHOTOMETRIC_RGB;
    s.extra = EXTRASAMPLE_UNASSALPHA;
    s.rows = {200, 100, 50, 255, 200, 100, 50, 128, 200, 100, 50, 0, 0, 0, 0, 1};
    Bitmap b;
    tiff::Read(WriteTiff(s), b);
    ASSERT_EQ(b.bitsPerPixel(), 24);
    // Straight alpha blended over white and rounded once. For 200 at alpha 128: (25600 + 32385 +
    // 127) / 255 = 227.
    auto over = [](unsigned c, unsigned a) { return (c * a + 255 * (255 - a) + 127) / 255; };
    EXPECT_EQ(b.pixel(0, 0), RGB(200, 100, 50));
    EXPECT_EQ(b.pixel(1, 0), RGB(over(200, 128), over(100, 128), over(50, 128)));
    // Alpha 0 leaves only the white background.
    EXPECT_EQ(b.pixel(2, 0), kWhite);
    // Black at alpha 1 gives (0 + 255 * 254 + 127) / 255 = 254, not white.
    EXPECT_EQ(b.pixel(3, 0), RGB(254, 254, 254));

    // Associated alpha: the colours are already premultiplied.
    s.extra = EXTRASAMPLE_ASSOCALPHA;
    s.rows = {100, 50, 25, 128, 0, 0, 0, 0, 10, 20, 30, 255, 255, 255, 255, 255};
    tiff::Read(WriteTiff(s), b);
    // Premultiplied colour plus the white that shows through: at alpha 128, 100 + 255 - 128 = 227,
    // and likewise 177 and 152.
    EXPECT_EQ(b.pixel(0, 0), RGB(227, 177, 152));
    // Alpha 0 with zero colour gives pure white.
    EXPECT_EQ(b.pixel(1, 0), kWhite);
    EXPECT_EQ(b.pixel(2, 0), RGB(10, 20, 30));
}

TEST(TiffRead, SixteenBitGreyGoesThroughRgba) {
    TiffSpec s;
    s.width = 2, s.height = 1, s.bits = 16;
    s.rows = {0x00, 0x00, 0xFF, 0xFF};  // native byte order of the writer: 0 and 65535
    Bitmap b;
    tiff::Read(WriteTiff(s), b);
    // Even grey comes out at 24 bits on this route, because the samples go through libtiff's RGBA
    // interface.
    ASSERT_EQ(b.bitsPerPixel(), 24);
    EXPECT_EQ(b.pixel(0, 0), kBlack);
    EXPECT_EQ(b.pixel(1, 0), kWhite);
}

// Sample values as libtiff takes them for writing: in the machine's byte order for
// sizes of whole bytes, packed from the most significant bit for the others.
template <class T>
std::vector<std::uint8_t> NativeSamples(const std::vector<T>& values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    // The values are copied in the host's byte order, which is the order libtiff expects for
    // whole-byte samples.
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

std::vector<std::uint8_t> PackedSamples(const std::vector<std::uint32_t>& values, int perRow, int bits) {
    const std::size_t rowBytes = (std::size_t(perRow) * bits + 7) / 8;
    // perRow counts samples, not pixels, so callers pass width * samples for colour pictures.
    std::vector<std::uint8_t> out(rowBytes * (values.size() / perRow), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t row = i / perRow, first = (i % perRow) * bits;
        for (int k = 0; k < bits; ++k)
            if ((values[i] >> (bits - 1 - k)) & 1) {
                const std::size_t bit = first + k;
                out[row * rowBytes + bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
            }
    }
    return out;
}

// ImageMagick's reading of a TIFF file, flattened on white, as R,G,B bytes.
bool ConvertWithImageMagick(const std::string& path, std::vector<std::uint8_t>& rgb);

// The picture equals ImageMagick's reading of the same bytes; a difference of up to
// `tolerance` per channel is allowed.
void ExpectSameAsImageMagick(const ByteVector& file, const Bitmap& b, int tolerance = 0) {
    test::TempDir dir;
    const std::string path = dir.file("compare.tif");
    // ImageMagick reads from a path, so the bytes are written to a temporary file first.
    test::WriteBytes(path, file);
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(ConvertWithImageMagick(path, rgb));
    // CountDifferences counts pixels whose channels differ from ImageMagick's by more than the
    // tolerance.
    EXPECT_EQ(test::CountDifferences(b, rgb, tolerance), 0);
}

// Samples that libtiff's RGBA interface cannot take, each layout written by libtiff with
// values across (and beyond) its range, must come out as ImageMagick reads them.
TEST(TiffRead, SignedFloatingPointAndOddSizedSamplesMatchImageMagick) {
    // Without convert there is nothing to compare against, so the whole table is skipped.
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const int width = 7, height = 3;
    const std::size_t n = std::size_t(width) * height;
    std::vector<std::uint32_t> levels12, levels10;
    std::vector<std::uint32_t> u32;
    std::vector<std::int8_t> s8;
    std::vector<std::int16_t> s16;
    std::vector<std::int32_t> s32;
    std::vector<float> f32;
    std::vector<double> f64;
    std::vector<std::uint16_t> f16;
    const std::uint16_t halves[] = {0x0000, 0x3C00, 0x3800, 0x3555, 0x0001, 0xBC00, 0x7C00, 0x2E66, 0x3BFF};
    for (std::size_t i = 0; i < 3 * n; ++i) {
        // k scatters the values across each range, and the first entries of most lists are pinned
        // to the ends of the range or beyond it.
        const std::uint32_t k = static_cast<std::uint32_t>(i * 2654435761u);
        // Levels 0 and 4095 are the two ends of the 12-bit range.
        levels12.push_back(i == 0 ? 0 : i == 1 ? 4095 : k % 4096);
        levels10.push_back(k % 1024);
        u32.push_back(i == 0 ? 0xFFFFFFFFu : i == 1 ? 32768u * 65537u + 32767 : k);
        s8.push_back(static_cast<std::int8_t>(k >> 3));
        s16.push_back(i == 0 ? -32768 : i == 1 ? 32767 : static_cast<std::int16_t>(k >> 7));
        s32.push_back(static_cast<std::int32_t>(k));
        // -0.5 and 1.5 lie outside the 0 to 1 range of floating-point samples, so clamping is
        // covered too.
        f32.push_back(i == 0 ? -0.5f : i == 1 ? 1.5f : i == 2 ? 0.5f / 65535 : float(k % 10007) / 10006.0f);
        // 2.0 and -1e300 lie beyond the range on both sides.
        f64.push_back(i == 0 ? 2.0 : i == 1 ? -1e300 : double(k % 65537) / 65536.0);
        f16.push_back(halves[i % std::size(halves)]);
    }
    // The lambda takes the vector by value and cuts the copy to the values one picture needs.
    auto first = [n](auto values, int samples) {
        values.resize(n * samples);
        return values;
    };
    struct Case {
        const char* name;
        int bits, samples, format, photometric;
        std::vector<std::uint8_t> rows;
        // The trailing fields default to no extra sample, interleaved strips and an exact match.
        int extra = -1;
        bool separate = false;
        int tile = 0;
        int tolerance = 0;
    };
    const int grey = PHOTOMETRIC_MINISBLACK, rgb = PHOTOMETRIC_RGB;
    const int uint = SAMPLEFORMAT_UINT, sint = SAMPLEFORMAT_INT, fp = SAMPLEFORMAT_IEEEFP;
    std::vector<Case> cases = {
        {"12-bit grey", 12, 1, uint, grey, PackedSamples(first(levels12, 1), width, 12)},
        {"12-bit RGB", 12, 3, uint, rgb, PackedSamples(first(levels12, 3), width * 3, 12)},
        {"10-bit grey", 10, 1, uint, grey, PackedSamples(first(levels10, 1), width, 10)},
        {"32-bit grey", 32, 1, uint, grey, NativeSamples(first(u32, 1))},
        {"32-bit RGB", 32, 3, uint, rgb, NativeSamples(first(u32, 3))},
        {"signed 8-bit grey", 8, 1, sint, grey, NativeSamples(first(s8, 1))},
        {"signed 16-bit grey", 16, 1, sint, grey, NativeSamples(first(s16, 1))},
        {"signed 16-bit RGB", 16, 3, sint, rgb, NativeSamples(first(s16, 3))},
        {"float RGB in planes", 32, 3, fp, rgb, NativeSamples(first(f32, 3)), -1, true},
        {"signed 32-bit grey", 32, 1, sint, grey, NativeSamples(first(s32, 1))},
        {"float grey", 32, 1, fp, grey, NativeSamples(first(f32, 1))},
        {"float RGB", 32, 3, fp, rgb, NativeSamples(first(f32, 3))},
        {"float RGB in 16 x 16 tiles", 32, 3, fp, rgb, NativeSamples(first(f32, 3)), -1, false, 16},
        {"double grey", 64, 1, fp, grey, NativeSamples(first(f64, 1))},
        {"half-float grey", 16, 1, fp, grey, NativeSamples(first(f16, 1))},
        // Alpha on white: the blend is rounded once here and twice there.
        {"float grey and alpha", 32, 2, fp, grey, NativeSamples(first(f32, 2)), EXTRASAMPLE_UNASSALPHA, false, 0, 1},
        {"signed 16-bit RGBA", 16, 4, sint, rgb, NativeSamples(first(s16, 4)), EXTRASAMPLE_UNASSALPHA, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffSpec s;
        s.width = width, s.height = height, s.bits = c.bits, s.samples = c.samples;
        s.sampleFormat = c.format, s.photometric = c.photometric, s.extra = c.extra, s.tile = c.tile;
        // Tiled cases are written uncompressed, stripped ones with LZW.
        s.compression = c.tile ? COMPRESSION_NONE : COMPRESSION_LZW;
        s.separate = c.separate;
        if (c.separate) {
            // The contiguous samples regrouped plane after plane.
            const std::size_t size = c.bits / 8;
            for (int p = 0; p < c.samples; ++p)
                for (std::size_t i = 0; i < n; ++i)
                    s.rows.insert(s.rows.end(), c.rows.begin() + (i * c.samples + p) * size,
                                  c.rows.begin() + (i * c.samples + p + 1) * size);
        } else {
            s.rows = c.rows;
        }
        const ByteVector file = WriteTiff(s);
        Bitmap b;
        ASSERT_NO_THROW(tiff::Read(file, b));
        // Grey layouts come out as 8-bit with the grey palette, and RGB layouts as 24-bit.
        EXPECT_EQ(b.bitsPerPixel(), c.photometric == rgb ? 24 : 8);
        if (b.bitsPerPixel() == 8) {
            EXPECT_EQ(b.palette(), GreyPalette256());
        }
        ExpectSameAsImageMagick(file, b, c.tolerance);
    }
}

TEST(TiffRead, MinIsWhiteInvertsScaledSamples) {
    // ImageMagick inverts some of these sizes and not others; the level is inverted for all.
    struct Case {
        int bits, format;
        std::vector<std::uint8_t> rows;  // the lowest and the highest value
    } cases[] = {
        {12, SAMPLEFORMAT_UINT, PackedSamples({0, 4095}, 2, 12)},
        {16, SAMPLEFORMAT_INT, NativeSamples(std::vector<std::int16_t>{-32768, 32767})},
        {32, SAMPLEFORMAT_IEEEFP, NativeSamples(std::vector<float>{0.0f, 1.0f})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        TiffSpec s;
        // The default height of 1 gives one row holding the lowest and the highest value.
        s.width = 2, s.bits = c.bits, s.sampleFormat = c.format, s.photometric = PHOTOMETRIC_MINISWHITE;
        s.rows = c.rows;
        Bitmap b;
        tiff::Read(WriteTiff(s), b);
        // The lowest value is white under MinIsWhite, whatever the sample format.
        EXPECT_EQ(b.pixel(0, 0), kWhite);
        EXPECT_EQ(b.pixel(1, 0), kBlack);
    }
}

TEST(TiffRead, SampleLayoutsWithoutAMeaningAreRefused) {
    struct Case {
        int bits, samples, format, photometric;
        const char* message;
    } cases[] = {
        {12, 1, SAMPLEFORMAT_INT, PHOTOMETRIC_MINISBLACK, "TIFF: signed 12-bit samples are not supported"},
        {24, 1, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_MINISBLACK, "TIFF: 24-bit floating-point samples are not supported"},
        {32, 3, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_CIELAB,
         "TIFF: 32-bit floating-point samples are supported in grey and RGB pictures only"},
        {16, 4, SAMPLEFORMAT_INT, PHOTOMETRIC_SEPARATED,
         "TIFF: 16-bit signed samples are supported in grey and RGB pictures only"},
        {12, 3, SAMPLEFORMAT_UINT, PHOTOMETRIC_YCBCR,
         "TIFF: 12-bit samples are supported in grey and RGB pictures only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TiffSpec s;
        s.width = 2, s.height = 1, s.bits = c.bits, s.samples = c.samples, s.sampleFormat = c.format;
        s.photometric = c.photometric;
        s.compression = COMPRESSION_NONE;
        // The sample content is irrelevant because the layout alone is refused; 0x40 simply fills
        // the row.
        s.rows.assign((std::size_t(2) * c.bits * c.samples + 7) / 8, 0x40);
        // The bitmap is filled beforehand, so the check after the error shows it was left as it
        // was.
        Bitmap b = test::Gradient(3, 2);
        try {
            // libtiff writes these layouts without complaint; only the reader under test refuses
            // them.
            tiff::Read(WriteTiff(s), b);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(b.width(), 3);
    }
}

TEST(TiffRead, BigTiffGivesTheSamePicturesAsClassicTiff) {
    std::vector<unsigned> grey;
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 20 * 9; ++i) {
        grey.push_back((i * 37) % 16);
        for (int k = 0; k < 3; ++k) rgb.push_back(static_cast<std::uint8_t>(i * 11 + k * 80));
    }
    std::vector<float> levels;
    for (int i = 0; i < 20 * 9; ++i) levels.push_back(float(i) / 179.0f);
    TiffSpec specs[4];
    specs[0].bits = 4, specs[0].rows = Pack(grey, 20, 4);
    specs[1].samples = 3, specs[1].photometric = PHOTOMETRIC_RGB, specs[1].rows = rgb;
    // specs[2] is set up as RGB and then widened to four samples with straight alpha. Its rows are
    // rebuilt for that, and 16 x 16 tiles over a 20 x 9 picture leave partial tiles.
    specs[2].samples = 3, specs[2].photometric = PHOTOMETRIC_RGB, specs[2].rows = rgb, specs[2].tile = 16;
    specs[2].extra = EXTRASAMPLE_UNASSALPHA, specs[2].samples = 4;
    specs[2].rows.clear();
    for (int i = 0; i < 20 * 9; ++i)
        for (int k = 0; k < 4; ++k) specs[2].rows.push_back(static_cast<std::uint8_t>(i * 13 + k * 70));
    // The last spec is floating-point grey, which is not read through libtiff's RGBA interface.
    specs[3].bits = 32, specs[3].sampleFormat = SAMPLEFORMAT_IEEEFP, specs[3].rows = NativeSamples(levels);
    for (TiffSpec& s : specs) {
        SCOPED_TRACE(s.photometric * 100 + s.bits);
        // The size is set in the loop and matches the 20 values per row that Pack was given.
        s.width = 20, s.height = 9;
        Bitmap classic, big;
        tiff::Read(WriteTiff(s), classic);
        // The same spec is written a second time as BigTIFF and must read back pixel for pixel the
        // same.
        s.bigTiff = true;
        const ByteVector file = WriteTiff(s);
        // In a little-endian file, byte 2 is the low byte of the version, and 43 marks BigTIFF.
        ASSERT_EQ(file[2], 43);
        // The probe gets the first 8 bytes and the total size, as a caller with the whole file
        // would give it.
        EXPECT_TRUE(tiff::Probe(ByteSpan(file).first(tiff::kProbeHeaderLength), file.size()));
        tiff::Read(file, big);
        EXPECT_EQ(big.bitsPerPixel(), classic.bitsPerPixel());
        EXPECT_EQ(Pixels(big), Pixels(classic));
    }
}

TEST(TiffRead, CmykWithJpegCompressionIsNearImageMagick) {
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TiffSpec s;
    // Separated samples are ink values: cyan, magenta, yellow and black.
    s.width = 24, s.height = 16, s.samples = 4, s.photometric = PHOTOMETRIC_SEPARATED;
    s.compression = COMPRESSION_JPEG;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            for (int k = 0; k < 4; ++k) s.rows.push_back(static_cast<std::uint8_t>(k == 3 ? y * 4 : x * 10 + k * 60));
    const ByteVector file = WriteTiff(s);
    Bitmap b;
    tiff::Read(file, b);
    ASSERT_EQ(b.bitsPerPixel(), 24);
    // libtiff and ImageMagick round the ink to colour conversion differently.
    ExpectSameAsImageMagick(file, b, 2);
}

TEST(TiffRead, TiledPicturesMatchStrippedOnes) {
    // 40 x 20 with 16 x 16 tiles: partial tiles on the right and at the bottom.
    std::vector<unsigned> bilevel, grey, rgb;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            // Every fifth pixel on a diagonal pattern is set, so tile edges cut through both
            // values.
            bilevel.push_back((x * 7 + y * 3) % 5 == 0);
            grey.push_back((x * 5 + y * 11) & 0xFF);
        }
    for (int i = 0; i < 40 * 20 * 3; ++i) rgb.push_back((i * 13) & 0xFF);
    struct Case {
        int bits, samples, photometric;
        std::vector<unsigned> values;
    } cases[] = {
        {1, 1, PHOTOMETRIC_MINISWHITE, bilevel},
        {8, 1, PHOTOMETRIC_MINISBLACK, grey},
        {8, 3, PHOTOMETRIC_RGB, rgb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits * c.samples);
        TiffSpec s;
        s.width = 40, s.height = 20, s.bits = c.bits, s.samples = c.samples, s.photometric = c.photometric;
        // Pack is told there are 40 * samples values per row, so each RGB sample is packed as a
        // value of its own.
        s.rows = Pack(c.values, 40 * c.samples, c.bits);
        Bitmap stripped, tiled;
        tiff::Read(WriteTiff(s), stripped);
        s.tile = 16;
        // The same spec written with 16 x 16 tiles must read back exactly as the stripped version.
        tiff::Read(WriteTiff(s), tiled);
        ASSERT_EQ(tiled.width(), 40);
        ASSERT_EQ(tiled.height(), 20);
        EXPECT_EQ(tiled.bitsPerPixel(), stripped.bitsPerPixel());
        EXPECT_EQ(Pixels(tiled), Pixels(stripped));
        if (c.samples == 3) {
            // Pixel 1 holds samples 3, 4 and 5: 3 * 13 = 39, 4 * 13 = 52 and 5 * 13 = 65.
            EXPECT_EQ(stripped.pixel(1, 0), RGB(39, 52, 65));
        }
    }
}

// Plain RGB is read row by row, anything with an alpha channel through libtiff's RGBA
// interface: an opaque alpha channel must not change a pixel.
TEST(TiffRead, PlainRgbMatchesTheRgbaRoute) {
    std::vector<unsigned> rgb, rgba;
    for (int i = 0; i < 37 * 9; ++i) {
        const unsigned r = (i * 13) & 0xFF, g = (i * 29 + 7) & 0xFF, b = (i * 71 + 3) & 0xFF;
        rgb.insert(rgb.end(), {r, g, b});
        rgba.insert(rgba.end(), {r, g, b, 255});
    }
    // Tile 0 means strips; 16 over 37 x 9 leaves partial tiles.
    for (const int tile : {0, 16}) {
        TiffSpec s;
        s.width = 37, s.height = 9, s.samples = 3, s.photometric = PHOTOMETRIC_RGB, s.tile = tile;
        s.rows = Pack(rgb, 37 * 3, 8);
        Bitmap plain, throughRgba;
        tiff::Read(WriteTiff(s), plain);
        // The same colours with an opaque alpha of 255 send the reader through the RGBA interface.
        s.samples = 4, s.extra = EXTRASAMPLE_UNASSALPHA;
        s.rows = Pack(rgba, 37 * 4, 8);
        tiff::Read(WriteTiff(s), throughRgba);
        EXPECT_EQ(plain.bitsPerPixel(), 24);
        EXPECT_EQ(Pixels(plain), Pixels(throughRgba)) << "tile " << tile;
    }
}

TEST(TiffRead, OrientationIsAppliedInFull) {
    // Stored 3 x 2:  a b c / d e f
    const std::vector<unsigned> stored = {'a', 'b', 'c', 'd', 'e', 'f'};
    // Indexed by the Orientation tag value, 1 to 8; entry 0 is unused. Values 5 to 8 swap the
    // axes, giving 2 columns by 3 rows.
    const char* expected[9] = {nullptr,  "abc/def", "cba/fed", "fed/cba", "def/abc",
                               "ad/be/cf", "da/eb/fc", "fc/eb/da", "cf/be/ad"};
    for (int photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_RGB}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE("photometric " + std::to_string(photometric) + ", orientation " +
                         std::to_string(orientation));
            TiffSpec s;
            s.width = 3, s.height = 2, s.photometric = photometric, s.orientation = orientation;
            s.samples = photometric == PHOTOMETRIC_RGB ? 3 : 1;
            std::vector<unsigned> values;
            for (unsigned v : stored)
                for (int k = 0; k < s.samples; ++k) values.push_back(v);
            s.rows = Pack(values, 3 * s.samples, 8);
            Bitmap b;
            tiff::Read(WriteTiff(s), b);
            std::string seen;
            for (int y = 0; y < b.height(); ++y) {
                if (y) seen += '/';
                // The grey palette maps level v to a colour whose red is v, so the red channel
                // gives the stored letter back.
                for (int x = 0; x < b.width(); ++x) seen += static_cast<char>(GetR(b.pixel(x, y)));
            }
            EXPECT_EQ(seen, expected[orientation]);
        }
    }
}

TEST(TiffRead, DamagedFilesAreErrorsAndLeaveTheBitmap) {
    TiffSpec s;
    s.width = 16, s.height = 16, s.bits = 8, s.samples = 3, s.photometric = PHOTOMETRIC_RGB;
    for (int i = 0; i < 16 * 16 * 3; ++i) s.rows.push_back(static_cast<std::uint8_t>(i * 7));
    const ByteVector good = WriteTiff(s);
    // A filled 3 x 3 bitmap that each failed read must leave untouched.
    Bitmap b(3, 3, 24);
    b.fill(RGB(5, 6, 7));
    // Cases include empty input, a header cut short, a header whose directory is missing or far
    // past the end, and the first 64 bytes of a good file.
    std::vector<ByteVector> cases = {
        {},
        {'I', 'I', 42, 0},
        Header("II", 42, 8),
        Header("MM", 42, 0x7FFFFFF0),
        ByteVector(good.begin(), good.begin() + 64),
    };
    // Every cut of the file; libtiff writes the directory at the end, so all fail.
    for (std::size_t n = 0; n < good.size(); n += 7) cases.emplace_back(good.begin(), good.begin() + n);
    for (const ByteVector& bad : cases) {
        SCOPED_TRACE(bad.size());
        try {
            tiff::Read(bad, b);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // rfind with position 0 returns 0 only when the message starts with "TIFF: ".
            EXPECT_EQ(std::string(e.what()).rfind("TIFF: ", 0), 0u) << e.what();
        }
    }
    EXPECT_EQ(b.width(), 3);
    EXPECT_EQ(b.pixel(2, 2), RGB(5, 6, 7));
}

// ---------------------------------------------------------------------------
// TIFF corpus

std::string CorpusTiffDir() {
#ifdef PICTORIX_CORPUS_DIR
    // The corpus comes from a build-time macro, and its TIFF files sit in a tif subfolder.
    const std::string dir = std::string(PICTORIX_CORPUS_DIR) + "/tif";
    if (std::filesystem::is_directory(dir)) return dir;
#endif
    // An empty result makes the corpus tests skip.
    return {};
}

// The layouts that libtiff's RGBA interface does not read, damaged at random: every
// copy gives a picture or a "TIFF: " error (the sanitizer build also checks the buffers).
TEST(TiffRead, DamagedCopiesOfTheScaledAndBigTiffLayoutsFailCleanly) {
    std::vector<ByteVector> good;
    const int width = 19, height = 11;
    const std::size_t n = std::size_t(width) * height;
    auto spec = [&](int bits, int samples, int format, int photometric) {
        TiffSpec s;
        s.width = width, s.height = height, s.bits = bits, s.samples = samples;
        s.sampleFormat = format, s.photometric = photometric;
        return s;
    };
    std::vector<float> levels;
    std::vector<std::int16_t> signedLevels;
    std::vector<std::uint32_t> packed;
    std::vector<std::uint8_t> bytes;
    // Four times the pixel count gives enough values for up to four samples per pixel.
    for (std::size_t i = 0; i < 4 * n; ++i) {
        levels.push_back(float(i % 97) / 96.0f);
        signedLevels.push_back(static_cast<std::int16_t>(i * 401));
        packed.push_back(static_cast<std::uint32_t>(i * 37 % 4096));
        bytes.push_back(static_cast<std::uint8_t>(i * 29));
    }
    TiffSpec s = spec(32, 1, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_MINISBLACK);
    s.rows = NativeSamples(std::vector<float>(levels.begin(), levels.begin() + n));
    good.push_back(WriteTiff(s));
    // The float grey picture is written again as uncompressed BigTIFF in tiles.
    s.bigTiff = true, s.tile = 16, s.compression = COMPRESSION_NONE;
    s.rows = NativeSamples(std::vector<float>(levels.begin(), levels.begin() + n));
    good.push_back(WriteTiff(s));
    s = spec(16, 4, SAMPLEFORMAT_INT, PHOTOMETRIC_RGB);
    s.extra = EXTRASAMPLE_ASSOCALPHA, s.separate = true;
    s.rows = NativeSamples(signedLevels);
    good.push_back(WriteTiff(s));
    s = spec(12, 3, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB);
    s.rows = PackedSamples(std::vector<std::uint32_t>(packed.begin(), packed.begin() + 3 * n), 3 * width, 12);
    good.push_back(WriteTiff(s));
    // The byte list holds exactly four samples per pixel for the CMYK JPEG BigTIFF file.
    s = spec(8, 4, SAMPLEFORMAT_UINT, PHOTOMETRIC_SEPARATED);
    s.compression = COMPRESSION_JPEG, s.bigTiff = true;
    s.rows = bytes;
    good.push_back(WriteTiff(s));
    if (const std::string dir = CorpusTiffDir(); !dir.empty())
        for (const char* name : {"hopper_bigtiff.tif", "12bit.cropped.tif", "16bit.s.tif", "10ct_32bit_128.tiff"})
            good.push_back(ReadBytes(dir + "/" + name));

    // A fixed seed makes the damaged copies the same on every run.
    std::mt19937 random(20261213);
    for (const ByteVector& file : good) {
        SCOPED_TRACE(file.size());
        Bitmap b;
        // ErrorOf gives an empty string when the read succeeds, so each intact file must load
        // before its damaged copies are tried.
        ASSERT_EQ(test::ErrorOf(tiff::Read, file, b), "");
        test::ReadDamaged(tiff::Read, "TIFF", test::DamagedCopies(file, {64, 40, 300, 512, 4, 0, true}, random));
    }
}


TEST(TiffCorpus, EveryFileLoadsOrGivesAnError) {
    const std::string dir = CorpusTiffDir();
    if (dir.empty()) GTEST_SKIP() << "the picture corpus (shared/corpus/tif) is not present";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    // directory_iterator gives no fixed order, so the files are sorted to keep the printed report
    // stable.
    std::sort(files.begin(), files.end());
    int loaded = 0;
    for (const auto& path : files) {
        const ByteVector bytes = ReadBytes(path.string());
        Bitmap b;
        std::string outcome;
        try {
            tiff::Read(bytes, b);
            ++loaded;
            outcome = std::to_string(b.width()) + " x " + std::to_string(b.height()) + ", " +
                      std::to_string(b.bitsPerPixel()) + " bits";
            EXPECT_FALSE(b.empty()) << path;
        } catch (const Error& e) {
            outcome = e.what();
        }
        // Each file's size or error message is printed, so a run shows how every corpus file
        // fared.
        std::cout << "  " << path.filename().string() << ": " << outcome << "\n";
    }
    // More than half the files must load: with 30 files, at least 16.
    EXPECT_GT(loaded, static_cast<int>(files.size()) / 2);
}

// ImageMagick's reading of the first page, turned by its Orientation tag and
// flattened on white, as R,G,B bytes. +repage drops the page offset (the XPosition
// tag, or the page left over from -auto-orient), which -flatten would otherwise honour.
bool ConvertWithImageMagick(const std::string& path, std::vector<std::uint8_t>& rgb) {
    // "[0]" makes ImageMagick read only the first page, and stderr is discarded so warnings do not
    // mix into the pixel bytes.
    const std::string command = "convert " + test::Quote(path + "[0]") +
                                " -auto-orient +repage -background white -flatten -depth 8 rgb:- 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return false;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) rgb.insert(rgb.end(), buffer, buffer + n);
    // pclose returns convert's exit status, so a failed conversion returns false even when some
    // bytes arrived.
    return ::pclose(pipe) == 0;
}

TEST(TiffCorpus, KnownFilesMatchImageMagick) {
    const std::string dir = CorpusTiffDir();
    if (dir.empty()) GTEST_SKIP() << "the picture corpus (shared/corpus/tif) is not present";
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    struct Case {
        std::string name;
        int bitsPerPixel;
    };
    std::vector<Case> cases = {{"hopper.tif", 24},     {"hopper_lzw.tif", 24},       {"hopper_g4.tif", 1},
                               {"multipage.tiff", 8},  {"hopper_gray_4bpp.tif", 8},  {"g4-fillorder-test.tif", 1},
                               {"hopper_jpg.tif", 24}, {"no_rows_per_strip.tif", 8},
                               // BigTIFF; 12-bit, signed and 32-bit samples
                               {"hopper_bigtiff.tif", 24}, {"12bit.cropped.tif", 8}, {"8bit.s.tif", 8},
                               {"16bit.s.tif", 8}, {"16_bit_binary_pgm.tiff", 8},
                               {"hopper_unknown_pixel_mode.tif", 24}};
    // ImageMagick leaves the Orientation tag to -auto-orient; we apply it on reading.
    for (int i = 1; i <= 8; ++i) cases.push_back({"g4_orientation_" + std::to_string(i) + ".tif", 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        Bitmap b;
        tiff::Read(ReadBytes(path), b);
        // Each corpus file must come out at the depth listed beside it, and then match ImageMagick
        // pixel for pixel.
        EXPECT_EQ(b.bitsPerPixel(), c.bitsPerPixel);
        std::vector<std::uint8_t> rgb;
        ASSERT_TRUE(ConvertWithImageMagick(path, rgb));
        EXPECT_EQ(test::CountDifferences(b, rgb), 0);
    }
}

TEST(TiffCorpus, FloatingPointGreyWithoutPhotometricIsReadAsGrey) {
    // ImageMagick wants the PhotometricInterpretation tag that this file lacks; with the
    // tag added it must read what we read without it.
    const std::string dir = CorpusTiffDir();
    if (dir.empty()) GTEST_SKIP() << "the picture corpus (shared/corpus/tif) is not present";
    if (!test::HaveCommand("convert") || !test::HaveCommand("tiffset")) GTEST_SKIP() << "convert or tiffset missing";
    const ByteVector file = ReadBytes(dir + "/10ct_32bit_128.tiff");
    Bitmap b;
    tiff::Read(file, b);
    ASSERT_EQ(b.bitsPerPixel(), 8);
    test::TempDir tmp;
    const std::string path = tmp.file("with-photometric.tif");
    test::WriteBytes(path, file);
    // In the TIFF standard, tag 262 is PhotometricInterpretation and 1 is MinIsBlack. This adds
    // the tag ImageMagick needs.
    ASSERT_EQ(test::RunCommand("tiffset -s 262 1 " + test::Quote(path)).status, 0);
    ExpectSameAsImageMagick(ReadBytes(path), b);
}

TEST(TiffCorpus, TheTrulyDamagedFileIsRefusedWithItsCause) {
    const std::string dir = CorpusTiffDir();
    if (dir.empty()) GTEST_SKIP() << "the picture corpus (shared/corpus/tif) is not present";
    Bitmap b;
    // The reader compares the picture size against the file's size and names both in its message.
    EXPECT_EQ(test::ErrorOf(tiff::Read, ReadBytes(dir + "/libtiff_segfault.tif"), b),
              "TIFF: picture size 65535 x 900 is more than the file's 262 bytes can hold");
}

TEST(TiffCorpus, AllEightOrientationsShowTheSamePicture) {
    // The eight files hold one text, stored in each orientation; they were rendered
    // separately, so a few edge pixels of the letters differ.
    const std::string dir = CorpusTiffDir();
    if (dir.empty()) GTEST_SKIP() << "the picture corpus (shared/corpus/tif) is not present";
    Bitmap reference;
    tiff::Read(ReadBytes(dir + "/g4_orientation_1.tif"), reference);
    // 590 x 88 is the reference size; every other orientation must read back at the same size once
    // turned.
    ASSERT_EQ(reference.width(), 590);
    ASSERT_EQ(reference.height(), 88);
    const std::vector<Color> expected = Pixels(reference);
    for (int i = 2; i <= 8; ++i) {
        SCOPED_TRACE(i);
        Bitmap b;
        tiff::Read(ReadBytes(dir + "/g4_orientation_" + std::to_string(i) + ".tif"), b);
        ASSERT_EQ(b.width(), reference.width());
        ASSERT_EQ(b.height(), reference.height());
        const std::vector<Color> seen = Pixels(b);
        std::size_t differing = 0;
        for (std::size_t k = 0; k < seen.size(); ++k) differing += seen[k] != expected[k];
        // 590 * 88 = 51920 pixels, so fewer than 259 may differ.
        EXPECT_LT(differing, seen.size() / 200);  // under 0.5 %; a wrong turn or flip gives far more
    }
}

using test::HaveCommand;

using test::Quote;

using test::RunCommand;

using test::Stdout;

using test::TempDir;

using test::WriteBytes;
using test::AtDepth;
using test::Filled;
using test::IdentifySize;
using test::LiftImageMagickLimits;
using test::Slice;

// ---------------------------------------------------------------------------
// Writer

struct DirEntry {
    // One 12-byte directory entry: the tag, the field type, the value count, and the value itself
    // or the offset of the values.
    unsigned tag, type;
    std::uint32_t count, value;
    // Defaulted equality lets whole directories be compared in one EXPECT_EQ.
    bool operator==(const DirEntry&) const = default;
};

// gtest calls PrintTo to show a DirEntry in failure messages.
void PrintTo(const DirEntry& e, std::ostream* os) {
    *os << "{" << e.tag << ", " << e.type << ", " << e.count << ", " << e.value << "}";
}

// TIFF field type codes: 2 is ASCII, 3 is SHORT, 4 is LONG and 5 is RATIONAL.
constexpr unsigned kAscii = 2, kShort = 3, kLong = 4, kRational = 5;

// The directory the header points at; it must end the file.
std::vector<DirEntry> Directory(const ByteVector& file) {
    // Read as little-endian only, which is the byte order the writer's files are checked to start
    // with.
    std::vector<DirEntry> entries;
    if (file.size() < 8) return entries;
    // The first directory's offset is stored in bytes 4 to 7.
    const std::size_t at = ReadLE32(file, 4);
    if (at + 2 > file.size()) return entries;
    const unsigned n = ReadLE16(file, at);
    // A 2-byte count, 12 bytes per entry and a 4-byte next offset. For 15 entries at offset 51 the
    // directory ends at 51 + 2 + 180 + 4 = 237, the file size.
    EXPECT_EQ(at + 2 + 12 * n + 4, file.size()) << "the directory ends the file";
    // A directory that runs past the end is not read, so no entry is read beyond the file.
    if (at + 2 + 12 * n + 4 > file.size()) return entries;
    for (unsigned i = 0; i < n; ++i) {
        const std::size_t e = at + 2 + 12 * i;
        // A SHORT value sits in the first two bytes. Reading all four bytes as a LONG also checks
        // that the padding bytes after it are zero.
        entries.push_back({ReadLE16(file, e), ReadLE16(file, e + 2), ReadLE32(file, e + 4), ReadLE32(file, e + 8)});
    }
    // A next offset of 0 means the file holds a single directory.
    EXPECT_EQ(ReadLE32(file, at + 2 + 12 * n), 0u) << "next directory";
    return entries;
}

// ImageMagick's decoding of a TIFF we wrote must be the picture's first `width`
// columns. At 16 bits per sample the colour map values come out as stored
// (component * 256); 8-bit samples are scaled by 257, bilevel gives 0 or 65535.
void ExpectTiffPixels(const std::string& env, const std::string& path, const Bitmap& b, int width) {
    // 16-bit big-endian samples give six bytes per pixel, each channel read as a high byte then a
    // low byte.
    const auto rgb = Stdout(env + "convert " + Quote(path) + " -depth 16 -endian MSB rgb:-");
    ASSERT_TRUE(rgb) << "ImageMagick cannot decode it";
    ASSERT_EQ(rgb->size(), std::size_t(width) * std::size_t(b.height()) * 6);
    // At 4 and 8 bits the file carries a colour map, whose values of component * 256 come back
    // unchanged. Other depths are scaled by 257, so 255 becomes 65535.
    const unsigned scale = b.bitsPerPixel() == 4 || b.bitsPerPixel() == 8 ? 256 : 257;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < width; ++x) {
            const Color c = b.pixel(x, y);
            const unsigned expected[3] = {GetR(c) * scale, GetG(c) * scale, GetB(c) * scale};
            const std::uint8_t* p = rgb->data() + (std::size_t(y) * width + x) * 6;
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(unsigned(p[2 * k] << 8 | p[2 * k + 1]), expected[k]) << x << "," << y << " channel " << k;
        }
}

// What libtiff's tiffinfo prints on stderr for the file: its warnings and errors.
std::string TiffinfoComplaints(const std::string& path) {
    // 2>&1 first points stderr at the captured pipe, then >/dev/null sends stdout away, so only
    // stderr is returned.
    return RunCommand("tiffinfo -D " + Quote(path) + " 2>&1 >/dev/null").output;
}

// Little-endian byte order and version 42; the offset that follows differs by test.
const ByteVector kHeaderStart = {'I', 'I', 42, 0};

const ByteVector kResolutions = {0x6D, 3, 0, 0, 10, 0, 0, 0, 0x6D, 3, 0, 0, 10, 0, 0, 0};  // 877/10 twice
// The software name with its terminating zero, 9 bytes, matching the ASCII count of 9 in the
// directory.
const ByteVector kSoftware = {'P', 'i', 'c', 't', 'o', 'r', 'i', 'x', 0};

TEST(TiffWriter, RgbLayoutOfTwoByTwo) {
    Bitmap b(2, 2, 24);
    b.setPixel(0, 0, RGB(1, 2, 3));
    b.setPixel(1, 0, RGB(4, 5, 6));
    b.setPixel(0, 1, RGB(7, 8, 9));
    b.setPixel(1, 1, RGB(250, 251, 252));
    // Layout: header 0 to 7, two resolutions 8 to 23, three bits-per-sample values 24 to 29,
    // software name 30 to 38, pixels 39 to 50, directory from 51.
    const ByteVector f = tiff::Write(b);

    // 51 bytes before the directory plus 186 for its 15 entries.
    ASSERT_EQ(f.size(), 237u);
    EXPECT_EQ(Slice(f, 0, 8), ByteVector({'I', 'I', 42, 0, 51, 0, 0, 0}));
    EXPECT_EQ(Slice(f, 8, 16), kResolutions);
    EXPECT_EQ(Slice(f, 24, 6), ByteVector({8, 0, 8, 0, 8, 0}));
    EXPECT_EQ(Slice(f, 30, 9), kSoftware);
    EXPECT_EQ(Slice(f, 39, 12), ByteVector({1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 251, 252}));
    // Tag 258 holds three values, so it points at offset 24. Tag 279 is 2 * 2 * 3 = 12 bytes, in
    // one strip of 2 rows.
    const std::vector<DirEntry> expected = {
        {254, kLong, 1, 0},   {256, kShort, 1, 2},     {257, kShort, 1, 2},     {258, kShort, 3, 24},
        {259, kShort, 1, 1},  {262, kShort, 1, 2},     {273, kLong, 1, 39},     {277, kShort, 1, 3},
        {278, kLong, 1, 2},   {279, kLong, 1, 12},     {282, kRational, 1, 8},  {283, kRational, 1, 16},
        {284, kShort, 1, 1},  {296, kShort, 1, 2},     {305, kAscii, 9, 30},
    };
    EXPECT_EQ(Directory(f), expected);
}

TEST(TiffWriter, SixteenAndThirtyTwoBitsWriteTheTwentyFourBitFile) {
    const Bitmap picture = test::Gradient(7, 5);
    // 32-bit pictures must be written byte for byte as their 24-bit form.
    EXPECT_EQ(tiff::Write(AtDepth(picture, 32)), tiff::Write(picture));
    const Bitmap reduced = AtDepth(picture, 16);
    // A 16-bit picture is compared with its own 24-bit copy, not with the original, because
    // reducing to 16 bits already changed its colours.
    EXPECT_EQ(tiff::Write(reduced), tiff::Write(AtDepth(reduced, 24)));
}

TEST(TiffWriter, BilevelLayout) {
    // Width 10: two bytes per row, the last six bits of each row spare.
    Bitmap b(10, 3, 1);
    b.fill(kBlack);
    b.setPixel(0, 0, kWhite);
    b.setPixel(9, 0, kWhite);
    b.setPixel(8, 2, kWhite);
    const ByteVector f = tiff::Write(b);

    EXPECT_EQ(Slice(f, 0, 4), kHeaderStart);
    // The pixels take 6 bytes, the resolutions 16 and the name 9, so the directory starts at 39.
    EXPECT_EQ(ReadLE32(f, 4), 8u + 6 + 16 + 9);
    // Row 0 has pixels 0 and 9 white: 0x80 in byte 0 and bit 1 of byte 1, 0x40. Row 2 has pixel 8,
    // the top bit of its second byte.
    EXPECT_EQ(Slice(f, 8, 6), ByteVector({0x80, 0x40, 0x00, 0x00, 0x00, 0x80}));
    EXPECT_EQ(Slice(f, 14, 16), kResolutions);
    EXPECT_EQ(Slice(f, 30, 9), kSoftware);
    // Photometric 1 with no colour map means 0 is black.
    const std::vector<DirEntry> expected = {
        {254, kLong, 1, 0},      {256, kShort, 1, 10},    {257, kShort, 1, 3},     {258, kShort, 1, 1},
        {259, kShort, 1, 1},     {262, kShort, 1, 1},     {273, kLong, 1, 8},      {277, kShort, 1, 1},
        {278, kLong, 1, 3},      {279, kLong, 1, 6},      {282, kRational, 1, 14}, {283, kRational, 1, 22},
        {296, kShort, 1, 2},     {305, kAscii, 9, 30},
    };
    EXPECT_EQ(Directory(f), expected);
}

TEST(TiffWriter, BilevelBitsFollowThePaletteColours) {
    // The file has no palette and 0 is black: a white-on-black palette must not come
    // out as the negative.
    Bitmap standard(10, 2, 1);
    standard.fill(kBlack);
    standard.setPixel(3, 0, kWhite);
    standard.setPixel(9, 1, kWhite);
    Bitmap inverted = standard;
    inverted.setPalette({kWhite, kBlack});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x) inverted.setIndex(x, y, 1 - standard.index(x, y));
    // The bytes depend only on the colours, so both bitmaps write the same file.
    EXPECT_EQ(tiff::Write(inverted), tiff::Write(standard));
}

TEST(TiffWriter, PaletteLayouts) {
    struct Case {
        int bpp, width, writtenWidth;
        // Offsets follow from a colour map of 3 * n two-byte values at 8. For 256 entries it ends
        // at 1544, then come 16 bytes of resolution, 9 of name and the pixels at 1569; 16 entries
        // give 104, 120 and 129.
        std::size_t rowBytes, resolutionAt, softwareAt, pixelsAt;
    };
    const Case cases[] = {
        {8, 5, 5, 5, 1544, 1560, 1569},
        {4, 7, 4, 2, 104, 120, 129},  // cut to a multiple of 4
        {4, 8, 8, 4, 104, 120, 129},
        {4, 3, 3, 2, 104, 120, 129},  // cutting would leave no pixels: kept whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bpp " + std::to_string(c.bpp) + ", width " + std::to_string(c.width));
        const unsigned n = 1u << c.bpp;
        const int height = 2;
        Bitmap b(c.width, height, c.bpp);
        // n - 3 entries leave the last three map entries to be written as zeros.
        Palette palette(n - 3);  // shorter than the format's: the rest is written black
        for (unsigned i = 0; i < palette.size(); ++i) palette[i] = RGB(i * 3, 255 - i, i);
        palette[1] = RGB(255, 128, 0);
        b.setPalette(palette);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < c.width; ++x) b.setIndex(x, y, (x + 5 * y + 1) % int(n));
        const ByteVector f = tiff::Write(b);

        // Colour map: reds, greens, blues, each component * 256.
        ASSERT_GE(f.size(), 8 + 6 * n);
        // Entry 1 is (255, 128, 0), so red is 255 * 256 = 65280 and green is 32768.
        EXPECT_EQ(ReadLE16(f, 8 + 2), 65280u) << "red 255";
        EXPECT_EQ(ReadLE16(f, 8 + 2 * n + 2), 32768u) << "green 128";
        EXPECT_EQ(ReadLE16(f, 8 + 4 * n + 2), 0u) << "blue 0";
        // Entry 2 has red 2 * 3 = 6, stored as 1536.
        EXPECT_EQ(ReadLE16(f, 8 + 2 * 2), 6u * 256) << "red of entry 2";
        EXPECT_EQ(ReadLE16(f, 8 + 2 * (n - 1)), 0u) << "entry beyond the palette";
        EXPECT_EQ(ReadLE16(f, 8 + 2 * n + 2 * (n - 1)), 0u) << "entry beyond the palette";

        EXPECT_EQ(Slice(f, c.resolutionAt, 16), kResolutions);
        EXPECT_EQ(Slice(f, c.softwareAt, 9), kSoftware);
        for (int y = 0; y < height; ++y) {
            // The bitmap's own packed row is taken as the expected bytes.
            ByteVector row(b.row(y), b.row(y) + c.rowBytes);
            // With an odd written width at 4 bits, the low nibble of the last byte is padding and
            // must be zero.
            if (c.bpp == 4 && c.writtenWidth % 2) row.back() &= 0xF0;
            EXPECT_EQ(Slice(f, c.pixelsAt + y * c.rowBytes, c.rowBytes), row) << "row " << y;
        }
        const std::uint32_t dataSize = static_cast<std::uint32_t>(c.rowBytes * height);
        const std::vector<DirEntry> expected = {
            {254, kLong, 1, 0},
            {256, kShort, 1, std::uint32_t(c.writtenWidth)},
            {257, kShort, 1, std::uint32_t(height)},
            {258, kShort, 1, std::uint32_t(c.bpp)},
            {259, kShort, 1, 1},
            {262, kShort, 1, 3},
            {273, kLong, 1, std::uint32_t(c.pixelsAt)},
            {277, kShort, 1, 1},
            {278, kLong, 1, std::uint32_t(height)},
            {279, kLong, 1, dataSize},
            {282, kRational, 1, std::uint32_t(c.resolutionAt)},
            {283, kRational, 1, std::uint32_t(c.resolutionAt + 8)},
            {296, kShort, 1, 2},
            {305, kAscii, 9, std::uint32_t(c.softwareAt)},
            {320, kShort, 3 * n, 8},
        };
        EXPECT_EQ(Directory(f), expected);
        // The directory comes right after the pixels: for 8-bit width 5, at 1569 + 10.
        EXPECT_EQ(ReadLE32(f, 4), c.pixelsAt + dataSize);
    }
}

TEST(TiffWriter, SizesBeyondShortAreLong) {
    const bool tools = HaveCommand("convert") && HaveCommand("identify") && HaveCommand("tiffinfo");
    TempDir dir;
    const std::string env = LiftImageMagickLimits(dir);
    struct Case {
        int width, height, bpp;
    };
    // 65535 is the largest width a SHORT holds; 70001 and a height of 65536 need LONG.
    for (const Case c : {Case{65535, 1, 1}, Case{70001, 1, 1}, Case{70000, 2, 8}, Case{1, 65536, 24}}) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size + ", " + std::to_string(c.bpp) + " bits");
        const Bitmap b = AtDepth(test::Gradient(c.width, c.height), c.bpp);
        const ByteVector f = tiff::Write(b);
        const std::vector<DirEntry> entries = Directory(f);
        ASSERT_GE(entries.size(), 3u);
        EXPECT_EQ(entries[1], (DirEntry{256, c.width > 65535 ? kLong : kShort, 1, std::uint32_t(c.width)}));
        EXPECT_EQ(entries[2], (DirEntry{257, c.height > 65535 ? kLong : kShort, 1, std::uint32_t(c.height)}));
        // The directory checks run even without the tools; only the opening by outside readers is
        // skipped.
        if (!tools) continue;
        const std::string path = dir.file("big.tif");
        WriteBytes(path, f);
        EXPECT_EQ(IdentifySize(path, env), size);
        EXPECT_EQ(RunCommand("tiffinfo -D " + Quote(path) + " >/dev/null").status, 0);
        EXPECT_EQ(TiffinfoComplaints(path), "");
        ExpectTiffPixels(env, path, b, c.width);
    }
    // Skipping at the end keeps the directory checks above counted while showing the files were
    // not opened.
    if (!tools) GTEST_SKIP() << "ImageMagick or tiffinfo is not installed: files not opened";
}

class TiffWriterAtEveryDepth : public test::WriterAtEveryDepth {};

TEST_P(TiffWriterAtEveryDepth, OpensInIndependentReaders) {
    if (!HaveCommand("tiffinfo")) GTEST_SKIP() << "tiffinfo is not installed";
    const int bpp = GetParam();
    const Bitmap b = Picture();
    const std::string path = dir_.file("out.tif");
    WriteBytes(path, tiff::Write(b));
    // The 4-bit file is cut to 12 columns, a multiple of 4, while every other depth keeps 13.
    const int width = bpp == 4 ? 12 : 13;
    EXPECT_EQ(IdentifySize(path), std::to_string(width) + "x7");
    EXPECT_EQ(RunCommand("tiffinfo -D " + Quote(path) + " >/dev/null").status, 0);
    EXPECT_EQ(TiffinfoComplaints(path), "") << "libtiff warns about the file";
    // tiffinfo prints the Software tag, which must hold the name the writer stores.
    EXPECT_NE(RunCommand("tiffinfo " + Quote(path)).output.find("Software: Pictorix\n"), std::string::npos);
    ExpectTiffPixels("", path, b, width);
}

// One test instance per pixel depth in the shared list, each named after its depth.
INSTANTIATE_TEST_SUITE_P(PixelFormats, TiffWriterAtEveryDepth, testing::ValuesIn(test::kEveryDepth), test::DepthName);

// A bitmap with no pixels cannot be written and throws the library's Error.
TEST(TiffWriter, EmptyBitmapIsAnError) { EXPECT_THROW(tiff::Write(Bitmap()), Error); }

}  // namespace
}  // namespace pictorix
