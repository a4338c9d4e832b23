// Tests of the GIF reader and writer.
//
// Reader fixtures are written with giflib's encoder, so the files come from another
// program than the reader under test. The writer's output for pictures of 1, 4, 8, 16,
// 24 and 32 bits is opened by independent readers: ImageMagick, gifsicle, and giflib
// through our GIF reader.
#include <gtest/gtest.h>
#include <gif_lib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/error.h"
#include "pictureio/codecs/gif.h"
#include "pictureio/read_report.h"
#include "test_util.h"

namespace pictorix {
namespace {

// Loads a whole file as bytes through stream iterators; a file that cannot be opened gives an
// empty vector rather than an error.
ByteVector ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lists every palette index row by row from the top, in the same layout as the `pixels` vectors
// the fixtures are built from, so the two compare directly.
std::vector<int> Indices(const Bitmap& b) {
    std::vector<int> v;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) v.push_back(b.index(x, y));
    return v;
}

// ---------------------------------------------------------------------------
// Reader fixtures

struct GifFrame {
    // Where the frame sits on the logical screen and its size; MakeGif passes these straight to
    // the image descriptor.
    int left = 0, top = 0, width = 0, height = 0;
    bool interlace = false;
    Palette localMap;                  // empty: the frame has none
    std::vector<std::uint8_t> pixels;  // width * height indices, rows top first
};

// giflib output callback: MakeGif hands EGifOpen a pointer to its ByteVector as user data, so each
// chunk giflib writes is appended there. Returning `length` reports the whole chunk as taken.
int AppendToVector(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<ByteVector*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Owns a giflib colour map built from a Palette for the length of one MakeGif scope; `map` is
// handed to the screen or image descriptor and released by the destructor.
struct MapObject {
    explicit MapObject(const Palette& colours) {
        // An empty palette leaves `map` null, so the screen or frame is written with no colour
        // table.
        if (colours.empty()) return;
        std::vector<GifColorType> c;
        for (Color x : colours)
            c.push_back({static_cast<GifByteType>(GetR(x)), static_cast<GifByteType>(GetG(x)),
                         static_cast<GifByteType>(GetB(x))});
        map = GifMakeMapObject(static_cast<int>(c.size()), c.data());  // size must be a power of two
        EXPECT_NE(map, nullptr);
    }
    ~MapObject() { GifFreeMapObject(map); }
    ColorMapObject* map = nullptr;
};

// Builds a GIF in memory with giflib: a screen descriptor with an optional global map, then for
// each frame a graphic control extension, an image descriptor with an optional local map, and its
// rows. The stream is only complete after EGifCloseFile, so the vector is returned after that.
ByteVector MakeGif(int screenWidth, int screenHeight, const Palette& globalMap, const std::vector<GifFrame>& frames) {
    ByteVector bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, AppendToVector, &error);
    EXPECT_NE(gif, nullptr);
    // Asks for the 89a header, which the graphic control extensions written below belong to.
    EGifSetGifVersion(gif, true);
    MapObject global(globalMap);
    // Colour resolution 8 and background index 0; the global map may be null.
    EXPECT_EQ(EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, global.map), GIF_OK);
    for (const GifFrame& f : frames) {
        const GifByteType control[4] = {0x04, 10, 0, 0};  // disposal 1, 1/10 s, no transparency
        EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), GIF_OK);
        MapObject local(f.localMap);
        EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local.map), GIF_OK);
        // EGifPutLine takes rows in file order, so an interlaced frame is fed in four-pass order.
        // For height 11: 0, 8, then 4, then 2, 6, 10, then 1, 3, 5, 7, 9.
        std::vector<int> order;
        if (f.interlace) {
            const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < f.height; y += step[pass]) order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y) order.push_back(y);
        }
        for (int y : order) {
            // Row y starts at y * width in the row-major `pixels`.
            std::vector<GifPixelType> line(f.pixels.begin() + y * f.width, f.pixels.begin() + (y + 1) * f.width);
            EXPECT_EQ(EGifPutLine(gif, line.data(), f.width), GIF_OK);
        }
    }
    // Closing writes the trailer and frees `gif`; until then `bytes` may lack the last data.
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    return bytes;
}

// Values (i + offset) % modulo: Ramp(12, 4) is 0,1,2,3,0,1,... and Ramp(12, 4, 1) is 1,2,3,0,...,
// so the two differ at every pixel.
std::vector<std::uint8_t> Ramp(int count, int modulo, int offset = 0) {
    std::vector<std::uint8_t> v;
    for (int i = 0; i < count; ++i) v.push_back(static_cast<std::uint8_t>((i + offset) % modulo));
    return v;
}

