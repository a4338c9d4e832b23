// Colour profiles: pixels brought to sRGB as Little CMS's own tools bring them, the
// choice made before writing for each output format, CMYK files read through their
// profile, and the profile put together from a JPEG's chunks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pictureio/codecs/jpeg.h"
#include "pictureio/codecs/tiff.h"
#include "pictureio/color_profile.h"
#include "reader_test_util.h"

namespace pictorix::test {
namespace {

// Output format indices of the settings.
constexpr int kBmp = 0, kJpg = 1, kPng = 2, kTif = 4;
// Formats that cannot carry a profile.
constexpr int kWithoutProfile[] = {0, 3, 5, 6, 7, 8, 9, 11, 12};

// Profiles that Debian ships (icc-profiles-free, libgs-common).
const std::string kWideGamut = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
const std::string kGrey = "/usr/share/color/icc/Gray.icc";
const std::string kLab = "/usr/share/color/icc/LCMSLABI.ICM";
const std::string kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const std::string kSrgb = "/usr/share/color/icc/sRGB.icc";

#define SKIP_WITHOUT(path) \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << (path) << " is not installed"
#define SKIP_WITHOUT_TOOLS()                                                            \
    if (!HaveCommand("tificc") || !HaveCommand("exiftool") || !HaveCommand("convert")) \
    GTEST_SKIP() << "tificc, exiftool or ImageMagick is missing"

// Pixels farther than `tolerance` from the R,G,B bytes in some channel.
int PixelsFartherThan(const Bitmap& b, const std::vector<std::uint8_t>& rgb, int tolerance) {
    int far = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const std::uint8_t* p = &rgb[(std::size_t(y) * std::size_t(b.width()) + std::size_t(x)) * 3];
            const Color c = b.pixel(x, y);
            if (std::abs(int(GetR(c)) - p[0]) > tolerance || std::abs(int(GetG(c)) - p[1]) > tolerance ||
                std::abs(int(GetB(c)) - p[2]) > tolerance)
                ++far;
        }
    return far;
}

// Strongly saturated colours all round the hue circle, in full and lower values, and
// a grey ramp: where a wide-gamut profile and sRGB differ most and least.
Bitmap SaturatedColours() {
    const int width = 24, height = 8;
    Bitmap b(width, height, 24);
    for (int x = 0; x < width; ++x) {
        // Hue x * 15 degrees at full saturation.
        const int sector = x / 4, step = (x % 4) * 64;
        int r = 0, g = 0, bl = 0;
        switch (sector) {
            case 0: r = 255, g = step; break;
            case 1: r = 255 - step, g = 255; break;
            case 2: g = 255, bl = step; break;
            case 3: g = 255 - step, bl = 255; break;
            case 4: r = step, bl = 255; break;
            default: r = 255, bl = 255 - step; break;
        }
        for (int y = 0; y < height - 1; ++y) {
            const int value = 255 - y * 30, floor = y >= 4 ? 40 : 0;  // lower rows: darker, less saturated
            auto level = [&](int c) { return floor + (c * (value - floor)) / 255; };
            b.setPixel(x, y, RGB(level(r), level(g), level(bl)));
        }
        b.setPixel(x, height - 1, RGB(x * 11, x * 11, x * 11));
    }
    return b;
}

ByteVector Profile(const std::string& path) { return ReadBytes(path); }

// Little CMS's tificc on a TIFF of `picture`'s pixels that embeds `profilePath`
// (written by exiftool): its sRGB pixels, as R,G,B bytes read by ImageMagick. A grey
// palette picture is stored as grey samples, which a grey profile describes.
std::vector<std::uint8_t> TificcSrgb(const Bitmap& picture, const std::string& profilePath, const TempDir& dir) {
    const std::string in = dir.file("tagged.tif"), out = dir.file("srgb.tif");
    WriteBytes(in, tiff::Write(picture));
    if (picture.bitsPerPixel() == 8) {
        EXPECT_EQ(RunCommand("convert " + Quote(in) + " -type Grayscale " + Quote(in)).status, 0);
    }
    EXPECT_EQ(RunCommand("exiftool -q -overwrite_original " + Quote("-ICC_Profile<=" + profilePath) + " " + Quote(in))
                  .status,
              0);
    EXPECT_EQ(RunCommand("tificc " + Quote(in) + " " + Quote(out)).status, 0);
    std::vector<std::uint8_t> rgb;
    EXPECT_TRUE(ImageMagickRgb("convert " + Quote(out), rgb));
    return rgb;
}

TEST(ColorProfile, WideGamutPixelsBecomeWhatTificcGivesForSrgb) {
    SKIP_WITHOUT(kWideGamut);
    SKIP_WITHOUT_TOOLS();
    TempDir dir;
    const Bitmap original = SaturatedColours();
    const std::vector<std::uint8_t> expected = TificcSrgb(original, kWideGamut, dir);

    // Kept profile: formats without one convert; "convert to sRGB": every format does.
    struct Case {
        int format, choice;
        bool compactProfile;
    };
    std::vector<Case> cases;
    for (int format : kWithoutProfile) cases.push_back({format, 0, false});
    for (int format : kWithoutProfile) cases.push_back({format, 1, false});
    for (int format : {kJpg, kPng, kTif}) cases.push_back({format, 1, true});
    for (int bpp : {24, 32}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("format " + std::to_string(c.format) + ", choice " + std::to_string(c.choice) + ", " +
                         std::to_string(bpp) + " bits");
            Bitmap b = original;
            b.setBitsPerPixel(bpp);
            PictureMetadata metadata;
            metadata.icc = Profile(kWideGamut);
            EXPECT_EQ(PrepareColorForOutput(b, metadata, c.format, c.choice), "");
            EXPECT_EQ(CountDifferences(b, expected, 1), 0);
            EXPECT_EQ(metadata.icc, c.compactProfile ? CompactSrgbProfile() : ByteVector());
        }
    }
    // The colours did change: the check above is not met by pixels left alone.
    EXPECT_GT(PixelsFartherThan(original, expected, 8), original.width() * 4);
}

