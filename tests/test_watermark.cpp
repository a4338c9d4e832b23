// Text and picture watermarks: placement, mixing, transparency, clipping, the text
// picture and its font, and a run that writes nothing beside the program.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "actions/apply_action.h"
#include "core/error.h"
#include "core/file_util.h"
#include "operations/geometry.h"
#include "operations/text_render.h"
#include "operations/watermark.h"
#include "pictureio/picture_io.h"
#include "test_util.h"

using namespace pictorix;
using namespace pictorix::test;

namespace {

Bitmap Solid(int width, int height, Color colour) {
    Bitmap b(width, height, 24);
    b.fill(colour);
    return b;
}

void WritePicture(const std::string& path, const Bitmap& bitmap) {
    FormatOptions options;
    options.format = 0;
    SavePicture(path, bitmap, options);
}

using test::SamePixels;

struct Box {
    int left, top, width, height;
    bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.left << ", " << b.top << ") " << b.width << " x " << b.height;
}

// The smallest rectangle holding every pixel that differs between the two pictures.
std::optional<Box> ChangedBox(const Bitmap& before, const Bitmap& after) {
    // Starting at INT_MAX and -1, the first differing pixel sets all four bounds; if no pixel
    // differs, x1 stays -1. The loops run over the size of before, so after must be at least that
    // large.
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    if (x1 < 0) return std::nullopt;
    // Bounds are inclusive, hence the +1: a single changed pixel at (3, 2) gives (3, 2) 1 x 1.
    return Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Builds the fields in the order the picture watermark action reads them: position code, x and y
// offsets, the units twice (one per axis), opacity, rotation, the transparency flag as -1 or 0,
// the file, and the transparent colour in decimal.
std::string PictureAction(int code, const std::string& x, const std::string& y, const std::string& units, int opacity,
                          int rotation, bool transparency, const std::string& path, Color transparent = kWhite) {
    return "picturewatermark;" + std::to_string(code) + ";" + x + ";" + y + ";" + units + ";" + units + ";" +
           std::to_string(opacity) + ";" + std::to_string(rotation) + ";" + (transparency ? "-1" : "0") + ";" + path +
           ";" + std::to_string(transparent);
}

// A centred text watermark in black Arial 12 pt with offsets 5 and 5.
std::string TextAction(int opacity, int rotation, bool transparency, Color background, const std::string& style,
                       const std::string& lines) {
    return "textwatermark;4;5;5;pixels;pixels;" + std::to_string(opacity) + ";" + std::to_string(rotation) + ";" +
           (transparency ? "-1" : "0") + ";" + std::to_string(background) + ";-16777208;Arial;12;" + style + ";" +
           lines;
}

// Points the program's folder at a scratch folder for the life of the object.
class ScopedProgramFolder {
public:
    // Keeps any earlier value so the destructor can put it back; dir_ is built before this body
    // runs, so its path is ready to set.
    ScopedProgramFolder() {
        if (const char* old = std::getenv("PICTORIX_HOME")) old_ = old;
        ::setenv("PICTORIX_HOME", dir_.path().c_str(), 1);
    }
    // Unsets the variable when there was none before, so one test's folder never carries over into
    // the next.
    ~ScopedProgramFolder() {
        if (old_) ::setenv("PICTORIX_HOME", old_->c_str(), 1);
        else ::unsetenv("PICTORIX_HOME");
    }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    std::optional<std::string> old_;
};

constexpr Color kYellow = 0x0000FFFF;
constexpr Color kRed = 0x000000FF;

}  // namespace

// ---------------------------------------------------------------- mixing

TEST(GetMixedColor, FractionOfTheWayWithHalvesToEven) {
    // The share of b is (position - lowest) / (highest - lowest), clamped to 0..1 and applied to
    // each channel, with halves rounded to even.
    struct Case {
        Color a, b;
        int lowest, highest, position;
        Color expected;
    };
    // With range -1..256 the share is (position + 1) / 257: position 255 gives 255 * 256 / 257 =
    // 254.008 -> 254, 127 gives 127.004 -> 127, and 0 gives 0.992 -> 1. At share 1/4, red is 100 -
    // 25 = 75, green 63.75 -> 64, and blue 255 - 63.75 = 191.25 -> 191.
    const Case cases[] = {
        // White over black: alpha 255 still lets 1/257 of the picture through, alpha 0
        // still adds 1/257 of the watermark.
        {kBlack, kWhite, -1, 256, 255, RGB(254, 254, 254)},
        {kBlack, kWhite, -1, 256, 127, RGB(127, 127, 127)},
        {kBlack, kWhite, -1, 256, 0, RGB(1, 1, 1)},
        {kWhite, kBlack, -1, 256, 255, RGB(1, 1, 1)},
        // Clamped to 0..1 outside the range.
        {RGB(10, 20, 30), RGB(200, 100, 0), -1, 256, -2, RGB(10, 20, 30)},
        {RGB(10, 20, 30), RGB(200, 100, 0), -1, 256, 300, RGB(200, 100, 0)},
        // Each channel on its own; halves go to the even neighbour (3 * 0.5 = 1.5 -> 2,
        // 5 * 0.5 = 2.5 -> 2, -5 * 0.5 = -2.5 -> -2).
        {RGB(0, 0, 10), RGB(3, 5, 5), 0, 2, 1, RGB(2, 2, 8)},
        {RGB(100, 0, 255), RGB(0, 255, 0), 0, 4, 1, RGB(75, 64, 191)},
        // Equal ends: all of b from that position on, none below it.
        {kBlack, kWhite, 5, 5, 5, kWhite},
        {kBlack, kWhite, 5, 5, 4, kBlack},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetMixedColor(c.a, c.b, c.lowest, c.highest, c.position), c.expected)
            << std::hex << c.a << " " << c.b << std::dec << " " << c.lowest << ".." << c.highest << " at "
            << c.position;
}

// ApplyWatermark takes the whole route: opacity to alpha, placement by code 4 (the centre) and
// blending. The 1 x 1 white mark lands on pixel (1, 1) of the 3 x 3 picture, so the corner must
// stay black.
TEST(ApplyWatermark, OpacityBecomesAlphaTruncated) {
    // alpha = opacity * 255 / 100: 100 -> 255, 50 -> 127, 0 -> 0, 1 -> 2, -1 -> -2 (nothing).
    const std::pair<int, unsigned> cases[] = {{100, 254}, {50, 127}, {0, 1}, {1, 3}, {-1, 0}, {1000, 255}};
    for (const auto& [opacity, level] : cases) {
        Bitmap picture = Solid(3, 3, kBlack);
        ApplyWatermark(picture, Solid(1, 1, kWhite), 0, 0, opacity, 4, false, 0, kWhite);
        EXPECT_EQ(picture.pixel(1, 1), RGB(level, level, level)) << "opacity " << opacity;
        EXPECT_EQ(picture.pixel(0, 0), kBlack);
    }
}

TEST(BlendWatermark, TransparencyIsByExactColour) {
    // Pixel 1 differs from white in a single channel only, so it must be blended like any other
    // colour; pixel 2 is an ordinary colour.
    Bitmap watermark(3, 1, 24);
    watermark.setPixel(0, 0, 0xFFFFFF);
    watermark.setPixel(1, 0, 0xFEFFFF);
    watermark.setPixel(2, 0, kRed);
    for (bool transparency : {true, false}) {
        Bitmap picture = Solid(3, 1, kBlack);
        // Alpha 255 is passed straight in: a channel of 255 mixes to 254, a channel of 254 to 253,
        // and a channel of 0 stays 0.
        BlendWatermark(picture, watermark, 0, 0, 255, transparency, kWhite);
        // White is skipped only when transparency is on; otherwise it mixes to 254 like any other
        // colour.
        EXPECT_EQ(picture.pixel(0, 0), transparency ? kBlack : RGB(254, 254, 254));
        EXPECT_EQ(picture.pixel(1, 0), RGB(254, 254, 253));
        EXPECT_EQ(picture.pixel(2, 0), RGB(254, 0, 0));
    }
}

TEST(BlendWatermark, ClippedAtThePictureEdges) {
    const Bitmap watermark = Gradient(6, 5, 3);
    const Bitmap original = Gradient(8, 7);
    // The offsets cover partial overlap on each side, marks that end one pixel before an edge or
    // start one pixel past it, and offsets far beyond int range. Those far offsets must cover
    // nothing at all.
    for (const auto& [left, top] : std::vector<std::pair<long long, long long>>{
             {-3, -2}, {5, 4}, {-10, 0}, {8, 0}, {0, 7}, {-6, -5}, {1, 1}, {-1LL << 40, 1LL << 40}}) {
        Bitmap picture = original;
        BlendWatermark(picture, watermark, left, top, 255, false, kWhite);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                // Computed in long long so that the 2^40 offsets give watermark coordinates that
                // are plainly out of range instead of overflowing.
                const long long wx = x - left, wy = y - top;
                const bool covered = wx >= 0 && wx < watermark.width() && wy >= 0 && wy < watermark.height();
                // The expected pixel uses the same mix as alpha 255 in GetMixedColor, so this loop
                // checks where blending happens and not how it is done.
                const Color expected = covered ? GetMixedColor(original.pixel(x, y),
                                                               watermark.pixel(int(wx), int(wy)), -1, 256, 255)
                                               : original.pixel(x, y);
                ASSERT_EQ(picture.pixel(x, y), expected) << x << "," << y << " left " << left << " top " << top;
            }
    }
    // A watermark larger than the picture covers all of it.
    Bitmap picture = Solid(4, 3, kBlack);
    // At offset -3 on both axes a 10 x 10 mark spans -3..6, which runs past every edge of the 4 x
    // 3 picture.
    BlendWatermark(picture, Solid(10, 10, kWhite), -3, -3, 255, false, kWhite);
    EXPECT_EQ(ChangedBox(Solid(4, 3, kBlack), picture), (Box{0, 0, 4, 3}));
}

