// Tests of the icon reader and writer: headers and edge cases on tiny hand-made files,
// round trips, files written by ImageMagick and the icon corpus compared with
// ImageMagick's decoding, damaged files, and the writer's byte layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/error.h"
#include "pictureio/codecs/ico.h"
#include "reader_test_util.h"
#include "test_util.h"

namespace pictorix {
namespace {

using test::HaveCommand;

using test::Quote;

using test::ReadBytes;

using test::Stdout;

using test::TempDir;

using test::HaveImageMagick;
using test::SameBitmap;
using test::Marker;
using test::FlattenedImageMagickRgb;
using test::ExpectPixelsNear;

// ---------------------------------------------------------------------------
// Icons

struct IconImage {
    // The image's bytes exactly as they are placed in the file, usually a headered image from
    // SolidDib, or bytes a case wants the reader to meet.
    ByteVector data;
    // Each is copied into its directory entry's single byte. A case can set them apart from the
    // image's own header, as in the entry that claims 255 x 255 for an 8 x 8 image.
    std::uint8_t dirWidth, dirHeight;  // what the directory claims
};

// The file is a 6-byte header (reserved 0, type 1, image count), one 16-byte directory entry per
// image, and then the images back to back. With one image, that image starts at 6 + 16 = 22.
ByteVector IconFile(const std::vector<IconImage>& images) {
    ByteVector f;
    PutLE16(f, 0);
    PutLE16(f, 1);
    PutLE16(f, static_cast<unsigned>(images.size()));
    // The first image starts right after the directory, and each later one starts where the
    // previous ended. For example, images of 100 and 50 bytes behind two entries start at 38 and
    // 138.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (const IconImage& i : images) {
        f.push_back(i.dirWidth);
        f.push_back(i.dirHeight);
        f.push_back(0);
        f.push_back(0);
        // The entry's planes field is 1 and its bit count is 0. The directory therefore gives no
        // depth, so any choice by depth has to come from the images' own headers.
        PutLE16(f, 1);
        PutLE16(f, 0);
        PutLE32(f, static_cast<std::uint32_t>(i.data.size()));
        PutLE32(f, offset);
        offset += static_cast<std::uint32_t>(i.data.size());
    }
    // The images are appended in the same order as the entries, so the offsets worked out in the
    // loop above point at the right bytes.
    for (const IconImage& i : images) f.insert(f.end(), i.data.begin(), i.data.end());
    return f;
}

// A BITMAPINFOHEADER image whose every pixel is `colour` (palette formats: entry 1 of
// a table whose other entries are black; 32 bits: with `alpha`) and whose mask marks
// the left half of each row transparent.
ByteVector SolidDib(int width, int height, int bpp, Color colour, std::uint8_t alpha = 0) {
    // This writes a 40-byte BITMAPINFOHEADER, then a colour table for depths of 8 and below, then
    // identical colour rows, then the AND-mask rows.
    ByteVector f;
    PutLE32(f, 40);
    PutLE32(f, static_cast<std::uint32_t>(width));
    // The height is doubled because icon images count the colour rows and the mask rows together.
    // The reader has to halve it, which is why a stored height of 1 leaves no row for the colour
    // image.
    PutLE32(f, static_cast<std::uint32_t>(2 * height));
    PutLE16(f, 1);
    PutLE16(f, static_cast<unsigned>(bpp));
    // Compression, image size, both resolutions, colours used and important colours are all zero.
    // The image is uncompressed, and the table written below has the full 1 << bpp entries.
    for (int i = 0; i < 6; ++i) PutLE32(f, 0);
    if (bpp <= 8)
        for (int i = 0; i < (1 << bpp); ++i) PutLE32(f, i == 1 ? (GetB(colour) | GetG(colour) << 8 | GetR(colour) << 16) : 0);
    ByteVector pixel;
    // Each pattern fills whole bytes. 0xFF is eight 1-bit pixels of index 1, 0x11 is two 4-bit
    // pixels of index 1, and 0x01 is one 8-bit index.
    switch (bpp) {
        case 1: pixel = {0xFF}; break;
        case 4: pixel = {0x11}; break;
        case 8: pixel = {0x01}; break;
        // This is 5-5-5 with the top bit clear. Red (255, 0, 0) gives 31 << 10 = 0x7C00, stored as
        // 00 7C.
        case 16: PutLE16(pixel, (GetR(colour) >> 3) << 10 | (GetG(colour) >> 3) << 5 | GetB(colour) >> 3); break;
        case 24: pixel = {std::uint8_t(GetB(colour)), std::uint8_t(GetG(colour)), std::uint8_t(GetR(colour))}; break;
        default: pixel = {std::uint8_t(GetB(colour)), std::uint8_t(GetG(colour)), std::uint8_t(GetR(colour)), alpha}; break;
    }
    // Colour rows are cut to the stride Bitmap::strideFor gives for the width and depth, and mask
    // rows to its stride at 1 bit.
    const std::size_t stride = Bitmap::strideFor(width, bpp), maskStride = Bitmap::strideFor(width, 1);
    // The pattern is repeated until it covers the stride and then trimmed. For example, 24 bits
    // over 10 pixels can overrun and is cut back. The padding bytes receive pattern bytes as well.
    for (int y = 0; y < height; ++y) {
        ByteVector row;
        while (row.size() < stride) row.insert(row.end(), pixel.begin(), pixel.end());
        f.insert(f.end(), row.begin(), row.begin() + stride);
    }
    for (int y = 0; y < height; ++y) {
        ByteVector mask(maskStride, 0);
        // Bit 7 is the leftmost pixel, and a set bit marks the pixel transparent. For width 10,
        // pixels 0 to 4 are set, so the first byte is 0xF8.
        for (int x = 0; x < width / 2; ++x) mask[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        f.insert(f.end(), mask.begin(), mask.end());
    }
    return f;
}

// Which colour each half of a one-image icon shows.
TEST(IconReader, DepthsMaskAndAlpha) {
    const Color red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
    // The left and right fields are the colours expected where the mask is set (x below 5) and
    // where it is clear.
    struct Case {
        int bpp;
        Color colour;
        std::uint8_t alpha;
        Color left, right;
    };
    // With alpha 128 blended onto white, black gives 255 x (255 - 128) / 255, about 127, per
    // channel, and this happens on both halves.
    const Case cases[] = {
        {1, red, 0, kWhite, red},
        {4, red, 0, kWhite, red},
        {8, blue, 0, kWhite, blue},
        {16, red, 0, kWhite, red},
        {24, blue, 0, kWhite, blue},
        // All alphas 0: an icon of the days before alpha, drawn through its mask.
        {32, blue, 0, kWhite, blue},
        // Alpha present: blended onto white, the mask not used.
        {32, kBlack, 128, RGB(127, 127, 127), RGB(127, 127, 127)},
        {32, red, 255, red, red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpp) + " bits, alpha " + std::to_string(c.alpha));
        Bitmap b = Marker();
        ico::Read(IconFile({{SolidDib(10, 3, c.bpp, c.colour, c.alpha), 10, 3}}), b);
        ASSERT_EQ(b.bitsPerPixel(), 24);
        ASSERT_EQ(b.width(), 10);
        ASSERT_EQ(b.height(), 3);
        // The fill colour set by Marker() must survive, so reading replaces only the size, depth
        // and pixels.
        EXPECT_EQ(b.fillColor(), Marker().fillColor());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 10; ++x) ASSERT_EQ(b.pixel(x, y), x < 5 ? c.left : c.right) << x << "," << y;
    }
}