// Four entries, a power of two as GifMakeMapObject needs; the last is not a pure primary, so a
// pixel lookup through it is checked.
const Palette kFour = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(10, 20, 30)};

const Palette kTwo = {RGB(1, 2, 3), RGB(250, 251, 252)};

// Widens bytes to ints so they compare with Indices().
std::vector<int> AsInts(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// Two frames of the same size whose pixels differ everywhere; only the first may come back. Pixel
// (3,0) has index 3, so it must be kFour[3].
TEST(GifRead, AnimationGivesItsFirstFrame) {
    GifFrame first{0, 0, 4, 3, false, {}, Ramp(12, 4)};
    GifFrame second{0, 0, 4, 3, false, {}, Ramp(12, 4, 1)};
    const ByteVector file = MakeGif(4, 3, kFour, {first, second});
    Bitmap b;
    gif::Read(file, b);
    EXPECT_EQ(b.width(), 4);
    EXPECT_EQ(b.height(), 3);
    EXPECT_EQ(b.bitsPerPixel(), 8);
    EXPECT_EQ(b.palette(), kFour);
    EXPECT_EQ(Indices(b), AsInts(first.pixels));
    EXPECT_EQ(b.pixel(3, 0), RGB(10, 20, 30));
}

TEST(GifRead, InterlacedFrameComesOutInRowOrder) {
    // Heights that leave some of the four passes empty or short.
    for (int height : {1, 2, 3, 5, 8, 11, 17}) {
        SCOPED_TRACE(height);
        // Each pixel's index is y * 3 + x, distinct for every pixel; at height 17 the largest is
        // 50, still within the 64-entry grey map, so any row placed wrong shows.
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 3; ++x) pixels.push_back(static_cast<std::uint8_t>(y * 3 + x));
        Palette grey;
        for (int i = 0; i < 64; ++i) grey.push_back(RGB(i * 4, i * 4, i * 4));
        const ByteVector file = MakeGif(3, height, grey, {{0, 0, 3, height, true, {}, pixels}});
        Bitmap b;
        gif::Read(file, b);
        ASSERT_EQ(b.height(), height);
        EXPECT_EQ(Indices(b), AsInts(pixels));
    }
}

TEST(GifRead, PaletteIsTheLocalMapElseTheGlobalOne) {
    struct Case {
        const char* name;
        Palette global, local, expected;
    } cases[] = {
        {"local wins over global", kFour, kTwo, kTwo},
        {"global when no local", kFour, {}, kFour},
        {"local without global", {}, kTwo, kTwo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One 2 x 2 frame with indices 0,1,1,0, so pixel (1,0) is entry 1 of whichever palette the
        // reader picks.
        const ByteVector file = MakeGif(2, 2, c.global, {{0, 0, 2, 2, false, c.local, {0, 1, 1, 0}}});
        Bitmap b;
        gif::Read(file, b);
        EXPECT_EQ(b.palette(), c.expected);  // as many entries as the file gives
        EXPECT_EQ(b.pixel(1, 0), c.expected[1]);
    }
}

// A 5 x 3 frame placed at (7,4) on a 20 x 10 screen: the bitmap takes the frame's size and drops
// both the offset and the rest of the screen.
TEST(GifRead, FrameSmallerThanTheScreenGivesTheFrameSize) {
    const ByteVector file = MakeGif(20, 10, kFour, {{7, 4, 5, 3, false, {}, Ramp(15, 4)}});
    Bitmap b;
    gif::Read(file, b);
    EXPECT_EQ(b.width(), 5);
    EXPECT_EQ(b.height(), 3);
    EXPECT_EQ(Indices(b), AsInts(Ramp(15, 4)));
}

TEST(GifRead, IndicesBeyondTheColourMapAreKept) {
    Palette big;
    for (int i = 0; i < 256; ++i) big.push_back(RGB(i, i, 255 - i));
    // The 256-entry global map makes giflib write an 8-bit code size, so indices 200 and 255 can
    // be encoded.
    ByteVector file = MakeGif(4, 1, big, {{0, 0, 4, 1, false, {}, {0, 1, 200, 255}}});
    // Shrink the global map to 2 entries; the image data keeps its 8-bit code size.
    ASSERT_EQ(file[10] & 0x87, 0x87);
    // Size field 0 declares a 2-entry table, so only 6 of the 768 table bytes, which start at
    // offset 13, stay.
    file[10] = static_cast<std::uint8_t>(file[10] & ~0x07);
    file.erase(file.begin() + 13 + 6, file.begin() + 13 + 3 * 256);
    Bitmap b;
    gif::Read(file, b);
    EXPECT_EQ(b.palette().size(), 2u);
    EXPECT_EQ(Indices(b), (std::vector<int>{0, 1, 200, 255}));
    // Index 200 has no palette entry; its colour is expected to be black while the index itself is
    // kept.
    EXPECT_EQ(b.pixel(2, 0), kBlack);
}

TEST(GifRead, NoColourMapAtAllGivesGreyLevels) {
    ByteVector file = MakeGif(3, 1, kTwo, {{0, 0, 3, 1, false, {}, {0, 1, 1}}});
    // Clearing the global-table flag and removing its 6 bytes leaves a file with no colour map
    // anywhere, since the frame has no local map either.
    file[10] = static_cast<std::uint8_t>(file[10] & ~0x80);
    file.erase(file.begin() + 13, file.begin() + 13 + 6);
    Bitmap b;
    gif::Read(file, b);
    // Index 1 then maps to grey level 1.
    EXPECT_EQ(b.palette(), GreyPalette256());
    EXPECT_EQ(b.pixel(1, 0), RGB(1, 1, 1));
}

TEST(GifRead, FileWithoutImageIsAnError) {
    // No frames: the file holds only the header, screen descriptor, table and trailer.
    const ByteVector file = MakeGif(8, 8, kFour, {});
    Bitmap b;
    try {
        gif::Read(file, b);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "GIF: the file holds no picture");
    }
}

