// Tests of the WBMP reader and writer: headers and edge cases on tiny hand-made files,
// round trips, files written by ImageMagick, damaged files, and the writer's byte layout
// opened by ImageMagick at every pixel format.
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
#include "pictureio/codecs/wbmp.h"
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
// Reader

ByteVector Concat(ByteVector head, std::size_t fillBytes, std::uint8_t fill = 0xFF) {
    head.insert(head.end(), fillBytes, fill);
    return head;
}

TEST(WbmpReader, Headers) {
    struct Case {
        const char* what;
        ByteVector file;
        int width, height;  // 0: an error
    };
    const Case cases[] = {
        {"a 200 x 10 picture", Concat({0x00, 0x00, 0x81, 0x48, 0x0A}, 25 * 10), 200, 10},
        {"a first byte of 0x80 is 128", Concat({0x00, 0x00, 0x80, 0x01}, 16), 128, 1},
        {"three-byte width as our writer makes it", Concat({0x00, 0x00, 0x81, 0x80, 0x00, 0x01}, 2048), 16384, 1},
        {"type 1", {0x01, 0x00, 0x01, 0x01, 0xFF}, 0, 0},
        {"type 128", {0x80, 0x00, 0x01, 0x01, 0xFF}, 0, 0},
        {"zero width", {0x00, 0x00, 0x00, 0x05, 0xFF}, 0, 0},
        {"zero height", {0x00, 0x00, 0x05, 0x00, 0xFF}, 0, 0},
        {"header ends inside the width", {0x00, 0x00, 0x81}, 0, 0},
        {"no pixel data", {0x00, 0x00, 0x08, 0x01}, 0, 0},
        {"integer of five bytes", {0x00, 0x00, 0x81, 0x80, 0x80, 0x80, 0x00, 0x01, 0xFF}, 0, 0},
        {"wider than supported", Concat({0x00, 0x00, 0x81, 0x80, 0x80, 0x00, 0x01}, 8), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bitmap b = Marker();
        if (c.width == 0) {
            EXPECT_THROW(wbmp::Read(c.file, b), Error);
            EXPECT_TRUE(SameBitmap(b, Marker())) << "the bitmap is unchanged";
            continue;
        }
        wbmp::Read(c.file, b);
        EXPECT_EQ(b.width(), c.width);
        EXPECT_EQ(b.height(), c.height);
        EXPECT_EQ(b.bitsPerPixel(), 1);
        EXPECT_EQ(b.fillColor(), Marker().fillColor());
    }
}

TEST(WbmpReader, PixelsAndPalette) {
    // 10 x 2: the second byte of a row holds 2 pixels and 6 spare bits.
    const ByteVector file = {0x00, 0x00, 0x0A, 0x02, 0xB0, 0xFF, 0x01, 0x40};
    Bitmap b;
    wbmp::Read(file, b);
    ASSERT_EQ(b.bitsPerPixel(), 1);
    EXPECT_EQ(b.palette(), BlackWhitePalette());
    const char* rows[2] = {"1011000011", "0000000101"};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(b.index(x, y), rows[y][x] - '0') << x << "," << y;
    EXPECT_EQ(b.row(0)[1], 0xC0) << "spare bits cleared";
}

TEST(WbmpReader, TruncatedFileKeepsTheRowsItHas) {
    // 16 x 4 with one and a half rows of data.
    struct Case {
        const char* what;
        Bitmap before;
        std::uint8_t data;
        const char* rows[4];  // W white, B black, per 8 pixels
    };
    Bitmap blackPicture(20, 6, 24);
    blackPicture.fill(kBlack);
    Bitmap invertedOneBit(16, 4, 1);  // index 0 white: must stay white, not turn black
    invertedOneBit.setPalette({kWhite, kBlack});
    invertedOneBit.fill(kWhite);
    const Case cases[] = {
        {"fresh bitmap: the rest is its white fill", Bitmap(), 0x00, {"BB", "BW", "WW", "WW"}},
        {"previous picture shows in the missing rows", blackPicture, 0xFF, {"WW", "WB", "BB", "BB"}},
        {"a 1-bit bitmap with another palette keeps its colours", invertedOneBit, 0x00, {"BB", "BW", "WW", "WW"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bitmap b = c.before;
        wbmp::Read(ByteVector{0x00, 0x00, 0x10, 0x04, c.data, c.data, c.data}, b);
        ASSERT_EQ(b.width(), 16);
        ASSERT_EQ(b.height(), 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(b.pixel(x, y), c.rows[y][x / 8] == 'W' ? kWhite : kBlack) << x << "," << y;
    }
}

// Black and white in a pattern that differs from row to row and byte to byte.
Bitmap BlackAndWhite(int width, int height) {
    Bitmap b(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.setPixel(x, y, (x * 7 + y * 3) % 5 < 2 ? kBlack : kWhite);
    return b;
}

TEST(WbmpReader, RoundTripsWithOurWriter) {
    // Widths around byte edges, beyond any fixed row buffer and beyond two-byte integers.
    for (int width : {1, 7, 8, 9, 200, 3000, 16384, 20000}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const Bitmap picture = BlackAndWhite(width, 3);
        Bitmap b;
        wbmp::Read(wbmp::Write(picture), b);
        ASSERT_EQ(b.width(), width);
        ASSERT_EQ(b.height(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x) ASSERT_EQ(b.pixel(x, y), picture.pixel(x, y)) << x << "," << y;
    }
}

// ImageMagick's own decoding of its WBMP files. (Its writer is too slow on pictures
// of 16384 pixels or more for a test; our three-byte sizes are opened by it in the
// writer's tests.)
TEST(WbmpReader, FilesWrittenByImageMagick) {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    for (const auto& [width, height] : {std::pair{200, 10}, std::pair{13, 7}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        // A plain PBM as the source: 1 is black there.
        const Bitmap picture = BlackAndWhite(width, height);
        std::string pbm = "P1\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) pbm += picture.pixel(x, y) == kBlack ? '1' : '0';
            pbm += '\n';
        }
        test::WriteText(dir.file("in.pbm"), pbm);
        const std::string wbmpPath = dir.file("out.wbmp");
        ASSERT_EQ(test::RunCommand("convert " + Quote(dir.file("in.pbm")) + " " + Quote(wbmpPath)).status, 0);
        Bitmap b;
        wbmp::Read(ReadBytes(wbmpPath), b);
        ASSERT_EQ(b.width(), width);
        ASSERT_EQ(b.height(), height);
        const auto rgb = FlattenedImageMagickRgb(wbmpPath);
        ASSERT_TRUE(rgb);
        ExpectPixelsNear(b, *rgb, 0);
    }
}

// ---------------------------------------------------------------------------
// Hostile input

// Every cut of the file (for long files an even spread of cuts) and bytes overwritten
// at random (DamagedCopies): the reader returns or throws Error, and after an Error the bitmap is as it was.
void ExpectSafeOnDamage(void (*read)(ByteSpan, Bitmap&), const ByteVector& good, const std::string& name) {
    SCOPED_TRACE(name);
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

TEST(ReadersOnDamagedFiles, Wbmp) {
    ExpectSafeOnDamage(wbmp::Read, wbmp::Write(test::Gradient(37, 23)), "small");
    ExpectSafeOnDamage(wbmp::Read, wbmp::Write(BlackAndWhite(16500, 2)), "three-byte width");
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

TEST(WbmpWriter, MultiByteIntegers) {
    const std::pair<std::uint32_t, ByteVector> cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {200, {0x81, 0x48}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {20000, {0x81, 0x9C, 0x20}},
        {2097152, {0x81, 0x80, 0x80, 0x00}},
    };
    for (const auto& [n, bytes] : cases) {
        ByteVector out;
        wbmp::PutMultiByteInteger(out, n);
        EXPECT_EQ(out, bytes) << n;
    }
    const ByteVector f = wbmp::Write(Filled(200, 10, kWhite));
    EXPECT_EQ(Slice(f, 0, 5), ByteVector({0x00, 0x00, 0x81, 0x48, 0x0A}));
    EXPECT_EQ(f.size(), 5u + 25 * 10);
}

// L = red + green + blue decides the dot pattern; each band is tried at both ends.
Color Level(int level) { return RGB((level + 2) / 3, (level + 1) / 3, level / 3); }

TEST(WbmpWriter, GreyLevelPatterns) {
    using Rule = bool (*)(int x, int y);
    const Rule always = [](int, int) { return true; };
    const Rule oneBlackInNine = [](int x, int y) { return !(x % 3 == 0 && y % 3 == 1); };
    const Rule oneBlackInFour = [](int x, int y) { return !(x % 2 == 0 && y % 2 == 0); };
    const Rule chequerboard = [](int x, int y) { return (x + y) % 2 == 1; };
    const Rule oneWhiteInNine = [](int x, int y) { return x % 3 == 1 && y % 3 == 2; };
    const Rule oneWhiteInSixteen = [](int x, int y) { return x % 4 == 0 && y % 4 == 0; };
    const Rule oneWhiteInTwentyFive = [](int x, int y) { return x % 5 == 1 && y % 5 == 3; };
    const Rule never = [](int, int) { return false; };
    const std::pair<int, Rule> cases[] = {
        {765, always},         {661, always},
        {660, oneBlackInNine}, {586, oneBlackInNine},
        {585, oneBlackInFour}, {481, oneBlackInFour},
        {480, chequerboard},   {384, chequerboard},   {376, chequerboard},
        {375, oneWhiteInNine}, {271, oneWhiteInNine},
        {270, oneWhiteInSixteen}, {181, oneWhiteInSixteen},
        {180, oneWhiteInTwentyFive}, {61, oneWhiteInTwentyFive},
        {60, never},           {0, never},
    };
    const int size = 30;  // four bytes a row, the last two bits spare
    for (const auto& [level, white] : cases) {
        SCOPED_TRACE("L = " + std::to_string(level));
        const ByteVector f = wbmp::Write(Filled(size, size, Level(level)));
        ASSERT_EQ(f.size(), 4u + 4 * size);
        for (int y = 0; y < size; ++y) {
            const std::uint8_t* row = f.data() + 4 + 4 * y;
            EXPECT_EQ(row[3] & 0x03, 0) << "spare bits of row " << y;
            for (int x = 0; x < size; ++x)
                ASSERT_EQ(((row[x / 8] >> (7 - x % 8)) & 1) != 0, white(x, y)) << x << "," << y;
        }
    }
    // Mid-grey in bytes: a chequerboard starting black.
    EXPECT_EQ(Slice(wbmp::Write(Filled(16, 2, RGB(128, 128, 128))), 4, 4), ByteVector({0x55, 0x55, 0xAA, 0xAA}));
}

TEST(WbmpWriter, RowsWiderThanAnyFixedBuffer) {
    const Bitmap b = Filled(20000, 3, RGB(128, 128, 128));
    const ByteVector f = wbmp::Write(b);
    EXPECT_EQ(Slice(f, 0, 6), ByteVector({0x00, 0x00, 0x81, 0x9C, 0x20, 0x03}));
    ASSERT_EQ(f.size(), 6u + 2500 * 3);
    if (!HaveCommand("convert")) GTEST_SKIP() << "ImageMagick is not installed: file not opened";
    TempDir dir;
    const std::string env = LiftImageMagickLimits(dir);
    WriteBytes(dir.file("wide.wbmp"), f);
    EXPECT_EQ(IdentifySize(dir.file("wide.wbmp"), env), "20000x3");
    const auto grey = Stdout(env + "convert " + Quote(dir.file("wide.wbmp")) + " -depth 8 gray:-");
    ASSERT_TRUE(grey);
    ASSERT_EQ(grey->size(), 60000u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 20000; ++x)
            ASSERT_EQ((*grey)[y * 20000 + x], (x + y) % 2 ? 255 : 0) << x << "," << y;
}

class WbmpWriterAtEveryDepth : public test::WriterAtEveryDepth {};

TEST_P(WbmpWriterAtEveryDepth, OpensInIndependentReaders) {
    const Bitmap b = Picture();
    const ByteVector f = wbmp::Write(b);
    // Palette and 16-bit pixels are judged by the colours they show.
    EXPECT_EQ(f, wbmp::Write(AtDepth(b, 24)));
    const std::string path = dir_.file("out.wbmp");
    WriteBytes(path, f);
    EXPECT_EQ(IdentifySize(path), "13x7");
    const auto grey = Stdout("convert " + Quote(path) + " -depth 8 gray:-");
    ASSERT_TRUE(grey);
    ASSERT_EQ(grey->size(), 13u * 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
            const bool white = (f[4 + 2 * y + x / 8] >> (7 - x % 8)) & 1;
            ASSERT_EQ((*grey)[y * 13 + x], white ? 255 : 0) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(PixelFormats, WbmpWriterAtEveryDepth, testing::ValuesIn(test::kEveryDepth), test::DepthName);

TEST(WbmpWriter, EmptyBitmapIsAnError) { EXPECT_THROW(wbmp::Write(Bitmap()), Error); }

}  // namespace
}  // namespace pictorix