TEST(BlendWatermark, OtherPixelFormatsTakeTheNearestColour) {
    const Bitmap watermark = Gradient(5, 4, 9);
    Bitmap reference = Gradient(7, 6);
    // The transparent colour is the mark's own pixel (2, 2), so at least that pixel is always
    // skipped.
    BlendWatermark(reference, watermark, 1, 1, 127, true, watermark.pixel(2, 2));
    for (int bpp : {32, 16, 8}) {
        Bitmap picture = Gradient(7, 6);
        // Converting first means the picture already holds only colours that this format can
        // store.
        picture.setBitsPerPixel(bpp);
        Bitmap expected = picture;  // the 24-bit result, stored in this format
        // Switching the copy back to 24 bits lets the reference blend run at full precision,
        // starting from the converted colours.
        expected.setBitsPerPixel(24);
        BlendWatermark(expected, watermark, 1, 1, 127, true, watermark.pixel(2, 2));
        // Mixing starts from the colours this format holds.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x) {
                // A one-pixel bitmap of the same format snaps each 24-bit result to the colour
                // this format would store. The palette is copied so that the 8-bit case snaps to
                // the same entries as the picture.
                Bitmap one(1, 1, bpp);
                one.setPalette(picture.palette());
                one.setPixel(0, 0, expected.pixel(x, y));
                expected.setPixel(x, y, one.pixel(0, 0));
            }
        BlendWatermark(picture, watermark, 1, 1, 127, true, watermark.pixel(2, 2));
        EXPECT_TRUE(SamePixels(picture, expected)) << bpp << " bits";
        // Blending must leave the picture's format as it was.
        EXPECT_EQ(picture.bitsPerPixel(), bpp);
    }
}