// Three 32 x 32 images at 4, 8 and 1 bits compete. The 8-bit one must win. The 8 x 8 image loses
// although its entry claims 255, and the 40 x 2 image loses although it is wider.
TEST(IconReader, LargestThenDeepestByTheImagesOwnHeaders) {
    const ByteVector file = IconFile({
        {SolidDib(16, 16, 32, RGB(255, 0, 0), 255), 16, 16},
        {SolidDib(32, 32, 4, RGB(0, 255, 0)), 32, 32},
        {SolidDib(32, 32, 8, RGB(0, 0, 255)), 32, 32},
        {SolidDib(32, 32, 1, RGB(255, 255, 0)), 32, 32},
        {SolidDib(8, 8, 24, RGB(0, 255, 255)), 255, 255},  // the directory exaggerates
        {SolidDib(40, 2, 24, RGB(255, 0, 255)), 40, 2},    // wide but small
    });
    Bitmap b;
    ico::Read(file, b);
    ASSERT_EQ(b.width(), 32);
    ASSERT_EQ(b.height(), 32);
    // Pixel (31, 0) lies in the right half, which the mask leaves opaque, so its colour shows
    // which image was chosen.
    EXPECT_EQ(b.pixel(31, 0), RGB(0, 0, 255));
}

TEST(IconReader, DamagedFilesAreErrors) {
    // This is a single 4 x 4 image at 8 bits. Its BITMAPINFOHEADER begins at 22, which puts width
    // at +4, height at +8, bit count at +14 and compression at +16.
    const ByteVector good = IconFile({{SolidDib(4, 4, 8, kWhite), 4, 4}});
    const std::size_t image = 22;  // where the one image starts
    // One copy of the good file is made per case, with bytes overwritten at a given offset, or cut
    // to a given length.
    auto with = [&good](std::size_t at, ByteVector bytes) {
        ByteVector f = good;
        std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
        return f;
    };
    auto cut = [&good](std::size_t size) { return ByteVector(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)); };
    // Offset 4 is the image count and offset 18 is the entry's image offset. The value 0xFFFFFFF8
    // is a height of -8, and 0x40000000 is the huge width. Cutting 16 + 1 bytes removes the mask's
    // four rows of 4 and one colour byte.
    const std::pair<const char*, ByteVector> cases[] = {
        {"shorter than the header", {0, 0, 1}},
        {"a bitmap file", with(0, {'B', 'M'})},
        {"type 3", with(2, {3})},
        {"no images", with(4, {0})},
        {"directory beyond the file", with(4, {0xFF, 0xFF})},
        {"image offset beyond the file", with(18, {0xFF, 0xFF, 0, 0})},
        {"header size 12", with(image, {12})},
        {"width 0", with(image + 4, {0})},
        {"height 1 (no row for the colour image)", with(image + 8, {1})},
        {"negative height", with(image + 8, {0xF8, 0xFF, 0xFF, 0xFF})},
        {"2 bits per pixel", with(image + 14, {2})},
        {"run-length compressed", with(image + 16, {1})},
        {"huge width", with(image + 4, {0, 0, 0, 0x40})},
        {"colour image cut short", cut(good.size() - 16 - 1)},
        {"mask cut short", cut(good.size() - 1)},
        {"damaged PNG image", with(image, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})},
    };
    for (const auto& [what, file] : cases) {
        SCOPED_TRACE(what);
        Bitmap b = Marker();
        // Every case must throw Error and must also leave the bitmap exactly as Marker() made it,
        // so the reader may not write its output before it succeeds.
        EXPECT_THROW(ico::Read(file, b), Error);
        EXPECT_TRUE(SameBitmap(b, Marker())) << "the bitmap is unchanged";
    }
    Bitmap b;
    // The untouched fixture must read, so each failure above comes from its own change.
    ASSERT_NO_THROW(ico::Read(good, b)) << "the unchanged fixture reads";
}

