// Tests of the PCX probe, reader and writer.
//
// Reader fixtures are hand-built files of every depth, plane count and palette;
// ImageMagick's own PCX files and the shared corpus are compared with its decoding.
// Writer byte layouts (run lengths, header, palette block, planes) are checked
// directly, and its output at every depth is opened by ImageMagick. Damaged files must
// give a picture or an error.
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

Color Grey(unsigned v) { return RGB(v, v, v); }

// A PCX header followed by `data`.
ByteVector Pcx(unsigned encoding, unsigned bits, unsigned planes, unsigned bytesPerLine, unsigned width,
               unsigned height, const ByteVector& data, const ByteVector& headerPalette = {}, unsigned xmin = 0,
               unsigned version = 5) {
    ByteVector f = {10, static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(encoding),
                    static_cast<std::uint8_t>(bits)};
    PutLE16(f, xmin);
    PutLE16(f, 0);
    PutLE16(f, xmin + width - 1);
    PutLE16(f, height - 1);
    PutLE16(f, 72);
    PutLE16(f, 72);
    ByteVector palette = headerPalette;
    palette.resize(48, 0);
    Append(f, palette);
    f.push_back(0);
    f.push_back(static_cast<std::uint8_t>(planes));
    PutLE16(f, bytesPerLine);
    PutLE16(f, 1);
    f.resize(128, 0);
    Append(f, data);
    return f;
}

// The byte 12 and 256 red, green, blue entries, `first` the leading ones.
ByteVector PaletteBlock(const ByteVector& first) {
    ByteVector b = {12};
    Append(b, first);
    b.resize(769, 0);
    return b;
}

// ---------------------------------------------------------------------------
// Probes

TEST(PcxProbe, AcceptanceTable) {
    auto pcxHeader = [](unsigned manufacturer, unsigned version, unsigned encoding) {
        ByteVector h = Pcx(encoding, 8, 1, 1, 1, 1, {}, {}, 0, version);
        h[0] = static_cast<std::uint8_t>(manufacturer);
        return h;
    };
    const std::vector<test::ProbeCase> cases = {
        {"PCX", "PCX", pcxHeader(10, 5, 1), 0, true},
        {"PCX manufacturer 12, version 0, raw", "PCX", pcxHeader(12, 0, 0), 0, true},
        {"PCX versions 2 and 3", "PCX", pcxHeader(10, 2, 1), 0, true},
        {"PCX version 3", "PCX", pcxHeader(10, 3, 1), 0, true},
        {"PCX version 4", "PCX", pcxHeader(10, 4, 1), 0, false},
        {"PCX version 1", "PCX", pcxHeader(10, 1, 1), 0, false},
        {"PCX manufacturer 11", "PCX", pcxHeader(11, 5, 1), 0, false},
        {"PCX encoding 2", "PCX", pcxHeader(10, 5, 2), 0, false},
        {"PCX file of exactly 128 bytes", "PCX", pcxHeader(10, 5, 1), 128, false},
    };
    test::ExpectProbeAnswers(kReaders, cases, true);
}

TEST(PcxProbe, OwnOutputIsTakenAndTargaWinsOverPcx) {
    Bitmap b = test::Gradient(5, 3);
    for (int bpp : {1, 8, 16, 24, 32}) {
        Bitmap c = b;
        c.setBitsPerPixel(bpp);
        EXPECT_TRUE(Accepts(kReaders[0], tga::Write(c))) << bpp;
        EXPECT_TRUE(Accepts(kReaders[1], pcx::Write(c))) << bpp;
        EXPECT_FALSE(Accepts(kReaders[0], pcx::Write(c))) << bpp;
    }
    // A PCX header can pass the Targa test too (version 0 = colour-map type 0, encoding
    // 1 = colour-mapped, ymin's high byte 24 = entry size, first palette byte 8 = pixel
    // size); the Targa test is asked first, so such a file goes to the Targa reader.
    ByteVector both = Pcx(1, 8, 1, 1, 1, 1, {0}, {8}, 0, 0);
    both[7] = 24;
    EXPECT_TRUE(Accepts(kReaders[0], both));
    EXPECT_TRUE(Accepts(kReaders[1], both));
}

// ---------------------------------------------------------------------------
// Hand-built files

struct Expected {
    const char* what;
    ByteVector file;
    int bitsPerPixel;
    int width, height;
    std::vector<Color> pixels;  // rows from the top
};