// ---------------------------------------------------------------- the picture watermark

TEST(PictureWatermark, PlacedByPositionCodeAndOffsets) {
    TempDir dir;
    const std::string path = dir.file("mark.bmp");
    // The mark is 100 x 50 and white. At opacity 100, white over black gives 254, which the last
    // check reads at the top-left of the box.
    WritePicture(path, Solid(100, 50, kWhite));
    struct Case {
        int code;
        const char* units;
        int x, y;
        Box expected;
    };
    // On the 400 x 300 picture: code 0 is bottom-left (top = 300 - 50 - 10 = 240), 1 is
    // bottom-right (left = 400 - 100 - 5 = 295), 2 is top-left, 3 is top-right, and 4 is centred
    // at (400 - 100) / 2 = 150, (300 - 50) / 2 = 125. In percents, code 1 gives 400 - 100 - 40 =
    // 260 and 300 - 50 - 30 = 220. Units spelled Percents count as pixels, giving 10 and 240.
    const Case cases[] = {
        {0, "pixels", 5, 10, {5, 240, 100, 50}},   {1, "pixels", 5, 10, {295, 240, 100, 50}},
        {2, "pixels", 5, 10, {5, 10, 100, 50}},    {3, "pixels", 5, 10, {295, 10, 100, 50}},
        {4, "pixels", 5, 10, {150, 125, 100, 50}},
        // 10 percent of 400 x 300 is 40 and 30 pixels; a fraction is truncated.
        {2, "percents", 10, 10, {40, 30, 100, 50}}, {1, "percents", 10, 10, {260, 220, 100, 50}},
        {2, "percents", 1, 1, {4, 3, 100, 50}},     {0, "Percents", 10, 10, {10, 240, 100, 50}},
        // The centre ignores the offsets.
        {4, "percents", 90, 90, {150, 125, 100, 50}},
    };
    const Bitmap black = Solid(400, 300, kBlack);
    for (const Case& c : cases) {
        Bitmap picture = black;
        const std::string action = PictureAction(c.code, std::to_string(c.x), std::to_string(c.y), c.units, 100, 0,
                                                 false, path);
        ApplyAction(action, picture, ActionPurpose::ConversionRun);
        EXPECT_EQ(ChangedBox(black, picture), c.expected) << action;
        EXPECT_EQ(picture.pixel(c.expected.left, c.expected.top), RGB(254, 254, 254)) << action;
    }
}