// Our writer's icon read back: the picture in the halftone palette, white where it had
// the bottom-left pixel's colour.
class IconRoundTrip : public testing::TestWithParam<int> {};

TEST_P(IconRoundTrip, TransparentAreasWhite) {
    const int bpp = GetParam();
    // 300 x 200: the directory says 256 (0) x 200; the image's header has the width.
    for (const auto& [width, height] : {std::pair{37, 21}, std::pair{300, 200}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        Bitmap picture = test::Gradient(width, height, 3);
        // The yellow block in the bottom-left corner (x below 6, the last four rows) fixes the
        // transparent colour. The second yellow block, away from the corner, shows that every
        // pixel of that colour turns transparent.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((x < 6 && y > height - 5) || (x > 20 && x < 30 && y > 2 && y < 7)) picture.setPixel(x, y, RGB(255, 255, 0));
        // The transparent colour is taken only after this depth change, so at low depths it is
        // whatever colour the conversion gave the corner.
        picture.setBitsPerPixel(bpp);
        Bitmap b;
        ico::Read(ico::Write(picture), b);
        ASSERT_EQ(b.bitsPerPixel(), 24);
        ASSERT_EQ(b.width(), width);
        ASSERT_EQ(b.height(), height);
        const Color transparent = picture.pixel(0, height - 1);
        int opaque = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Color c = picture.pixel(x, y);
                const Color expected =
                    c == transparent ? kWhite : HalftonePalette()[NearestPaletteIndex(HalftonePalette(), c)];
                opaque += c != transparent;
                ASSERT_EQ(b.pixel(x, y), expected) << x << "," << y;
            }
        // This guards against a picture whose colours all collapsed into the transparent one,
        // which would pass the loop without testing any colour.
        EXPECT_GT(opaque, 0);
    }
}

