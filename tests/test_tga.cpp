// Tests of the Targa probe, reader and writer.
//
// Reader fixtures are hand-built files of every type, depth and origin; ImageMagick's
// own Targa files and the shared corpus are compared with its decoding. Writer byte
// layouts are checked directly, and its output for pictures of 1, 4, 8, 16, 24 and 32
// bits is opened by ImageMagick. Damaged files must give a picture or an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/error.h"
#include "pictureio/codecs/codec.h"
#include "pictureio/codecs/pcx.h"
#include "pictureio/codecs/tga.h"
#include "pictureio/picture_io.h"
#include "reader_test_util.h"
#include "test_util.h"

namespace pictorix {
namespace {

// In the order in which the general route asks them (the Targa test comes first).
const ProbingReader kReaders[] = {
    {"TGA", tga::kProbeHeaderLength, tga::Probe, tga::Read},
    {"PCX", pcx::kProbeHeaderLength, pcx::Probe, pcx::Read},
};

using test::Accepts;

using test::Append;

using test::CorpusDir;

using test::CountDifferences;

using test::ErrorOf;

using test::FilesIn;

using test::ImageMagickRgb;

using test::ReadBytes;

// Blends channel value c at alpha a over a white background, rounding to nearest. Example: c = 30,
// a = 128 gives (3840 + 32385 + 127) / 255 = 142. Fully transparent (a = 0) gives 255, and fully
// opaque (a = 255) gives c.
std::uint8_t OnWhite(unsigned c, unsigned a) {
    return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

Color Grey(unsigned v) { return RGB(v, v, v); }

// A Targa file. `map` holds the colour-map entries (colour-map type 1 when not empty).
ByteVector Tga(unsigned type, unsigned pixelBits, unsigned descriptor, unsigned width, unsigned height,
               const ByteVector& pixels, const ByteVector& map = {}, unsigned entryBits = 24, unsigned first = 0,
               const std::string& id = {}) {
    // Lays out the 18-byte header in field order: ID length, colour-map type, image type, first
    // map entry, map entry count, entry size, x and y origin, width, height, pixel size,
    // descriptor. The image ID, the map and the pixels follow.
    ByteVector f;
    f.push_back(static_cast<std::uint8_t>(id.size()));
    // A non-empty map alone decides the colour-map type. Tests that need other values patch this
    // byte afterwards.
    f.push_back(map.empty() ? 0 : 1);
    f.push_back(static_cast<std::uint8_t>(type));
    PutLE16(f, first);
    // Derives the entry count from the map's bytes. Six bytes of 24-bit entries give 6 / 3 = 2,
    // and 15- or 16-bit entries take two bytes each. An entryBits of 0 is only passed with an
    // empty map, where the division is never reached.
    PutLE16(f, map.empty() ? 0 : static_cast<unsigned>(map.size() / ((entryBits + 7) / 8)));
    f.push_back(static_cast<std::uint8_t>(entryBits));
    // Both origin fields stay 0; only the descriptor tells the reader the row and column order.
    PutLE16(f, 0);
    PutLE16(f, 0);
    PutLE16(f, width);
    PutLE16(f, height);
    f.push_back(static_cast<std::uint8_t>(pixelBits));
    f.push_back(static_cast<std::uint8_t>(descriptor));
    f.insert(f.end(), id.begin(), id.end());
    Append(f, map);
    Append(f, pixels);
    return f;
}

// Writes each value as two little-endian bytes, so 0x7C00 becomes 00 7C. This is how 16-bit
// pixels, 16-bit indices and 16-bit map entries are stored.
ByteVector LE16s(std::initializer_list<unsigned> values) {
    ByteVector v;
    for (unsigned x : values) PutLE16(v, x);
    return v;
}

// ---------------------------------------------------------------------------
// Probes

TEST(TgaProbe, AcceptanceTable) {
    // Builds a 1 x 1 top-down header with no pixels, then overwrites the colour-map type (byte 1)
    // and the entry size (byte 7). This lets the probe see values that Tga itself would never
    // produce, such as a map type of 1 with no map.
    auto tgaHeader = [](unsigned mapType, unsigned type, unsigned entryBits, unsigned pixelBits) {
        ByteVector h = Tga(type, pixelBits, 0x20, 1, 1, {});
        h[1] = static_cast<std::uint8_t>(mapType);
        h[7] = static_cast<std::uint8_t>(entryBits);
        return h;
    };
    // Per the expected answers, entry sizes of 0 and 8 are refused even where no map is present,
    // and so are types 4, 8, 12 and 32, map type 2 and a pixel size of 1. Type 0 and a 15-bit
    // pixel with 32-bit entries are accepted.
    const std::vector<test::ProbeCase> cases = {
        {"our own true-colour output", "TGA", tgaHeader(0, 10, 24, 24), 0, true},
        {"true colour, entry size 0", "TGA", tgaHeader(0, 2, 0, 24), 0, false},
        {"colour-mapped, entry size 8", "TGA", tgaHeader(1, 1, 8, 8), 0, false},
        {"type 0 (no picture)", "TGA", tgaHeader(0, 0, 16, 8), 0, true},
        {"type 4", "TGA", tgaHeader(0, 4, 24, 24), 0, false},
        {"type 8", "TGA", tgaHeader(0, 8, 24, 24), 0, false},
        {"type 12", "TGA", tgaHeader(0, 12, 24, 24), 0, false},
        {"type 32 (Huffman)", "TGA", tgaHeader(0, 32, 24, 24), 0, false},
        {"colour-map type 2", "TGA", tgaHeader(2, 2, 24, 24), 0, false},
        {"pixel size 1", "TGA", tgaHeader(0, 3, 24, 1), 0, false},
        {"pixel size 15, entry size 32", "TGA", tgaHeader(0, 2, 32, 15), 0, true},
        {"file of exactly 18 bytes", "TGA", tgaHeader(0, 10, 24, 24), 18, false},
    };
    test::ExpectProbeAnswers(kReaders, cases, true);
}

// ---------------------------------------------------------------------------
// Hand-built files

struct Expected {
    // Label shown by SCOPED_TRACE when a case fails.
    const char* what;
    ByteVector file;
    // Depth the reader must give the bitmap. Indexed and grey files are expected at 8 and all
    // others at 24.
    int bitsPerPixel;
    int width, height;
    std::vector<Color> pixels;  // rows from the top
};

// For each case, reads into a fresh bitmap and requires no error, the expected depth, width and
// height, and every pixel. Pixels are taken row-major from the top, at index y * width + x.
void CheckPixels(void (*read)(ByteSpan, Bitmap&), const std::vector<Expected>& cases) {
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.what);
        Bitmap b;
        // Marker fill colour: a reader that reset or used the fill colour would change it, and the
        // check after the read catches that.
        b.setFillColor(RGB(1, 2, 3));
        ASSERT_EQ(ErrorOf(read, c.file, b), "");
        EXPECT_EQ(b.fillColor(), RGB(1, 2, 3));
        ASSERT_EQ(b.bitsPerPixel(), c.bitsPerPixel);
        ASSERT_EQ(b.width(), c.width);
        ASSERT_EQ(b.height(), c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(b.pixel(x, y), c.pixels[std::size_t(y) * std::size_t(c.width) + std::size_t(x)])
                    << std::hex << "at " << x << "," << y;
    }
}

TEST(TgaRead, TypesDepthsOriginsAndAlpha) {
    // Stored bytes are B, G, R, so the first three bytes 1, 2, 3 make the colour RGB(3, 2, 1).
    const ByteVector rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2, B,G,R
    const Color p0 = RGB(3, 2, 1), p1 = RGB(6, 5, 4), p2 = RGB(9, 8, 7), p3 = RGB(12, 11, 10);
    const Color red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255), white = kWhite;
    const ByteVector map24 = {10, 20, 30, 40, 50, 60};  // two entries, B,G,R
    const Color e0 = RGB(30, 20, 10), e1 = RGB(60, 50, 40);
    // Descriptor bit 0x20 puts the first stored row at the top and bit 0x10 stores each row right
    // to left. The low bits (0x01, 0x08) give the alpha or attribute bit count. In run-length data
    // a packet head with bit 7 set repeats one pixel (low 7 bits + 1) times; otherwise that many
    // raw pixels follow. So 0x83 gives four reds across a 3-wide row, and 0x01 gives green then
    // blue.
    const std::vector<Expected> cases = {
        {"bottom-up", Tga(2, 24, 0, 2, 2, rows), 24, 2, 2, {p2, p3, p0, p1}},
        {"top-down", Tga(2, 24, 0x20, 2, 2, rows), 24, 2, 2, {p0, p1, p2, p3}},
        {"top-down right to left", Tga(2, 24, 0x30, 2, 2, rows), 24, 2, 2, {p1, p0, p3, p2}},
        {"bottom-up right to left", Tga(2, 24, 0x10, 2, 2, rows), 24, 2, 2, {p3, p2, p1, p0}},
        {"image ID skipped, colour map of a true-colour picture skipped",
         Tga(2, 24, 0x20, 2, 2, rows, map24, 24, 0, "hello"),
         24,
         2,
         2,
         {p0, p1, p2, p3}},
        {"run-length packets crossing rows",
         Tga(10, 24, 0x20, 3, 2, {0x83, 0, 0, 255, 0x01, 0, 255, 0, 255, 0, 0}),
         24,
         3,
         2,
         {red, red, red, red, green, blue}},
        {"run past the picture's end", Tga(10, 24, 0x20, 2, 1, {0x84, 0, 0, 255}), 24, 2, 1, {red, red}},
        {"raw packet past the picture's end", Tga(10, 24, 0x20, 1, 1, {0x01, 0, 0, 255, 0, 255}), 24, 1, 1, {red}},
        {"16 bits without attribute bits: bit 15 not alpha",
         Tga(2, 16, 0x20, 3, 1, LE16s({0x7C00, 0x03E0, 0x0421})),
         24,
         3,
         1,
         {red, green, Grey(8)}},
        {"15 bits", Tga(2, 15, 0x21, 2, 1, LE16s({0x001F, 0x8010})), 24, 2, 1, {blue, RGB(0, 0, 132)}},
        {"16 bits with an attribute bit", Tga(2, 16, 0x21, 2, 1, LE16s({0x001F, 0x801F})), 24, 2, 1, {white, blue}},
        {"16 bits, attribute bits all 0", Tga(2, 16, 0x21, 2, 1, LE16s({0x001F, 0x001F})), 24, 2, 1, {blue, blue}},
        {"32 bits, alpha on white",
         Tga(2, 32, 0x28, 2, 1, {10, 20, 30, 0, 10, 20, 30, 128}),
         24,
         2,
         1,
         {white, RGB(OnWhite(30, 128), OnWhite(20, 128), OnWhite(10, 128))}},
        {"32 bits, alpha all 0",
         Tga(10, 32, 0x20, 2, 1, {0x81, 10, 20, 30, 0}),
         24,
         2,
         1,
         {RGB(30, 20, 10), RGB(30, 20, 10)}},
        {"grey", Tga(3, 8, 0x20, 2, 1, {0, 200}), 8, 2, 1, {Grey(0), Grey(200)}},
        {"grey with alpha, run-length",
         Tga(11, 16, 0x28, 3, 1, {0x81, 100, 128, 0x00, 100, 0}),
         8,
         3,
         1,
         {Grey(OnWhite(100, 128)), Grey(OnWhite(100, 128)), white}},
        {"colour map from entry 2; indices below and beyond it",
         Tga(1, 8, 0x20, 5, 1, {0, 1, 2, 3, 255}, map24, 24, 2),
         8,
         5,
         1,
         {kBlack, kBlack, e0, e1, kBlack}},
        {"32-bit map entries",
         Tga(9, 8, 0x20, 2, 1, {0x81, 1}, {10, 20, 30, 0, 10, 20, 30, 128}, 32),
         8,
         2,
         1,
         {RGB(OnWhite(30, 128), OnWhite(20, 128), OnWhite(10, 128)),
          RGB(OnWhite(30, 128), OnWhite(20, 128), OnWhite(10, 128))}},
        {"16-bit map entries", Tga(1, 8, 0x20, 2, 1, {1, 0}, LE16s({0x7C00, 0x03E0}), 16), 8, 2, 1, {green, red}},
        {"8-bit map entries are grey", Tga(1, 8, 0x20, 2, 1, {1, 0}, {50, 200}, 8), 8, 2, 1, {Grey(200), Grey(50)}},
        {"16-bit indices", Tga(1, 16, 0x20, 3, 1, LE16s({300, 301, 2}), map24, 24, 300), 24, 3, 1, {e0, e1, kBlack}},
    };
    // The expectations encode that a 16-bit attribute bit or an 8-bit alpha is ignored when it is
    // 0 in every pixel. 5-bit levels are scaled to 8 bits, so 1 becomes 8 and 16 becomes 132. Map
    // indices below the first entry or past the last give black.
    CheckPixels(tga::Read, cases);