TEST(GifRead, TruncatedFileIsAnErrorAndLeavesTheBitmap) {
    const ByteVector file = MakeGif(16, 16, kFour, {{0, 0, 16, 16, false, {}, Ramp(256, 4)}});
    // A 2 x 2 24-bit bitmap filled with a known colour, so any change made by a failed read is
    // visible.
    Bitmap b(2, 2, 24);
    b.fill(RGB(9, 8, 7));
    // Every cut before the frame's first row is decoded is an error; the frame's data
    // is one block, so that is every cut before the block terminator. A cut there
    // gives the picture with a warning. The trailer byte alone is never read: the
    // reader stops after the first frame.
    for (std::size_t n = 0; n + 2 < file.size(); ++n) {
        SCOPED_TRACE(n);
        // The same `b` goes through every failing read; its size and content are checked
        // afterwards.
        EXPECT_THROW(gif::Read(ByteSpan(file.data(), n), b), Error);
    }
    Bitmap cut;
    ReadReportScope scope;
    // Dropping the last two bytes leaves out the block terminator and the trailer.
    EXPECT_NO_THROW(gif::Read(ByteSpan(file.data(), file.size() - 2), cut));
    EXPECT_EQ(scope.takeWarnings().size(), 1u);
    EXPECT_EQ(Indices(cut), AsInts(Ramp(256, 4)));
    // After all the failed reads `b` is still the 2 x 2 picture with its fill colour.
    EXPECT_EQ(b.width(), 2);
    EXPECT_EQ(b.pixel(1, 1), RGB(9, 8, 7));
    // Only the trailer is missing: the read succeeds and replaces `b`.
    EXPECT_NO_THROW(gif::Read(ByteSpan(file.data(), file.size() - 1), b));
    EXPECT_EQ(b.width(), 16);
}