// The parameter becomes the test name, for example "8bits".
INSTANTIATE_TEST_SUITE_P(PixelFormats, IconRoundTrip, testing::Values(1, 4, 8, 16, 24, 32),
                         [](const testing::TestParamInfo<int>& test) { return std::to_string(test.param) + "bits"; });

// ImageMagick's icons: its 1, 4 and 8-bit palette images, 32-bit images with and
// without real alpha, and a 256 x 256 image stored as PNG. Our pixels must be its own
// decoding of the image we choose, flattened on white (alpha rounding may differ by 1).
TEST(IconReader, IconsWrittenByImageMagick) {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        const char* source;
        const char* options;
        int frame, size;
        bool png;
    };
    // Each case gives the frame that ImageMagick writes as the largest, and its size. The reader
    // must pick that same frame for the comparison below to hold.
    const Case cases[] = {
        {"-size 64x64 gradient:red-blue", "-define icon:auto-resize=16,32,48", 2, 48, false},
        {"-size 40x40 xc:none -fill red -draw 'circle 20,20 20,4'", "-define icon:auto-resize=32,48", 1, 48, false},
        {"-size 300x300 gradient:yellow-navy", "-define icon:auto-resize=32,256", 1, 256, true},
        {"-size 32x32 gradient:red-blue", "-colors 2", 0, 32, false},
        {"-size 32x32 gradient:red-blue", "-colors 16", 0, 32, false},
        {"-size 32x32 gradient:red-blue", "-colors 200", 0, 32, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.options);
        const std::string path = dir.file("im.ico");
        ASSERT_EQ(test::RunCommand(std::string("convert ") + c.source + " " + c.options + " " + Quote(path)).status, 0);
        const ByteVector file = ReadBytes(path);
        // Entry `frame` ends at 6 + 16 * (frame + 1) = 22 + 16 * frame, so the file must reach at
        // least that far before its offset is read.
        ASSERT_GE(file.size(), 22u + 16 * c.frame);
        // The image offset is the entry's bytes 12 to 15, after the width, height, colour count,
        // reserved byte, planes, bit count and size.
        const std::size_t offset = ReadLE32(file, 6 + 16 * c.frame + 12);
        // Bytes 1 and 2 of a PNG signature are 'P' and 'N', which is enough to tell a
        // PNG-compressed image from a DIB header.
        ASSERT_EQ(file.size() > offset + 4 && file[offset + 1] == 'P' && file[offset + 2] == 'N', c.png)
            << "the chosen image is PNG-compressed or not, as this case means";
        Bitmap b;
        ico::Read(file, b);
        ASSERT_EQ(b.width(), c.size);
        ASSERT_EQ(b.height(), c.size);
        // ImageMagick decodes the same frame, flattened on white, and a difference of 1 per
        // channel is allowed for alpha rounding.
        const auto rgb = FlattenedImageMagickRgb(path + "[" + std::to_string(c.frame) + "]");
        ASSERT_TRUE(rgb);
        ExpectPixelsNear(b, *rgb, 1);
    }
}

std::string CorpusFolder() { return std::string(PICTORIX_CORPUS_DIR) + "/ico/"; }