TEST(ColorProfile, FormatsThatHoldAProfileKeepPixelsAndProfileByteForByte) {
    SKIP_WITHOUT(kWideGamut);
    for (int format : {kJpg, kPng, kTif}) {
        SCOPED_TRACE(format);
        Bitmap b = SaturatedColours();
        PictureMetadata metadata;
        metadata.icc = Profile(kWideGamut);
        EXPECT_EQ(PrepareColorForOutput(b, metadata, format, 0), "");
        EXPECT_TRUE(SamePixels(b, SaturatedColours()));
        EXPECT_EQ(metadata.icc, Profile(kWideGamut));
    }
}

TEST(ColorProfile, PictureWithoutProfileIsLeftAlone) {
    for (int format = 0; format <= 12; ++format)
        for (int choice : {0, 1}) {
            SCOPED_TRACE("format " + std::to_string(format) + ", choice " + std::to_string(choice));
            Bitmap b = SaturatedColours();
            PictureMetadata metadata;
            metadata.xmp = "<x/>";
            EXPECT_EQ(PrepareColorForOutput(b, metadata, format, choice), "");
            EXPECT_TRUE(SamePixels(b, SaturatedColours()));
            EXPECT_TRUE(metadata.icc.empty());
            EXPECT_EQ(metadata.xmp, "<x/>");
        }
}

