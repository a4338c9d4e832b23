// The fast paths of the hot operations against fixed results and against the
// operations written out the slow, obvious way, over random pictures of odd sizes in
// every pixel format. A faster loop must never change a byte.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/error.h"
#include "engine/thumbnail.h"
#include "operations/geometry.h"
#include "operations/resample.h"
#include "operations/tone.h"
#include "pictureio/codecs/jpeg.h"

namespace pictorix {
namespace {

// Sizes around the block lengths of the vector loops, a single pixel and lines.
constexpr int kSizes[][2] = {{1, 1}, {1, 9}, {13, 1}, {3, 5}, {67, 33}, {261, 47}};

// A pixel format as a test input: bits per pixel and, for palette formats, how many
// entries its own palette has (0: the fixed palette of the format).
struct Format {
    // Bits per pixel of the picture RandomPicture builds; the values in kFormats are 1, 4, 8, 16,
    // 24 and 32.
    int bpp;
    // When above zero, RandomPicture installs a random palette of this many entries. At 8 bits
    // with 100 entries, random indices 100 to 255 point past the palette, so the operations meet
    // indices with no colour.
    int ownEntries;
};
// 8 bits appears twice, once with the fixed palette and once with a 100-entry own palette. Seven
// formats over six sizes give 42 pictures for every operation.
constexpr Format kFormats[] = {{1, 0}, {4, 0}, {8, 0}, {8, 100}, {16, 0}, {24, 0}, {32, 0}};

// One linear congruential step; unsigned arithmetic wraps modulo 2^64. Bits 33 to 63 are returned,
// so the result is below 2^31, and callers that keep a byte get bits 33 to 40.
std::uint32_t NextRandom(std::uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
}

// Random bytes in every pixel (the unused byte of 32 bits and indices past a short
// palette included); the row padding stays zero.
Bitmap RandomPicture(int width, int height, const Format& format, std::uint64_t seed) {
    Bitmap b(width, height, format.bpp);
    std::uint64_t state = seed;
    // The palette is installed before any pixel is written and draws from the same state, so pixel
    // bytes depend on ownEntries as well as on the seed.
    if (format.ownEntries > 0) {
        Palette own;
        // The mask keeps the three low bytes of each random value, leaving the top byte of every
        // entry zero.
        for (int i = 0; i < format.ownEntries; ++i) own.push_back(NextRandom(state) & 0xFFFFFF);
        b.setPalette(own);
    }
    // Counted in size_t so width times depth cannot overflow int; 261 pixels at 32 bits is 8352
    // bits, or 1044 whole bytes.
    const std::size_t bits = std::size_t(width) * std::size_t(format.bpp);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b.row(y);
        for (std::size_t e = 0; e < bits / 8; ++e) row[e] = static_cast<std::uint8_t>(NextRandom(state));
        // Only the used high bits of the last byte get random values. At 1 bit and width 13 there
        // are 13 bits: one whole byte, then a mask of 0xFF00 >> 5, which the cast cuts to 0xF8. At
        // 4 bits and width 3 there are 12 bits and the mask becomes 0xF0. Bytes past that are
        // never written.
        if (bits % 8)  // the used top bits of a last partial byte
            row[bits / 8] = static_cast<std::uint8_t>(NextRandom(state) & (0xFF00 >> (bits % 8)));
    }
    return b;
}

// FNV-1a over the size, the format, the palette and every row with its padding.
std::uint64_t Fingerprint(const Bitmap& b, std::uint64_t h = 14695981039346656037ull) {
    // Folds the low `bytes` bytes of v into h, low byte first, with FNV-1a's xor-then-multiply
    // step. The order of calls therefore matters.
    const auto add = [&h](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i, v >>= 8) h = (h ^ (v & 0xFF)) * 1099511628211ull;
    };
    add(std::uint64_t(b.width()), 4);
    add(std::uint64_t(b.height()), 4);
    add(std::uint64_t(b.bitsPerPixel()), 1);
    // The fill colour is hashed too, so an operation that changes it changes the fingerprint even
    // when no pixel changes.
    add(b.fillColor(), 4);
    for (Color c : b.palette()) add(c, 4);
    for (int y = 0; y < b.height(); ++y)
        for (std::size_t e = 0; e < b.stride(); ++e) add(b.row(y)[e], 1);
    return h;
}