void CheckPixels(void (*read)(ByteSpan, Bitmap&), const std::vector<Expected>& cases) {
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.what);
        Bitmap b;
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

TEST(PcxRead, DepthsPlanesAndPalettes) {
    const Color red = RGB(255, 0, 0), blue = RGB(0, 0, 255), white = kWhite, black = kBlack;
    const ByteVector redBlue = {255, 0, 0, 0, 0, 255};
    ByteVector sixteen;  // entry i = (16 i, 255 - 16 i, i)
    for (unsigned i = 0; i < 16; ++i)
        sixteen.insert(sixteen.end(), {std::uint8_t(16 * i), std::uint8_t(255 - 16 * i), std::uint8_t(i)});
    auto entry = [](unsigned i) { return RGB(16 * i, 255 - 16 * i, i); };
    const ByteVector bits10 = {0xA0, 0x40};  // 1 0 1 0 0 0 0 0 | 0 1
    auto row10 = [](Color zero, Color one) {
        return std::vector<Color>{one, zero, one, zero, zero, zero, zero, zero, zero, one};
    };
    ByteVector withBlock = Pcx(0, 1, 1, 2, 10, 1, bits10);
    Append(withBlock, PaletteBlock(redBlue));
    ByteVector eightBits = Pcx(1, 8, 1, 3, 2, 2, {0xC4, 7, 8, 9});  // a run crossing the lines; padding bytes
    Append(eightBits, PaletteBlock({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6}));
    const std::vector<Expected> cases = {
        {"1 bit, header palette", Pcx(0, 1, 1, 2, 10, 1, bits10, redBlue), 1, 10, 1, row10(red, blue)},
        {"1 bit, palette block after the data", withBlock, 1, 10, 1, row10(red, blue)},
        {"1 bit, no palette: black and white", Pcx(1, 1, 1, 2, 10, 1, {0xA0, 0x40}), 1, 10, 1, row10(black, white)},
        {"1 bit, 4 planes",
         Pcx(0, 1, 4, 1, 3, 1, {0x80, 0x40, 0x20, 0xE0}, sixteen),
         4,
         3,
         1,
         {entry(9), entry(10), entry(12)}},
        {"1 bit, 3 planes, window from x 5",
         Pcx(0, 1, 3, 1, 2, 1, {0x80, 0x40, 0xC0}, sixteen, 5),
         4,
         2,
         1,
         {entry(5), entry(6)}},
        {"1 bit, 4 planes, no palette: EGA colours",
         Pcx(0, 1, 4, 1, 2, 1, {0x80, 0x40, 0x00, 0xC0}),
         4,
         2,
         1,
         {RGB(0x55, 0x55, 0xFF), RGB(0x55, 0xFF, 0x55)}},
        {"2 bits",
         Pcx(0, 2, 1, 2, 5, 1, {0x1B, 0xC0}, sixteen),
         4,
         5,
         1,
         {entry(0), entry(1), entry(2), entry(3), entry(3)}},
        {"4 bits, odd width", Pcx(1, 4, 1, 2, 3, 1, {0x12, 0x30}, sixteen), 4, 3, 1, {entry(1), entry(2), entry(3)}},
        {"8 bits, palette block", eightBits, 8, 2, 2, {RGB(1, 2, 3), RGB(1, 2, 3), RGB(1, 2, 3), RGB(4, 5, 6)}},
        {"8 bits, no palette block: grey", Pcx(1, 8, 1, 2, 2, 1, {0xC2, 200}), 8, 2, 1, {Grey(200), Grey(200)}},
        // 3 planes of 3 bytes (odd, one byte more than needed); a run crosses planes,
        // one has the count 0.
        {"24 bits",
         Pcx(1, 8, 3, 3, 2, 1, {0xC2, 255, 0xC3, 0, 0xC1, 0xC8, 0xC0, 5, 9, 7, 1}),
         24,
         2,
         1,
         {RGB(255, 0, 9), RGB(255, 0, 7)}},
        {"24 bits, raw", Pcx(0, 8, 3, 2, 2, 1, {1, 2, 3, 4, 5, 6}), 24, 2, 1, {RGB(1, 3, 5), RGB(2, 4, 6)}},
        {"4 planes: alpha not used",
         Pcx(0, 8, 4, 1, 1, 2, {1, 2, 3, 0, 4, 5, 6, 128}),
         24,
         1,
         2,
         {RGB(1, 2, 3), RGB(4, 5, 6)}},
    };
    CheckPixels(pcx::Read, cases);
}