// A frame whose data breaks off after its first row gives the rows decoded, index 0
// for the rest, and a warning that says how many rows are missing.
TEST(GifRead, FrameCutShortGivesTheRowsReadAndAWarning) {
    // 64 x 64 indices in 0..3, matching kFour, from a linear congruential step whose bits 24 and
    // 25 are taken; the noise keeps the LZW data long, so a cut lands inside it.
    std::vector<std::uint8_t> noise(64 * 64);
    std::uint32_t state = 12345;
    for (std::uint8_t& v : noise) v = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 24 & 3);
    for (const bool interlace : {false, true}) {
        SCOPED_TRACE(interlace ? "interlaced" : "in row order");
        const ByteVector file = MakeGif(64, 64, kFour, {{0, 0, 64, 64, interlace, {}, noise}});
        // The i-th row decoded is order[i]; for an interlaced frame that is the four-pass order
        // rather than top to bottom.
        std::vector<int> order;  // rows in file order
        for (int pass = 0; pass < (interlace ? 4 : 1); ++pass) {
            const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int y = interlace ? start[pass] : 0; y < 64; y += interlace ? step[pass] : 1) order.push_back(y);
        }
        // Keeps the first 60 % of the file, which ends inside the frame's data.
        const ByteVector cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 6 / 10));
        Bitmap b;
        ReadReportScope scope;
        ASSERT_NO_THROW(gif::Read(cut, b));
        const std::vector<std::string> warnings = scope.takeWarnings();
        ASSERT_EQ(warnings.size(), 1u);
        const std::string prefix = "GIF: Failed to read from given file: the frame's data breaks off; up to ";
        // rfind(prefix, 0) == 0 means the warning starts with the prefix.
        ASSERT_EQ(warnings[0].rfind(prefix, 0), 0u) << warnings[0];
        ASSERT_NE(warnings[0].find(" of its 64 rows are missing"), std::string::npos) << warnings[0];
        // The number right after the prefix is the count of missing rows.
        const int missing = std::stoi(warnings[0].substr(prefix.size()));
        ASSERT_GT(missing, 0);
        ASSERT_LT(missing, 64);
        // Rows in file order before the broken one must hold the original noise; rows after it
        // must be 0.
        const std::size_t decoded = order.size() - static_cast<std::size_t>(missing);
        for (std::size_t i = 0; i < order.size(); ++i) {
            const int y = order[i];
            for (int x = 0; x < 64; ++x) {
                const int expected = i < decoded ? noise[std::size_t(y) * 64 + std::size_t(x)] : 0;
                // The broken row itself is not checked, since it may hold part of its data.
                if (i == decoded) break;  // the broken row: what giflib got of it
                ASSERT_EQ(b.index(x, y), expected) << x << "," << y;
            }
        }
    }
    // Broken before the first row is whole: no picture.
    const ByteVector file = MakeGif(64, 64, kFour, {{0, 0, 64, 64, false, {}, noise}});
    Bitmap b;
    // 40 bytes end inside the image descriptor: header and screen descriptor take 13, kFour's
    // table 12 and the control extension 8, so the descriptor spans bytes 33 to 42.
    EXPECT_THROW(gif::Read(ByteSpan(file.data(), 40), b), Error);
}

TEST(GifRead, GarbageIsAnError) {
    // Empty, too short, not GIF, and three byte strings that start as GIF but break later.
    const std::vector<std::string> cases = {
        "", "GIF", "not a gif file at all", std::string("GIF89a\x04\x00\x04\x00\x80\x00\x00", 13),
        std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x0C\xFF", 25),
        std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00\x99", 14)};
    for (const std::string& s : cases) {
        SCOPED_TRACE(s);
        Bitmap b;
        const ByteVector bytes(s.begin(), s.end());
        try {
            gif::Read(bytes, b);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // Each error's message must start with "GIF: ".
            EXPECT_EQ(std::string(e.what()).rfind("GIF: ", 0), 0u) << e.what();
        }
    }
}

// GIF files written by ImageMagick from its built-in picture, and its own reading of
// the first frame as R,G,B bytes.
TEST(GifRead, FilesFromImageMagickMatchItsReading) {
    // The test is skipped, not failed, where ImageMagick is absent.
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    test::TempDir dir;
    struct Case {
        const char* name;
        const char* arguments;
    } cases[] = {
        {"plain.gif", "rose:"},
        {"interlaced.gif", "rose: -interlace GIF"},
        {"animation.gif", "-delay 10 rose: \\( rose: -flop -resize 50% \\) \\( rose: -negate \\)"},
        {"sixteen.gif", "rose: -colors 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        // convert writes the built-in picture to each file; a nonzero status stops this case.
        ASSERT_EQ(test::RunCommand("convert " + std::string(c.arguments) + " " + test::Quote(path)).status, 0);
        Bitmap b;
        gif::Read(ReadBytes(path), b);
        // Every case, the animation included, is expected to give a 70 x 46 first frame of 8 bits.
        EXPECT_EQ(b.width(), 70);
        EXPECT_EQ(b.height(), 46);
        EXPECT_EQ(b.bitsPerPixel(), 8);
        const test::CommandResult rgb =
            test::RunCommand("convert " + test::Quote(path + "[0]") + " +repage -depth 8 rgb:- 2>/dev/null");
        ASSERT_EQ(rgb.status, 0);
        ASSERT_EQ(rgb.output.size(), std::size_t(b.width()) * b.height() * 3);
        int differing = 0;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                // Pixel (x,y) starts at byte (y * width + x) * 3 of the output.
                const auto* p = reinterpret_cast<const std::uint8_t*>(&rgb.output[(std::size_t(y) * b.width() + x) * 3]);
                // Counts mismatches instead of asserting each pixel, so a failure reports one
                // number.
                differing += b.pixel(x, y) != RGB(p[0], p[1], p[2]);
            }
        EXPECT_EQ(differing, 0);
    }
}

TEST(GifRead, KeepsFillColour) {
    Bitmap b;
    // The fill colour is set before reading; the read must replace the picture but leave this
    // colour.
    b.setFillColor(RGB(1, 2, 3));
    gif::Read(MakeGif(2, 1, kTwo, {{0, 0, 2, 1, false, {}, {0, 1}}}), b);
    EXPECT_EQ(b.fillColor(), RGB(1, 2, 3));
}

using test::Quote;

using test::RunCommand;

using test::TempDir;

// ---------------------------------------------------------------------------
// Writer helpers

template <class Fn>
std::string ErrorOf(Fn&& fn) {
    // Runs `fn` and returns the Error's message, or "(no error)" when nothing is thrown; other
    // exception types pass through.
    try {
        fn();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

bool HaveMagick() {
    // The static keeps the result, so the commands are looked up once per test run; both convert
    // and identify are needed.
    static const bool have = test::HaveCommand("convert") && test::HaveCommand("identify");
    return have;
}

bool HaveGifsicle() {
    static const bool have = test::HaveCommand("gifsicle");
    return have;
}

void WriteBytes(const std::string& path, const ByteVector& data) {
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // command reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Our bytes in a temporary file named with the format's extension (Targa files have no
// signature, so ImageMagick goes by the name).
class TempPicture {
public:
    // `path_` is built from `dir_`, which works because `dir_` is declared first and so
    // constructed first; swapping the two members would break this.
    TempPicture(const ByteVector& bytes, const std::string& ext) : path_(dir_.file("picture." + ext)) {
        WriteBytes(path_, bytes);
    }
    const std::string& path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
};

// With -regard-warnings a warning gives identify a nonzero status, so status 0 means a clean read.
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
    // A failed convert records a test failure and gives nullopt, which compares unequal with any
    // expected bytes.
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
    // Three bytes per pixel, reserved up front.
    v.reserve(std::size_t(b.width()) * std::size_t(b.height()) * 3);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const Color c = b.pixel(x, y);
            v.insert(v.end(), {std::uint8_t(GetR(c)), std::uint8_t(GetG(c)), std::uint8_t(GetB(c))});
        }
    return v;
}

// Palette indices row by row from the top, for comparing indexed pictures exactly.
std::vector<int> IndicesOf(const Bitmap& b) {
    std::vector<int> v;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) v.push_back(b.index(x, y));
    return v;
}

// The set of distinct colours the bitmap shows, for counting them.
std::set<Color> ColoursOf(const Bitmap& b) {
    std::set<Color> s;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) s.insert(b.pixel(x, y));
    return s;
}