TEST(ColorProfile, CompactSrgbProfileIsSmallValidAndChangesNothing) {
    const ByteVector& profile = CompactSrgbProfile();
    ASSERT_FALSE(profile.empty());
    EXPECT_LT(profile.size(), 1024u);
    EXPECT_EQ(ColorSpaceOfProfile(profile), ProfileColorSpace::Rgb);
    if (HaveCommand("exiftool")) {
        TempDir dir;
        WriteBytes(dir.file("srgb.icc"), profile);
        const CommandResult r = RunCommand("exiftool -s3 -ColorSpaceData -ProfileClass " + Quote(dir.file("srgb.icc")));
        EXPECT_EQ(r.output, "RGB\nDisplay Device Profile\n");
    }
    // sRGB to sRGB: every pixel stays within one level.
    Bitmap b = SaturatedColours();
    ASSERT_TRUE(ConvertToSrgb(b, profile));
    std::vector<std::uint8_t> rgb;
    const Bitmap original = SaturatedColours();
    for (int y = 0; y < original.height(); ++y)
        for (int x = 0; x < original.width(); ++x) {
            const Color c = original.pixel(x, y);
            rgb.insert(rgb.end(), {std::uint8_t(GetR(c)), std::uint8_t(GetG(c)), std::uint8_t(GetB(c))});
        }
    EXPECT_EQ(CountDifferences(b, rgb, 1), 0);
}

TEST(ColorProfile, PreparingTwiceChangesNothingMore) {
    SKIP_WITHOUT(kWideGamut);
    for (int format : {kBmp, kPng})
        for (int choice : {0, 1}) {
            SCOPED_TRACE("format " + std::to_string(format) + ", choice " + std::to_string(choice));
            Bitmap b = SaturatedColours();
            PictureMetadata metadata;
            metadata.icc = Profile(kWideGamut);
            PrepareColorForOutput(b, metadata, format, choice);
            const Bitmap once = b;
            const ByteVector profileOnce = metadata.icc;
            EXPECT_EQ(PrepareColorForOutput(b, metadata, format, choice), "");
            EXPECT_TRUE(SamePixels(b, once));
            EXPECT_EQ(metadata.icc, profileOnce);
        }
}

// Palette, 16 and 32-bit pictures get what their colours get in 24 bits; the unused
// byte of 32-bit pixels and the transparent colour follow.
TEST(ColorProfile, EveryPixelFormatConvertsAsTwentyFourBitsDo) {
    SKIP_WITHOUT(kWideGamut);
    const ByteVector profile = Profile(kWideGamut);
    auto converted24 = [&](Bitmap b) {
        b.setBitsPerPixel(24);
        EXPECT_TRUE(ConvertToSrgb(b, profile));
        return b;
    };
    for (int bpp : {1, 4, 8, 16, 32}) {
        SCOPED_TRACE(bpp);
        Bitmap b = SaturatedColours();
        b.setBitsPerPixel(bpp);
        if (bpp == 32)
            for (int y = 0; y < b.height(); ++y) b.row(y)[4 * y + 3] = 0xA5;
        const Color marked = b.pixel(3, 2);
        b.setTransparent(true, marked);
        Bitmap expected = converted24(b);
        expected.setBitsPerPixel(bpp == 16 ? 16 : 24);
        ASSERT_TRUE(ConvertToSrgb(b, profile));
        EXPECT_EQ(b.bitsPerPixel(), bpp);
        EXPECT_TRUE(SamePixels(b, expected));
        EXPECT_EQ(b.transparentColor(), b.pixel(3, 2));
        if (bpp == 32) {
            for (int y = 0; y < b.height(); ++y) EXPECT_EQ(b.row(y)[4 * y + 3], 0xA5);
        }
    }
}

// Workers convert at once with profiles that come and go from the process's cache
// (more than it keeps): each gets what one thread alone gets.
TEST(ColorProfile, WorkersShareTransformsSafely) {
    SKIP_WITHOUT(kWideGamut);
    const ByteVector profile = Profile(kWideGamut);
    Bitmap expected = SaturatedColours();
    ASSERT_TRUE(ConvertToSrgb(expected, profile));
    for (int round = 0; round < 3; ++round) {
        std::vector<Bitmap> pictures(4, SaturatedColours());
        std::vector<std::thread> workers;
        for (std::size_t w = 0; w < pictures.size(); ++w)
            workers.emplace_back([&, w] {
                for (int variant = 0; variant < 20; ++variant) {
                    // A byte of the header's reserved area makes another profile of the same colours.
                    ByteVector copy = profile;
                    copy[100] = static_cast<std::uint8_t>(round * 20 + variant + 1);
                    Bitmap b = SaturatedColours();
                    if (!ConvertToSrgb(b, copy) || !SamePixels(b, expected)) return;
                    if (variant == 19) pictures[w] = b;
                }
            });
        for (std::thread& t : workers) t.join();
        for (const Bitmap& b : pictures) EXPECT_TRUE(SamePixels(b, expected));
    }
}