    // An 8-bit grey file must come out with the 256-level grey palette, not just grey pixel
    // values.
    Bitmap b;
    tga::Read(Tga(3, 8, 0x20, 1, 1, {7}), b);
    EXPECT_EQ(b.palette(), GreyPalette256());
}

TEST(TgaRead, DamagedFilesAreErrorsAndLeaveTheBitmap) {
    const ByteVector rgb = {1, 2, 3, 4, 5, 6};
    // Builds the file first and then patches one header byte. This way the declared sizes disagree
    // with the bytes that are actually there.
    auto withByte = [](ByteVector f, std::size_t at, std::uint8_t v) {
        f[at] = v;
        return f;
    };
    // The header asks for 30000 x 30000 pixels, but the two run packets (0xFF is 128 pixels each)
    // cover only 256 of them. The remaining pixel data is missing, so the read must end in a
    // truncation error.
    ByteVector huge = Tga(10, 24, 0, 30000, 30000, {0xFF, 1, 2, 3, 0xFF, 1, 2, 3});
    // Byte 0 is the ID length, byte 1 the map type, byte 5 the low byte of the map entry count and
    // byte 7 the entry size. "map cut short" claims two 3-byte entries but holds one, and "image
    // ID past the end" claims 200 ID bytes with three left.
    const test::BadFile cases[] = {
        {"header cut", ByteVector(17, 0), "TGA: file is truncated"},
        {"type 0", Tga(0, 24, 0, 2, 1, rgb), "TGA: the file holds no picture (image type 0)"},
        {"type 4", Tga(4, 24, 0, 2, 1, rgb), "TGA: image type 4 is not supported"},
        {"type 32", Tga(32, 24, 0, 2, 1, rgb), "TGA: image type 32 is not supported"},
        {"colour-map type 2", withByte(Tga(2, 24, 0, 2, 1, rgb), 1, 2), "TGA: colour-map type 2 is not supported"},
        {"8-bit true colour", Tga(2, 8, 0, 2, 1, rgb), "TGA: 8 bits per pixel are not supported for image type 2"},
        {"24-bit grey", Tga(11, 24, 0, 2, 1, rgb), "TGA: 24 bits per pixel are not supported for image type 11"},
        {"width 0", Tga(2, 24, 0, 0, 1, rgb), "TGA: the picture has no pixels"},
        {"colour-mapped without a map", Tga(1, 8, 0, 2, 1, {0, 0}), "TGA: the colour-mapped picture has no colour map"},
        {"map entry size 0", withByte(Tga(1, 8, 0, 1, 1, {0}, {1, 2, 3}), 7, 0),
         "TGA: colour-map entry size 0 is not supported"},
        {"map cut short", withByte(Tga(1, 8, 0, 1, 1, {}, {1, 2, 3}), 5, 2), "TGA: file is truncated (colour map)"},
        {"image ID past the end", withByte(Tga(2, 24, 0, 1, 1, {1, 2, 3}), 0, 200), "TGA: file is truncated"},
        {"raw pixels cut short", Tga(2, 24, 0, 2, 1, {1, 2, 3, 4, 5}), "TGA: file is truncated"},
        {"run-length packets missing", Tga(10, 24, 0, 3, 1, {0x81, 1, 2, 3}), "TGA: file is truncated"},
        {"raw packet cut short", Tga(10, 24, 0, 3, 1, {0x02, 1, 2, 3, 4}), "TGA: file is truncated"},
        {"huge picture from a few packets", huge, "TGA: file is truncated"},
    };
    test::ExpectErrorsKeepBitmap(tga::Read, cases);
}

// ---------------------------------------------------------------------------
// Our own writers

// 150 x 5: rows of flat colour (runs longer than any packet) between gradient rows.
Bitmap RoundTripPicture() {
    // Row 1 is one colour over all 150 pixels and row 3 is white for 70 pixels then black. The
    // 150-pixel row is longer than the 128 pixels one packet can hold.
    Bitmap b = test::Gradient(150, 5, 3);
    for (int x = 0; x < 150; ++x) b.setPixel(x, 1, RGB(200, 10, 90)), b.setPixel(x, 3, x < 70 ? kWhite : kBlack);
    return b;
}

TEST(TgaRead, OwnFilesReadBackAtEveryDepth) {
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(std::to_string(bpp) + " bits");
        Bitmap source = RoundTripPicture();
        source.setBitsPerPixel(bpp);
        // At 1 bit a two-colour palette other than black and white is set. This checks that the
        // writer keeps the bitmap's own palette.
        if (bpp == 1) source.setPalette({RGB(200, 10, 90), RGB(10, 250, 3)});
        const ByteVector file = tga::Write(source);
        // Every file the writer makes must pass the strict Targa probe, not just the reader.
        ASSERT_TRUE(Accepts(kReaders[0], file));
        Bitmap b;
        tga::Read(file, b);
        // All indexed depths come back as 8 bits and all direct depths as 24.
        EXPECT_EQ(b.bitsPerPixel(), bpp <= 8 ? 8 : 24);
        // Targa keeps 5 bits of green where our 16-bit pixels have 6, and scales its
        // 5-bit levels on its own.
        EXPECT_EQ(test::CountDifferingPixels(source, b, bpp == 16 ? 8 : 0), 0);
    }
}