TEST(PcxRead, DamagedFilesAreErrorsAndLeaveTheBitmap) {
    ByteVector intoBlock = Pcx(1, 8, 1, 4, 4, 1, {0xC3, 1});
    Append(intoBlock, PaletteBlock({}));
    ByteVector wrongMaker = Pcx(0, 8, 1, 1, 1, 1, {0});
    wrongMaker[0] = 11;
    ByteVector emptyWindow = Pcx(0, 8, 1, 1, 1, 1, {0});
    emptyWindow[8] = 0, emptyWindow[4] = 1;  // xmin 1, xmax 0
    const test::BadFile cases[] = {
        {"header cut", ByteVector(127, 10), "PCX: file is truncated"},
        {"manufacturer 11", wrongMaker, "PCX: not a PCX file (manufacturer 11)"},
        {"encoding 2", Pcx(2, 8, 1, 1, 1, 1, {0}), "PCX: encoding 2 is not supported"},
        {"8 bits in 2 planes", Pcx(1, 8, 2, 1, 1, 1, {0, 0}), "PCX: 8 bits per pixel in 2 planes are not supported"},
        {"1 bit in 5 planes", Pcx(1, 1, 5, 1, 1, 1, {0}), "PCX: 1 bits per pixel in 5 planes are not supported"},
        {"empty window", emptyWindow, "PCX: the picture has no pixels"},
        {"bytes per line too few", Pcx(1, 1, 1, 1, 9, 1, {0, 0}),
         "PCX: bytes per line (1) are too few for the width 9"},
        {"raw data cut short", Pcx(0, 8, 3, 2, 2, 1, {1, 2, 3, 4, 5}), "PCX: file is truncated"},
        {"run without its value", Pcx(1, 8, 1, 2, 2, 1, {0xC2}), "PCX: file is truncated"},
        {"run-length data cut short", Pcx(1, 8, 1, 2, 2, 2, {0xC3, 1}), "PCX: file is truncated"},
        {"data running into the palette block", intoBlock, "PCX: file is truncated"},
        {"huge picture from a few runs", Pcx(1, 8, 1, 60000, 60000, 16000, {0xFF, 1, 0xFF, 2}),
         "PCX: file is truncated"},
    };
    test::ExpectErrorsKeepBitmap(pcx::Read, cases);
}

// ---------------------------------------------------------------------------
// Our own writers

// 150 x 5: rows of flat colour (runs longer than any packet) between gradient rows.
Bitmap RoundTripPicture() {
    Bitmap b = test::Gradient(150, 5, 3);
    for (int x = 0; x < 150; ++x) b.setPixel(x, 1, RGB(200, 10, 90)), b.setPixel(x, 3, x < 70 ? kWhite : kBlack);
    return b;
}

TEST(PcxRead, OwnFilesReadBackAtEveryDepth) {
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(std::to_string(bpp) + " bits");
        Bitmap source = RoundTripPicture();
        source.setBitsPerPixel(bpp);
        if (bpp == 1) source.setPalette({RGB(200, 10, 90), RGB(10, 250, 3)});  // carried by the palette block
        const ByteVector file = pcx::Write(source);
        ASSERT_TRUE(Accepts(kReaders[1], file));
        Bitmap b;
        pcx::Read(file, b);
        EXPECT_EQ(b.bitsPerPixel(), bpp == 1 || bpp == 8 ? bpp : 24);
        EXPECT_EQ(test::CountDifferingPixels(source, b), 0);
    }
}

