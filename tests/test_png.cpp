// Tests of the PNG codec. Fixtures are made in the test with libpng used directly,
// so every colour type and bit depth is covered without files; where ImageMagick's
// convert exists, it decodes our output and our fixtures as an independent check.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/bitmap.h"
#include "core/error.h"
#include "pictureio/codecs/png.h"
#include "test_util.h"

namespace pictorix {
namespace {

// ---------------------------------------------------------------------------
// Helpers

bool HaveConvert() {
    // The shell lookup runs once per process; the static keeps its result for every later call.
    static const bool have = std::system("command -v convert >/dev/null 2>&1") == 0;
    return have;
}

// A fresh temporary file name (tests may run in parallel processes).
std::filesystem::path TempPath(const std::string& ext) {
    // The process id keeps parallel test processes apart, and the counter keeps successive names
    // in one process apart, so two calls never get the same path.
    static int counter = 0;
    return std::filesystem::temp_directory_path() /
           ("pictorix_jpeg_png_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ext);
}

void WriteFile(const std::filesystem::path& path, const ByteVector& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Decodes `file` with ImageMagick to 8-bit R,G,B bytes; `options` come after the input.
std::optional<ByteVector> MagickRgb(const ByteVector& file, const std::string& ext, const std::string& options = "") {
    // The extension is kept on the temporary file, and the file is removed whether or not convert
    // succeeded.
    const auto path = TempPath(ext);
    WriteFile(path, file);
    // The path is single-quoted for the shell; options come after the input so they act on the
    // decoded image, as "-background white -flatten" does in the colour-type test.
    const std::string cmd = "convert '" + path.string() + "' " + options + " -depth 8 rgb:- 2>/dev/null";
    std::optional<ByteVector> result;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        ByteVector bytes;
        std::uint8_t buf[4096];
        // Reads the whole of convert's standard output in 4096-byte blocks until fread returns 0.
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
        // pclose gives convert's exit status, so a failed decode yields an empty optional rather
        // than partial bytes.
        if (pclose(pipe) == 0) result = std::move(bytes);
    }
    std::filesystem::remove(path);
    return result;
}

// R,G,B bytes of the bitmap's pixels, as `rgb:-` lays them out.
ByteVector RgbBytes(const Bitmap& b) {
    // Row-major with three bytes per pixel, so a 13 x 7 bitmap gives 273 bytes.
    ByteVector v;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const Color c = b.pixel(x, y);
            v.insert(v.end(), {std::uint8_t(GetR(c)), std::uint8_t(GetG(c)), std::uint8_t(GetB(c))});
        }
    return v;
}

// Gives the largest per-byte difference; a size mismatch returns 256, above any possible byte
// difference, so every tolerance check fails. Two empty vectors give 0.
int MaxDifference(const ByteVector& a, const ByteVector& b) {
    if (a.size() != b.size()) return 256;
    int d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
    return d;
}

// Runs fn and returns the what() text of a pictorix Error, or "(no error)" when nothing is thrown;
// other exception types pass through to the test.
template <class Fn>
std::string ErrorOf(Fn&& fn) {
    try {
        fn();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Bitwise CRC-32 with the reflected polynomial, all-ones start and final inversion, as PNG chunk
// CRCs are computed.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    while (n--) {
        c ^= *p++;
        // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is XORed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

std::uint32_t BE32(const ByteVector& v, std::size_t at) { return ReadBE32(ByteSpan(v), at); }

// The chunks of a PNG file: type and data.
std::vector<std::pair<std::string, ByteVector>> Chunks(const ByteVector& file) {
    std::vector<std::pair<std::string, ByteVector>> chunks;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t len = BE32(file, at);
        // Written as a subtraction so a huge length cannot overflow at + 12 + len; the loop
        // condition keeps file.size() - at - 12 from going below zero.
        if (len > file.size() - at - 12) break;
        chunks.emplace_back(std::string(file.begin() + at + 4, file.begin() + at + 8),
                            ByteVector(file.begin() + at + 8, file.begin() + at + 8 + len));
        at += 12 + len;
    }
    return chunks;
}

// Returns the first chunk of that type, as a pointer into chunks that stays valid while chunks
// lives, or nullptr if there is none.
const ByteVector* FindChunk(const std::vector<std::pair<std::string, ByteVector>>& chunks, const char* type) {
    for (const auto& c : chunks)
        if (c.first == type) return &c.second;
    return nullptr;
}

// ---------------------------------------------------------------------------
// PNG

TEST(PngProbe, SignatureAndLength) {
    const ByteVector sig = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    ByteVector wrong = sig;
    wrong[1] = 'p';
    // The second argument acts as a length: with the full signature, 9 passes and 8 fails.
    EXPECT_TRUE(png::Probe(sig, 9));
    EXPECT_FALSE(png::Probe(sig, 8));
    EXPECT_FALSE(png::Probe(wrong, 100));
    // Seven bytes of the signature fail even when the stated length is ample.
    EXPECT_FALSE(png::Probe(ByteSpan(sig).first(7), 100));
}

// A 13 x 7 bitmap whose pixels use many of the format's colours.
Bitmap Patterned(int bpp, Palette palette = {}) {
    // For palette formats the pixels are indices cycling through every palette entry, e.g. (2, 1)
    // with three entries gives (14 + 3) % 3 = 2; other formats get colours that vary on all three
    // channels, with blue masked to 8 bits.
    Bitmap b(13, 7, bpp);
    if (!palette.empty()) b.setPalette(palette);
    const int entries = bpp <= 8 ? int(b.palette().size()) : 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            if (entries)
                b.setIndex(x, y, (x * 7 + y * 3) % entries);
            else
                b.setPixel(x, y, RGB(x * 19, y * 37, (x * y * 11) & 0xFF));
        }
    return b;
}

// Each case gives the bit depth and PNG colour type expected in IHDR: palette bitmaps are written
// as colour type 3 at their own depth, and 16, 24 and 32 bits all as 8-bit RGB.
TEST(PngRoundTrip, EveryFormatPlainAndInterlaced) {
    const struct {
        int bpp;
        Palette palette;
        int depth, colorType;
    } cases[] = {
        {1, {}, 1, 3},
        {4, {}, 4, 3},
        {8, {}, 8, 3},
        {8, {RGB(10, 20, 30), RGB(200, 0, 0), kWhite}, 8, 3},  // short palette: padded to 256
        {16, {}, 8, 2},
        {24, {}, 8, 2},
        {32, {}, 8, 2},
    };
    // Like convert, pngcheck is an optional extra check, looked up once for the whole test.
    const bool havePngcheck = std::system("command -v pngcheck >/dev/null 2>&1") == 0;
    for (const auto& c : cases)
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE("bpp " + std::to_string(c.bpp) + " palette " + std::to_string(c.palette.size()) +
                         (interlaced ? " interlaced" : ""));
            const Bitmap pic = Patterned(c.bpp, c.palette);
            const ByteVector file = png::Write(pic, 6, interlaced);
            // 33 bytes are the 8-byte signature and the 25-byte IHDR chunk (12 + 13), which the
            // offsets below read.
            ASSERT_GT(file.size(), 33u);
            // IHDR data starts at 16: width at 16, height at 20, then depth at 24, colour type at
            // 25 and interlace method at 28.
            EXPECT_EQ(BE32(file, 16), 13u);
            EXPECT_EQ(BE32(file, 20), 7u);
            EXPECT_EQ(file[24], c.depth);
            EXPECT_EQ(file[25], c.colorType);
            EXPECT_EQ(file[28], interlaced ? 1 : 0);
            const auto chunks = Chunks(file);
            const ByteVector* plte = FindChunk(chunks, "PLTE");
            // A palette file carries a full 2^depth entries, e.g. depth 4 gives 3 << 4 = 48 bytes;
            // non-palette files carry no PLTE.
            EXPECT_EQ(plte ? plte->size() : 0u, c.colorType == 3 ? 3u << c.depth : 0u);
            if (plte && !c.palette.empty()) {
                ByteVector padded(plte->size(), 0);  // missing entries black
                for (std::size_t i = 0; i < c.palette.size(); ++i)
                    for (const unsigned k : {0u, 1u, 2u}) padded[3 * i + k] = std::uint8_t(c.palette[i] >> (8 * k));
                EXPECT_EQ(*plte, padded);
            }
            // None of these bitmaps sets a transparent colour, so no tRNS may be written.
            EXPECT_EQ(FindChunk(chunks, "tRNS"), nullptr);

            Bitmap out;
            png::Read(file, out);
            // Reading always yields a 24-bit bitmap here, whatever format was written.
            ASSERT_EQ(out.bitsPerPixel(), 24);
            ASSERT_EQ(out.width(), 13);
            ASSERT_EQ(out.height(), 7);
            EXPECT_EQ(RgbBytes(out), RgbBytes(pic));
            if (HaveConvert()) {
                EXPECT_EQ(MagickRgb(file, ".png"), RgbBytes(pic));
            }
            if (havePngcheck) {
                const auto path = TempPath(".png");
                WriteFile(path, file);
                EXPECT_EQ(std::system(("pngcheck -q '" + path.string() + "' >/dev/null").c_str()), 0);
                std::filesystem::remove(path);
            }
        }
}

TEST(PngWrite, TransparentColour) {
    const Color red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
    const struct {
        int bpp;
        bool transparent;
        ByteVector trns;
    } cases[] = {
        {24, true, {0, 255, 0, 0, 0, 0}},  // 16-bit red, green, blue
        {4, true, {255, 255, 255, 255, 255, 255, 255, 255, 255, 0}},  // red is entry 9
        {24, false, {}},
        {4, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpp) + (c.transparent ? " transparent" : " opaque"));
        Bitmap pic(6, 2, c.bpp);
        pic.fill(kWhite);
        pic.setPixel(1, 0, red);
        pic.setPixel(4, 1, red);
        pic.setTransparent(c.transparent, red);
        // Bitmaps without a transparent colour must produce no tRNS, shown by the empty expected
        // vectors.
        const ByteVector file = png::Write(pic, 9, false);
        const auto chunks = Chunks(file);
        const ByteVector* trns = FindChunk(chunks, "tRNS");
        EXPECT_EQ(trns ? *trns : ByteVector{}, c.trns);

        // out starts blue, so transparent pixels keep blue from the old picture while opaque red
        // pixels overwrite it.
        Bitmap out(6, 2, 24);
        out.fill(blue);
        png::Read(file, out);
        const Color shown = c.transparent ? blue : red;
        EXPECT_EQ(out.pixel(1, 0), shown);
        EXPECT_EQ(out.pixel(4, 1), shown);
        EXPECT_EQ(out.pixel(0, 0), kWhite);
    }
}