// Small deterministic pseudo-random numbers.
struct Lcg {
    std::uint32_t state;
    std::uint32_t next() {
        // Dropping the low 8 bits leaves out the bits of a power-of-two-modulus generator that
        // repeat with the shortest periods.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// A palette of 2^bpp distinct colours that are not the fixed palettes' (so a writer
// that loses the picture's own palette is caught).
Palette OddPalette(int bpp) {
    // Entry 0 is RGB(11, 250, 5) and entry 1 RGB(48, 237, 96).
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
    // By default indexed pictures use every palette index and direct pictures 200 colours.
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
                // Storing and reading back through a 1 x 1 16-bit bitmap makes the table hold the
                // colour exactly as a 16-bit picture keeps it.
                Bitmap one(1, 1, 16);
                one.setPixel(0, 0, c);
                c = one.pixel(0, 0);
            }
            table.push_back(c);
        }
    }
    // The seed depends on depth and width, so each picture is different yet the same on every run.
    Lcg rng{std::uint32_t(bpp * 7919 + width)};
    int noise = 0;  // the first noise pixels go through every value once
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v;
            // The top third has runs of 70 pixels, the middle third runs of 3, and the bottom
            // third starts by walking through every value once, so all `colours` values appear.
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
    // The flat rectangle spans x 30..89 and y 20..59 in RGB(201, 77, 140); the tests look for it
    // there.
    for (int y = 20; y < 60; ++y)
        for (int x = 30; x < 90; ++x) b.setPixel(x, y, RGB(201, 77, 140));
    return b;
}

constexpr int kDepths[] = {1, 4, 8, 16, 24, 32};

// ---------------------------------------------------------------------------
// Writer