TEST(PcxRead, DecodesAsImageMagickDoes) {
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    test::TempDir dir;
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
        {"pcx", "", "pcx", 24, true},
        {"pcx-palette", "-type Palette", "pcx", 8, true},
        {"pcx-monochrome", "-monochrome", "pcx", 24, true},
        // ImageMagick writes its four planes, and reads the file back with alpha.
        {"pcx-alpha", alpha, "pcx", 24, true, " -alpha off"},
        // ImageMagick's 1-bit files have bit 1 for black, against their own header
        // palette (0 black, 1 white), and it reads them back the same way: by the
        // header palette, its reading is the negative.
        {"pcx-1-bit", "-monochrome -type PaletteMatte", "pcx", 1, true, " -negate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".xyz");
        const test::CommandResult made =
            test::RunCommand("convert rose: " + c.options + " " + c.format + ":" + test::Quote(path));
        ASSERT_EQ(made.status, 0) << made.output;
        const ByteVector bytes = ReadBytes(path);
        EXPECT_EQ(Accepts(kReaders[1], bytes), c.probed);
        Bitmap b;
        pcx::Read(bytes, b);
        EXPECT_EQ(b.bitsPerPixel(), c.bitsPerPixel);
        std::vector<std::uint8_t> rgb;
        ASSERT_TRUE(
            ImageMagickRgb("convert " + test::Quote(std::string(c.format) + ":" + path) + c.compare, rgb));
        EXPECT_EQ(CountDifferences(b, rgb), 0);
    }
}

TEST(PcxCorpus, EveryFileLoadsOrGivesAnError) {
    if (!test::ReadEveryCorpusFile(kReaders[1], "pcx")) GTEST_SKIP() << "the picture corpus (shared/corpus) is not present";
}

TEST(PcxCorpus, GoodFilesMatchImageMagick) {
    if (CorpusDir("pcx").empty())
        GTEST_SKIP() << "the picture corpus (shared/corpus) is not present";
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    // Not compared: the 1-bit file, which ImageMagick shows as its negative.
    std::vector<std::string> files;
    for (const char* name : {"odd_stride.pcx", "p_4_planes.pcx"}) files.push_back(std::string("pcx/") + name);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string path = std::string(PICTORIX_CORPUS_DIR) + "/" + file;
        Bitmap b;
        pcx::Read(ReadBytes(path), b);
        std::vector<std::uint8_t> rgb;
        ASSERT_TRUE(ImageMagickRgb("convert " + test::Quote(path), rgb));
        EXPECT_EQ(CountDifferences(b, rgb), 0);
    }
}

TEST(PcxCorpus, OneBitFileFollowsItsHeaderPalette) {
    const std::string dir = CorpusDir("pcx");
    if (dir.empty()) GTEST_SKIP() << "the picture corpus (shared/corpus) is not present";
    // A signature in black on white: header palette entry 0 black, 1 white.
    Bitmap b;
    pcx::Read(ReadBytes(dir + "/pil184.pcx"), b);
    ASSERT_EQ(b.bitsPerPixel(), 1);
    EXPECT_EQ(b.palette(), BlackWhitePalette());
    int white = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) white += b.pixel(x, y) == kWhite;
    EXPECT_GT(white, b.width() * b.height() * 3 / 4);
}

// ---------------------------------------------------------------------------
// Damaged files

std::vector<test::NamedFile> Fixtures() {
    std::vector<test::NamedFile> f;
    f.push_back({"pcx 4 planes", Pcx(1, 1, 4, 2, 9, 3, {0xC5, 0xAA, 0xC1, 0xC3, 0x0F, 0xC9, 0x11, 0xCF, 0x55})});
    f.push_back({"pcx 2 bits", Pcx(0, 2, 1, 2, 5, 2, {0x1B, 0xC0, 0xE4, 0x80})});
    ByteVector eight = Pcx(1, 8, 1, 5, 5, 3, {0xCF, 7});
    Append(eight, PaletteBlock({1, 2, 3}));
    f.push_back({"pcx 8 bits", eight});
    ByteVector one = Pcx(1, 1, 1, 2, 10, 2, {0xC4, 0x5A});
    Append(one, PaletteBlock({255, 0, 0, 0, 0, 255}));
    f.push_back({"pcx 1 bit", one});
    Bitmap picture = test::Gradient(9, 4);
    for (int bpp : {1, 8, 16, 24, 32}) {
        Bitmap c = picture;
        c.setBitsPerPixel(bpp);
        f.push_back({"our pcx " + std::to_string(bpp), pcx::Write(c)});
    }
    test::AddCorpusFiles(f, "pcx");
    return f;
}

// Every fixture cut at every length (at spread points beyond the first 2000 bytes) and
// with random bytes changed: the reader gives a picture or an Error, never anything
// else (and, under the sanitizers, never touches memory outside its buffers).
TEST(PcxRead, TruncatedAndCorruptedFilesGiveAPictureOrAnError) {
    // Half of the changes hit the header.
    EXPECT_GT(test::ReadDamagedFiles(kReaders[1], Fixtures(), {2000, 200, 300, 140}, 20240612), 0);
}