TEST(PngWrite, LevelIsClampedAndEmptyFails) {
    const Bitmap pic = Patterned(24);
    // Levels outside 0..9 are expected to give the same bytes as the nearest end of that range.
    EXPECT_EQ(png::Write(pic, -5, false), png::Write(pic, 0, false));
    EXPECT_EQ(png::Write(pic, 12, false), png::Write(pic, 9, false));
    // Level 0 must give a larger file than level 9 for this patterned picture.
    EXPECT_GT(png::Write(pic, 0, false).size(), png::Write(pic, 9, false).size());
    EXPECT_EQ(ErrorOf([] { png::Write(Bitmap(), 6, false); }), "PNG: the bitmap is empty");
}

// A PNG fixture written with libpng itself, and the colours it must show on white,
// computed here from the samples.
struct PngSpec {
    const char* name;
    // A PNG colour type code: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA.
    int colorType;
    int depth;
    bool trns = false;
    bool interlaced = false;
    double gamma = 0;  // gAMA to write (not applied by readers that ignore it)
};

struct PngFixture {
    ByteVector file;
    ByteVector onWhite;  // R,G,B per pixel
};

PngFixture MakePng(const PngSpec& s) {
    constexpr int w = 11, h = 5;
    // Samples per pixel for each colour type, from 1 for grey or palette to 4 for RGBA.
    const int channels = s.colorType == 0 || s.colorType == 3 ? 1 : s.colorType == 4 ? 2 : s.colorType == 2 ? 3 : 4;
    // The largest sample value, e.g. 3 at depth 2 and 65535 at depth 16; for palettes it is also
    // the last index.
    const unsigned maxv = (1u << s.depth) - 1;
    // The seed depends on type and depth, so each fixture differs but is the same on every run.
    std::uint32_t seed = 12345u + unsigned(s.colorType * 100 + s.depth);
    // A linear congruential generator; the shift drops its weakest low bits.
    const auto rnd = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };

    std::vector<std::vector<unsigned>> px(w * h, std::vector<unsigned>(channels));
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < channels; ++c) px[i][c] = i == 1 ? 0 : i == 2 ? maxv : rnd() % (maxv + 1);
    // The tRNS key is taken from pixel 0, so these copies give three pixels that must come out
    // transparent.
    px[7] = px[20] = px[0];  // more pixels with the tRNS colour

    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    if (s.colorType == 3) {
        for (unsigned i = 0; i <= maxv; ++i)
            palette.push_back({png_byte(rnd()), png_byte(rnd()), png_byte(rnd())});
        if (s.trns) paletteAlpha = {0, 128, 255, 37, 200};
        // The five alpha values are cut to the palette size, e.g. depth 1 keeps only 0 and 128.
        paletteAlpha.resize(std::min<std::size_t>(paletteAlpha.size(), palette.size()));
    }
    png_color_16 key{};
    if (s.trns && s.colorType == 0) key.gray = png_uint_16(px[0][0]);
    // png_color_16 holds index, red, green, blue, gray, so only the three colour fields carry
    // pixel 0's samples.
    if (s.trns && s.colorType == 2) key = {0, png_uint_16(px[0][0]), png_uint_16(px[0][1]), png_uint_16(px[0][2]), 0};

    // Expected: samples scaled to 8 bits (16-bit rounded), then composited on white.
    const auto to8 = [&](unsigned v) { return s.depth == 16 ? (v * 255 + 32767) / 65535 : v * 255 / maxv; };
    PngFixture f;
    for (const auto& p : px) {
        unsigned r, g, b, a = 255;
        if (s.colorType == 3) {
            r = palette[p[0]].red, g = palette[p[0]].green, b = palette[p[0]].blue;
            if (p[0] < paletteAlpha.size()) a = paletteAlpha[p[0]];
        } else if (s.colorType == 0 || s.colorType == 4) {
            r = g = b = to8(p[0]);
            if (s.colorType == 4) a = to8(p[1]);
            if (s.trns && p[0] == key.gray) a = 0;
        } else {
            r = to8(p[0]), g = to8(p[1]), b = to8(p[2]);
            if (s.colorType == 6) a = to8(p[3]);
            if (s.trns && p[0] == key.red && p[1] == key.green && p[2] == key.blue) a = 0;
        }
        // Rounded blend onto white: v = 0 at a = 128 gives (0 + 32385 + 127) / 255 = 127.
        for (unsigned v : {r, g, b}) f.onWhite.push_back(std::uint8_t((v * a + 255 * (255 - a) + 127) / 255));
    }

    // Packed rows: sub-byte samples from the most significant bit, 16-bit big-endian.
    std::vector<ByteVector> rows(h, ByteVector((w * channels * s.depth + 7) / 8));
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * channels; ++i) {
            const unsigned v = px[y * w + i / channels][i % channels];
            if (s.depth == 16) {
                rows[y][2 * i] = std::uint8_t(v >> 8);
                rows[y][2 * i + 1] = std::uint8_t(v);
            } else {
                const int bit = i * s.depth;
                // For depth 2, sample 5 starts at bit 10, so it goes in byte 1 shifted left by 8 -
                // 2 - 2 = 4.
                rows[y][bit / 8] |= std::uint8_t(v << (8 - s.depth - bit % 8));
            }
        }

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The write callback appends libpng's output to f.file; no flush callback is given.
    png_set_write_fn(
        png, &f.file,
        [](png_structp p, png_bytep d, std::size_t n) {
            auto* out = static_cast<ByteVector*>(png_get_io_ptr(p));
            out->insert(out->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, s.depth, s.colorType, s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!paletteAlpha.empty()) png_set_tRNS(png, info, paletteAlpha.data(), int(paletteAlpha.size()), nullptr);
    // Grey and RGB files get a single key colour; palette files got per-entry alpha above instead.
    if (s.trns && s.colorType != 3) png_set_tRNS(png, info, nullptr, 0, &key);
    // The expected colours ignore gamma, so the 0.2 case must read exactly like a file without
    // gAMA.
    if (s.gamma > 0) png_set_gAMA(png, info, s.gamma);
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    // png_write_image takes the full rows; for the interlaced case libpng splits them into the
    // Adam7 passes itself.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return f;
}

const PngSpec kPngSpecs[] = {
    {"grey 1", 0, 1},       {"grey 2", 0, 2},         {"grey 4", 0, 4},
    {"grey 8", 0, 8},       {"grey 16", 0, 16},       {"grey 8 tRNS", 0, 8, true},
    {"grey 2 tRNS", 0, 2, true}, {"grey 16 tRNS", 0, 16, true},
    {"palette 1", 3, 1},    {"palette 2", 3, 2},      {"palette 4", 3, 4},
    {"palette 8", 3, 8},    {"palette 4 tRNS", 3, 4, true}, {"palette 8 tRNS", 3, 8, true},
    {"RGB 8", 2, 8},        {"RGB 16", 2, 16},        {"RGB 8 tRNS", 2, 8, true},
    {"RGB 16 tRNS", 2, 16, true},
    {"grey+alpha 8", 4, 8}, {"grey+alpha 16", 4, 16},
    {"RGBA 8", 6, 8},       {"RGBA 16", 6, 16},
    {"RGBA 8 interlaced", 6, 8, false, true},   {"palette 2 interlaced", 3, 2, false, true},
    {"RGB 8 with gAMA 0.2", 2, 8, false, false, 0.2},
};

TEST(PngRead, EveryColourTypeAndDepth) {
    for (const PngSpec& s : kPngSpecs) {
        SCOPED_TRACE(s.name);
        const PngFixture f = MakePng(s);
        Bitmap out;  // a fresh bitmap: the picture is drawn on white
        png::Read(f.file, out);
        ASSERT_EQ(out.bitsPerPixel(), 24);
        ASSERT_EQ(out.width(), 11);
        ASSERT_EQ(out.height(), 5);
        EXPECT_EQ(RgbBytes(out), f.onWhite);
        if (HaveConvert()) {
            // ImageMagick 6 (Q16) blends at 16 bits and truncates to 8 (floor(v / 257)),
            // where we round 16-bit samples and then blend at 8 bits: each step may
            // differ by one level.
            const int tolerance = (s.depth == 16) + (s.colorType >= 4 || (s.colorType == 3 && s.trns));
            // Flattening onto white makes convert's output comparable with onWhite.
            const auto magick = MagickRgb(f.file, ".png", "-background white -flatten");
            ASSERT_TRUE(magick);
            EXPECT_LE(MaxDifference(*magick, f.onWhite), tolerance);
        }
    }
}

TEST(PngRead, DrawsOverTheBitmap) {
    // 6 x 3 RGBA: column 1 opaque red, column 2 red at alpha 128, the rest transparent.
    Bitmap before(4, 4, 8);  // palette format: becomes 24 bits first
    const Color blue = RGB(0, 0, 255);
    before.fill(blue);
    ByteVector file;
    {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(
            png, &file,
            [](png_structp p, png_bytep d, std::size_t n) {
                auto* out = static_cast<ByteVector*>(png_get_io_ptr(p));
                out->insert(out->end(), d, d + n);
            },
            nullptr);
        // The three zeros select no interlace and the default compression and filter methods.
        png_set_IHDR(png, info, 6, 3, 8, PNG_COLOR_TYPE_RGBA, 0, 0, 0);
        png_write_info(png, info);
        // Only the first three pixels are given; the rest of the row is zero, i.e. transparent.
        std::uint8_t row[6 * 4] = {0, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0, 128};
        for (int y = 0; y < 3; ++y) png_write_row(png, row);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
    }
    for (const Color fill : {kWhite, RGB(0, 255, 0)}) {
        // The PNG is 6 wide but the old bitmap only 4, so columns 4 and 5 are new area and take
        // the fill colour, which changes between the two passes.
        Bitmap out = before;
        out.setFillColor(fill);
        png::Read(file, out);
        ASSERT_EQ(out.bitsPerPixel(), 24);
        ASSERT_EQ(out.width(), 6);
        ASSERT_EQ(out.height(), 3);
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(out.pixel(0, y), blue);                   // transparent: old picture
            EXPECT_EQ(out.pixel(1, y), RGB(255, 0, 0));         // opaque
            // Red gives (255 * 128 + 127) / 255 = 128 and blue gives (255 * 127 + 127) / 255 =
            // 127.
            EXPECT_EQ(out.pixel(2, y), RGB(128, 0, 127));       // (s*a + d*(255-a) + 127) / 255
            EXPECT_EQ(out.pixel(3, y), blue);
            EXPECT_EQ(out.pixel(4, y), fill);                   // new area: fill colour
            EXPECT_EQ(out.pixel(5, y), fill);
        }
    }
}