struct Operation {
    const char* name;
    std::function<void(Bitmap&)> run;
    // A fingerprint of zero makes the test print the value it computed; the EXPECT_EQ below still
    // fails.
    std::uint64_t fingerprint;  // of the results over every size and format
};

// Fingerprints of results checked against the straightforward versions (here and in
// each operation's own tests), taken before the loops were last made faster.
const std::vector<Operation>& Operations() {
    // Built once, on the first call. std::max(1, ...) keeps every target size at least one pixel
    // on the 1-pixel-wide and 1-pixel-high inputs: height 1 minus 1 would be 0.
    static const std::vector<Operation> ops = {
        {"resize 50 %", [](Bitmap& b) { ResizeBitmap(b, {50, SizeUnit::Percent, 50, SizeUnit::Percent, ResizeMode::BothSides}); }, 0xea1663442afc76c9ull},
        {"triangle to 2w+1 x h-1",
         [](Bitmap& b) { ResampleBitmap(b, 2 * b.width() + 1, std::max(1, b.height() - 1), 1); },
         0x9e3d7523f4d2e411ull},
        {"triangle to w/3 x 3h", [](Bitmap& b) { ResampleBitmap(b, std::max(1, b.width() / 3), 3 * b.height(), 1); },
         0x9a7748eb5cb33980ull},
        {"lanczos3 to w-2 x h/2",
         [](Bitmap& b) { ResampleBitmap(b, std::max(1, b.width() - 2), std::max(1, b.height() / 2), 5); },
         0xffc283a8361132ddull},
        {"mitchell to 3w/2 x 2h/3",
         [](Bitmap& b) { ResampleBitmap(b, 3 * b.width() / 2 + 1, 2 * b.height() / 3 + 1, 6); }, 0x27fb294752ad407eull},
        {"gaussian blur 0.5", [](Bitmap& b) { GaussianBlur(b, 0.5); }, 0x6f4935f7ccaa97d2ull},
        {"gaussian blur 2.5", [](Bitmap& b) { GaussianBlur(b, 2.5); }, 0x0cbe655da70c8e45ull},
        {"quick blur twice", [](Bitmap& b) { QuickBlur(b), QuickBlur(b); }, 0x10c9bf2a015c6228ull},
        {"contrast 10", [](Bitmap& b) { ChangeContrast(b, 10); }, 0x99f9518f1af42d27ull},
        {"contrast -37", [](Bitmap& b) { ChangeContrast(b, -37); }, 0x809afa77556f5051ull},
        {"brightness 17", [](Bitmap& b) { ChangeBrightness(b, 17); }, 0x2b78cc2da9cffcf3ull},
        {"brightness -200", [](Bitmap& b) { ChangeBrightness(b, -200); }, 0xd03a3c8d8e0b24d8ull},
        {"rotate 90", [](Bitmap& b) { RotateBitmap(b, kWhite, 90); }, 0x785935b1a92f2342ull},
        {"rotate 180", [](Bitmap& b) { RotateBitmap(b, kWhite, 180); }, 0xd8844667df3d28e4ull},
        {"rotate -90", [](Bitmap& b) { RotateBitmap(b, kWhite, -90); }, 0x97d23d6c21a3700aull},
        {"rotate 30.5", [](Bitmap& b) { RotateBitmap(b, RGB(1, 2, 3), 30.5); }, 0xd2fbf8251159c5c4ull},
        {"mirror left-right", [](Bitmap& b) { MirrorBitmap(b, MirrorDirection::LeftRight); }, 0x212647776b7cfb38ull},
        {"mirror top-bottom", [](Bitmap& b) { MirrorBitmap(b, MirrorDirection::TopBottom); }, 0xff0cdbec2bd28300ull},
        {"depth 1", [](Bitmap& b) { ChangeColorDepth(b, 1); }, 0xc8d2f450324b620eull},
        {"depth 4", [](Bitmap& b) { ChangeColorDepth(b, 4); }, 0x0fb247d53b8f9296ull},
        {"depth 8", [](Bitmap& b) { ChangeColorDepth(b, 8); }, 0x09f41ba334943a91ull},
        {"depth 16", [](Bitmap& b) { ChangeColorDepth(b, 16); }, 0xf9137d98462eaae3ull},
        {"depth 24", [](Bitmap& b) { ChangeColorDepth(b, 24); }, 0x5c826c82ef78d334ull},
        {"depth 32", [](Bitmap& b) { ChangeColorDepth(b, 32); }, 0xfc1777f0ee814de0ull},
        {"thumbnail 40 px wide", [](Bitmap& b) { ResizeThumbnail(b, 40, 0, 0, 0, 1); }, 0x82ad3ba68a3e3d3cull},
    };
    return ops;
}