// ---------------------------------------------------------------------------
// ImageMagick

// ImageMagick keeps a Targa file's rows in stored order and only notes the origin, so
// its reading is turned upright before the comparison.
const char* const kUpright = " -auto-orient";

TEST(TgaRead, DecodesAsImageMagickDoes) {
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    test::TempDir dir;
    // Adds an alpha channel whose value grows with the pixel's position, (i + j) / (w + h). Alpha
    // files thus have no single alpha value for the reader to ignore.
    const std::string alpha = " -alpha set -channel A -fx '(i+j)/(w+h)' +channel";
    struct Case {
        const char* name;
        std::string options;
        const char* format;
        int bitsPerPixel;
        bool probed;               // ImageMagick's Targa header leaves the entry size 0 without a map
        const char* compare = "";  // options of the comparison reading
    };
    const std::vector<Case> cases = {
        {"tga", "", "tga", 24, false},
        {"tga-rle", "-compress RLE", "tga", 24, false},
        {"tga-palette", "-type Palette", "tga", 8, true},
        {"tga-palette-rle", "-type Palette -compress RLE", "tga", 8, true},
        {"tga-grey", "-type Grayscale", "tga", 8, false},
        {"tga-grey-rle", "-type Grayscale -compress RLE", "tga", 8, false},
        {"tga-alpha", alpha, "tga", 24, false},
        {"tga-alpha-rle", alpha + " -compress RLE", "tga", 24, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The .xyz extension forces ImageMagick to take the format from the "tga:" prefix rather
        // than from the file name, both when writing and when reading back.
        const std::string path = dir.file(std::string(c.name) + ".xyz");
        const test::CommandResult made =
            test::RunCommand("convert rose: " + c.options + " " + c.format + ":" + test::Quote(path));
        ASSERT_EQ(made.status, 0) << made.output;
        const ByteVector bytes = ReadBytes(path);
        // The Targa probe's answer depends on the file, but the PCX probe must refuse every one of
        // them.
        EXPECT_EQ(Accepts(kReaders[0], bytes), c.probed);
        EXPECT_FALSE(Accepts(kReaders[1], bytes));
        Bitmap b;
        tga::Read(bytes, b);
        EXPECT_EQ(b.bitsPerPixel(), c.bitsPerPixel);
        std::vector<std::uint8_t> rgb;
        // Targa has no signature: ImageMagick must be told the format.
        ASSERT_TRUE(
            ImageMagickRgb("convert " + test::Quote(std::string(c.format) + ":" + path) + c.compare + kUpright, rgb));
        EXPECT_EQ(CountDifferences(b, rgb), 0);
    }
}

TEST(TgaCorpus, EveryFileLoadsOrGivesAnError) {
    if (!test::ReadEveryCorpusFile(kReaders[0], "tga")) GTEST_SKIP() << "the picture corpus (shared/corpus) is not present";
}

TEST(TgaCorpus, GoodFilesMatchImageMagick) {
    if (CorpusDir("tga").empty())
        GTEST_SKIP() << "the picture corpus (shared/corpus) is not present";
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    // Not compared: the grey-and-alpha files (la), which ImageMagick 6 does not decode,
    // and p_8.tga, which is only a header.
    std::vector<std::string> files;
    // Skips names containing "_la_", the file la.tga and the header-only p_8.tga.
    for (const auto& path : FilesIn(CorpusDir("tga")))
        if (path.filename().string().find("_la_") == std::string::npos && path.filename() != "la.tga" &&
            path.filename() != "p_8.tga")
            files.push_back("tga/" + path.filename().string());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // Builds the path from the corpus root macro plus the "tga/" prefix kept in the list.
        const std::string path = std::string(PICTORIX_CORPUS_DIR) + "/" + file;
        Bitmap b;
        tga::Read(ReadBytes(path), b);
        std::vector<std::uint8_t> rgb;
        ASSERT_TRUE(ImageMagickRgb("convert " + test::Quote(path) + kUpright, rgb));
        EXPECT_EQ(CountDifferences(b, rgb), 0);
    }
}