using test::Quote;

using test::RunCommand;

using test::TempDir;

// ---------------------------------------------------------------------------
// Writer helpers

template <class Fn>
std::string ErrorOf(Fn&& fn) {
    try {
        fn();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

bool HaveMagick() {
    static const bool have = test::HaveCommand("convert") && test::HaveCommand("identify");
    return have;
}

void WriteBytes(const std::string& path, const ByteVector& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Our bytes in a temporary file named with the format's extension (Targa files have no
// signature, so ImageMagick goes by the name).
class TempPicture {
public:
    TempPicture(const ByteVector& bytes, const std::string& ext) : path_(dir_.file("picture." + ext)) {
        WriteBytes(path_, bytes);
    }
    const std::string& path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
};

test::CommandResult Identify(const ByteVector& bytes, const std::string& ext) {
    TempPicture file(bytes, ext);
    return RunCommand("identify -regard-warnings " + Quote(file.path()));
}

// The picture as ImageMagick decodes it, `channels` ("rgb" or "rgba") of 8 bits each,
// rows from the top. Nothing when convert fails or warns.
std::optional<ByteVector> MagickPixels(const ByteVector& bytes, const std::string& ext,
                                       const std::string& channels = "rgb") {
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
    for (int i = 0; i < (1 << bpp); ++i) p.push_back(RGB(i * 37 + 11, 250 - (i * 13) % 200, (i * 91 + 5) & 0xFF));
    return p;
}

// Test picture of any format: flat areas (runs longer than 128 and than 63), short
// runs and noise, in `colours` different values. Direct-colour pictures get
// `colours` colours of their own (16 bits: colours that 5-6-5 holds exactly).
Bitmap Picture(int bpp, int width = 150, int height = 37, int colours = 0) {
    Bitmap b(width, height, bpp);
    const bool indexed = bpp <= 8;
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
                Bitmap one(1, 1, 16);
                one.setPixel(0, 0, c);
                c = one.pixel(0, 0);
            }
            table.push_back(c);
        }
    }
    Lcg rng{std::uint32_t(bpp * 7919 + width)};
    int noise = 0;  // the first noise pixels go through every value once
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v;
            if (y < height / 3) v = (x / 70 + y) % colours;                  // long runs
            else if (y < 2 * height / 3) v = (x / 3 + y / 2) % colours;      // short runs
            else if (noise < colours) v = noise++;
            else v = int(rng.next() % std::uint32_t(colours));               // noise
            if (indexed) b.setIndex(x, y, v);
            else b.setPixel(x, y, table[std::size_t(v)]);
        }
    return b;
}

constexpr int kDepths[] = {1, 4, 8, 16, 24, 32};