// An opaque PNG covers everything: the result is what drawing it would give, with
// the bitmap's palette, fill colour and transparency kept.
TEST(PngRead, OpaquePictureReplacesThePixelsOnly) {
    Bitmap source(5, 3, 24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) source.setPixel(x, y, RGB(x * 40, y * 90, 7));
    for (const bool interlaced : {false, true}) {
        const ByteVector file = png::Write(source, 6, interlaced);
        Bitmap out(7, 2, 8);
        out.setFillColor(RGB(1, 2, 3));
        out.setTransparent(true, RGB(4, 5, 6));
        // A copy converted to 24 bits gives the palette the read is expected to leave.
        Bitmap converted = out;
        converted.setBitsPerPixel(24);
        png::Read(file, out);
        EXPECT_EQ(out.bitsPerPixel(), 24);
        // The 7 x 2 palette bitmap must take the 5 x 3 source's size and pixels exactly.
        EXPECT_TRUE(test::SamePixels(out, source));
        EXPECT_EQ(out.palette(), converted.palette());
        EXPECT_EQ(out.fillColor(), RGB(1, 2, 3));
        EXPECT_TRUE(out.transparent());
        EXPECT_EQ(out.transparentColor(), RGB(4, 5, 6));
    }
}

TEST(PngRead, FlatPicturesPassTheLengthCheck) {
    // The most compressible pictures come closest to deflate's 1032 : 1 limit.
    for (const int bpp : {1, 24}) {
        // Each flat picture must be read back without the reader's check of data length against
        // picture size rejecting it; e.g. at 24 bits the filtered data is 1024 rows of 1 + 12288
        // bytes, 12,583,936 bytes.
        Bitmap white(4096, 1024, bpp);
        white.fill(kWhite);
        const ByteVector file = png::Write(white, 9, false);
        Bitmap out;
        EXPECT_NO_THROW(png::Read(file, out)) << bpp << " bits, " << file.size() << " bytes";
        EXPECT_EQ(out.pixel(4000, 1000), kWhite);
    }
}