// The corpus holds each Targa picture with both origins, verbatim and run-length
// encoded: all four must read alike, the grey-and-alpha ones included.
TEST(TgaCorpus, VariantsOfOnePictureAgree) {
    const std::string dir = CorpusDir("tga");
    if (dir.empty()) GTEST_SKIP() << "the picture corpus (shared/corpus) is not present";
    // For each kind of picture, the first of the four variants read becomes the reference. The
    // other three must match it in size and in every pixel.
    for (const char* kind : {"l", "la", "p", "rgb", "rgba"}) {
        Bitmap first;
        for (const char* variant : {"bl_raw", "bl_rle", "tl_raw", "tl_rle"}) {
            const std::string name = std::string("200x32_") + kind + "_" + variant + ".tga";
            SCOPED_TRACE(name);
            Bitmap b;
            tga::Read(ReadBytes(dir + "/" + name), b);
            // The reference starts as an empty default bitmap, so the first bitmap read is stored
            // rather than compared.
            if (first.empty()) {
                first = b;
                continue;
            }
            ASSERT_EQ(b.width(), first.width());
            ASSERT_EQ(b.height(), first.height());
            int differing = 0;
            for (int y = 0; y < b.height(); ++y)
                for (int x = 0; x < b.width(); ++x) differing += b.pixel(x, y) != first.pixel(x, y);
            EXPECT_EQ(differing, 0);
        }
    }
}