// Each corpus file gives the image ImageMagick shows as frame `frame`, or an error (-1).
TEST(IconReader, Corpus) {
    if (!std::filesystem::is_directory(CorpusFolder())) GTEST_SKIP() << "no corpus at " << CorpusFolder();
    // A frame of -1 marks a file that must be refused. Otherwise it is the frame ImageMagick's
    // decoding is compared with.
    const std::pair<const char*, int> cases[] = {
        {"black_and_white.ico", 0},  {"deerstalker.cur", 0},   {"hopper.ico", 0},
        {"hopper_256x256.ico", 0},   {"hopper_draw.ico", 0},   {"hopper_mask.ico", 0},
        {"hopper_unexpected.ico", 0}, {"mask_1.cur", 0},        {"mask_L.cur", 0},
        {"no_cursors.cur", -1},      {"pillow.ico", 0},        {"python.ico", 2},
    };
    for (const auto& [name, frame] : cases) {
        SCOPED_TRACE(name);
        const std::string path = CorpusFolder() + name;
        Bitmap b;
        if (frame < 0) {
            EXPECT_THROW(ico::Read(ReadBytes(path), b), Error);
            continue;
        }
        ico::Read(ReadBytes(path), b);
        // Without ImageMagick, each file is only required to read without throwing.
        if (!HaveImageMagick()) continue;
        const auto rgb = FlattenedImageMagickRgb(path + "[" + std::to_string(frame) + "]");
        ASSERT_TRUE(rgb);
        ExpectPixelsNear(b, *rgb, 1);
    }
}

// ---------------------------------------------------------------------------
// Hostile input

// Every cut of the file (for long files an even spread of cuts) and bytes overwritten
// at random (DamagedCopies): the reader returns or throws Error, and after an Error the bitmap is as it was.
void ExpectSafeOnDamage(void (*read)(ByteSpan, Bitmap&), const ByteVector& good, const std::string& name) {
    SCOPED_TRACE(name);
    // A normal return is accepted unchecked. An Error must leave the marker bitmap untouched, and
    // any other exception is a failure.
    auto attempt = [&](const ByteVector& file, const std::string& what) {
        Bitmap b = Marker();
        try {
            read(file, b);
        } catch (const Error&) {
            if (!SameBitmap(b, Marker())) ADD_FAILURE() << what << ": the bitmap changed on error";
        } catch (const std::exception& e) {
            ADD_FAILURE() << what << ": " << e.what();
        }
    };
    // Headers are where damage matters most: half the changes fall in the first 64 bytes.
    std::mt19937 random(12345);
    for (const ByteVector& file : test::DamagedCopies(good, {512, 500, 200, 64, 8}, random))
        attempt(file, std::to_string(file.size()) + " bytes");
}

