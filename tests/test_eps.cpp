// Tests of the EPS probe and reader, which reads the TIFF preview of the file: hand-built
// files, files written by ImageMagick and the shared corpus compared with its reading
// of the preview, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/error.h"
#include "pictureio/codecs/codec.h"
#include "pictureio/codecs/eps.h"
#include "reader_test_util.h"
#include "test_util.h"

namespace pictorix {
namespace {

const auto& kReaders = test::kEpsSgiPsdPnm;

using test::CorpusDir;

using test::CountDifferences;

using test::ErrorOf;

using test::FilesIn;

using test::ImageMagickRgb;

using test::PutBE16;

using test::PutBE32;

using test::ReadBytes;

using test::ReaderNamed;

using test::Recognise;

ByteVector EpsHeader(std::uint32_t key, std::uint32_t tiffOffset, std::uint32_t tiffLength) {
    ByteVector h;
    PutLE32(h, key);
    for (int i = 0; i < 4; ++i) PutLE32(h, 0);
    PutLE32(h, tiffOffset);
    PutLE32(h, tiffLength);
    PutLE16(h, 0xFFFF);
    return h;
}

TEST(EpsProbe, AcceptanceTable) {
    const std::uint32_t key = 0xC6D3D0C5;
    const std::vector<test::ProbeCase> cases = {
        {"EPS", "EPS", EpsHeader(key, 31, 1), 0, true},
        {"EPS preview at 30", "EPS", EpsHeader(key, 30, 100), 0, false},
        {"EPS negative preview offset", "EPS", EpsHeader(key, 0xFFFFFFF0, 100), 0, false},
        {"EPS no preview", "EPS", EpsHeader(key, 0, 0), 0, false},
        {"EPS offset but length 0", "EPS", EpsHeader(key, 100, 0), 0, false},
        {"EPS negative length", "EPS", EpsHeader(key, 100, 0x80000000), 0, false},
        {"EPS offset beyond the file is not the probe's business", "EPS", EpsHeader(key, 0x7FFFFFFF, 5), 0, true},
        {"EPS other key", "EPS", EpsHeader(0xC6D3D0C6, 100, 100), 0, false},
        {"EPS file of exactly 30 bytes", "EPS", EpsHeader(key, 100, 100), 30, false},
    };
    test::ExpectProbeAnswers(kReaders, cases);
}

TEST(EpsRead, DecodesAsImageMagickDoes) {
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const std::string rose = "rose:";
    const std::vector<test::ImageMagickCase> cases = {
        {"ept", rose, "ept", "EPS", 8},
        {"ept2", rose, "ept2", "EPS", 8},
        {"ept3", rose, "ept3", "EPS", 8},
    };
    // At most two of the three variants missing: see ExpectDecodesAsImageMagick.
    EXPECT_GE(test::ExpectDecodesAsImageMagick(kReaders, cases), static_cast<int>(cases.size()) - 2);
}

// ---------------------------------------------------------------------------
// EPS

// A 4 x 3 TIFF written by ImageMagick, or empty when it is not installed.
ByteVector SmallTiff(const test::TempDir& dir) {
    const std::string path = dir.file("preview.tif");
    if (test::RunCommand("convert rose: -resize 4x3! -depth 8 " + test::Quote("tiff:" + path)).status != 0) return {};
    return ReadBytes(path);
}

ByteVector Eps(std::uint32_t offset, const ByteVector& tiffBytes, std::size_t gap = 0) {
    ByteVector f = EpsHeader(0xC6D3D0C5, offset, static_cast<std::uint32_t>(tiffBytes.size()));
    f.resize(30 + gap, '%');
    f.insert(f.end(), tiffBytes.begin(), tiffBytes.end());
    return f;
}

TEST(EpsRead, PreviewIsReadFromItsPlace) {
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    test::TempDir dir;
    const ByteVector tiffBytes = SmallTiff(dir);
    ASSERT_FALSE(tiffBytes.empty());
    Bitmap b;
    eps::Read(Eps(40, tiffBytes, 10), b);
    EXPECT_EQ(b.width(), 4);
    EXPECT_EQ(b.height(), 3);

    // Right after the header the probe does not take it, but the reader can.
    const ByteVector atThirty = Eps(30, tiffBytes);
    EXPECT_EQ(Recognise(kReaders, atThirty), nullptr);
    Bitmap c;
    eps::Read(atThirty, c);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(c.pixel(x, y), b.pixel(x, y));

    Bitmap kept(2, 2, 24);
    kept.fill(RGB(1, 2, 3));
    ByteVector past = Eps(40, tiffBytes, 10);
    past.pop_back();
    EXPECT_EQ(ErrorOf(eps::Read, past, kept), "EPS: the TIFF preview lies outside the file");
    // Without a preview the PostScript is drawn; this header gives none.
    EXPECT_EQ(ErrorOf(eps::Read, Eps(40, {}, 10), kept), "EPS: the PostScript lies outside the file");
    EXPECT_EQ(ErrorOf(eps::Read, EpsHeader(0xC6D3D0C5, 0xFFFFFFF0, 100), kept),
              "EPS: the TIFF preview lies outside the file");
    ByteVector damaged = Eps(40, tiffBytes, 10);
    damaged[40] = 'X';  // no byte-order mark
    EXPECT_EQ(ErrorOf(eps::Read, damaged, kept).rfind("EPS: TIFF: ", 0), 0u);
    EXPECT_EQ(kept.width(), 2);
    EXPECT_EQ(kept.pixel(1, 1), RGB(1, 2, 3));
}

TEST(EpsCorpus, EveryFileIsRecognisedAndLoadsOrGivesAnError) {
    if (!test::PrintCorpusOutcomes(kReaders, "eps")) GTEST_SKIP() << "the picture corpus (shared/corpus) is not present";
}

TEST(EpsCorpus, GoodFilesMatchImageMagick) {
    if (CorpusDir("eps").empty()) GTEST_SKIP() << "the picture corpus (shared/corpus) is not present";
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const test::CorpusCase cases[] = {
        {"eps/illu10_preview.eps", 1},
        {"eps/illuCS6_preview.eps", 1},
        {"eps/binary_preview_map.eps", 1},
    };
    test::ExpectCorpusFilesAsImageMagick(ReaderNamed(kReaders, "EPS"), cases);
}

// ---------------------------------------------------------------------------
// Without a preview: drawn by Ghostscript

// A red square left of a blue one, 20 points each, in a box that starts at 10,20; the
// high-resolution box ends half a point short, so the page is rounded up to 40 x 20.
const char kTwoSquares[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n"
    "%%BoundingBox: 10 20 50 40\n"
    "%%HiResBoundingBox: 10 20 49.5 40\n"
    "%%EndComments\n"
    "1 0 0 setrgbcolor 10 20 20 20 rectfill\n"
    "0 0 1 setrgbcolor 30 20 20 20 rectfill\n";

ByteVector Text(const std::string& s) { return ByteVector(s.begin(), s.end()); }

// The same PostScript behind a binary header whose preview length is 0.
ByteVector BinaryWithoutPreview(const std::string& postscript) {
    ByteVector f = EpsHeader(0xC6D3D0C5, 0, 0);
    for (int i = 0; i < 4; ++i) f[4 + i] = static_cast<std::uint8_t>(30 >> (8 * i));
    for (int i = 0; i < 4; ++i) f[8 + i] = static_cast<std::uint8_t>(postscript.size() >> (8 * i));
    f.resize(30);
    f.insert(f.end(), postscript.begin(), postscript.end());
    return f;
}

TEST(EpsRead, WithoutPreviewGhostscriptDrawsTheBoundingBox) {
    if (!test::HaveCommand("gs")) GTEST_SKIP() << "Ghostscript is not installed";
    for (const ByteVector& file : {Text(kTwoSquares), Text(std::string(kTwoSquares) + "showpage\n"),
                                   BinaryWithoutPreview(kTwoSquares)}) {
        Bitmap b;
        b.setFillColor(RGB(1, 2, 3));
        ASSERT_EQ(ErrorOf(eps::Read, file, b), "");
        EXPECT_EQ(b.bitsPerPixel(), 24);
        EXPECT_EQ(b.fillColor(), RGB(1, 2, 3));
        ASSERT_EQ(b.width(), 40);
        ASSERT_EQ(b.height(), 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) ASSERT_EQ(b.pixel(x, y), x < 20 ? RGB(255, 0, 0) : RGB(0, 0, 255)) << x << "," << y;
    }
    Bitmap kept(2, 2, 24);
    kept.fill(RGB(1, 2, 3));
    EXPECT_EQ(ErrorOf(eps::Read, Text("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n"), kept),
              "EPS: the PostScript has no bounding box");
    EXPECT_EQ(ErrorOf(eps::Read, Text("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nnosuchoperator\n"), kept)
                  .rfind("EPS: Ghostscript could not draw the PostScript", 0),
              0u);
    EXPECT_EQ(kept.pixel(1, 1), RGB(1, 2, 3));
}

TEST(EpsRead, WithoutGhostscriptTheErrorSaysSo) {
    test::TempDir empty;
    const char* path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    ::setenv("PATH", empty.path().c_str(), 1);
    Bitmap b;
    const std::string error = ErrorOf(eps::Read, Text(kTwoSquares), b);
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(error, "EPS: Ghostscript (gs) is needed to read EPS files without a preview; it is not installed");
}

// ---------------------------------------------------------------------------
// Damaged files

// A 3 x 2 uncompressed 8-bit grey TIFF, little-endian.
ByteVector TinyTiff() {
    ByteVector t = {'I', 'I', 42, 0};
    PutLE32(t, 8);
    const std::uint16_t tags[][2] = {{256, 3}, {257, 2}, {258, 8}, {259, 1}, {262, 1}, {273, 0}, {278, 2}, {279, 6}};
    PutLE16(t, static_cast<unsigned>(std::size(tags)));
    const std::uint32_t data = 8 + 2 + 12 * static_cast<std::uint32_t>(std::size(tags)) + 4;
    for (const auto& tag : tags) {
        PutLE16(t, tag[0]);
        PutLE16(t, 3);  // SHORT, or LONG for the strip offset
        PutLE32(t, 1);
        PutLE32(t, tag[0] == 273 ? data : tag[1]);
    }
    t[8 + 2 + 12 * 5 + 2] = 4;  // StripOffsets as LONG
    PutLE32(t, 0);
    for (int i = 0; i < 6; ++i) t.push_back(static_cast<std::uint8_t>(40 * i));
    return t;
}

// A hand-built file, and the corpus files.
std::vector<test::NamedFile> Fixtures() {
    std::vector<test::NamedFile> f;
    f.push_back({"eps", Eps(40, TinyTiff(), 10)});
    // Files without a preview go to Ghostscript, a program of its own: not swept.
    test::AddCorpusFiles(f, "eps");
    std::erase_if(f, [](const test::NamedFile& file) { return file.name.find("no_preview") != std::string::npos; });
    return f;
}

TEST(EpsRead, HandBuiltFixturesAreGood) { test::ExpectHandBuiltFilesGood(kReaders, "EPS", Fixtures()); }

// Every fixture cut at many points and with random bytes changed: the reader gives a
// picture or an Error, never anything else (and, under the sanitizers, never touches
// memory outside its buffers).
TEST(EpsRead, TruncatedAndCorruptedFilesGiveAPictureOrAnError) {
    // Cut everywhere in the headers and tables, then at spread points; change one to
    // four bytes, half of the time within the first 600.
    const auto damage = [](const ByteVector& file) {
        return test::Damage{1100, 150, file.size() > 65536 ? 100 : 400, 600};
    };
    EXPECT_GT(test::ReadDamagedFiles(ReaderNamed(kReaders, "EPS"), Fixtures(), damage, 20240611), 0);
}

}  // namespace
}  // namespace pictorix