TEST(ColorProfile, GreyProfileGivesWhatTificcGives) {
    SKIP_WITHOUT(kGrey);
    SKIP_WITHOUT_TOOLS();
    TempDir dir;
    Bitmap grey(32, 8, 8);
    grey.setPalette(GreyPalette256());
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) grey.setIndex(x, y, (x * 8 + y) & 0xFF);
    const std::vector<std::uint8_t> expected = TificcSrgb(grey, kGrey, dir);
    ASSERT_TRUE(ConvertToSrgb(grey, Profile(kGrey)));
    EXPECT_EQ(CountDifferences(grey, expected, 1), 0);
}

TEST(ColorProfile, ProfilesThatCannotBeUsedAreDropped) {
    SKIP_WITHOUT(kWideGamut);
    ByteVector truncated = Profile(kWideGamut);
    truncated.resize(200);
    ByteVector noise(600, 0x41);
    struct Case {
        const char* what;
        ByteVector icc;
        bool warned;
    };
    std::vector<Case> cases = {{"truncated", truncated, true}, {"not a profile", noise, true}};
    if (std::filesystem::exists(kLab)) cases.push_back({"Lab colour space", Profile(kLab), true});
    // The reader has already turned the CMYK samples into sRGB through it.
    if (std::filesystem::exists(kCmyk)) cases.push_back({"CMYK of a file read through it", Profile(kCmyk), false});
    for (const Case& c : cases)
        for (int format : {kBmp, kPng}) {
            SCOPED_TRACE(std::string(c.what) + ", format " + std::to_string(format));
            Bitmap b = SaturatedColours();
            PictureMetadata metadata;
            metadata.icc = c.icc;
            const std::string warning = PrepareColorForOutput(b, metadata, format, 1);
            EXPECT_EQ(!warning.empty(), c.warned) << warning;
            EXPECT_TRUE(SamePixels(b, SaturatedColours()));
            EXPECT_EQ(metadata.icc, format == kPng ? CompactSrgbProfile() : ByteVector());
        }
    // Kept as it is by a format that holds a profile, but for a CMYK one, which would
    // call the sRGB pixels CMYK.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", kept");
        Bitmap b = SaturatedColours();
        PictureMetadata metadata;
        metadata.icc = c.icc;
        EXPECT_EQ(PrepareColorForOutput(b, metadata, kPng, 0), "");
        EXPECT_TRUE(SamePixels(b, SaturatedColours()));
        EXPECT_EQ(metadata.icc, c.warned ? c.icc : ByteVector());
    }
}

// An APP2 payload: "ICC_PROFILE\0", sequence number, count, data.
ByteVector IccChunk(int sequence, int count, const std::string& data) {
    ByteVector chunk;
    Append(chunk, std::string("ICC_PROFILE", 12));
    chunk.push_back(static_cast<std::uint8_t>(sequence));
    chunk.push_back(static_cast<std::uint8_t>(count));
    Append(chunk, data);
    return chunk;
}