TEST(GifWrite, HeaderAndTableSizes) {
    struct Case {
        int bpp;
        std::size_t paletteSize;
        int maxIndex;
        int tableBits;
    };
    // The table takes the bits needed for both the palette size and the largest index: palette 5
    // with index 4 gives 8 entries (3 bits), index 40 gives 64 (6 bits), and palette 3 with index
    // 1 gives 4 (2 bits).
    const Case cases[] = {
        {1, 2, 1, 1},  {4, 16, 15, 4}, {8, 256, 255, 8},
        {8, 5, 4, 3},    // a short palette: the table is 8 entries, padded with black
        {8, 5, 40, 6},   // an index beyond the palette: the table reaches it (64 entries)
        {4, 3, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bits, palette " << c.paletteSize << ", max index " << c.maxIndex);
        Bitmap b(11, 3, c.bpp);
        Palette p = OddPalette(8);
        p.resize(c.paletteSize);
        b.setPalette(p);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 11; ++x) b.setIndex(x, y, y == 1 ? x * c.maxIndex / 10 : 0);
        for (bool rle : {false, true}) {
            const ByteVector f = gif::Write(b, rle);
            ASSERT_GT(f.size(), 13u);
            EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "GIF87a");
            EXPECT_EQ(ReadLE16(ByteSpan(f), 6), 11);
            EXPECT_EQ(ReadLE16(ByteSpan(f), 8), 3);
            // Global-table flag and all colour-resolution bits set, size field bits - 1: a
            // 64-entry table gives 0xF5.
            EXPECT_EQ(f[10], 0xF0 | (c.tableBits - 1));
            const std::size_t table = 13;
            const std::size_t entries = std::size_t{1} << c.tableBits;
            for (std::size_t i = 0; i < entries; ++i) {
                // Entries beyond the palette must be black.
                const Color expected = i < c.paletteSize ? p[i] : kBlack;
                EXPECT_EQ(RGB(f[table + 3 * i], f[table + 3 * i + 1], f[table + 3 * i + 2]), expected) << i;
            }
            // The image descriptor follows the 3-byte entries of the table.
            const std::size_t desc = table + 3 * entries;
            EXPECT_EQ(f[desc], 0x2C);
            EXPECT_EQ(f[desc + 9], 0);                              // no local table, not interlaced
            // GIF requires a minimum code size of at least 2, so 1-bit tables are written with 2.
            EXPECT_EQ(f[desc + 10], std::max(2, c.tableBits));      // LZW minimum code size
            EXPECT_EQ(f.back(), 0x3B);

            Bitmap back;
            gif::Read(ByteSpan(f), back);
            EXPECT_EQ(IndicesOf(back), IndicesOf(b));
            EXPECT_EQ(RgbOf(back), RgbOf(b));
        }
    }
}

TEST(GifWrite, EveryDepthIsReadByGiflibImageMagickAndGifsicle) {
    for (int bpp : kDepths) {
        for (bool rle : {false, true}) {
            SCOPED_TRACE(testing::Message() << bpp << " bits, " << (rle ? "RLE" : "LZW"));
            // At most 256 colours, so every depth is kept exactly.
            const Bitmap pic = Picture(bpp);
            const ByteVector f = gif::Write(pic, rle);

            Bitmap back;
            gif::Read(ByteSpan(f), back);
            EXPECT_EQ(RgbOf(back), RgbOf(pic));
            if (bpp <= 8) {
                EXPECT_EQ(IndicesOf(back), IndicesOf(pic));
            }

            if (HaveMagick()) {
                const auto id = Identify(f, "gif");
                EXPECT_EQ(id.status, 0) << id.output;
                EXPECT_EQ(MagickPixels(f, "gif"), RgbOf(pic));
            }
            if (HaveGifsicle()) {
                TempPicture file(f, "gif");
                const auto info = RunCommand("gifsicle --info " + Quote(file.path()));
                EXPECT_EQ(info.status, 0) << info.output;
                // A text search of gifsicle's report for warnings and errors.
                EXPECT_EQ(info.output.find("warning"), std::string::npos) << info.output;
                EXPECT_EQ(info.output.find("error"), std::string::npos) << info.output;
                EXPECT_NE(info.output.find("1 image"), std::string::npos) << info.output;
                // A round trip through gifsicle's own decoder and encoder keeps the pixels.
                const auto copy = RunCommand("gifsicle --no-warnings " + Quote(file.path()) + " -o " +
                                             Quote(file.path() + ".copy.gif"));
                EXPECT_EQ(copy.status, 0) << copy.output;
                Bitmap again;
                const std::string bytes = test::ReadText(file.path() + ".copy.gif");
                // The copied file's bytes are read back by our own reader.
                gif::Read(ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), again);
                EXPECT_EQ(RgbOf(again), RgbOf(pic));
            }
        }
    }
}