TEST(PictureWatermark, TurnedOnWhite) {
    TempDir dir;
    const std::string path = dir.file("mark.bmp");
    // The mark is red, not white, so the white corners that rotation adds can be told apart from
    // it.
    Bitmap mark = Solid(40, 20, kRed);
    WritePicture(path, mark);
    const Bitmap black = Solid(200, 150, kBlack);

    // A quarter turn transposes it exactly.
    Bitmap picture = black;
    // Code 2 with zero offsets puts the turned 20 x 40 mark at the picture's top-left corner.
    ApplyAction(PictureAction(2, "0", "0", "pixels", 100, 90, false, path), picture, ActionPurpose::ConversionRun);
    EXPECT_EQ(ChangedBox(black, picture), (Box{0, 0, 20, 40}));

    // 45 degrees: white corners, left out only when white is the transparent colour.
    Bitmap turned = mark;
    // The test turns its own copy the same way to learn the turned size and to confirm that its
    // corner is white fill.
    RotateBitmap(turned, kWhite, 45);
    ASSERT_EQ(turned.pixel(0, 0), kWhite);
    // This is the centre of the 200 x 150 picture minus half the turned size, the same rule code 4
    // uses; offsets 5 and 5 are ignored there.
    const int left = 100 - turned.width() / 2, top = 75 - turned.height() / 2;
    for (Color transparent : {kWhite, kRed}) {
        picture = black;
        ApplyAction(PictureAction(4, "5", "5", "pixels", 100, 45, true, path, transparent), picture,
                    ActionPurpose::ConversionRun);
        // The corner is a white fill pixel: it is skipped when white is transparent and otherwise
        // mixed to 254. The centre is red: it is skipped when red is transparent and otherwise
        // becomes red 254.
        EXPECT_EQ(picture.pixel(left, top), transparent == kWhite ? kBlack : RGB(254, 254, 254));
        EXPECT_EQ(picture.pixel(100, 75), transparent == kRed ? kBlack : RGB(254, 0, 0));
    }
}