TEST(ColorProfile, JpegChunksMakeTheProfileInSequenceOrder) {
    const ByteVector one = IccChunk(1, 3, "abc"), two = IccChunk(2, 3, "def"), three = IccChunk(3, 3, "gh");
    ByteVector other;
    Append(other, std::string("FPXR\0", 5));
    Append(other, std::string("xyz"));
    struct Case {
        const char* what;
        std::vector<ByteVector> payloads;
        std::string profile;
    };
    const Case cases[] = {
        {"in order", {one, two, three}, "abcdefgh"},
        {"out of order, among other APP2 data", {three, other, one, two}, "abcdefgh"},
        {"a chunk missing", {one, three}, ""},
        {"a chunk twice", {one, two, two, three}, ""},
        {"counts that disagree", {one, IccChunk(2, 4, "def"), three}, ""},
        {"sequence number 0", {IccChunk(0, 1, "abc")}, ""},
        {"none", {other}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ByteSpan> spans(c.payloads.begin(), c.payloads.end());
        const ByteVector profile = IccProfileOfJpegChunks(spans);
        EXPECT_EQ(std::string(profile.begin(), profile.end()), c.profile);
    }
}

// CMYK files made by ImageMagick through the CMYK profile (the JPEG inverted with an
// Adobe marker, its 187 kB profile in three APP2 chunks), read against Little CMS's
// tificc on the same samples and profile.
TEST(ColorProfile, CmykFilesAreReadThroughTheirProfile) {
    SKIP_WITHOUT(kCmyk);
    SKIP_WITHOUT(kSrgb);
    SKIP_WITHOUT_TOOLS();
    TempDir dir;
    const std::string rgb = dir.file("rgb.tif"), jpg = dir.file("cmyk.jpg");
    WriteBytes(rgb, tiff::Write(SaturatedColours()));
    ASSERT_EQ(RunCommand("convert " + Quote(rgb) + " -profile " + Quote(kSrgb) + " -profile " + Quote(kCmyk) +
                         " -quality 100 " + Quote(jpg))
                  .status,
              0);
    const ByteVector jpegFile = ReadBytes(jpg);
    EXPECT_EQ(IccProfileOfJpeg(jpegFile), Profile(kCmyk));

    // The same samples and profile in TIFF files of 8 and 16 bits, and tificc's sRGB of them.
    auto tificc = [&](const std::string& cmyk) {
        const std::string out = cmyk + ".srgb.tif";
        EXPECT_EQ(RunCommand("tificc " + Quote(cmyk) + " " + Quote(out)).status, 0);
        std::vector<std::uint8_t> pixels;
        EXPECT_TRUE(ImageMagickRgb("convert " + Quote(out), pixels));
        return pixels;
    };
    const std::string tif8 = dir.file("cmyk8.tif"), tif16 = dir.file("cmyk16.tif");
    ASSERT_EQ(RunCommand("convert " + Quote(jpg) + " -compress none " + Quote(tif8)).status, 0);
    ASSERT_EQ(RunCommand("convert " + Quote(jpg) + " -depth 16 -compress lzw " + Quote(tif16)).status, 0);
    const std::vector<std::uint8_t> expected8 = tificc(tif8), expected16 = tificc(tif16);

    Bitmap fromJpeg, fromTiff8, fromTiff16;
    jpeg::Read(jpegFile, fromJpeg);
    tiff::Read(ReadBytes(tif8), fromTiff8);
    tiff::Read(ReadBytes(tif16), fromTiff16);
    EXPECT_EQ(CountDifferences(fromJpeg, expected8, 2), 0);
    EXPECT_EQ(CountDifferences(fromTiff8, expected8, 1), 0);
    EXPECT_EQ(CountDifferences(fromTiff16, expected16, 1), 0);

    // Without its profile the JPEG is read by the formula, as before: far from these colours.
    const std::string bare = dir.file("bare.jpg");
    std::filesystem::copy_file(jpg, bare);
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -icc_profile= " + Quote(bare)).status, 0);
    EXPECT_TRUE(IccProfileOfJpeg(ReadBytes(bare)).empty());
    Bitmap withoutProfile;
    jpeg::Read(ReadBytes(bare), withoutProfile);
    EXPECT_GT(PixelsFartherThan(withoutProfile, expected8, 8), 24 * 8 / 2);
}

}  // namespace
}  // namespace pictorix::test