TEST(GifWrite, CodeSizesUpTo12BitsAndClearCodes) {
    // Noise fills the string table many times over; long runs make RLE codes of long
    // runs and clears in the middle of a run. Every minimum code size from 2 to 8.
    struct Case {
        int bpp, colours, width, height;
        bool runs;
    };
    const Case cases[] = {
        {1, 2, 640, 200, false}, {4, 4, 300, 300, false}, {4, 16, 300, 300, false},
        {8, 32, 260, 260, false}, {8, 256, 400, 400, false}, {8, 256, 3000, 40, true},
        {1, 2, 5000, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bits, " << c.colours << " colours, " << c.width << " x "
                                        << c.height << (c.runs ? " runs" : " noise"));
        Bitmap b(c.width, c.height, c.bpp);
        Palette p = OddPalette(c.bpp);
        p.resize(std::size_t(c.colours));
        b.setPalette(p);
        // In run mode `left` counts the pixels left in the current run, up to 8999, so runs cross
        // row ends.
        Lcg rng{std::uint32_t(c.width * 31 + c.colours)};
        int v = 0, left = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                if (!c.runs) v = int(rng.next() % std::uint32_t(c.colours));
                else if (left-- <= 0) {
                    v = int(rng.next() % std::uint32_t(c.colours));
                    left = int(rng.next() % 9000);
                }
                b.setIndex(x, y, v);
            }
        for (bool rle : {false, true}) {
            SCOPED_TRACE(rle ? "RLE" : "LZW");
            const ByteVector f = gif::Write(b, rle);
            Bitmap back;
            gif::Read(ByteSpan(f), back);
            EXPECT_EQ(IndicesOf(back), IndicesOf(b));
            if (HaveMagick()) {
                EXPECT_EQ(MagickPixels(f, "gif"), RgbOf(b));
            }
            if (HaveGifsicle()) {
                TempPicture file(f, "gif");
                const auto info = RunCommand("gifsicle --info " + Quote(file.path()));
                EXPECT_EQ(info.status, 0) << info.output;
                EXPECT_EQ(info.output.find("warning"), std::string::npos) << info.output;
            }
        }
    }
}

TEST(GifWrite, DirectColourIsReducedTo256ColoursWithoutDither) {
    for (int bpp : {16, 24, 32}) {
        SCOPED_TRACE(testing::Message() << bpp << " bits");
        const Bitmap photo = Photo(bpp);
        // The test only holds if the photo really has more than 256 colours.
        ASSERT_GT(ColoursOf(photo).size(), 256u);
        const ByteVector f = gif::Write(photo, false);
        EXPECT_EQ(f[10], 0xF7);  // a full 256-entry table

        Bitmap back;
        gif::Read(ByteSpan(f), back);
        ASSERT_EQ(back.width(), photo.width());
        ASSERT_EQ(back.height(), photo.height());
        EXPECT_LE(ColoursOf(back).size(), 256u);

        // The flat rectangle is one colour, not a dither pattern.
        const Color flat = back.pixel(30, 20);
        // Every pixel of the rectangle must equal its top-left corner's colour.
        for (int y = 20; y < 60; ++y)
            for (int x = 30; x < 90; ++x) ASSERT_EQ(back.pixel(x, y), flat) << x << "," << y;

        // Every pixel has the palette colour nearest to its own colour.
        const Palette& table = back.palette();
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                ASSERT_EQ(back.index(x, y), NearestPaletteIndex(table, photo.pixel(x, y))) << x << "," << y;

        if (HaveMagick()) {
            TempPicture file(f, "gif");
            // %k prints the number of distinct colours.
            const auto colours = RunCommand("identify -format %k " + Quote(file.path()));
            ASSERT_EQ(colours.status, 0) << colours.output;
            EXPECT_LE(std::stoi(colours.output), 256);
        }
    }
}

TEST(GifWrite, AtMost256ColoursAreKeptExactly) {
    for (int bpp : {16, 24, 32})
        for (int colours : {1, 2, 3, 129, 255, 256}) {
            SCOPED_TRACE(testing::Message() << bpp << " bits, " << colours << " colours");
            const Bitmap pic = Picture(bpp, 97, 41, colours);
            // Confirms Picture() really gave the requested count, including a single colour.
            ASSERT_EQ(ColoursOf(pic).size(), std::size_t(colours));
            for (bool rle : {false, true}) {
                Bitmap back;
                gif::Read(ByteSpan(gif::Write(pic, rle)), back);
                EXPECT_EQ(RgbOf(back), RgbOf(pic));
            }
        }
}