TEST(ReadersOnDamagedFiles, Icons) {
    // The hand-made icon mixes 32-bit alpha, 1-bit palette and 16-bit images, so damage reaches
    // each of those paths.
    ExpectSafeOnDamage(ico::Read, ico::Write(test::Gradient(20, 12)), "our icon");
    ExpectSafeOnDamage(ico::Read,
                       IconFile({{SolidDib(9, 5, 32, RGB(9, 8, 7), 200), 9, 5}, {SolidDib(7, 3, 1, kBlack), 7, 3},
                                 {SolidDib(9, 5, 16, kWhite), 9, 5}}),
                       "hand-made icon");
    // The skip comes after the two fixed files, so they are checked even when the corpus is
    // absent.
    if (!std::filesystem::is_directory(CorpusFolder())) GTEST_SKIP() << "no corpus at " << CorpusFolder();
    for (const auto& entry : std::filesystem::directory_iterator(CorpusFolder()))
        ExpectSafeOnDamage(ico::Read, ReadBytes(entry.path().string()), entry.path().filename().string());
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

// Our own reading of a written icon: palette index and mask bit of a pixel.
struct IconPixel {
    int index;
    bool transparent;
};

// This assumes the writer's layout: one image at 22, a 40-byte header, a 256-entry table of 1024
// bytes, 8-bit colour rows padded to 4 bytes, and mask rows padded to 32 bits. At width 7 those
// strides are 8 and 4.
IconPixel ReadIconPixel(const ByteVector& f, int width, int height, int x, int y) {
    const std::size_t colourStride = (std::size_t(width) + 3) / 4 * 4;
    const std::size_t maskStride = (std::size_t(width) + 31) / 32 * 4;
    const std::size_t colourAt = 22 + 40 + 1024;
    const std::size_t maskAt = colourAt + colourStride * height;
    const int row = height - 1 - y;  // bottom row first
    return {f[colourAt + row * colourStride + x],
            ((f[maskAt + row * maskStride + x / 8] >> (7 - x % 8)) & 1) != 0};
}

// This is the palette index the writer is expected to store for a colour.
int HalftoneIndex(Color c) { return NearestPaletteIndex(HalftonePalette(), c); }

TEST(IconWriter, Layout) {
    Bitmap b = Filled(5, 3, kWhite);
    b.setPixel(1, 0, RGB(255, 0, 0));
    b.setPixel(4, 1, kBlack);
    b.setPixel(2, 2, RGB(0, 0, 255));
    const ByteVector f = ico::Write(b);

    // Colour rows of 8 bytes and mask rows of 4, three of each.
    const std::uint32_t dataSize = 40 + 1024 + 3 * 8 + 3 * 4;
    ASSERT_EQ(f.size(), 22 + dataSize);
    // These are reserved 0, type 1 and count 1, then the entry's width 5 and height 3.
    EXPECT_EQ(Slice(f, 0, 14), ByteVector({0, 0, 1, 0, 1, 0, 5, 3, 8, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadLE32(f, 14), dataSize);
    EXPECT_EQ(ReadLE32(f, 18), 22u);
    // These are the header size, the width, and twice the height of 3.
    const std::uint32_t info[] = {40, 5, 6};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadLE32(f, 22 + 4 * i), info[i]);
    EXPECT_EQ(ReadLE16(f, 34), 1u) << "planes";
    EXPECT_EQ(ReadLE16(f, 36), 8u) << "bits per pixel";
    EXPECT_EQ(ReadLE32(f, 38), 0u) << "compression";
    // The image size covers only the three colour rows of 8, not the mask.
    EXPECT_EQ(ReadLE32(f, 42), 24u) << "image size";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadLE32(f, 46 + 4 * i), 0u);
    // The colour table starts at 62 = 22 + 40, and each entry is blue, green, red, 0.
    for (int i = 0; i < 256; ++i) {
        const Color c = HalftonePalette()[i];
        ASSERT_EQ(Slice(f, 62 + 4 * i, 4), ByteVector({std::uint8_t(GetB(c)), std::uint8_t(GetG(c)),
                                                       std::uint8_t(GetR(c)), 0}))
            << "colour table entry " << i;
    }
    // Bottom row first; pure white (the bottom-left colour) is transparent and black.
    const int black = HalftoneIndex(kBlack), blue = HalftoneIndex(RGB(0, 0, 255)), red = HalftoneIndex(RGB(255, 0, 0));
    // Bottom row (y = 2) first, then y = 1 at +8, then the top row at +16. Transparent pixels are
    // stored with black's index, and the mask alone tells them from the real black at (4, 1).
    const std::size_t colourAt = 22 + 40 + 1024, maskAt = colourAt + 24;
    EXPECT_EQ(Slice(f, colourAt, 8), ByteVector({std::uint8_t(black), std::uint8_t(black), std::uint8_t(blue),
                                                 std::uint8_t(black), std::uint8_t(black), 0, 0, 0}));
    EXPECT_EQ(Slice(f, colourAt + 16, 8), ByteVector({std::uint8_t(black), std::uint8_t(red), std::uint8_t(black),
                                                      std::uint8_t(black), std::uint8_t(black), 0, 0, 0}));
    // In the bottom row, x = 0, 1, 3 and 4 are transparent, giving 11011000 = 0xD8. In the middle
    // row, x = 0 to 3 give 0xF0. In the top row, all but red x = 1 give 0xB8.
    EXPECT_EQ(Slice(f, maskAt, 12), ByteVector({0xD8, 0, 0, 0, 0xF0, 0, 0, 0, 0xB8, 0, 0, 0}));
}

TEST(IconWriter, TransparentWhereTheBottomLeftColourIs) {
    const Color standBy = RGB(250, 249, 248);
    const Color colours[] = {kWhite, kBlack, standBy, RGB(10, 200, 30), RGB(128, 128, 128)};
    for (const Color t : colours) {
        SCOPED_TRACE("bottom-left colour " + std::to_string(t));
        Bitmap b(7, 2, 24);
        for (int x = 0; x < 5; ++x) b.setPixel(x, 0, colours[x]);
        // The top row also holds t, away from the corner, to show that every pixel of that colour
        // turns transparent.
        b.setPixel(5, 0, t);
        b.setPixel(6, 0, RGB(1, 2, 3));
        for (int x = 0; x < 7; ++x) b.setPixel(x, 1, x % 2 ? t : colours[x % 5]);
        // Row 1 is the bottom row, so this makes t the bottom-left colour that the writer treats
        // as transparent.
        b.setPixel(0, 1, t);
        const ByteVector f = ico::Write(b);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 7; ++x) {
                const Color c = b.pixel(x, y);
                const IconPixel p = ReadIconPixel(f, 7, 2, x, y);
                EXPECT_EQ(p.transparent, c == t) << x << "," << y;
                // Other pixels keep their colour, the black and the near-white ones too.
                EXPECT_EQ(p.index, HalftoneIndex(c == t ? kBlack : c)) << x << "," << y;
            }
    }
}