// Decodes one run-length encoded PCX plane of `count` bytes starting at `at`.
ByteVector DecodePcxPlane(const ByteVector& f, std::size_t& at, std::size_t count) {
    ByteVector out;
    while (out.size() < count && at < f.size()) {
        const std::uint8_t b = f[at++];
        if (b >= 0xC0) {
            const std::uint8_t v = f.at(at++);
            out.insert(out.end(), std::size_t(b - 0xC0), v);
        } else {
            out.push_back(b);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Writer

// The encoded bytes of a one-row 8-bit picture, after the header.
ByteVector PcxRow(const std::vector<std::uint8_t>& row) {
    Bitmap b(int(row.size()), 1, 8);
    b.setPalette(GreyPalette256());
    for (std::size_t x = 0; x < row.size(); ++x) b.setIndex(int(x), 0, row[x]);
    const ByteVector f = pcx::Write(b);
    return ByteVector(f.begin() + 128, f.end() - 769);
}

std::vector<std::uint8_t> Repeat(std::size_t n, std::uint8_t v) { return std::vector<std::uint8_t>(n, v); }

std::vector<std::uint8_t> Join(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PcxWrite, RunLengthExamples) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> row;
        ByteVector encoded;
    };
    const Case cases[] = {
        {"63 x 5, then 7", Join(Repeat(63, 5), {7}), {0xFF, 5, 7}},
        {"64 x 5, then 7", Join(Repeat(64, 5), {7}), {0xFF, 5, 5, 7}},
        {"single 200", {200}, {0xC1, 200}},
        {"single 0xC0", {1, 0xC0, 2}, {1, 0xC1, 0xC0, 2}},
        {"single 0xBF", {0xBF}, {0xBF}},
        {"two 200", {200, 200}, {0xC2, 200}},
        {"two 5", {5, 5}, {0xC2, 5}},
        {"126 x 9", Repeat(126, 9), {0xFF, 9, 0xFF, 9}},
        {"127 x 0xFF", Repeat(127, 0xFF), {0xFF, 0xFF, 0xFF, 0xFF, 0xC1, 0xFF}},
        {"alternating", {1, 2, 1, 2}, {1, 2, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PcxRow(c.row), c.encoded);
        ByteVector direct;
        pcx::EncodeRow(c.row.data(), c.row.size(), direct);
        EXPECT_EQ(direct, c.encoded);
    }
}

TEST(PcxWrite, RunsStopAtTheEndOfEachRowAndPlane) {
    Bitmap b(3, 2, 24);
    b.fill(RGB(4, 4, 4));
    const ByteVector f = pcx::Write(b);
    const ByteVector expected = {0xC3, 4, 0xC3, 4, 0xC3, 4, 0xC3, 4, 0xC3, 4, 0xC3, 4};
    EXPECT_EQ(ByteVector(f.begin() + 128, f.end()), expected);
}

TEST(PcxWrite, HeaderFields) {
    struct Case {
        int bpp, width, height;
        int bitsPerPlane, planes, bytesPerLine;
        bool paletteBlock;
    };
    const Case cases[] = {
        {1, 10, 4, 1, 1, 2, true},  {1, 16, 1, 1, 1, 2, true},   {1, 17, 2, 1, 1, 3, true},
        {8, 13, 5, 8, 1, 13, true}, {24, 3, 2, 8, 3, 3, false},  {4, 7, 3, 8, 3, 7, false},
        {16, 5, 5, 8, 3, 5, false}, {32, 9, 1, 8, 3, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bits, " << c.width << " x " << c.height);
        const ByteVector f = pcx::Write(Picture(c.bpp, c.width, c.height));
        ASSERT_GE(f.size(), 128u);
        const ByteSpan h(f);
        EXPECT_EQ(f[0], 10);
        EXPECT_EQ(f[1], 5);
        EXPECT_EQ(f[2], 1);
        EXPECT_EQ(f[3], c.bitsPerPlane);
        EXPECT_EQ(ReadLE16(h, 4), 0);
        EXPECT_EQ(ReadLE16(h, 6), 0);
        EXPECT_EQ(ReadLE16(h, 8), c.width - 1);
        EXPECT_EQ(ReadLE16(h, 10), c.height - 1);
        EXPECT_EQ(ReadLE16(h, 12), 72);
        EXPECT_EQ(ReadLE16(h, 14), 72);
        for (int i = 16; i < 65; ++i) EXPECT_EQ(f[i], 0) << "offset " << i;
        EXPECT_EQ(f[65], c.planes);
        EXPECT_EQ(ReadLE16(h, 66), c.bytesPerLine);
        EXPECT_EQ(ReadLE16(h, 68), 1);
        for (int i = 70; i < 128; ++i) EXPECT_EQ(f[i], 0) << "offset " << i;

        // The rows decode to exactly height x planes x bytes per line; then the palette
        // block or the end of the file.
        std::size_t at = 128;
        for (int i = 0; i < c.height * c.planes; ++i)
            EXPECT_EQ(DecodePcxPlane(f, at, std::size_t(c.bytesPerLine)).size(), std::size_t(c.bytesPerLine));
        EXPECT_EQ(f.size() - at, c.paletteBlock ? 769u : 0u);
    }
}

TEST(PcxWrite, PaletteBlock) {
    // 1 bit, 10 wide: the byte 12 and 768 bytes, only the first two entries non-zero.
    Bitmap mono(10, 3, 1);
    mono.setPalette({RGB(1, 2, 3), RGB(250, 251, 252)});
    mono.setIndex(0, 0, 1);
    ByteVector f = pcx::Write(mono);
    ASSERT_GE(f.size(), 128u + 769u);
    std::size_t block = f.size() - 769;
    EXPECT_EQ(f[block], 12);
    EXPECT_EQ(ByteVector(f.begin() + block + 1, f.begin() + block + 7), (ByteVector{1, 2, 3, 250, 251, 252}));
    EXPECT_TRUE(std::all_of(f.begin() + block + 7, f.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(ReadLE16(ByteSpan(f), 66), 2);

    // 8 bits: all 256 entries, red, green, blue; a short palette is padded with 0.
    Bitmap eight = Picture(8, 5, 2);
    f = pcx::Write(eight);
    block = f.size() - 769;
    ASSERT_EQ(f[block], 12);
    for (std::size_t i = 0; i < 256; ++i)
        EXPECT_EQ(RGB(f[block + 1 + 3 * i], f[block + 2 + 3 * i], f[block + 3 + 3 * i]), eight.palette()[i]) << i;
    eight.setPalette({RGB(9, 8, 7)});
    f = pcx::Write(eight);
    block = f.size() - 769;
    EXPECT_EQ(ByteVector(f.begin() + block, f.begin() + block + 4), (ByteVector{12, 9, 8, 7}));
    EXPECT_TRUE(std::all_of(f.begin() + block + 4, f.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(PcxWrite, ThreePlanesAreRedGreenBlue) {
    Bitmap b(2, 1, 24);
    b.setPixel(0, 0, RGB(1, 2, 3));
    b.setPixel(1, 0, RGB(4, 5, 6));
    const ByteVector f = pcx::Write(b);
    EXPECT_EQ(ByteVector(f.begin() + 128, f.end()), (ByteVector{1, 4, 2, 5, 3, 6}));
    // A 16-bit pixel is written as the colour Bitmap::pixel gives it.
    Bitmap h(1, 1, 16);
    h.setPixel(0, 0, RGB(190, 130, 9));  // every channel below 0xC0: no escapes
    const Color c = h.pixel(0, 0);
    const ByteVector g = pcx::Write(h);
    EXPECT_EQ(ByteVector(g.begin() + 128, g.end()),
              (ByteVector{std::uint8_t(GetR(c)), std::uint8_t(GetG(c)), std::uint8_t(GetB(c))}));
}

TEST(PcxWrite, EveryDepthIsReadByImageMagick) {
    if (!HaveMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    for (int bpp : kDepths) {
        SCOPED_TRACE(testing::Message() << bpp << " bits");
        const Bitmap pic = Picture(bpp, 150, 37, bpp <= 8 ? 0 : 256);
        const ByteVector f = pcx::Write(pic);
        const auto id = Identify(f, "pcx");
        EXPECT_EQ(id.status, 0) << id.output;
        const auto pixels = MagickPixels(f, "pcx");
        ASSERT_TRUE(pixels);
        if (bpp != 1) {
            EXPECT_EQ(*pixels, RgbOf(pic));
            continue;
        }
        // Readers of 1-bit PCX files take their two colours from no palette at all (the
        // header's is all 0 and the block at the end is for 256 colours); ImageMagick
        // 6.9 shows bit 0 white, ImageMagick 7 black. What must survive is which pixels
        // have which bit: every index maps to one colour, the two differ.
        ASSERT_EQ(pixels->size(), RgbOf(pic).size());
        std::optional<Color> seen[2];
        for (int y = 0; y < pic.height(); ++y)
            for (int x = 0; x < pic.width(); ++x) {
                const std::size_t at = (std::size_t(y) * pic.width() + x) * 3;
                const Color c = RGB((*pixels)[at], (*pixels)[at + 1], (*pixels)[at + 2]);
                auto& s = seen[pic.index(x, y)];
                if (!s) s = c;
                ASSERT_EQ(*s, c) << x << "," << y;
            }
        ASSERT_TRUE(seen[0] && seen[1]);
        EXPECT_NE(*seen[0], *seen[1]);
    }
}

TEST(PcxWrite, EmptyAndOversizedPicturesFail) {
    EXPECT_EQ(ErrorOf([] { pcx::Write(Bitmap()); }), "The bitmap is empty");
    EXPECT_EQ(ErrorOf([] { pcx::Write(Bitmap(4, 0, 1)); }), "The bitmap is empty");
    EXPECT_EQ(ErrorOf([] { pcx::Write(Bitmap(1, 65536, 8)); }),
              "PCX: picture size 1 x 65536 is too large for a PCX file");
}

}  // namespace
}  // namespace pictorix