// Files that the strict probe refuses (colour-map entry size 0 without a map, as most
// writers leave it, or 8-bit grey map entries) are read by their Targa names, exactly
// as the reader reads them: every type, depth and origin.
TEST(TgaRead, FilesTheProbeRefusesAreReadByTheirName) {
    // Eight files per descriptor over the four origins makes 32 files. Six of each eight carry
    // entry size 0 with no map and two carry 8-bit map entries, so the probe table's answers
    // refuse all 32.
    const ByteVector rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<ByteVector> files;
    for (unsigned descriptor : {0x00u, 0x10u, 0x20u, 0x30u}) {
        files.push_back(Tga(2, 24, descriptor, 2, 2, rgb, {}, 0));
        // OR-ing 8 into the descriptor declares 8 alpha bits, and OR-ing 1 declares one attribute
        // bit. The origin bits are kept.
        files.push_back(Tga(2, 32, descriptor | 8, 3, 1, rgb, {}, 0));
        files.push_back(Tga(2, 16, descriptor | 1, 3, 2, LE16s({0x801F, 0x03E0, 0x7C00, 0, 1, 2}), {}, 0));
        files.push_back(Tga(3, 16, descriptor | 8, 3, 2, rgb, {}, 0));
        files.push_back(Tga(10, 24, descriptor, 3, 2, {0x83, 0, 0, 255, 0x01, 0, 255, 0, 255, 0, 0}, {}, 0));
        // 0x85 is one run of six pixels of grey 77, filling all of the 3 x 2 picture.
        files.push_back(Tga(11, 8, descriptor, 3, 2, {0x85, 77}, {}, 0));
        files.push_back(Tga(1, 8, descriptor, 2, 1, {1, 0}, {50, 200}, 8));
        files.push_back(Tga(9, 8, descriptor, 2, 2, {0x83, 1}, {50, 200}, 8));
    }
    // Corpus files are added when present, so routing is also checked on files written by other
    // programs.
    if (!CorpusDir("tga").empty())
        for (const auto& path : FilesIn(CorpusDir("tga"))) files.push_back(ReadBytes(path.string()));
    int refusedByProbe = 0;
    for (const ByteVector& file : files) {
        // The trace shows the 18 header bytes, which decide how both routes treat the file.
        SCOPED_TRACE(testing::PrintToString(std::vector<int>(file.begin(), file.begin() + 18)));
        Bitmap own, routed;
        own.setFillColor(RGB(1, 2, 3));
        routed.setFillColor(RGB(1, 2, 3));
        // test::ErrorOf gives an empty string when the direct read succeeds, as the checks in
        // CheckPixels rely on.
        const std::string error = ErrorOf(tga::Read, file, own);
        refusedByProbe += !Accepts(kReaders[0], file);
        try {
            // Decoding by the .tga name must agree with the direct read. A routed success needs a
            // direct success with an identical bitmap, and a routed Error must carry the direct
            // read's message.
            DecodePicture("picture.tga", file, routed);
            EXPECT_EQ(error, "");
            EXPECT_TRUE(test::SameBitmap(routed, own));
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), error);
        }
    }
    // The 32 hand-built files alone reach this count. Corpus files can only add to it.
    EXPECT_GE(refusedByProbe, 32);
}

// ---------------------------------------------------------------------------
// Damaged files

std::vector<test::NamedFile> Fixtures() {
    std::vector<test::NamedFile> f;
    // Sizes for 4 x 3 pictures: 3 bytes per true-colour pixel and 2 per grey-with-alpha pixel. The
    // i * 7 and i * 11 products wrap modulo 256 in the cast.
    ByteVector rgb(4 * 3 * 3), grey(4 * 3 * 2);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i * 11);
    // Uses descriptor 0x30 (top-down, right to left) with an image ID and a colour map that a
    // true-colour reader must skip.
    f.push_back({"tga true colour", Tga(2, 24, 0x30, 4, 3, rgb, {1, 2, 3, 4, 5, 6}, 24, 0, "id")});
    f.push_back({"tga grey alpha", Tga(3, 16, 0x08, 4, 3, grey)});
    f.push_back({"tga 16-bit indices", Tga(1, 16, 0, 3, 1, LE16s({300, 301, 2}), {1, 2, 3, 4, 5, 6}, 24, 300)});
    // The map has 12 bytes of 32-bit entries, which is three entries starting at index 1, so index
    // 0 lies below the map. The packets give 6 + 3 + 4 = 13 pixels for 12, so the last run crosses
    // the picture's end.
    f.push_back({"tga run-length mapped",
                 Tga(9, 8, 0x20, 4, 3, {0x85, 1, 0x02, 0, 1, 2, 0x83, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 32, 1)});
    // 0x87 repeats the 16-bit pixel (1, 0x80) eight times. 0x03 then gives four raw pixels,
    // filling the 12 exactly.
    f.push_back({"tga run-length 16 bits", Tga(10, 16, 0x21, 4, 3, {0x87, 1, 0x80, 0x03, 1, 2, 3, 4, 5, 6, 7, 8})});
    ByteVector rgba(4 * 3 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 13);
    // Descriptor 0x18 is bottom-up, right to left, with 8 alpha bits and entry size 0.
    f.push_back({"tga entry size 0", Tga(2, 32, 0x18, 4, 3, rgba, {}, 0)});
    // 0x8B is a single run of twelve pixels of index 1, covering the whole 4 x 3 picture.
    f.push_back({"tga grey map entries", Tga(9, 8, 0x20, 4, 3, {0x8B, 1}, {50, 200}, 8)});
    Bitmap picture = test::Gradient(9, 4);
    // Adds the writer's own output at most depths, taken from one 9 x 4 gradient.
    for (int bpp : {1, 8, 16, 24, 32}) {
        Bitmap c = picture;
        c.setBitsPerPixel(bpp);
        f.push_back({"our tga " + std::to_string(bpp), tga::Write(c)});
    }
    test::AddCorpusFiles(f, "tga");
    return f;
}

// Every fixture cut at every length (at spread points beyond the first 2000 bytes) and
// with random bytes changed: the reader gives a picture or an Error, never anything
// else (and, under the sanitizers, never touches memory outside its buffers).
TEST(TgaRead, TruncatedAndCorruptedFilesGiveAPictureOrAnError) {
    // Half of the changes hit the header (and the colour map).
    EXPECT_GT(test::ReadDamagedFiles(kReaders[0], Fixtures(), {2000, 200, 300, 140}, 20240612), 0);
}

using test::Quote;

using test::RunCommand;

using test::TempDir;