TEST(IconWriter, SizeBytes) {
    const bool tools = HaveCommand("identify");
    TempDir dir;
    struct Case {
        int width, height;
        std::uint8_t widthByte, heightByte;
    };
    // 256 and more are 0, the format's convention; the header holds the real size.
    for (const Case c : {Case{300, 200, 0, 200}, Case{255, 256, 255, 0}, Case{256, 1, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const ByteVector f = ico::Write(test::Gradient(c.width, c.height));
        EXPECT_EQ(f[6], c.widthByte);
        EXPECT_EQ(f[7], c.heightByte);
        EXPECT_EQ(ReadLE32(f, 26), std::uint32_t(c.width));
        EXPECT_EQ(ReadLE32(f, 30), std::uint32_t(2 * c.height));
        // Without ImageMagick's identify, only the bytes are checked.
        if (!tools) continue;
        WriteBytes(dir.file("big.ico"), f);
        EXPECT_NE(IdentifySize(dir.file("big.ico")), "") << "identify refuses it";
    }
}

class IconWriterAtEveryDepth : public test::WriterAtEveryDepth {};

TEST_P(IconWriterAtEveryDepth, OpensInIndependentReaders) {
    const Bitmap b = Picture();
    const std::string path = dir_.file("out.ico");
    WriteBytes(path, ico::Write(b));
    // The fixture's picture is expected to be 13 x 7 at each depth.
    EXPECT_EQ(IdentifySize(path), "13x7");
    // ImageMagick dumps 4 bytes per pixel, with rows top first, unlike the file's bottom-up rows.
    const auto rgba = Stdout("convert " + Quote(path) + " -depth 8 rgba:-");
    ASSERT_TRUE(rgba);
    ASSERT_EQ(rgba->size(), 13u * 7 * 4);
    // (0, 6) is the bottom-left pixel, whose colour the writer makes transparent.
    const Color t = b.pixel(0, 6);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
            const Color c = b.pixel(x, y);
            const std::uint8_t* p = rgba->data() + (std::size_t(y) * 13 + x) * 4;
            if (c == t) {
                // Only alpha is checked here. The colour behind a transparent pixel is not
                // compared.
                ASSERT_EQ(p[3], 0) << x << "," << y << " is transparent";
                continue;
            }
            // Every other pixel must come out opaque in its nearest halftone colour.
            const Color e = HalftonePalette()[HalftoneIndex(c)];
            ASSERT_EQ(ByteVector(p, p + 4), ByteVector({std::uint8_t(GetR(e)), std::uint8_t(GetG(e)),
                                                        std::uint8_t(GetB(e)), 255}))
                << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(PixelFormats, IconWriterAtEveryDepth, testing::ValuesIn(test::kEveryDepth), test::DepthName);

// An empty bitmap has no size to write, and the writer must throw rather than produce a file.
TEST(IconWriter, EmptyBitmapIsAnError) { EXPECT_THROW(ico::Write(Bitmap()), Error); }

}  // namespace
}  // namespace pictorix