TEST(PictureWatermark, MissingFileUnchangedUnreadableFileFails) {
    TempDir dir;
    // Three bad inputs: a folder named like a picture, a file too short and plain to be a picture,
    // and a file that only starts like a bitmap.
    std::filesystem::create_directory(dir.file("folder.bmp"));
    WriteText(dir.file("junk.dat"), std::string(200, 'x'));
    WriteText(dir.file("junk.bmp"), "BM not really");
    const Bitmap original = Gradient(20, 10);

    // No file at the path: nothing happens, even when the other fields are malformed.
    for (const std::string& path : {dir.file("missing.bmp"), std::string(), dir.file("folder.bmp")}) {
        for (const std::string& action : {PictureAction(4, "5", "5", "pixels", 100, 0, false, path),
                                          "picturewatermark;x;y;z;pixels;pixels;a;b;c;" + path + ";d"}) {
            Bitmap picture = original;
            EXPECT_NO_THROW(ApplyAction(action, picture, ActionPurpose::ConversionRun)) << action;
            EXPECT_TRUE(SamePixels(picture, original)) << action;
        }
    }
    // A file that no reader decodes is an error naming the file; the picture is unchanged.
    for (const std::string& path : {dir.file("junk.dat"), dir.file("junk.bmp")}) {
        Bitmap picture = original;
        try {
            // The Preview purpose is used here, so decode failures must surface for previews as
            // well.
            ApplyAction(PictureAction(4, "5", "5", "pixels", 100, 0, false, path), picture, ActionPurpose::Preview);
            ADD_FAILURE() << path << " was accepted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        EXPECT_TRUE(SamePixels(picture, original)) << path;
    }
    // With a file present, malformed fields fail; a position code outside 0-4 does nothing.
    const std::string good = dir.file("good.bmp");
    WritePicture(good, Solid(4, 4, kRed));
    Bitmap picture = original;
    // A non-numeric position code fails once the file exists.
    EXPECT_THROW(ApplyAction("picturewatermark;x;5;5;pixels;pixels;50;0;-1;" + good + ";16777215", picture,
                             ActionPurpose::ConversionRun),
                 Error);
    // Dropping the last field, the transparent colour, also fails.
    EXPECT_THROW(ApplyAction("picturewatermark;4;5;5;pixels;pixels;50;0;-1;" + good, picture,
                             ActionPurpose::ConversionRun),
                 Error);
    // Codes -1 and 5 run without error. The check that follows also covers both throwing calls
    // above, since the same picture went through all of them.
    for (int code : {-1, 5}) ApplyAction(PictureAction(code, "0", "0", "pixels", 100, 0, false, good), picture,
                                         ActionPurpose::ConversionRun);
    EXPECT_TRUE(SamePixels(picture, original));
}

// ---------------------------------------------------------------- fonts

TEST(TextFont, ArialIsLiberationSansAtSixteenPixels) {
    // These are four thirds of the points, rounded to nearest: 12 gives 16, 10 gives 13.33 -> 13,
    // and 11 gives 14.67 -> 15.
    EXPECT_EQ(PointsToPixels(12), 16);
    EXPECT_EQ(PointsToPixels(9), 12);
    EXPECT_EQ(PointsToPixels(10), 13);
    EXPECT_EQ(PointsToPixels(11), 15);

    // Arial resolves to the family Liberation Sans and to its regular font file.
    const TextFont arial("Arial", 12, {});
    EXPECT_EQ(arial.family(), "Liberation Sans");
    EXPECT_NE(arial.file().find("LiberationSans-Regular"), std::string::npos) << arial.file();
    // Ascent 1854 and descent 434 of 2048 units at 16 pixels, rounded outward.
    EXPECT_EQ(arial.ascent(), 15);
    EXPECT_EQ(arial.descent(), 4);
    EXPECT_EQ(arial.textHeight(), 19);
    // Widths are whole-pixel advances with kerning: "AV" is kerned closer.
    EXPECT_EQ(arial.textWidth(""), 0);
    EXPECT_LT(arial.textWidth("AV"), arial.textWidth("A") + arial.textWidth("V"));
    // There is no kerning between two H, and whole-pixel advances add exactly, so the pair is
    // twice one H.
    EXPECT_EQ(arial.textWidth("HH"), 2 * arial.textWidth("H"));

    const TextFont bold("Arial", 12, {.bold = true});
    EXPECT_NE(bold.file().find("LiberationSans-Bold"), std::string::npos) << bold.file();
    // A real bold file exists, so nothing is synthesised.
    EXPECT_FALSE(bold.syntheticBold());
    const TextFont bigger("Arial", 24, {});
    EXPECT_GT(bigger.textWidth("Your Text"), arial.textWidth("Your Text"));

    // A name no font carries falls back to fontconfig's best match.
    const TextFont unknown("No Such Font Pictorix", 12, {});
    EXPECT_FALSE(unknown.file().empty());
    EXPECT_GT(unknown.textWidth("Your Text"), 0);
    EXPECT_GT(unknown.textHeight(), 0);
    // An absurd size is refused with an Error instead of being rendered.
    EXPECT_THROW(TextFont("Arial", 1000000, {}), Error);
}

TEST(TextFont, EachStyleChangesTheRendering) {
    // Each style draws Hxg at (2, 2) on white; the five pictures must all differ from one another.
    const auto render = [](const TextFont& font) {
        Bitmap b = Solid(80, 25, kWhite);
        font.drawText(b, 2, 2, "Hxg", kBlack, kWhite);
        return b;
    };
    const std::vector<FontStyle> styles = {
        {}, {.bold = true}, {.italic = true}, {.underline = true}, {.strikeOut = true}};
    std::vector<Bitmap> pictures;
    for (const FontStyle& style : styles) pictures.push_back(render(TextFont("Arial", 12, style)));
    for (std::size_t i = 0; i < pictures.size(); ++i)
        for (std::size_t j = i + 1; j < pictures.size(); ++j)
            EXPECT_FALSE(SamePixels(pictures[i], pictures[j])) << "styles " << i << " and " << j;

    // Underline and strike-out are solid lines across the whole cell, below the baseline
    // and through the letters.
    const TextFont plain("Arial", 12, {});
    // The baseline row is the cell top, 2, plus the ascent, which gives 17 for this font.
    const int width = plain.textWidth("Hxg"), baseline = 2 + plain.ascent();
    for (std::size_t s : {3u, 4u}) {
        int fullRow = -1;
        // Scans the cell from the top for the first row that is black across the whole text width;
        // the first such row ends the search.
        for (int y = 2; y < 2 + plain.textHeight() && fullRow < 0; ++y) {
            bool full = true;
            for (int x = 2; x < 2 + width; ++x) full = full && pictures[s].pixel(x, y) == kBlack;
            if (full) fullRow = y;
        }
        ASSERT_GE(fullRow, 0) << "style " << s;
        // The underline must lie at or below the baseline, the strike-out above it.
        if (s == 3) EXPECT_GT(fullRow, baseline - 1);
        else EXPECT_LT(fullRow, baseline - 1);
    }

    // A family without bold and italic faces has them synthesised from its regular face.
    const std::string single = "DejaVu Math TeX Gyre";
    const TextFont regular(single, 12, {});
    // When the name is not installed, a fallback family is reported instead, so the test is
    // skipped.
    if (regular.family() != single) GTEST_SKIP() << single << " is not installed";
    const TextFont bold(single, 12, {.bold = true}), italic(single, 12, {.italic = true});
    // Bold using the same file as regular shows that no bold face exists and the bold is drawn
    // from the regular face.
    EXPECT_EQ(bold.file(), regular.file());
    EXPECT_TRUE(bold.syntheticBold());
    EXPECT_TRUE(italic.syntheticItalic());
    // Synthetic bold widens the text; synthetic italic slants the letters without changing their
    // advances.
    EXPECT_GT(bold.textWidth("Hxg"), regular.textWidth("Hxg"));
    EXPECT_EQ(italic.textWidth("Hxg"), regular.textWidth("Hxg"));
    EXPECT_FALSE(SamePixels(render(bold), render(regular)));
    EXPECT_FALSE(SamePixels(render(italic), render(regular)));
}

TEST(TextFont, DrawsAlikeOnSeveralThreads) {
    // Fonts share their cached faces; each thread must get what one thread alone gets.
    const std::vector<std::pair<std::string, FontStyle>> fonts = {
        {"Arial", {}}, {"Arial", {.bold = true, .underline = true}}, {"Times New Roman", {.italic = true}},
        {"No Such Font Pictorix", {.strikeOut = true}}};
    // Each call builds a new TextFont, so the threads create fonts and draw them at the same time
    // over the shared cached faces.
    const auto render = [&](std::size_t i, int points) {
        const TextFont font(fonts[i].first, points, fonts[i].second);
        return TextPicture({"Threads", "draw alike"}, font, kBlack, kWhite);
    };
    std::vector<Bitmap> expected;
    // The reference pictures are drawn on this thread before any other thread starts; sizes 10 to
    // 13 give each font its own size.
    for (std::size_t i = 0; i < fonts.size(); ++i) expected.push_back(render(i, 10 + int(i)));
    // There is one counter per thread, and each is touched only by its own thread, so counting
    // needs no lock.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 25; ++round) {
                // Offsetting by t makes the threads use different fonts in the same round.
                const std::size_t i = std::size_t(t + round) % fonts.size();
                if (!SamePixels(render(i, 10 + int(i)), expected[i])) ++mismatches[std::size_t(t)];
                render(i, 30);  // another size of the same face in between
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// ---------------------------------------------------------------- the text picture

TEST(TextPicture, SizeOutlineAndCells) {
    const TextFont font("Arial", 12, {});
    const int narrow = font.textWidth("W"), wide = font.textWidth("Wide line"), height = font.textHeight();

    // One line covers the whole picture with its cell: no outline is left.
    Bitmap one = TextPicture({"Wide line"}, font, kRed, kYellow);
    ASSERT_EQ(one.width(), wide);
    ASSERT_EQ(one.height(), height);
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) ASSERT_NE(one.pixel(x, y), kBlack) << x << "," << y;
    EXPECT_EQ(one.pixel(0, 0), kYellow);

    // A shorter line leaves the outline to its right: the top row and the right column.
    Bitmap two = TextPicture({"W", "Wide line", ""}, font, kRed, kYellow);
    ASSERT_EQ(two.width(), wide);
    ASSERT_EQ(two.height(), 3 * height);
    EXPECT_EQ(two.pixel(0, 0), kYellow);
    // To the right of the narrow W cell, row 0 is black and row 1 is background. A one-pixel black
    // border surrounds the picture, and each drawn cell paints over its own part of it.
    EXPECT_EQ(two.pixel(narrow + 1, 0), kBlack);
    EXPECT_EQ(two.pixel(wide - 1, 1), kBlack);
    EXPECT_EQ(two.pixel(narrow + 1, 1), kYellow);
    EXPECT_EQ(two.pixel(wide - 1, height), kYellow);  // the wide line's cell
    // The empty last line draws nothing: the outline stays around it.
    EXPECT_EQ(two.pixel(0, 2 * height + 1), kBlack);
    // The bottom row is black, while (1, 2h + 1), just inside the border, is background.
    EXPECT_EQ(two.pixel(1, 3 * height - 1), kBlack);
    EXPECT_EQ(two.pixel(1, 2 * height + 1), kYellow);

    // No lines, or only empty ones, give an empty bitmap.
    EXPECT_TRUE(TextPicture({}, font, kRed, kYellow).empty());
    EXPECT_TRUE(TextPicture({"", ""}, font, kRed, kYellow).empty());
}

TEST(TextWatermark, PlacesTheTextPictureOnWhite) {
    // The program folder is a fresh scratch folder, so anything written there shows up at the end.
    ScopedProgramFolder home;
    const Bitmap black = Solid(300, 200, kBlack);
    const Bitmap blue = Solid(300, 200, RGB(100, 150, 200));
    // Opacity 50 with transparency on; 16777215 is the white background in decimal. The letter
    // colour field is passed as it stands.
    const std::string defaultAction =
        "textwatermark;4;5;5;pixels;pixels;50;0;-1;16777215;-16777208;Arial;12;;Your Text";

    Bitmap picture = blue;
    ApplyAction(defaultAction, picture, ActionPurpose::ConversionRun);
    // The reference text picture is drawn directly, in the same font, black on white.
    const Bitmap expected = TextPicture({"Your Text"}, TextFont("Arial", 12, {}), kBlack, kWhite);
    // Centred; the white cell is transparent, the black letters blended at 50 percent.
    const int left = 150 - expected.width() / 2, top = 100 - expected.height() / 2;
    // Only the white cell pixels are skipped, so the changed box must fit inside the text
    // picture's rectangle.
    const auto box = ChangedBox(blue, picture);
    ASSERT_TRUE(box);
    EXPECT_GE(box->left, left);
    EXPECT_GE(box->top, top);
    EXPECT_LE(box->left + box->width, left + expected.width());
    EXPECT_LE(box->top + box->height, top + expected.height());
    // On white, black at opacity 50 means alpha 127, mixed over -1..256: 255 - 255 * 128 / 257 =
    // 127.996 -> 128.
    Bitmap onWhite = Solid(300, 200, kWhite);
    ApplyAction(defaultAction, onWhite, ActionPurpose::ConversionRun);
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (expected.pixel(x, y) == kBlack) {
                ASSERT_EQ(onWhite.pixel(left + x, top + y), RGB(128, 128, 128)) << x << "," << y;
            }

    // Only white is transparent: a yellow background is kept, a white one and white
    // letters are not drawn.
    struct Case {
        Color background;
        bool transparency;
        int rotation;
        bool cornerChanges, backgroundChanges;
    };
    // Yellow with transparency: at 0 degrees the yellow cell corner is drawn, but at 45 degrees
    // the corner is white rotation fill and is skipped. White without transparency is always
    // drawn.
    const Case cases[] = {
        {kWhite, true, 0, false, false},  {kYellow, true, 0, true, true},   {kWhite, false, 0, true, true},
        {kWhite, true, 45, false, false}, {kYellow, true, 45, false, true}, {kWhite, false, 45, true, true},
    };
    for (const Case& c : cases) {
        Bitmap turned = TextPicture({"Your Text"}, TextFont("Arial", 12, {}), kBlack, c.background);
        // Row 1 lies just inside the border, halfway across, above the letters.
        const int x1 = turned.width() / 2, y1 = 1;  // a pixel of the cell above the letters
        ASSERT_EQ(turned.pixel(x1, y1), c.background);
        // Turned the same way to learn the turned size, with white as the fill.
        RotateBitmap(turned, kWhite, c.rotation);
        const int cornerLeft = 150 - turned.width() / 2, cornerTop = 100 - turned.height() / 2;
        picture = black;
        ApplyAction(TextAction(100, c.rotation, c.transparency, c.background, "", "Your Text"), picture,
                    ActionPurpose::ConversionRun);
        EXPECT_EQ(picture.pixel(cornerLeft, cornerTop) != kBlack, c.cornerChanges)
            << c.background << " " << c.transparency << " " << c.rotation;
        // After rotation, (x1, y1) no longer marks the cell, so only the unturned cases check it.
        if (c.rotation == 0) {
            EXPECT_EQ(picture.pixel(cornerLeft + x1, cornerTop + y1) != kBlack, c.backgroundChanges) << c.background;
        }
    }

    // White letters on white vanish.
    picture = black;
    // Letter colour and background are both white, with transparency on, so every pixel is
    // skipped.
    ApplyAction("textwatermark;4;5;5;pixels;pixels;100;0;-1;16777215;16777215;Arial;12;;Your Text", picture,
                ActionPurpose::ConversionRun);
    EXPECT_FALSE(ChangedBox(black, picture));
    // The text picture never touches the disk.
    EXPECT_TRUE(home.dir().names().empty());
}

TEST(TextWatermark, NoLinesNoChange) {
    ScopedProgramFolder home;
    const Bitmap original = Gradient(50, 40);
    // These actions have no lines field, an empty one, or only empty lines. None of them yields a
    // text picture, so nothing is drawn.
    for (const std::string& action :
         {std::string("textwatermark;4;5;5;pixels;pixels;100;0;0;0;-16777208;Arial;12;"),
          std::string("textwatermark;4;5;5;pixels;pixels;100;0;0;0;-16777208;Arial;12;;"),
          std::string("textwatermark;4;5;5;pixels;pixels;100;0;0;0;-16777208;Arial;12;;;")}) {
        Bitmap picture = original;
        ApplyAction(action, picture, ActionPurpose::ConversionRun);
        EXPECT_TRUE(SamePixels(picture, original)) << action;
    }

    // Malformed fields fail before anything is drawn or written.
    Bitmap picture = original;
    // The size field, big, is not a number.
    EXPECT_THROW(ApplyAction("textwatermark;4;5;5;pixels;pixels;100;0;0;0;-16777208;Arial;big;;Text", picture,
                             ActionPurpose::ConversionRun),
                 Error);
    // The failed action must leave the picture as it was.
    EXPECT_TRUE(SamePixels(picture, original));
}

// An installed program's folder cannot be written: a text watermark needs no scratch
// file there. lib is a file, so nothing could be made below it even as root.
TEST(TextWatermark, ReadOnlyProgramFolderWorks) {
    ScopedProgramFolder home;
    WriteText(home.dir().file("lib"), "a file where the folder would be");
    // Read and search permission only, for the owner: no new entry can be made in the folder
    // itself.
    std::filesystem::permissions(home.dir().path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    Bitmap picture = Solid(120, 80, kYellow);
    // Both purposes must draw without needing any scratch file.
    for (const ActionPurpose purpose : {ActionPurpose::Preview, ActionPurpose::ConversionRun}) {
        picture = Solid(120, 80, kYellow);
        ASSERT_NO_THROW(ApplyAction(TextAction(100, 0, true, kWhite, "", "Text"), picture, purpose));
        // Black letters at full opacity on yellow, so some pixels must change.
        EXPECT_TRUE(ChangedBox(Solid(120, 80, kYellow), picture));
    }
    // Write permission comes back before the checks; without it, nothing in the folder could be
    // removed.
    std::filesystem::permissions(home.dir().path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(home.dir().names(), std::vector<std::string>{"lib"});
    EXPECT_EQ(ReadText(home.dir().file("lib")), "a file where the folder would be");
}

TEST(TextWatermark, RunOfPictorixBatchWritesNothingBesideTheProgram) {
    // home serves as the program folder, while dir holds the action list, the input and the
    // output.
    TempDir home, dir;
    // A single bold text watermark, with the line ended by CR LF, which the batch reader must
    // accept.
    WriteText(dir.file("list.acf"), TextAction(100, 0, true, kWhite, "[fsBold]", "Batch") + "\r\n");
    FormatOptions png;
    png.format = 2;
    SavePicture(dir.file("photo.png"), Solid(120, 80, kYellow), png);
    // The program folder is made read-only before the run, so any write there would fail or show
    // up in names().
    std::filesystem::permissions(home.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Runs the batch program with this folder as its home, using the list and output format 0,
    // which writes photo.bmp next to the input. Stdin comes from /dev/null so the program cannot
    // wait for input.
    const CommandResult r = RunCommand("PICTORIX_HOME=" + Quote(home.path()) + " " + Quote(PICTORIX_BATCH_EXE) +
                                       " --actions " + Quote(dir.file("list.acf")) + " --set format.format=0 " +
                                       Quote(dir.file("photo.png")) + " </dev/null");
    // Permissions are restored before any assertion can end the test early.
    std::filesystem::permissions(home.path(), std::filesystem::perms::owner_all);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(home.names().empty());
    // Only its width is used, to bound the changed box horizontally.
    const Bitmap text = TextPicture({"Batch"}, TextFont("Arial", 12, {.bold = true}), kBlack, kWhite);
    Bitmap output;
    LoadPicture(dir.file("photo.bmp"), output);
    // Centred, black letters at full opacity, the white cell left out: the same as
    // the watermark drawn in this process.
    Bitmap expected = Solid(120, 80, kYellow);
    // The batch output must match the same action applied in this process.
    ApplyAction(TextAction(100, 0, true, kWhite, "[fsBold]", "Batch"), expected, ActionPurpose::ConversionRun);
    EXPECT_TRUE(SamePixels(output, expected));
    const auto box = ChangedBox(Solid(120, 80, kYellow), output);
    ASSERT_TRUE(box);
    EXPECT_GE(box->left, 60 - text.width() / 2);
    EXPECT_LE(box->left + box->width, 60 - text.width() / 2 + text.width());
}