TEST(SpeedEquivalence, EveryOperationKeepsItsResultsInEveryFormat) {
    // Each operation starts from the same hash and seed 1. Seeds then run 1 to 42 in
    // size-then-format order, so every operation sees the same pictures. Reordering kSizes or
    // kFormats changes every picture and so every fingerprint.
    for (const Operation& op : Operations()) {
        std::uint64_t h = 14695981039346656037ull;
        std::uint64_t seed = 1;
        for (const auto& size : kSizes)
            for (const Format& format : kFormats) {
                Bitmap b = RandomPicture(size[0], size[1], format, seed++);
                try {
                    op.run(b);
                } catch (const Error& e) {  // a refusal is a result too (a resize to no pixels)
                    // The refusal's message text is folded in, so a changed wording also changes
                    // the fingerprint. The bitmap is hashed afterwards in whatever state the throw
                    // left it.
                    for (char c : std::string(e.what())) h = (h ^ std::uint8_t(c)) * 1099511628211ull;
                }
                // Each picture's fingerprint continues from the running hash, chaining all 42
                // results into one value per operation.
                h = Fingerprint(b, h);
            }
        if (op.fingerprint == 0)
            std::printf("fingerprint of %s: 0x%016llx\n", op.name, static_cast<unsigned long long>(h));
        EXPECT_EQ(h, op.fingerprint) << op.name;
    }
}

// ---- Straightforward versions ------------------------------------------------------

// Reads and writes go through pixel() and setPixel() of a 24-bit copy.
Bitmap ReferenceTone(const Bitmap& source, int contrast, int brightness) {
    // Working on a 24-bit copy means the reference result is always 24 bits. SamePixels compares
    // depths, so the fast operations must also leave 24 bits for these cases to pass.
    Bitmap b = source;
    b.setBitsPerPixel(24);
    const int w = b.width(), h = b.height();
    if (contrast != 0) {
        long long sum[3] = {0, 0, 0};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Color c = b.pixel(x, y);
                sum[0] += GetR(c), sum[1] += GetG(c), sum[2] += GetB(c);
            }
        // Contrast 10 gives factor 2.0, contrast -1 gives 0.9, and contrast -64 gives 1 - 8/10 =
        // 0.2.
        const double f = contrast > 0 ? contrast / 10.0 + 1 : 1 - std::sqrt(double(-contrast)) / 10;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Color c = b.pixel(x, y);
                const unsigned in[3] = {GetR(c), GetG(c), GetB(c)};
                unsigned out[3];
                for (int k = 0; k < 3; ++k) {
                    // The integer mean of each channel; sum and pixel count are both long long.
                    const long long p = sum[k] / (static_cast<long long>(w) * h);
                    // The scaled distance from the mean is truncated toward zero. With mean 100,
                    // factor 1.1 and input 103, the distance 3.3 becomes 3 and the output is 103;
                    // input 97 gives -3.3, then -3, then 97.
                    const double v = double(p) + std::trunc(double(static_cast<long long>(in[k]) - p) * f);
                    out[k] = v < 0 ? 0 : v > 255 ? 255 : unsigned(v);
                }
                b.setPixel(x, y, RGB(out[0], out[1], out[2]));
            }
    } else {
        // Brightness is applied only when contrast is zero; every case below passes one of the two
        // and zero for the other.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Color c = b.pixel(x, y);
                const auto add = [&](unsigned v) {
                    const int s = int(v) + brightness;
                    // A positive brightness clamps only at 255, anything else only at 0.
                    // Brightness 0 leaves values unchanged, and -300 turns 200 into -100 and then
                    // 0.
                    return unsigned(brightness > 0 ? std::min(255, s) : std::max(0, s));
                };
                b.setPixel(x, y, RGB(add(GetR(c)), add(GetG(c)), add(GetB(c))));
            }
    }
    return b;
}