// ---------------------------------------------------------------------------
// Writer helpers

template <class Fn>
std::string ErrorOf(Fn&& fn) {
    // Runs fn and returns the message of an Error it throws, or "(no error)" when it returns.
    // Other exceptions pass through. Calls with one argument pick this template; three-argument
    // calls pick test::ErrorOf.
    try {
        fn();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

bool HaveMagick() {
    // The function-local static runs the two command checks once per process. Both convert and
    // identify must be present.
    static const bool have = test::HaveCommand("convert") && test::HaveCommand("identify");
    return have;
}

void WriteBytes(const std::string& path, const ByteVector& data) {
    // Writes through a temporary stream that is closed at the end of the statement, before any
    // command reads the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Our bytes in a temporary file named with the format's extension (Targa files have no
// signature, so ImageMagick goes by the name).
class TempPicture {
public:
    // dir_ is declared before path_, so it is built first and dir_.file can be called in path_'s
    // initialiser.
    TempPicture(const ByteVector& bytes, const std::string& ext) : path_(dir_.file("picture." + ext)) {
        WriteBytes(path_, bytes);
    }
    const std::string& path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
};

// -regard-warnings makes ImageMagick's warnings count as a failed status, so a file it reads with
// complaints does not pass.
test::CommandResult Identify(const ByteVector& bytes, const std::string& ext) {
    TempPicture file(bytes, ext);
    return RunCommand("identify -regard-warnings " + Quote(file.path()));
}

// The picture as ImageMagick decodes it, `channels` ("rgb" or "rgba") of 8 bits each,
// rows from the top. Nothing when convert fails or warns.
std::optional<ByteVector> MagickPixels(const ByteVector& bytes, const std::string& ext,
                                       const std::string& channels = "rgb") {
    // Converts our file to raw 8-bit channels in a sibling file. A failing or warning convert
    // records a non-fatal test failure and yields nothing.
    TempPicture file(bytes, ext);
    const std::string out = file.path() + ".raw";
    const auto r = RunCommand("convert -regard-warnings " + Quote(file.path()) + " -depth 8 " + channels + ":" +
                              Quote(out));
    if (r.status != 0) {
        ADD_FAILURE() << "convert failed on our " << ext << " file: " << r.output;
        return std::nullopt;
    }
    const std::string raw = test::ReadText(out);
    return ByteVector(raw.begin(), raw.end());
}

// R, G, B bytes of the bitmap's pixels as Bitmap::pixel gives them, rows from the top.
ByteVector RgbOf(const Bitmap& b) {
    // Gives three bytes per pixel, rows from the top, in the same layout as convert's rgb: output,
    // so the two can be compared as whole vectors.
    ByteVector v;
    v.reserve(std::size_t(b.width()) * std::size_t(b.height()) * 3);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const Color c = b.pixel(x, y);
            v.insert(v.end(), {std::uint8_t(GetR(c)), std::uint8_t(GetG(c)), std::uint8_t(GetB(c))});
        }
    return v;
}

// Small deterministic pseudo-random numbers.
struct Lcg {
    // Advances a 32-bit linear congruential generator; the multiply and add wrap modulo 2^32. Only
    // the top 24 bits are returned, because the low bits of such a generator repeat with short
    // periods.
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// A palette of 2^bpp distinct colours that are not the fixed palettes' (so a writer
// that loses the picture's own palette is caught).
Palette OddPalette(int bpp) {
    Palette p;
    // Entry i is (i * 37 + 11, 250 - (i * 13) % 200, (i * 91 + 5) & 0xFF), so entry 0 is (11, 250,
    // 5) and entry 1 is (48, 237, 96).
    for (int i = 0; i < (1 << bpp); ++i) p.push_back(RGB(i * 37 + 11, 250 - (i * 13) % 200, (i * 91 + 5) & 0xFF));
    return p;
}

// Test picture of any format: flat areas (runs longer than 128 and than 63), short
// runs and noise, in `colours` different values. Direct-colour pictures get
// `colours` colours of their own (16 bits: colours that 5-6-5 holds exactly).
Bitmap Picture(int bpp, int width = 150, int height = 37, int colours = 0) {
    Bitmap b(width, height, bpp);
    const bool indexed = bpp <= 8;
    // By default every palette index is used, or 200 colours for direct pictures. For indexed
    // pictures table stays empty and each value is the index itself.
    if (colours == 0) colours = indexed ? (1 << bpp) : 200;
    Palette table;
    if (indexed) {
        b.setPalette(OddPalette(bpp));
    } else {
        for (int i = 0; i < colours; ++i) {
            Color c = RGB((i * 53 + 7) & 0xFF, (i * 97 + 31) & 0xFF, (i * 29 + 200) & 0xFF);
            if (bpp == 16) {
                // Distinct in 5-6-5: red i % 32, green (i / 32) * 8 + i % 7.
                c = RGB((i % 32) * 8, ((i / 32) * 8 + i % 7) * 4, ((i * 5) % 32) * 8);
                // Passing the colour through a 1 x 1 16-bit bitmap stores it exactly as a 16-bit
                // pixel gives it back, so later comparisons match.
                Bitmap one(1, 1, 16);
                one.setPixel(0, 0, c);
                c = one.pixel(0, 0);
            }
            table.push_back(c);
        }
    }
    // The seed depends on depth and width, so each picture is different but repeats from run to
    // run.
    Lcg rng{std::uint32_t(bpp * 7919 + width)};
    int noise = 0;  // the first noise pixels go through every value once
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v;
            // With height 37, rows 0 to 11 take the top branch, where each value lasts 70 pixels.
            // Rows 12 to 23 hold 3-pixel runs, and rows 24 to 36 hold noise.
            if (y < height / 3) v = (x / 70 + y) % colours;                  // long runs
            else if (y < 2 * height / 3) v = (x / 3 + y / 2) % colours;      // short runs
            else if (noise < colours) v = noise++;
            else v = int(rng.next() % std::uint32_t(colours));               // noise
            if (indexed) b.setIndex(x, y, v);
            else b.setPixel(x, y, table[std::size_t(v)]);
        }
    return b;
}

// A smooth picture with far more than 256 colours and a flat rectangle of one colour.
Bitmap Photo(int bpp, int width = 160, int height = 96) {
    Bitmap b(width, height, bpp);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.setPixel(x, y, RGB(x * 255 / width, y * 255 / height, 128 + (x - y) / 3 + ((x * y) % 7)));
    // A 60 x 40 block of one colour gives the writer long runs inside the smooth area.
    for (int y = 20; y < 60; ++y)
        for (int x = 30; x < 90; ++x) b.setPixel(x, y, RGB(201, 77, 140));
    return b;
}

constexpr int kDepths[] = {1, 4, 8, 16, 24, 32};

// ---------------------------------------------------------------------------
// Writer

// Decodes the run-length packets of one row of `width` pixels of `size` bytes.
ByteVector DecodeTgaRow(const ByteVector& f, std::size_t& at, int width, std::size_t size) {
    // Consumes packets from `at` until the row is full, leaving `at` at the next row's first
    // packet. Consecutive calls walk the file row by row, and the caller checks that the last one
    // ends at the file's end. A head of 0xFF repeats one pixel 128 times, and 0x02 copies three
    // raw pixels.
    ByteVector out;
    while (out.size() < std::size_t(width) * size) {
        // at() throws if a packet head lies past the end of the file, so the test fails instead of
        // reading beyond the buffer.
        const std::uint8_t head = f.at(at++);
        const std::size_t n = (head & 0x7F) + 1u;
        if (head & 0x80) {
            for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), f.begin() + at, f.begin() + at + size);
            at += size;
        } else {
            out.insert(out.end(), f.begin() + at, f.begin() + at + n * size);
            at += n * size;
        }
    }
    // A packet that crosses the row's end shows as too many pixels.
    EXPECT_EQ(out.size(), std::size_t(width) * size);
    return out;
}