TEST(GifWrite, RleDecodesLikeLzwAndIsLarger) {
    const Bitmap pictures[] = {Photo(24), Picture(8), Picture(4), Picture(1), Picture(24, 150, 37, 256)};
    for (const Bitmap& pic : pictures) {
        SCOPED_TRACE(testing::Message() << pic.bitsPerPixel() << " bits");
        const ByteVector lzw = gif::Write(pic, false);
        const ByteVector rle = gif::Write(pic, true);
        // For each picture the RLE file must be larger than the LZW one while decoding to the same
        // indices and palette.
        EXPECT_GT(rle.size(), lzw.size());
        Bitmap a, b;
        gif::Read(ByteSpan(lzw), a);
        gif::Read(ByteSpan(rle), b);
        EXPECT_EQ(IndicesOf(a), IndicesOf(b));
        EXPECT_EQ(a.palette(), b.palette());
        if (HaveMagick()) {
            EXPECT_EQ(MagickPixels(rle, "gif"), MagickPixels(lzw, "gif"));
        }
    }
}

TEST(GifWrite, TransparentColourGetsAGraphicControlExtension) {
    // A palette picture: the first entry of exactly that colour.
    Bitmap pal = Picture(8, 20, 10);
    Palette p = pal.palette();
    // OddPalette's entries are distinct, so this colour is entry 3 only.
    const Color key = p[3];
    pal.setTransparent(true, key);
    {
        const ByteVector f = gif::Write(pal, false);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "GIF89a");
        // The extension follows the 13-byte header and screen descriptor and the 256-entry table
        // of 768 bytes.
        const std::size_t gce = 13 + 768;
        // The byte before the final 0 is the transparent index, 3 here.
        const ByteVector expected = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x03, 0x00};
        EXPECT_EQ(ByteVector(f.begin() + gce, f.begin() + gce + 8), expected);
        Bitmap back;
        gif::Read(ByteSpan(f), back);
        EXPECT_EQ(IndicesOf(back), IndicesOf(pal));
    }
    // A colour that no entry has: no extension.
    pal.setTransparent(true, RGB(1, 2, 3));
    const ByteVector plain = gif::Write(pal, false);
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + 6), "GIF87a");

    // A direct-colour picture: the colour gets an entry of its own, and only pixels of
    // exactly that colour are transparent, whatever else is quantised.
    Bitmap photo = Photo(24);
    const Color tc = RGB(201, 77, 140);  // the flat rectangle
    // Differs from the key by 1 in blue, so a reduction to 256 colours could merge them.
    photo.setPixel(0, 0, RGB(201, 77, 141));  // a near neighbour that must stay opaque
    photo.setTransparent(true, tc);
    for (bool rle : {false, true}) {
        const ByteVector f = gif::Write(photo, rle);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "GIF89a");
        Bitmap back;
        gif::Read(ByteSpan(f), back);
        const std::size_t gce = 13 + 768;
        ASSERT_EQ(f[gce + 1], 0xF9);
        // The transparent index is read from the same position in the extension.
        const int transparentIndex = f[gce + 6];
        EXPECT_EQ(back.palette()[std::size_t(transparentIndex)], tc);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                ASSERT_EQ(back.index(x, y) == transparentIndex, photo.pixel(x, y) == tc) << x << "," << y;
        if (HaveMagick()) {
            const auto rgba = MagickPixels(f, "gif", "rgba");
            ASSERT_TRUE(rgba);
            ASSERT_EQ(rgba->size(), std::size_t(photo.width() * photo.height() * 4));
            // Alpha of pixel (0,0) is byte 3 of the RGBA output.
            EXPECT_EQ((*rgba)[3], 255);                                        // (0,0) opaque
            // Alpha of pixel (30,20), inside the rectangle, is at (20 * width + 30) * 4 + 3.
            EXPECT_EQ((*rgba)[(std::size_t(20) * photo.width() + 30) * 4 + 3], 0);  // in the rectangle
        }
    }
}

TEST(GifWrite, EmptyAndOversizedPicturesFail) {
    // A default bitmap and one of width 0 both count as empty, whether LZW or RLE is asked for.
    EXPECT_EQ(ErrorOf([] { gif::Write(Bitmap(), false); }), "GIF: the bitmap is empty");
    EXPECT_EQ(ErrorOf([] { gif::Write(Bitmap(0, 5, 8), true); }), "GIF: the bitmap is empty");
    // Width 65536 is one past what the 16-bit size fields hold.
    EXPECT_EQ(ErrorOf([] { gif::Write(Bitmap(65536, 1, 1), false); }),
              "GIF: picture size 65536 x 1 is too large for a GIF file");
}

}  // namespace
}  // namespace pictorix