// Quarter and half turns and mirrors as pixel mappings: target (x, y) = source (sx, sy).
Bitmap ReferenceMove(const Bitmap& source, const std::string& move) {
    Bitmap s = source;
    s.setBitsPerPixel(24);
    const int w = s.width(), h = s.height();
    // Quarter turns swap width and height.
    const bool quarter = move == "90" || move == "270";
    Bitmap t(quarter ? h : w, quarter ? w : h, 24);
    for (int y = 0; y < t.height(); ++y)
        for (int x = 0; x < t.width(); ++x) {
            int sx = x, sy = y;
            // Target (0,0) takes source (0, h-1), the bottom-left pixel, so "90" is a clockwise
            // turn; "270" takes source (w-1, 0), a counter-clockwise turn.
            if (move == "90") sx = y, sy = h - 1 - x;
            if (move == "270") sx = w - 1 - y, sy = x;
            if (move == "180") sx = w - 1 - x, sy = h - 1 - y;
            if (move == "left-right") sx = w - 1 - x;
            if (move == "top-bottom") sy = h - 1 - y;
            t.setPixel(x, y, s.pixel(sx, sy));
        }
    return t;
}

bool SamePixels(const Bitmap& a, const Bitmap& b) {
    // Only size, depth and the colours read through pixel() are compared; palette and padding are
    // ignored, unlike in Fingerprint.
    if (a.width() != b.width() || a.height() != b.height() || a.bitsPerPixel() != b.bitsPerPixel()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

TEST(SpeedEquivalence, ToneAndPixelMovesMatchTheirStraightforwardVersions) {
    struct Case {
        const char* name;
        std::function<void(Bitmap&)> fast;
        std::function<Bitmap(const Bitmap&)> reference;
    };
    // Rotate -270 is expected to equal rotate 90, and 540 to equal 180, so the fast rotation must
    // reduce angles modulo 360.
    const Case cases[] = {
        {"contrast 1", [](Bitmap& b) { ChangeContrast(b, 1); }, [](const Bitmap& b) { return ReferenceTone(b, 1, 0); }},
        {"contrast 100", [](Bitmap& b) { ChangeContrast(b, 100); },
         [](const Bitmap& b) { return ReferenceTone(b, 100, 0); }},
        {"contrast -1", [](Bitmap& b) { ChangeContrast(b, -1); },
         [](const Bitmap& b) { return ReferenceTone(b, -1, 0); }},
        {"contrast -64", [](Bitmap& b) { ChangeContrast(b, -64); },
         [](const Bitmap& b) { return ReferenceTone(b, -64, 0); }},
        {"brightness 0", [](Bitmap& b) { ChangeBrightness(b, 0); },
         [](const Bitmap& b) { return ReferenceTone(b, 0, 0); }},
        {"brightness 99", [](Bitmap& b) { ChangeBrightness(b, 99); },
         [](const Bitmap& b) { return ReferenceTone(b, 0, 99); }},
        {"brightness -300", [](Bitmap& b) { ChangeBrightness(b, -300); },
         [](const Bitmap& b) { return ReferenceTone(b, 0, -300); }},
        {"rotate 90", [](Bitmap& b) { RotateBitmap(b, 0, 90); },
         [](const Bitmap& b) { return ReferenceMove(b, "90"); }},
        {"rotate -270", [](Bitmap& b) { RotateBitmap(b, 0, -270); },
         [](const Bitmap& b) { return ReferenceMove(b, "90"); }},
        {"rotate 270", [](Bitmap& b) { RotateBitmap(b, 0, 270); },
         [](const Bitmap& b) { return ReferenceMove(b, "270"); }},
        {"rotate 540", [](Bitmap& b) { RotateBitmap(b, 0, 540); },
         [](const Bitmap& b) { return ReferenceMove(b, "180"); }},
        {"mirror left-right", [](Bitmap& b) { MirrorBitmap(b, MirrorDirection::LeftRight); },
         [](const Bitmap& b) { return ReferenceMove(b, "left-right"); }},
        {"mirror top-bottom", [](Bitmap& b) { MirrorBitmap(b, MirrorDirection::TopBottom); },
         [](const Bitmap& b) { return ReferenceMove(b, "top-bottom"); }},
    };
    // 13 cases over 42 pictures use seeds 1000 to 1545. The depth test starts at 5000 and the JPEG
    // test at 9000, so no seed repeats across the three tests.
    std::uint64_t seed = 1000;
    for (const Case& c : cases)
        for (const auto& size : kSizes)
            for (const Format& format : kFormats) {
                // The source stays constant; the fast operation changes a copy while the reference
                // reads the original.
                const Bitmap source = RandomPicture(size[0], size[1], format, seed++);
                Bitmap fast = source;
                c.fast(fast);
                EXPECT_TRUE(SamePixels(fast, c.reference(source)))
                    << c.name << " on " << size[0] << "x" << size[1] << " at " << format.bpp << " bits";
            }
}

// Every conversion against pixel() of the source and the nearest colour of setPixel().
TEST(SpeedEquivalence, ColourDepthChangesMatchPixelByPixelConversion) {
    std::uint64_t seed = 5000;
    for (const auto& size : kSizes)
        for (const Format& format : kFormats)
            for (int to : {1, 4, 8, 16, 24, 32}) {
                const Bitmap source = RandomPicture(size[0], size[1], format, seed++);
                Bitmap fast = source;
                // The fast path converts in place.
                fast.setBitsPerPixel(to);
                Bitmap reference(size[0], size[1], to);
                // At an unchanged depth the reference takes the source palette, so indices keep
                // their meaning, the 100-entry palette included.
                if (to == format.bpp) reference.setPalette(source.palette());
                // For palette depths that do not change, indices are copied directly. Random
                // indices past a short palette have no colour for setPixel to match.
                for (int y = 0; y < size[1]; ++y)
                    for (int x = 0; x < size[0]; ++x)
                        if (to == format.bpp && to <= 8)
                            reference.setIndex(x, y, source.index(x, y));
                        else
                            reference.setPixel(x, y, source.pixel(x, y));
                EXPECT_TRUE(SamePixels(fast, reference))
                    << size[0] << "x" << size[1] << " " << format.bpp << " -> " << to;
            }
}

// ---- JPEG -----------------------------------------------------------------------------

// libjpeg fed row by row from a red-green-blue copy of each row, at libjpeg's defaults.
ByteVector ReferenceJpeg(const Bitmap& source, int quality, bool progressive) {
    Bitmap b = source;
    b.setBitsPerPixel(24);
    // Zero-initialised structs; jpeg_std_error installs libjpeg's default error handling.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // jpeg_mem_dest fills out and size as compression finishes. The buffer is copied before the
    // compressor is destroyed and then released with std::free.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(b.width());
    cinfo.image_height = JDIMENSION(b.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // TRUE forces baseline-compatible quantisation tables.
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> rgb(std::size_t(b.width()) * 3);
    for (int y = 0; y < b.height(); ++y) {
        for (int x = 0; x < b.width(); ++x)
            for (int c = 0; c < 3; ++c) rgb[std::size_t(x) * 3 + c] = b.row(y)[std::size_t(x) * 3 + 2 - c];
        JSAMPROW row = rgb.data();
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    ByteVector bytes(out, out + size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

TEST(SpeedEquivalence, JpegWritesTheBytesOfARowByRowEncoder) {
    std::uint64_t seed = 9000;
    for (const auto& size : kSizes)
        for (const Format& format : kFormats)
            for (const auto& [quality, progressive] : {std::pair{75, false}, std::pair{93, true}}) {
                const Bitmap source = RandomPicture(size[0], size[1], format, seed++);
                // Whole files must be identical byte for byte, not just close when decoded.
                EXPECT_EQ(jpeg::Write(source, quality, progressive), ReferenceJpeg(source, quality, progressive))
                    << size[0] << "x" << size[1] << " at " << format.bpp << " bits, quality " << quality;
            }
}

}  // namespace
}  // namespace pictorix
