// Tests of the Photo-CD probe and reader: hand-built files of known luma and chroma,
// pictures and the corpus file compared with ImageMagick's decoding, turns, and
// damaged files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/error.h"
#include "pictureio/codecs/codec.h"
#include "pictureio/codecs/pcd.h"
#include "reader_test_util.h"
#include "test_util.h"

namespace pictorix {
namespace {

const auto& kReaders = test::kRlaAutodeskPcdDrHaloPsp;

using test::Append;

using test::ErrorOf;

using test::ImageMagickRgb;

using test::PutAt;

using test::PutBE16;

using test::PutBE32;

using test::ReadBytes;

using test::ReaderNamed;

using test::Recognise;

using test::WriteBytes;

// The largest difference of a channel between the bitmap and ImageMagick's R,G,B bytes.
int LargestDifference(const Bitmap& b, const std::vector<std::uint8_t>& rgb) {
    if (rgb.size() != std::size_t(b.width()) * b.height() * 3) {
        ADD_FAILURE() << "ImageMagick gives " << rgb.size() << " bytes for " << b.width() << " x " << b.height();
        return 256;
    }
    int largest = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const Color c = b.pixel(x, y);
            const std::uint8_t* p = &rgb[(std::size_t(y) * b.width() + x) * 3];
            largest = std::max({largest, std::abs(int(GetR(c)) - p[0]), std::abs(int(GetG(c)) - p[1]),
                                std::abs(int(GetB(c)) - p[2])});
        }
    return largest;
}

// ---------------------------------------------------------------------------
// Photo-CD

// An image pac whose Base picture has luma y(x, y) and constant chroma; the smaller
// pictures are left empty.
ByteVector Pcd(std::uint8_t (*luma)(int, int), std::uint8_t c1, std::uint8_t c2, unsigned orientation = 0) {
    ByteVector f(0x30000, 0xFF);
    std::fill(f.begin() + 0x800, f.begin() + 0x1000, 0);
    PutAt(f, 2048, "PCD_IPI");
    f[0x0E02] = static_cast<std::uint8_t>(orientation);
    for (int pair = 0; pair < 256; ++pair) {
        for (int y = 2 * pair; y < 2 * pair + 2; ++y)
            for (int x = 0; x < 768; ++x) f.push_back(luma(x, y));
        f.insert(f.end(), 384, c1);
        f.insert(f.end(), 384, c2);
    }
    return f;
}

std::uint8_t PcdLuma(int x, int y) { return static_cast<std::uint8_t>((x + 2 * y) % 251); }

// ---------------------------------------------------------------------------
// Probes

ByteVector PcdHeader(std::size_t at, const std::string& text) {
    ByteVector h(pcd::kProbeHeaderLength, 0);
    PutAt(h, at, text);
    return h;
}

TEST(PcdProbe, AcceptanceTable) {
    const std::vector<test::ProbeCase> cases = {
        {"PCD_OPA at 0", "PCD", PcdHeader(0, "PCD_OPA"), 0, true},
        {"PCD at 2048", "PCD", PcdHeader(2048, "PCD_IPI"), 0, true},
        {"PCD at 2048, the rest not looked at", "PCD", PcdHeader(2048, "PCDxyz"), 0, true},
        {"pcd at 2048 in lower case", "PCD", PcdHeader(2048, "pcd_ipi"), 0, false},
        {"PCD_OPA in lower case", "PCD", PcdHeader(0, "pcd_opa"), 0, false},
        {"PCD_OP without the A", "PCD", PcdHeader(0, "PCD_OPX"), 0, false},
        {"PCD at 2047", "PCD", PcdHeader(2047, "PCD_IPI"), 0, false},
        {"PCD at 2049", "PCD", PcdHeader(2049, "PCD_IPI"), 0, false},
        {"PCD file of exactly 6144 bytes", "PCD", PcdHeader(2048, "PCD_IPI"), 6144, false},
    };
    test::ExpectProbeAnswers(kReaders, cases);
}

// ---------------------------------------------------------------------------
// Photo-CD

// ImageMagick's Photo-CD pictures under a neutral name: found by content and decoded
// as ImageMagick decodes them, up to the rounding of the colour conversion.
TEST(PcdRead, ImageMagickPicturesAndTheirTurns) {
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    test::TempDir dir;
    const std::string path = dir.file("written.xyz");
    const test::CommandResult made = test::RunCommand(
        "convert -size 768x512 gradient:red-blue -fill yellow -draw 'rectangle 0,0 99,49' "
        "-fill green -draw 'circle 400,300 450,350' pcd:" + test::Quote(path));
    ASSERT_EQ(made.status, 0) << made.output;
    const ByteVector bytes = ReadBytes(path);
    const ProbingReader* reader = Recognise(kReaders, bytes);
    ASSERT_NE(reader, nullptr);
    EXPECT_STREQ(reader->name, "PCD");
    Bitmap b;
    reader->read(bytes, b);
    EXPECT_EQ(b.bitsPerPixel(), 24);
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(ImageMagickRgb("convert pcd:" + test::Quote(path), rgb));
    EXPECT_LE(LargestDifference(b, rgb), 3);

    // Turned a quarter both ways, as ImageMagick turns them.
    for (std::uint8_t orientation : {1, 3}) {
        SCOPED_TRACE(int(orientation));
        ByteVector turned = bytes;
        turned[0x0E02] = orientation;
        const std::string turnedPath = dir.file("turned" + std::to_string(orientation) + ".xyz");
        WriteBytes(turnedPath, turned);
        Bitmap t;
        pcd::Read(turned, t);
        EXPECT_EQ(t.width(), 512);
        EXPECT_EQ(t.height(), 768);
        ASSERT_TRUE(ImageMagickRgb("convert pcd:" + test::Quote(turnedPath), rgb));
        EXPECT_LE(LargestDifference(t, rgb), 3);
    }
}

TEST(PcdRead, CorpusPictureAsImageMagickReadsIt) {
#ifdef PICTORIX_CORPUS_DIR
    const std::string path = std::string(PICTORIX_CORPUS_DIR) + "/pcd/hopper.pcd";
#else
    const std::string path;
#endif
    if (path.empty() || !std::filesystem::is_regular_file(path)) GTEST_SKIP() << "the picture corpus is not present";
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const ByteVector bytes = ReadBytes(path);
    const ProbingReader* reader = Recognise(kReaders, bytes);
    ASSERT_NE(reader, nullptr);
    EXPECT_STREQ(reader->name, "PCD");
    Bitmap b;
    reader->read(bytes, b);
    EXPECT_EQ(b.width(), 768);
    EXPECT_EQ(b.height(), 512);
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(ImageMagickRgb("convert pcd:" + test::Quote(path), rgb));
    EXPECT_LE(LargestDifference(b, rgb), 3);
}

TEST(PcdRead, ConversionInterpolationAndHalfTurn) {
    // Neutral chroma (156, 137) leaves grey: Y * 1.3584 * 255 / 346.
    Bitmap grey;
    pcd::Read(Pcd(PcdLuma, 156, 137), grey);
    ASSERT_EQ(grey.width(), 768);
    for (auto [x, y] : {std::pair{0, 0}, {767, 0}, {5, 511}, {300, 200}}) {
        const int v = static_cast<int>(std::lround(PcdLuma(x, y) * 1.3584 * 255 / 346));
        EXPECT_EQ(grey.pixel(x, y), RGB(v, v, v)) << x << "," << y;
    }
    // Strong blue chroma takes blue past full scale: clamped.
    Bitmap blue;
    pcd::Read(Pcd([](int, int) -> std::uint8_t { return 100; }, 255, 137), blue);
    const double l = 135.84, u = 2.2179 * 99;
    const auto k = 255.0 / 346;
    EXPECT_EQ(blue.pixel(10, 10),
              RGB(std::lround(l * k), std::lround((l - 0.194 * u) * k), std::min(255L, std::lround((l + u) * k))));

    // Orientation 2 is a half turn of the stored picture.
    Bitmap upright, half;
    pcd::Read(Pcd(PcdLuma, 150, 140), upright);
    pcd::Read(Pcd(PcdLuma, 150, 140, 2), half);
    ASSERT_EQ(half.width(), 768);
    for (auto [x, y] : {std::pair{0, 0}, {767, 511}, {123, 45}})
        EXPECT_EQ(half.pixel(767 - x, 511 - y), upright.pixel(x, y));
}

TEST(PcdRead, ChromaIsInterpolatedBetweenSamples) {
    // Chroma that alternates by column pair: odd columns take the mean of their
    // neighbours, the last column repeats its sample.
    ByteVector f = Pcd([](int, int) -> std::uint8_t { return 128; }, 156, 137);
    for (int pair = 0; pair < 256; ++pair) {
        const std::size_t c1 = 0x30000 + std::size_t(pair) * 2304 + 1536;
        for (int i = 0; i < 384; ++i) f[c1 + i] = i % 2 ? 176 : 136;
    }
    Bitmap b;
    pcd::Read(f, b);
    auto blueAt = [&](double cb) {
        return static_cast<unsigned>(std::lround((1.3584 * 128 + 2.2179 * (cb - 156)) * 255 / 346));
    };
    EXPECT_EQ(GetB(b.pixel(0, 0)), blueAt(136));
    EXPECT_EQ(GetB(b.pixel(1, 7)), blueAt(156));
    EXPECT_EQ(GetB(b.pixel(2, 3)), blueAt(176));
    EXPECT_EQ(GetB(b.pixel(767, 511)), blueAt(176));
}

TEST(PcdRead, OverviewsAndShortFilesAreErrors) {
    ByteVector overview = Pcd(PcdLuma, 156, 137);
    PutAt(overview, 0, "PCD_OPA");
    ByteVector full = Pcd(PcdLuma, 156, 137);
    const ByteVector shortFile(full.begin(), full.end() - 1);
    Bitmap kept(2, 2, 24);
    EXPECT_EQ(ErrorOf(pcd::Read, overview, kept), "PCD: overview files (PCD_OPA) hold only thumbnails and are not supported");
    EXPECT_EQ(ErrorOf(pcd::Read, shortFile, kept), "PCD: file is truncated (Base picture)");
    EXPECT_EQ(kept.width(), 2);
}

// A Photo-CD file cut at spread points and corrupted at random bytes, mostly in the
// first kilobyte: each read either succeeds or throws the project's error, never
// anything else (and, under the sanitizers, never touches memory outside its buffers).
// The reader only needs the file's length, so a few cuts suffice.
TEST(PcdRead, TruncatedAndCorruptedFilesNeverCrash) {
    const ByteVector file = Pcd(PcdLuma, 150, 140, 1);
    ASSERT_EQ(Recognise(kReaders, file), &ReaderNamed(kReaders, "PCD"));
    Bitmap b;
    ASSERT_EQ(ErrorOf(pcd::Read, file, b), "");
    std::mt19937 random(20240607);
    test::ReadDamaged(pcd::Read, "", test::DamagedCopies(file, {0, file.size() / 4093, 20, 1024, 8}, random));
}

}  // namespace
}  // namespace pictorix