TEST(TgaWrite, HeaderPassesTheTargaProbe) {
    struct Case {
        int bpp;
        int mapType, imageType, pixelSize, descriptor;
    };
    // All indexed depths are written as 8-bit run-length colour-mapped files (type 9). Direct
    // depths are run-length true colour (type 10), and 32 bits adds 8 alpha bits to the top-down
    // bit 0x20.
    const Case cases[] = {
        {1, 1, 9, 8, 0x20},   {4, 1, 9, 8, 0x20},   {8, 1, 9, 8, 0x20},
        {16, 0, 10, 16, 0x20}, {24, 0, 10, 24, 0x20}, {32, 0, 10, 32, 0x28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bits");
        const ByteVector f = tga::Write(Picture(c.bpp, 300, 7));
        ASSERT_GT(f.size(), 18u);
        const ByteSpan h(f);
        EXPECT_EQ(f[0], 0);
        EXPECT_EQ(f[1], c.mapType);
        EXPECT_EQ(f[2], c.imageType);
        EXPECT_EQ(ReadLE16(h, 3), 0);
        // Even true-colour files (map type 0) are expected to declare 256 entries of 24 bits. This
        // keeps the entry size within the set the probe accepts.
        EXPECT_EQ(ReadLE16(h, 5), 256);
        EXPECT_EQ(f[7], 24);
        EXPECT_EQ(ReadLE16(h, 8), 0);
        EXPECT_EQ(ReadLE16(h, 10), 0);
        EXPECT_EQ(ReadLE16(h, 12), 300);
        EXPECT_EQ(ReadLE16(h, 14), 7);
        EXPECT_EQ(f[16], c.pixelSize);
        EXPECT_EQ(f[17], c.descriptor);
        // The content probe's conditions, as they stand.
        EXPECT_TRUE(f[2] == 0 || f[2] == 1 || f[2] == 2 || f[2] == 3 || f[2] == 9 || f[2] == 10 || f[2] == 11);
        EXPECT_TRUE(f[1] == 0 || f[1] == 1);
        EXPECT_TRUE(f[7] == 15 || f[7] == 16 || f[7] == 24 || f[7] == 32);
        EXPECT_TRUE(f[16] == 8 || f[16] == 15 || f[16] == 16 || f[16] == 24 || f[16] == 32);
    }
}

TEST(TgaWrite, ColourMapAndIndices) {
    for (int bpp : {1, 4, 8}) {
        SCOPED_TRACE(testing::Message() << bpp << " bits");
        Bitmap pic = Picture(bpp, 200, 9);
        const ByteVector f = tga::Write(pic);
        // The map is 256 B, G, R entries after the 18-byte header. Entries beyond the palette's
        // 2^bpp colours must be black.
        for (std::size_t i = 0; i < 256; ++i) {
            const Color expected = i < (std::size_t{1} << bpp) ? pic.palette()[i] : kBlack;
            EXPECT_EQ(RGB(f[18 + 3 * i + 2], f[18 + 3 * i + 1], f[18 + 3 * i]), expected) << i;
        }
        // Pixel data starts after 18 + 256 * 3 bytes, with one index byte per pixel even at 1 and
        // 4 bits.
        std::size_t at = 18 + 768;
        for (int y = 0; y < pic.height(); ++y) {
            const ByteVector row = DecodeTgaRow(f, at, pic.width(), 1);
            for (int x = 0; x < pic.width(); ++x) ASSERT_EQ(row[std::size_t(x)], pic.index(x, y)) << x << "," << y;
        }
        EXPECT_EQ(at, f.size());
    }
}

TEST(TgaWrite, Packets) {
    // 130 equal pixels: a run of 128 and a run of 2; rows never share a packet.
    Bitmap b(130, 2, 24);
    b.fill(RGB(1, 2, 3));
    ByteVector f = tga::Write(b);
    // 0xFF is a run of 128 and 0x81 a run of 2, each followed by the pixel as B, G, R.
    const ByteVector row = {0xFF, 3, 2, 1, 0x81, 3, 2, 1};
    ByteVector expected = row;
    expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(ByteVector(f.begin() + 18, f.end()), expected);

    // Different pixels go into raw packets of at most 128.
    Bitmap r(3, 1, 24);
    r.setPixel(0, 0, RGB(1, 1, 1));
    r.setPixel(1, 0, RGB(2, 2, 2));
    r.setPixel(2, 0, RGB(3, 3, 3));
    f = tga::Write(r);
    EXPECT_EQ(ByteVector(f.begin() + 18, f.end()), (ByteVector{0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3}));

    Bitmap noise = Picture(24, 300, 3);
    // x & 0xFF together with x >> 8 keeps all 300 colours distinct.
    for (int x = 0; x < 300; ++x) noise.setPixel(x, 1, RGB(x & 0xFF, x >> 8, 7));  // 300 different pixels
    f = tga::Write(noise);
    std::size_t at = 18;
    for (int y = 0; y < 3; ++y) {
        // start remembers where row 1's packets begin, so its three packet heads can be found. Its
        // data is at offsets 0, 1 + 128 * 3 and 2 + 256 * 3, and 43 means 44 pixels.
        std::size_t start = at;
        const ByteVector decoded = DecodeTgaRow(f, at, 300, 3);
        if (y == 1) {
            EXPECT_EQ(f[start], 0x7F);  // raw packets of 128, 128 and 44
            EXPECT_EQ(f[start + 1 + 128 * 3], 0x7F);
            EXPECT_EQ(f[start + 2 + 256 * 3], 43);
        }
        for (int x = 0; x < 300; ++x) {
            const Color c = noise.pixel(x, y);
            ASSERT_EQ(RGB(decoded[3 * x + 2], decoded[3 * x + 1], decoded[3 * x]), c) << x << "," << y;
        }
    }
    EXPECT_EQ(at, f.size());
}

TEST(TgaWrite, SixteenAndThirtyTwoBitPixels) {
    // 5-6-5 red 31, green 45, blue 9 -> 5-5-5 with bit 15: 1 11111 10110 01001.
    Bitmap h(1, 1, 16);
    // Writes the little-endian 5-6-5 word straight into the row bytes, bypassing setPixel's
    // conversion.
    h.row(0)[0] = static_cast<std::uint8_t>((31u << 11 | 45u << 5 | 9u) & 0xFF);
    h.row(0)[1] = static_cast<std::uint8_t>((31u << 11 | 45u << 5 | 9u) >> 8);
    ByteVector f = tga::Write(h);
    // Green 45 loses its lowest bit and becomes 22, and bit 15 is set. The expected bytes are a
    // raw packet head of 0 (one pixel) and then this word little-endian.
    const unsigned v = 0x8000 | 31u << 10 | 22u << 5 | 9u;
    EXPECT_EQ(ByteVector(f.begin() + 18, f.end()), (ByteVector{0x00, std::uint8_t(v), std::uint8_t(v >> 8)}));

    Bitmap w(1, 1, 32);
    w.setPixel(0, 0, RGB(10, 20, 30));
    f = tga::Write(w);
    // Bytes are B, G, R and then an alpha of 255, after a one-pixel raw packet head.
    EXPECT_EQ(ByteVector(f.begin() + 18, f.end()), (ByteVector{0x00, 30, 20, 10, 255}));
}

TEST(TgaWrite, EveryDepthIsReadByImageMagick) {
    if (!HaveMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    for (int bpp : kDepths) {
        SCOPED_TRACE(testing::Message() << bpp << " bits");
        // Direct depths use the smooth picture so that more than 256 colours reach ImageMagick.
        const Bitmap pic = bpp <= 8 ? Picture(bpp) : Photo(bpp);
        const ByteVector f = tga::Write(pic);
        const auto id = Identify(f, "tga");
        EXPECT_EQ(id.status, 0) << id.output;
        {
            TempPicture file(f, "tga");
            // The written alpha must leave ImageMagick seeing every pixel as opaque.
            const auto opaque = RunCommand("identify -format %[opaque] " + Quote(file.path()));
            EXPECT_TRUE(opaque.output == "True" || opaque.output == "true") << opaque.output;
        }
        const auto pixels = MagickPixels(f, "tga");
        ASSERT_TRUE(pixels);
        if (bpp != 16) {
            EXPECT_EQ(*pixels, RgbOf(pic));
            continue;
        }
        // Targa's 16 bits hold 5 bits of green where ours hold 6: ImageMagick must read
        // our red and blue and the top 5 bits of our green.
        ASSERT_EQ(pixels->size(), RgbOf(pic).size());
        for (int y = 0; y < pic.height(); ++y)
            for (int x = 0; x < pic.width(); ++x) {
                const std::uint8_t* raw = pic.row(y) + 2 * x;
                const unsigned p = unsigned(raw[0]) | unsigned(raw[1]) << 8;
                // Splits our raw 5-6-5 word into red p >> 11, the top five green bits p >> 6 and
                // blue p & 31.
                const unsigned ours[3] = {p >> 11 & 31, p >> 6 & 31, p & 31};
                for (int k = 0; k < 3; ++k) {
                    const unsigned theirs = (*pixels)[(std::size_t(y) * pic.width() + x) * 3 + k];
                    // Maps ImageMagick's 8-bit value back to 5 bits with rounding. For example,
                    // 255 gives (7905 + 127) / 255 = 31 and 132 gives 16.
                    ASSERT_EQ((theirs * 31 + 127) / 255, ours[k]) << x << "," << y << " channel " << k;
                }
            }
    }
}

TEST(TgaWrite, EmptyAndOversizedPicturesFail) {
    // A default bitmap and a 0 x 0 one both count as empty.
    EXPECT_EQ(ErrorOf([] { tga::Write(Bitmap()); }), "TGA: the bitmap is empty");
    EXPECT_EQ(ErrorOf([] { tga::Write(Bitmap(0, 0, 8)); }), "TGA: the bitmap is empty");
    // Targa stores the width in 16 bits, so 65536 is one more than the largest width it can hold.
    EXPECT_EQ(ErrorOf([] { tga::Write(Bitmap(65536, 1, 1)); }),
              "TGA: picture size 65536 x 1 is too large for a TGA file");
}

}  // namespace
}  // namespace pictorix