TEST(PngRead, DamagedFilesFailAndLeaveTheBitmap) {
    const ByteVector good = png::Write(Patterned(24), 6, false);
    const auto head = [&](std::size_t n) { return ByteVector(good.begin(), good.begin() + n); };
    // IHDR with another size and a valid CRC.
    const auto resized = [&](std::uint32_t w, std::uint32_t h) {
        ByteVector f = good;
        for (int i = 0; i < 4; ++i) {
            f[16 + i] = std::uint8_t(w >> (24 - 8 * i));
            f[20 + i] = std::uint8_t(h >> (24 - 8 * i));
        }
        const std::uint32_t crc = Crc32(&f[12], 17);
        for (int i = 0; i < 4; ++i) f[29 + i] = std::uint8_t(crc >> (24 - 8 * i));
        return f;
    };
    ByteVector badCrc = good;
    // Changes a width byte without updating the CRC.
    badCrc[18] ^= 1;
    ByteVector badData = good;
    // Corrupts a byte in the middle of the file, inside the compressed data.
    badData[good.size() / 2] ^= 0x55;

    const struct {
        const char* name;
        ByteVector file;
        const char* message;  // start of the message
    } cases[] = {
        {"empty", {}, "PNG: "},
        {"garbage", {'h', 'e', 'l', 'l', 'o', 0, 1, 2, 3, 4}, "PNG: "},
        {"signature only", head(8), "PNG: "},
        {"cut in the image data", head(good.size() / 2), "PNG: "},
        {"header CRC", badCrc, "PNG: "},
        {"image data damaged", badData, "PNG: "},
        {"width beyond the limit", resized(2000000, 1), "PNG: "},
        {"too many pixels", resized(1000000, 1000000), "PNG: picture size 1000000 x 1000000 is not supported"},
        {"size beyond the data", resized(30000, 30000), "PNG: the file is too short for a picture of 30000 x 30000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap out(5, 4, 8);
        const std::string message = ErrorOf([&] { png::Read(c.file, out); });
        // rfind with position 0 tests that the message starts with the expected prefix.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        // A failed read must leave the 5 x 4, 8-bit bitmap as it was.
        EXPECT_EQ(out.width(), 5);
        EXPECT_EQ(out.bitsPerPixel(), 8);
    }
    // Only the IEND chunk missing: the picture is complete.
    Bitmap out;
    // The last 12 bytes are the empty IEND chunk (length, type and CRC), so dropping them must
    // still give the full picture.
    png::Read(head(good.size() - 12), out);
    EXPECT_EQ(RgbBytes(out), RgbBytes(Patterned(24)));
}

}  // namespace
}  // namespace pictorix
