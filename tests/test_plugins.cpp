// Codec plug-ins: discovery, the choice of a library by its filters, the container in
// both directions with its pixel formats and colour spaces, every status message, and
// the JPEG 2000 plug-in checked against OpenJPEG's own tools.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>

#include "core/error.h"
#include "core/file_util.h"
#include "pictureio/formats.h"
#include "pictureio/picture_io.h"
#include "pictureio/plugins.h"
#include "reader_test_util.h"
#include "test_util.h"

using namespace pictorix;
using namespace pictorix::test;

namespace {

// A folder holding copies of the named plug-ins of the tests ("testcodec", "loadonly",
// "notaplugin") or of "jp2codec", the real one.
class PluginFolder : public TempDir {
public:
    // Each name becomes a file "<name>.so" in this folder: "jp2codec" is copied from
    // PICTORIX_JP2_PLUGIN, every other name from PICTORIX_TEST_PLUGIN_DIR.
    // std::filesystem::copy_file with default options fails when the target already exists, so a
    // name listed twice throws.
    explicit PluginFolder(std::initializer_list<const char*> plugins) {
        for (const char* name : plugins) {
            std::string from = std::string(name) == "jp2codec"
                                   ? std::string(PICTORIX_JP2_PLUGIN)
                                   : std::string(PICTORIX_TEST_PLUGIN_DIR) + "/" + name + ".so";
            std::filesystem::copy_file(from, file(std::string(name) + ".so"));
        }
    }
};

// Runs `f` and returns the message of the Error it throws ("" when none).
template <typename F>
std::string ErrorOf(F&& f) {
    // Only pictorix::Error is caught, so any other exception escapes to the test. An Error whose
    // message is empty cannot be told apart from no throw at all.
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// Two lowercase hex digits per byte, high nibble first: {0x0a, 0xff} gives "0aff", and an empty
// vector gives "". The scripts and dumps of the test plug-in spell byte strings this way.
std::string HexOf(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : bytes) (s += digits[b >> 4]) += digits[b & 15];
    return s;
}

// What the test plug-in wrote for a save: its "key=value" lines.
std::map<std::string, std::string> Dump(const std::string& text) {
    // Lines are split at their first '=' only, so "options=rate=0.28" gives the key "options" and
    // the value "rate=0.28". Lines without '=' are skipped, and a repeated key keeps its last
    // value.
    std::map<std::string, std::string> fields;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // The last line may lack a newline; it then runs to the end of the text, and at moves past
        // the end so the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        std::size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        at = end + 1;
    }
    return fields;
}

// A 24-bit bitmap that a failed load must leave alone.
Bitmap Sentinel() {
    // Every call builds the same picture, so a later SamePixels(bitmap, Sentinel()) compares
    // against the untouched state. The fill colour RGB(1, 2, 3) lets a load show that it keeps the
    // bitmap's own fill colour.
    Bitmap b = Gradient(5, 4, 9);
    b.setFillColor(RGB(1, 2, 3));
    return b;
}

using test::SamePixels;

// Squared differences are summed over the three low bytes of each Color, across a's size, so b
// must be at least as large. Equal pictures give MSE 0 and are capped at 99. For example, MSE
// 65.025 gives 10 * log10(65025 / 65.025) = 10 * log10(1000) = 30, the bound the JPEG 2000 tests
// use.
double Psnr(const Bitmap& a, const Bitmap& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            Color p = a.pixel(x, y), q = b.pixel(x, y);
            for (int shift : {0, 8, 16}) {
                double d = double((p >> shift) & 0xFF) - double((q >> shift) & 0xFF);
                sum += d * d;
            }
        }
    double mse = sum / (3.0 * a.width() * a.height());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The test plug-in's loader, scanned in a folder of its own, with script files.
class TestCodec : public ::testing::Test {
protected:
    // The members are built in declaration order (plugins, files, loader) before this body runs,
    // so the plug-in is already copied when Scan looks at the folder.
    TestCodec() { loader.Scan(plugins.path()); }

    // Loads a script; returns the error message, "" on success.
    std::string Load(const std::string& script, Bitmap& bitmap, const std::string& name = "x.jp2") {
        // The script is written under the given name, whose extension decides which library the
        // loader asks. The default "x.jp2" reaches the test plug-in.
        WriteText(files.file(name), script);
        return ErrorOf([&] { loader.Load(files.file(name), bitmap); });
    }

    PluginFolder plugins{"testcodec"};
    TempDir files;
    PluginLoader loader;
};

}  // namespace

// --- Status messages -----------------------------------------------------------------

TEST_F(TestCodec, StatusMessagesOfLoadingAndSaving) {
    // Statuses 2 to 5 have fixed texts in both directions. Any other status, 1, 7 and negative
    // ones included, is appended to a generic text that differs between loading and saving.
    const struct {
        int status;
        const char* load;
        const char* save;
    } cases[] = {
        {2, "Unable to open file", "Unable to open file"},
        {3, "Error in bitmap data", "Error in bitmap data"},
        {4, "Unsupported pixel format", "Unsupported pixel format"},
        {5, "Unable to close file", "Unable to close file"},
        {7, "Error in bitmap data: 7", "Error writing image file: 7"},
        {1, "Error in bitmap data: 1", "Error writing image file: 1"},
        {-3, "Error in bitmap data: -3", "Error writing image file: -3"},
    };
    for (const auto& c : cases) {
        const std::string status = std::to_string(c.status);
        Bitmap bitmap = Sentinel();
        EXPECT_EQ(Load("status=" + status + "\n", bitmap), c.load) << c.status;
        // A failed load must leave the bitmap exactly as the sentinel was.
        EXPECT_TRUE(SamePixels(bitmap, Sentinel()));
        EXPECT_EQ(ErrorOf([&] { loader.Save(files.file("out.jp2"), Gradient(2, 2), "status=" + status); }), c.save);
        // Each failed save must leave no file behind, which also keeps every pass of the loop
        // starting without out.jp2.
        EXPECT_FALSE(FileExists(files.file("out.jp2")));
    }
}

// --- The container on loading ----------------------------------------------------------

TEST_F(TestCodec, PixelFormatsOnLoading) {
    // 3 x 2 pictures, so that packed rows differ from the bitmap's padded rows.
    std::string palette;
    // Entry i holds the bytes i, 255 - i, i / 2, read as blue, green, red: index 1 gives RGB(0,
    // 254, 1) and index 0xfd gives RGB(126, 2, 253), as in the first case.
    for (int i = 0; i < 256; ++i) palette += HexOf({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2)});
    // Case names tie each format number to its layout. 49 is 48 + 1, so the low bits match the 1
    // of the plain grey cases. The 16-bit grey samples are little-endian and keep their high byte:
    // "3412" is 0x1234, which gives 0x12. In the plane cases the first plane is blue and the third
    // red, and with only two planes red stays 0.
    const struct {
        const char* name;
        std::string script;
        int bpp;
        std::vector<Color> pixels;  // row by row
    } cases[] = {
        {"indexed with palette", "format=1\npixels=000102fdfeff\npalette=" + palette + "\n", 8,
         {RGB(0, 255, 0), RGB(0, 254, 1), RGB(1, 253, 2), RGB(126, 2, 253), RGB(127, 1, 254), RGB(127, 0, 255)}},
        {"grey without palette", "format=1\npixels=000102fdfeff\n", 8,
         {RGB(0, 0, 0), RGB(1, 1, 1), RGB(2, 2, 2), RGB(253, 253, 253), RGB(254, 254, 254), RGB(255, 255, 255)}},
        {"low bits 1, flags set", "format=49\npixels=102030405060\n", 8,
         {RGB(16, 16, 16), RGB(32, 32, 32), RGB(48, 48, 48), RGB(64, 64, 64), RGB(80, 80, 80), RGB(96, 96, 96)}},
        {"16-bit grey, high byte", "format=33\npixels=ff0000ff3412cdab0080ffff\n", 8,
         {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0x12, 0x12, 0x12), RGB(0xAB, 0xAB, 0xAB), RGB(128, 128, 128),
          RGB(255, 255, 255)}},
        {"interleaved BGR", "format=3\npixels=010203040506070809" "0a0b0c0d0e0f101112\n", 24,
         {RGB(3, 2, 1), RGB(6, 5, 4), RGB(9, 8, 7), RGB(12, 11, 10), RGB(15, 14, 13), RGB(18, 17, 16)}},
        {"three planes", "format=19\npixels=010203040506" "111213141516" "212223242526\n", 24,
         {RGB(0x21, 0x11, 0x01), RGB(0x22, 0x12, 0x02), RGB(0x23, 0x13, 0x03), RGB(0x24, 0x14, 0x04),
          RGB(0x25, 0x15, 0x05), RGB(0x26, 0x16, 0x06)}},
        {"two planes, red stays 0", "format=18\npixels=010203040506" "111213141516\n", 24,
         {RGB(0, 0x11, 0x01), RGB(0, 0x12, 0x02), RGB(0, 0x13, 0x03), RGB(0, 0x14, 0x04), RGB(0, 0x15, 0x05),
          RGB(0, 0x16, 0x06)}},
    };
    for (const auto& c : cases) {
        Bitmap bitmap = Sentinel();
        // ASSERT stops at the first case that fails to load, so the pixel checks never read a
        // bitmap of the wrong size.
        ASSERT_EQ(Load("width=3\nheight=2\n" + c.script, bitmap), "") << c.name;
        EXPECT_EQ(bitmap.width(), 3);
        EXPECT_EQ(bitmap.height(), 2);
        EXPECT_EQ(bitmap.bitsPerPixel(), c.bpp) << c.name;
        EXPECT_EQ(bitmap.fillColor(), RGB(1, 2, 3)) << "the fill colour is the bitmap's own";
        // Index i walks the 3 x 2 picture row by row: x = i % 3 and y = i / 3.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(bitmap.pixel(i % 3, i / 3), c.pixels[i]) << c.name << " pixel " << i;
    }
}

TEST_F(TestCodec, RefusedContainersLeaveTheBitmapAndAreFreed) {
    // The test plug-in appends a line to this file when the library is loaded and when the loader
    // frees a container, so the file shows that each refused container is still freed.
    const std::string log = files.file("log");
    // The planes message takes its count from the low four bits of the format: 4 and 20 (16 + 4)
    // give 4, and 31 (16 + 15) gives 15. The width and height cases repeat a key after the width=2
    // and height=2 prefix, and rely on the later value taking effect.
    const struct {
        std::string script;
        const char* message;
    } cases[] = {
        {"format=4\npixels=" + std::string(48, '7'), "The image contains 4 color planes, only 3 were loaded"},
        {"format=20\npixels=" + std::string(48, '7'), "The image contains 4 color planes, only 3 were loaded"},
        {"format=31\npixels=" + std::string(180, '7'), "The image contains 15 color planes, only 3 were loaded"},
        {"format=0\npixels=00", "Unsupported bitmap format"},
        {"format=16\npixels=00", "Unsupported bitmap format"},
        {"format=32\npixels=00", "Unsupported bitmap format"},
        {"format=2\npixels=00", "Unsupported pixel format"},
        {"format=5\npixels=00", "Unsupported pixel format"},
        {"format=35\npixels=00", "Unsupported pixel format"},
        {"format=67\npixels=00", "Unsupported pixel format"},
        {"format=3\nwidth=0\npixels=00", "Invalid bitmap size"},
        {"format=3\nheight=-1\npixels=00", "Invalid bitmap size"},
        {"format=3", "Error in bitmap data"},  // no pixels at all
    };
    for (const auto& c : cases) {
        // Each case starts without a log, so the expected text holds only that load's lines.
        std::filesystem::remove(log);
        Bitmap bitmap = Sentinel();
        // options=YCbCr is added to every case so that refusing the container is checked while a
        // colour conversion is also requested.
        EXPECT_EQ(Load("width=2\nheight=2\n" + c.script + "\noptions=YCbCr\nlog=" + log + "\n", bitmap), c.message)
            << c.script;
        EXPECT_TRUE(SamePixels(bitmap, Sentinel())) << c.script;
        EXPECT_EQ(ReadText(log), "load testcodec\nfree testcodec\n") << c.script;
    }
    // A failing status is not followed by LibFreeImage.
    std::filesystem::remove(log);
    Bitmap bitmap;
    // Here even the "load" line is missing, because the log file must not exist at all after a
    // load that fails by its status.
    EXPECT_EQ(Load("log=" + log + "\nstatus=3\n", bitmap), "Error in bitmap data");
    EXPECT_FALSE(FileExists(log));
}

TEST_F(TestCodec, YCbCrAndLabConversions) {
    // Bytes per pixel: byte 2 is Y (L), byte 1 Cb (a), byte 0 Cr (b).
    const struct {
        const char* space;
        std::vector<std::array<int, 3>> ycc;  // Y, Cb, Cr or L, a, b
        std::vector<Color> rgb;
    } cases[] = {
        {"YCbCr",
         {{100, 128, 128}, {255, 255, 255}, {0, 0, 0}, {76, 85, 255}, {150, 44, 21}, {30, 200, 90}},
         {RGB(101, 99, 101), RGB(255, 120, 255), RGB(0, 135, 0), RGB(255, 0, 1), RGB(1, 255, 2), RGB(0, 32, 158)}},
        {"Lab",
         {{128, 128, 128}, {10, 128, 128}, {200, 50, 200}, {150, 200, 60}, {40, 160, 100}, {255, 128, 128}},
         {RGB(48, 47, 47), RGB(1, 1, 1), RGB(29, 182, 20), RGB(134, 34, 213), RGB(11, 2, 16), RGB(255, 254, 253)}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes;
        for (const auto& p : c.ycc) {
            // The bytes are pushed in reverse of the triple, matching the byte order the existing
            // note gives.
            bytes.push_back(std::uint8_t(p[2]));
            bytes.push_back(std::uint8_t(p[1]));
            bytes.push_back(std::uint8_t(p[0]));
        }
        Bitmap bitmap;
        ASSERT_EQ(Load("width=3\nheight=2\nformat=3\noptions=" + std::string(c.space) + "\npixels=" + HexOf(bytes),
                       bitmap),
                  "");
        for (int i = 0; i < 6; ++i) EXPECT_EQ(bitmap.pixel(i % 3, i / 3), c.rgb[i]) << c.space << " pixel " << i;
    }
    // Only the exact texts name a colour space.
    for (const char* other : {"ycbcr", "YCbCr ", "Lab2", "rate=0.28"}) {
        Bitmap bitmap;
        ASSERT_EQ(Load(std::string("width=1\nheight=1\nformat=3\npixels=0a141e\noptions=") + other, bitmap), "");
        EXPECT_EQ(bitmap.pixel(0, 0), RGB(30, 20, 10)) << other;
    }
}

// --- The versioned entry point ---------------------------------------------------------------

// The test plug-in built with PictorixPluginInterface, scanned alone.
class TableCodec : public TestCodec {
protected:
    // The base constructor has already scanned the "testcodec" folder. This second Scan of the
    // same loader replaces it, as the log below shows only tablecodec.
    TableCodec() { loader.Scan(tablePlugins.path()); }
    PluginFolder tablePlugins{"tablecodec"};
};

TEST_F(TableCodec, TheTableIsPreferredAndItsMessagesReachTheError) {
    const std::string log = files.file("log");
    Bitmap bitmap = Sentinel();
    // The table's load function runs, not the plain export of the same library.
    ASSERT_EQ(Load("width=1\nheight=1\nformat=3\npixels=0a141e\nlog=" + log + "\n", bitmap), "");
    // The "table" line comes from the load function reached through the interface table and sits
    // between loading and freeing.
    EXPECT_EQ(ReadText(log), "load tablecodec\ntable tablecodec\nfree tablecodec\n");
    EXPECT_EQ(bitmap.pixel(0, 0), RGB(30, 20, 10));

    // A failure says what the library says; without a text, the status's text as before.
    bitmap = Sentinel();
    // The library's own text replaces the status text, and a failed load still leaves the
    // sentinel.
    EXPECT_EQ(Load("message=the tile header is cut short\nstatus=3\n", bitmap), "the tile header is cut short");
    EXPECT_TRUE(SamePixels(bitmap, Sentinel()));
    EXPECT_EQ(Load("status=4\n", bitmap), "Unsupported pixel format");
    // An empty message counts as no message, so the generic text with the status number is used.
    EXPECT_EQ(Load("message=\nstatus=7\n", bitmap), "Error in bitmap data: 7");
    // The message of an earlier failure does not stick to a later one.
    EXPECT_EQ(Load("message=first\nstatus=3\n", bitmap), "first");
    EXPECT_EQ(Load("status=3\n", bitmap), "Error in bitmap data");
    // Saving goes through the same table.
    EXPECT_EQ(ErrorOf([&] { loader.Save(files.file("out.jp2"), Gradient(2, 2), "status=5"); }),
              "Unable to close file");
}

TEST_F(TableCodec, FourChannelsAreCompositedOnWhite) {
    // B, G, R, A: opaque, transparent, half, nearly transparent; then through YCbCr.
    Bitmap bitmap = Sentinel();
    // The four pixels are B, G, R, A: 0a141eff is opaque, 0a141e00 is fully transparent, 00ff8080
    // is half covered and ff000001 has alpha 1.
    ASSERT_EQ(Load("width=2\nheight=2\nformat=4\npixels=0a141eff" "0a141e00" "00ff8080" "ff000001\n", bitmap), "");
    ASSERT_EQ(bitmap.bitsPerPixel(), 24);
    EXPECT_EQ(bitmap.fillColor(), RGB(1, 2, 3));
    EXPECT_EQ(bitmap.pixel(0, 0), RGB(30, 20, 10));
    EXPECT_EQ(bitmap.pixel(1, 0), RGB(255, 255, 255));
    // (c * a + 255 * (255 - a) + 127) / 255 with a = 128: 0 gives 127, 128 gives 191.
    EXPECT_EQ(bitmap.pixel(0, 1), RGB(191, 255, 127));
    // With a = 1, blue is (255 + 255 * 254 + 127) / 255 = 255, and green and red are (0 + 64770 +
    // 127) / 255 = 254.
    EXPECT_EQ(bitmap.pixel(1, 1), RGB(254, 254, 255));
    // Converted first, then composited: transparent black in YCbCr comes out white.
    ASSERT_EQ(Load("width=1\nheight=1\nformat=4\noptions=YCbCr\npixels=80800000\n", bitmap), "");
    EXPECT_EQ(bitmap.pixel(0, 0), RGB(255, 255, 255));
    // A plug-in of the plain interface hands four channels that are not alpha.
    TestCodec::loader.Scan(plugins.path());
    EXPECT_EQ(Load("width=1\nheight=1\nformat=4\npixels=0a141e80\n", bitmap),
              "The image contains 4 color planes, only 3 were loaded");
}

// --- Saving ------------------------------------------------------------------------------

TEST_F(TestCodec, ContainerOnSaving) {
    std::string path = files.file("out.jp2");
    // 24 bits: packed rows, blue first, no palette.
    Bitmap rgb(3, 2, 24);
    // Pixel i is RGB(10i, 10i + 1, 10i + 2), so pixel 1 is written as 0c0b0a, blue first, and a
    // 3-pixel row takes 9 bytes with no padding.
    for (int i = 0; i < 6; ++i) rgb.setPixel(i % 3, i / 3, RGB(10 * i, 10 * i + 1, 10 * i + 2));
    loader.Save(path, rgb, "rate=0.28");
    auto dump = Dump(ReadText(path));
    EXPECT_EQ(dump["extension"], "JP2");
    EXPECT_EQ(dump["width"], "3");
    EXPECT_EQ(dump["height"], "2");
    EXPECT_EQ(dump["bytesperline"], "9");
    EXPECT_EQ(dump["format"], "3");
    EXPECT_EQ(dump["options"], "rate=0.28");
    EXPECT_EQ(dump["pixels"], "020100" "0c0b0a" "161514" "201f1e" "2a2928" "343332");
    EXPECT_EQ(dump["palette"], "null");

    // 8 bits: indices and the palette as blue, green, red, padded to 256 entries.
    Bitmap indexed(2, 2, 8);
    // Palette entries are written blue, green, red: RGB(255, 0, 0) as 0000ff, RGB(1, 2, 3) as
    // 030201 and RGB(0, 0, 200) as c80000. The other 253 entries are zeros, six hex digits each.
    indexed.setPalette({RGB(255, 0, 0), RGB(1, 2, 3), RGB(0, 0, 200)});
    indexed.setIndex(0, 0, 0), indexed.setIndex(1, 0, 1), indexed.setIndex(0, 1, 2), indexed.setIndex(1, 1, 1);
    loader.Save(path, indexed, "");
    dump = Dump(ReadText(path));
    EXPECT_EQ(dump["format"], "1");
    EXPECT_EQ(dump["bytesperline"], "2");
    EXPECT_EQ(dump["pixels"], "00010201");
    EXPECT_EQ(dump["palette"], "0000ff" "030201" "c80000" + std::string(253 * 6, '0'));

    // 1, 4 and 16 bits go as 24 bits; 32 bits are refused.
    for (int bpp : {1, 4, 16}) {
        Bitmap picture = Gradient(3, 2);
        // The expected bytes are taken from the picture after the depth change, so any colour loss
        // from reducing to 1, 4 or 16 bits is already part of them.
        picture.setBitsPerPixel(bpp);
        loader.Save(path, picture, "");
        dump = Dump(ReadText(path));
        EXPECT_EQ(dump["format"], "3") << bpp;
        std::vector<std::uint8_t> expected;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                Color c = picture.pixel(x, y);
                expected.insert(expected.end(), {std::uint8_t(GetB(c)), std::uint8_t(GetG(c)), std::uint8_t(GetR(c))});
            }
        EXPECT_EQ(dump["pixels"], HexOf(expected)) << bpp;
    }
    // A 32-bit picture is refused before any file is created, so deep.jp2 must not exist
    // afterwards.
    Bitmap deep = Gradient(3, 2);
    deep.setBitsPerPixel(32);
    EXPECT_EQ(ErrorOf([&] { loader.Save(files.file("deep.jp2"), deep, ""); }), "Unsupported pixel format");
    EXPECT_FALSE(FileExists(files.file("deep.jp2")));
}

TEST_F(TestCodec, OptionTextIsKeptForLaterLoads) {
    Bitmap bitmap;
    // The loader starts with no option text, and the first load checks through expect_options that
    // the plug-in is handed an empty text.
    EXPECT_EQ(loader.OptionText(), "");
    EXPECT_EQ(Load("expect_options=\nwidth=1\nheight=1\nformat=1\npixels=00", bitmap), "");
    loader.Save(files.file("out.jp2"), Gradient(2, 2), "rate=0.28");
    // A save stores its option text in the loader, and later loads hand that text to the plug-in.
    EXPECT_EQ(loader.OptionText(), "rate=0.28");
    EXPECT_EQ(Load("expect_options=rate=0.28\nwidth=1\nheight=1\nformat=1\npixels=00", bitmap), "");
    // The script expects an empty text while the loader now holds "rate=0.28". The test plug-in
    // reports the mismatch as status 8, which has no text of its own.
    EXPECT_EQ(Load("expect_options=\n", bitmap), "Error in bitmap data: 8");
}

TEST(Jp2Options, QualityGivesTheRate) {
    // The expected texts fit 0.07 * 4^((quality - 50) / 25) capped at 1. For example, 87 gives
    // 0.07 * 4^1.48 ≈ 0.5447, 98 gives about 1.002 and is held at 1, and 0 gives 0.07 / 16 =
    // 0.004375. -5 gives the same as 0, so qualities below 0 are treated as 0.
    const std::pair<int, const char*> cases[] = {
        {75, "rate=0.28"}, {50, "rate=0.07"}, {0, "rate=0.004375"}, {-5, "rate=0.004375"},
        {87, "rate=0.5447"}, {97, "rate=0.9484"}, {98, "rate=1"}, {100, "rate=1"}, {250, "rate=1"},
    };
    for (const auto& [quality, text] : cases) EXPECT_EQ(Jp2OptionText(quality), text) << quality;
}

// --- Discovery and the choice of a library ---------------------------------------------

TEST_F(TestCodec, ExtensionIsAnUpperCasedSubstringOfTheFilter) {
    // "*.jp2;*.j2k": J2 matches because "*.J2" is part of "*.J2K".
    for (const char* name : {"X.J2K", "X.J2", "x.Jp2", "y.j2k", "z.J"}) {
        // The extension is handed to the plug-in upper-cased without its first character, the dot:
        // "x.Jp2" expects "JP2" and "z.J" expects "J", which is part of "*.JP2".
        std::string ext = FileExtension(name).substr(1);
        for (char& ch : ext) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        Bitmap bitmap;
        EXPECT_EQ(Load("expect_extension=" + ext + "\nwidth=1\nheight=1\nformat=1\npixels=05", bitmap, name), "")
            << name;
        EXPECT_EQ(bitmap.width(), 1) << name;
    }
    // "x.jp2.bak" shows that only the last extension counts.
    for (const auto& [name, message] : {std::pair{"x.jpc", "Unsupported file format: JPC"},
                                        std::pair{"x.2k", "Unsupported file format: 2K"},
                                        std::pair{"x.jp2.bak", "Unsupported file format: BAK"}}) {
        Bitmap bitmap;
        EXPECT_EQ(Load("width=1\nheight=1\nformat=1\npixels=05", bitmap, name), message);
    }
    // Saving uses the save filter, which lists jp2 only.
    EXPECT_EQ(ErrorOf([&] { loader.Save(files.file("x.j2k"), Gradient(2, 2), ""); }), "Unsupported file format: J2K");
}

TEST(PluginDiscovery, LibrariesAreChosenByTheFunctionTheyHave) {
    PluginFolder folder{"loadonly", "testcodec"};
    PluginLoader loader;
    // Scan returns true here because at least one library in the folder is a plug-in.
    ASSERT_TRUE(loader.Scan(folder.folder()));
    // Filters are joined with '|' in library name order, "loadonly" before "testcodec". The
    // extension list names jp2 only once although both libraries read it.
    EXPECT_EQ(loader.LoadFilter(), "Load only|*.jp2|Test pictures (*.jp2;*.j2k)|*.jp2;*.j2k");
    EXPECT_EQ(loader.SaveFilter(), "Test pictures (*.jp2)|*.jp2");
    EXPECT_EQ(loader.LoadExtensions(), (std::vector<std::string>{"jp2", "j2k"}));

    // The first library (in name order) that lists the extension reads; the load-only
    // one is never asked to write, although its save filter lists jp2.
    TempDir files;
    WriteText(files.file("a.jp2"), "width=1\nheight=1\nformat=1\npixels=00\nlog=" + files.file("log"));
    Bitmap bitmap;
    loader.Load(files.file("a.jp2"), bitmap);
    // The log shows that "loadonly" was loaded and freed for this read, and "testcodec" was not.
    EXPECT_EQ(ReadText(files.file("log")), "load loadonly\nfree loadonly\n");
    loader.Save(files.file("b.jp2"), Gradient(2, 2), "");
    EXPECT_EQ(Dump(ReadText(files.file("b.jp2")))["extension"], "JP2");

    PluginFolder loadOnly{"loadonly"};
    // Scanning another folder replaces the loader's libraries, so only the load-only one is left
    // and there is no save filter.
    ASSERT_TRUE(loader.Scan(loadOnly.path()));
    EXPECT_EQ(loader.SaveFilter(), "");
    EXPECT_EQ(ErrorOf([&] { loader.Save(files.file("c.jp2"), Gradient(2, 2), ""); }), "Unsupported file format: JP2");
    // Reading still works through the load-only library; an Error here would fail the test.
    loader.Load(files.file("a.jp2"), bitmap);
}

TEST(PluginDiscovery, ExtensionsTheTableRoutesAreNotRegisteredAgain) {
    // The test codec reads jp2 and j2k and writes jp2, all JPEG 2000 in the table:
    // JPEG 2000 keeps output index 10 and no format is appended.
    PluginFolder folder{"testcodec"};
    PluginLoader loader;
    ASSERT_TRUE(loader.Scan(folder.path()));
    EXPECT_EQ(loader.SaveExtensions(), (std::vector<std::string>{"jp2"}));
    // The return value is the number of formats appended, so 0 means that jp2 was not added again.
    EXPECT_EQ(RegisterPluginFormats(loader), 0);
    EXPECT_STREQ(FormatName(10), "JP2");
    // Index kFormatCount has no name, which shows that nothing was appended after the built-in
    // formats.
    EXPECT_EQ(FormatName(kFormatCount), nullptr);
}

TEST(PluginDiscovery, WhatIsNotAPluginIsSkippedAndUnloaded) {
    PluginFolder folder{"notaplugin"};
    // A text file and a directory that only end in ".so" sit beside a real library that lacks the
    // entry point. Scan must skip all three.
    WriteText(folder.file("junk.so"), "not a library");
    std::filesystem::create_directory(folder.file("folder.so"));
    PluginLoader loader;
    EXPECT_FALSE(loader.Scan(folder.path()));
    EXPECT_EQ(loader.LoadFilter(), "");
    // With RTLD_NOLOAD, dlopen does not load the library and returns null unless it is already
    // resident. Null therefore shows that Scan closed the library again.
    EXPECT_EQ(::dlopen(folder.file("notaplugin.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "a library without LibFreeImage must be unloaded again";
    TempDir files;
    WriteText(files.file("x.jp2"), "width=1\nheight=1\nformat=1\npixels=00");
    Bitmap bitmap;
    EXPECT_EQ(ErrorOf([&] { loader.Load(files.file("x.jp2"), bitmap); }), "Unsupported file format: JP2");
}

TEST(PluginDiscovery, WithoutPluginsJpeg2000FailsThroughThePictureRoutes) {
    TempDir empty, files;
    // The process-wide loader is shared across tests, so each test that uses it scans its own
    // folder first. Here an empty folder leaves no plug-in.
    PluginLoader::Instance().Scan(empty.path());
    WriteText(files.file("x.jp2"), "width=1\nheight=1\nformat=1\npixels=00");
    WriteText(files.file("y.J2C"), "width=1\nheight=1\nformat=1\npixels=00");
    Bitmap bitmap = Sentinel();
    EXPECT_EQ(ErrorOf([&] { LoadPicture(files.file("x.jp2"), bitmap); }), "Unsupported file format: JP2");
    // J2C goes through the same route and is refused with its own upper-cased extension.
    EXPECT_EQ(ErrorOf([&] { LoadPicture(files.file("y.J2C"), bitmap); }), "Unsupported file format: J2C");
    EXPECT_TRUE(SamePixels(bitmap, Sentinel()));
    FormatOptions jp2;
    // Format 10 is the JPEG 2000 output format, the one FormatName(10) names "JP2".
    jp2.format = 10;
    EXPECT_EQ(ErrorOf([&] { SavePicture(files.file("out.jp2"), bitmap, jp2); }), "Unsupported file format: JP2");
    EXPECT_FALSE(FileExists(files.file("out.jp2")));
}

TEST(PluginDiscovery, PictureRoutesUseTheProcessLoader) {
    PluginFolder folder{"testcodec"};
    PluginLoader::Instance().Scan(folder.path());
    TempDir files;
    // The upper-case extension must reach the plug-in as "J2K". The pixels are two BGR triples, so
    // pixel 1 reads back as RGB(6, 5, 4).
    WriteText(files.file("x.J2K"), "expect_extension=J2K\nwidth=2\nheight=1\nformat=3\npixels=010203040506");
    Bitmap bitmap;
    LoadPicture(files.file("x.J2K"), bitmap);
    EXPECT_EQ(bitmap.pixel(1, 0), RGB(6, 5, 4));
    // The JPEG 2000 writer hands over the option text of its quality.
    FormatOptions jp2;
    jp2.format = 10;
    ByteVector bytes = EncodePicture(bitmap, jp2);
    auto dump = Dump(std::string(bytes.begin(), bytes.end()));
    // Without a quality of its own, the writer hands over "rate=0.28", the same text Jp2OptionText
    // gives for 75.
    EXPECT_EQ(dump["options"], "rate=0.28");
    EXPECT_EQ(dump["pixels"], "010203040506");
    jp2.jp2Quality = 50;
    bytes = EncodePicture(bitmap, jp2);
    EXPECT_EQ(Dump(std::string(bytes.begin(), bytes.end()))["options"], "rate=0.07");
    // Encoding through the picture routes also leaves its option text in the shared loader.
    EXPECT_EQ(PluginLoader::Instance().OptionText(), "rate=0.07");
}

// --- The JPEG 2000 plug-in -----------------------------------------------------------------

class Jp2Codec : public ::testing::Test {
protected:
    // Only the real JPEG 2000 plug-in is in the process loader, so LoadPicture, SavePicture and
    // DecodeJp2 all reach it.
    Jp2Codec() { PluginLoader::Instance().Scan(plugins.path()); }

    // Each call overwrites round.jp2 in the fixture's folder and reads it back into a fresh
    // bitmap.
    Bitmap RoundTrip(const Bitmap& picture, int quality) {
        FormatOptions jp2;
        jp2.format = 10;
        jp2.jp2Quality = quality;
        SavePicture(files.file("round.jp2"), picture, jp2);
        Bitmap back;
        LoadPicture(files.file("round.jp2"), back);
        return back;
    }

    PluginFolder plugins{"jp2codec"};
    TempDir files;
};

TEST_F(Jp2Codec, LosslessRoundTripsKeepEveryPixel) {
    // Quality 100 gives rate 1, lossless, so every pixel must survive. The odd sizes cover a
    // single pixel and widths that do not fill whole rows.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{67, 45}}) {
        Bitmap rgb = Gradient(w, h, 5);
        Bitmap back = RoundTrip(rgb, 100);
        EXPECT_EQ(back.bitsPerPixel(), 24);
        EXPECT_TRUE(SamePixels(back, rgb)) << w << "x" << h;
    }
    // A palette picture with grey colours stays 8-bit grey; a coloured one becomes RGB.
    Bitmap grey(9, 7, 8);
    grey.setPalette(GreyPalette256());
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) grey.setIndex(x, y, (x * 29 + y * 7) & 0xFF);
    Bitmap back = RoundTrip(grey, 100);
    EXPECT_EQ(back.bitsPerPixel(), 8);
    EXPECT_TRUE(SamePixels(back, grey));
    Bitmap coloured = grey;
    // The same indices with a coloured palette can no longer be kept as grey, so they come back as
    // 24-bit RGB.
    coloured.setPalette(HalftonePalette());
    back = RoundTrip(coloured, 100);
    EXPECT_EQ(back.bitsPerPixel(), 24);
    EXPECT_TRUE(SamePixels(back, coloured));
}

TEST_F(Jp2Codec, BatchWritesAJp2ThatOtherDecodersRead) {
    if (!HaveCommand("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir home, dir;
    std::filesystem::copy_file(PICTORIX_JP2_PLUGIN, home.file("jp2codec.so"));
    ASSERT_EQ(RunCommand("convert -seed 4 -size 256x256 plasma: -quality 95 " + Quote(dir.file("photo.jpg"))).status, 0);
    // PICTORIX_HOME points the batch program at a folder that may or may not hold the plug-in.
    // stdin is closed with /dev/null so the program cannot wait for input.
    auto batch = [&](const TempDir& programFolder, const std::string& args) {
        return RunCommand("PICTORIX_HOME=" + Quote(programFolder.path()) + " " + Quote(PICTORIX_BATCH_EXE) + " " +
                          args + " </dev/null");
    };
    // The batch run writes photo.jp2 next to the source JPEG.
    CommandResult r = batch(home, "--set format.format=10 " + Quote(dir.file("photo.jpg")));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string jp2 = dir.file("photo.jp2");
    ASSERT_TRUE(FileExists(jp2));

    // Rate 0.28: about 28 % of the 196608 raw bytes.
    const auto size = std::filesystem::file_size(jp2);
    // 256 * 256 * 3 = 196608 raw bytes, and 28 % of that is about 55050. The bounds allow for the
    // coder's overhead and its deviation from the target.
    EXPECT_GT(size, 40000u);
    EXPECT_LT(size, 59000u);

    Bitmap source, back;
    LoadPicture(dir.file("photo.jpg"), source);
    LoadPicture(jp2, back);
    ASSERT_EQ(back.width(), 256);
    EXPECT_GT(Psnr(source, back), 30.0);

    // ImageMagick must read the same size from the file, a first check that the file is readable
    // by other decoders.
    EXPECT_EQ(RunCommand("identify -format %wx%h " + Quote(jp2)).output, "256x256");
    if (HaveCommand("opj_decompress")) {
        r = RunCommand("opj_decompress -i " + Quote(jp2) + " -o " + Quote(dir.file("opj.png")));
        ASSERT_EQ(r.status, 0) << r.output;
        Bitmap independent;
        LoadPicture(dir.file("opj.png"), independent);
        EXPECT_GT(Psnr(source, independent), 30.0);
        // The same file decoded by OpenJPEG's tool must match this reader exactly, not just come
        // close to the source.
        EXPECT_TRUE(SamePixels(independent, back)) << "our reader and OpenJPEG's tool disagree";
    }

    // Without the plug-in in the program's folder neither direction works.
    TempDir bare;
    // The output is removed first, so a leftover file cannot pass the check that the bare run
    // wrote nothing.
    std::filesystem::remove(jp2);
    r = batch(bare, "--set format.format=10 " + Quote(dir.file("photo.jpg")));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("Unsupported file format: JP2"), std::string::npos) << r.output;
    EXPECT_FALSE(FileExists(jp2));
    // The JP2 is written again with the plug-in present, then converted with a bare home to show
    // that reading fails as well.
    ASSERT_EQ(batch(home, "--set format.format=10 " + Quote(dir.file("photo.jpg"))).status, 0);
    r = batch(bare, "--set format.format=0 " + Quote(jp2));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("Unsupported file format: JP2"), std::string::npos) << r.output;
}

// OpenJPEG's own reading of a JPEG 2000 file, composited on white by ImageMagick, as
// R,G,B bytes; empty when a tool is missing or fails.
std::vector<std::uint8_t> OpenJpegOnWhite(const std::string& file, const TempDir& dir) {
    // The PNG is named after the input file, so several inputs can share one folder without
    // overwriting each other's output.
    const std::string png = dir.file("opj-" + std::filesystem::path(file).filename().string() + ".png");
    if (RunCommand("opj_decompress -i " + Quote(file) + " -o " + Quote(png)).status != 0) return {};
    // ImageMagick flattens onto white and writes raw 8-bit R, G, B bytes to stdout. A failed
    // command gives an empty vector.
    const auto rgb = Stdout("convert " + Quote(png) + " -background white -flatten -depth 8 rgb:-");
    return rgb ? std::vector<std::uint8_t>(rgb->begin(), rgb->end()) : std::vector<std::uint8_t>();
}

// Reads through the process's loader, which the Jp2Codec fixture has scanned.
void DecodeJp2(ByteSpan data, Bitmap& bitmap) { PluginLoader::Instance().Decode("damaged.jp2", data, bitmap); }

TEST_F(Jp2Codec, AlphaIsCompositedOnWhiteAsOpenJpegAndImageMagickDo) {
    if (!HaveCommand("opj_decompress") || !HaveCommand("opj_compress") || !HaveCommand("convert"))
        GTEST_SKIP() << "OpenJPEG's tools or ImageMagick are not installed";
    // A lossless JP2 whose fourth component is marked as alpha, written by OpenJPEG.
    const std::string png = files.file("rgba.png"), jp2 = files.file("rgba.jp2");
    // The red-to-blue colour gradient gets its opacity from a white-to-black gradient, so coverage
    // varies across the picture.
    ASSERT_EQ(RunCommand("convert -size 24x16 gradient:red-blue \\( -size 24x16 gradient:white-black \\) -alpha off "
                         "-compose copy_opacity -composite PNG32:" + Quote(png)).status, 0);
    ASSERT_EQ(RunCommand("opj_compress -n 3 -i " + Quote(png) + " -o " + Quote(jp2)).status, 0);
    std::vector<std::string> pictures = {jp2};
    const std::string corpus = std::string(PICTORIX_CORPUS_DIR) + "/jp2";
    // Corpus files are added only when present, so the test still runs on the OpenJPEG file alone.
    for (const char* name : {"rgb_trns_ycbc.jp2", "rgb_trns_ycbc.j2k"})
        if (FileExists(corpus + "/" + name)) pictures.push_back(corpus + "/" + name);
    for (const std::string& path : pictures) {
        SCOPED_TRACE(path);
        Bitmap bitmap;
        LoadPicture(path, bitmap);
        EXPECT_EQ(bitmap.bitsPerPixel(), 24);
        // The blend is rounded here as for PNG pictures; ImageMagick's 8-bit output
        // truncates its 16-bit blend, so it may be one lower.
        EXPECT_EQ(CountDifferences(bitmap, OpenJpegOnWhite(path, files), 1), 0);
    }
}

TEST_F(Jp2Codec, DamagedCopiesOfPicturesWithAlphaFailCleanly) {
    std::vector<ByteVector> good;
    // Good files come from OpenJPEG's tools when they are installed, as a lossless JP2 and a
    // rate-limited J2K codestream, and from the corpus when it has the file.
    if (HaveCommand("opj_compress") && HaveCommand("convert")) {
        const std::string png = files.file("rgba.png"), jp2 = files.file("rgba.jp2"), j2k = files.file("rgba.j2k");
        ASSERT_EQ(RunCommand("convert -size 20x12 plasma:red-blue -alpha set -channel A -evaluate set 40% +channel "
                             "PNG32:" + Quote(png)).status, 0);
        ASSERT_EQ(RunCommand("opj_compress -n 2 -i " + Quote(png) + " -o " + Quote(jp2)).status, 0);
        ASSERT_EQ(RunCommand("opj_compress -n 2 -r 10 -i " + Quote(png) + " -o " + Quote(j2k)).status, 0);
        good.push_back(ReadFileBytes(jp2));
        good.push_back(ReadFileBytes(j2k));
    }
    const std::string corpus = std::string(PICTORIX_CORPUS_DIR) + "/jp2/rgb_trns_ycbc.jp2";
    if (FileExists(corpus)) good.push_back(ReadFileBytes(corpus));
    if (good.empty()) GTEST_SKIP() << "neither OpenJPEG's tools nor the corpus are present";
    // A fixed seed makes the damaged copies the same on every run, so a failure can be reproduced.
    std::mt19937 random(20261213);
    for (const ByteVector& file : good) {
        Bitmap bitmap;
        // Each good file must read cleanly before its damaged copies are tried.
        ASSERT_EQ(ErrorOf([&] { DecodeJp2(file, bitmap); }), "");
        // Fewer copies than the TIFF sweep: every read goes through a temporary file.
        const int errors = ReadDamaged(DecodeJp2, "", DamagedCopies(file, {16, 12, 60, 200, 4, 0, true}, random));
        // At least one damaged copy must fail, which shows the damage reaches the decoder.
        EXPECT_GT(errors, 0);
    }
}

TEST_F(Jp2Codec, CorpusFilesReadOrFailCleanly) {
    const std::string corpus = std::string(PICTORIX_CORPUS_DIR) + "/jp2";
    // Without the corpus, all of this test is skipped. Within it, each missing file is skipped one
    // by one.
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    const struct {
        const char* name;
        int width, height, bpp;  // 0: must fail
        const char* message;
    } cases[] = {
        {"test-card-lossless.jp2", 640, 480, 24, ""},
        {"test-card-lossy-tiled.jp2", 640, 480, 24, ""},
        {"16bit.cropped.jp2", 64, 64, 8, ""},
        {"16bit.cropped.j2k", 64, 64, 8, ""},
        {"9bit.j2k", 128, 128, 8, ""},
        {"00r0_gray_l.jp2", 76, 13, 8, ""},  // a subsampled component
        {"00r1_graya_la.jp2", 32, 32, 8, ""},  // grey with alpha: the grey
        {"comment.jp2", 1, 1, 8, ""},
        {"rgb_trns_ycbc.jp2", 64, 64, 24, ""},  // alpha, composited on white
        {"rgb_trns_ycbc.j2k", 64, 64, 24, ""},
        // Damaged; OpenJPEG's own tools refuse them too.
        {"zero_height.j2k", 0, 0, 0,
         "JPEG 2000: the header cannot be read: Error with SIZ marker: negative or zero image size (64 x 0)"},
        {"not_enough_data.jp2", 0, 0, 0,
         "JPEG 2000: the header cannot be read: Cannot handle box of less than 8 bytes"},
        {"unbound_variable.jp2", 0, 0, 0,
         "JPEG 2000: the header cannot be read: Stream error while reading JP2 Header box: no 'ihdr' box."},
        {"unknown_mode.j2k", 0, 0, 0,
         "JPEG 2000: the header cannot be read: Error with SIZ marker: number of component is not compatible with the "
         "remaining number of parameters ( 5 vs 1)"},
        {"balloon_eciRGBv2_aware.jp2", 0, 0, 0, "JPEG 2000: the header cannot be read: Stream too short"},
        {"expected_to_read.jp2", 0, 0, 0, "JPEG 2000: the header cannot be read: JP2H box missing. Required."},
    };
    for (const auto& c : cases) {
        const std::string path = corpus + "/" + c.name;
        if (!FileExists(path)) continue;
        // The sentinel lets the failing cases check that the bitmap is left untouched.
        Bitmap bitmap = Sentinel();
        EXPECT_EQ(ErrorOf([&] { LoadPicture(path, bitmap); }), c.message) << c.name;
        // A width of 0 marks a file that must fail with exactly the given message.
        if (c.width) {
            EXPECT_EQ(bitmap.width(), c.width) << c.name;
            EXPECT_EQ(bitmap.height(), c.height) << c.name;
            EXPECT_EQ(bitmap.bitsPerPixel(), c.bpp) << c.name;
        } else {
            EXPECT_TRUE(SamePixels(bitmap, Sentinel())) << c.name;
        }
    }
    // Every file, damaged ones included, either reads or fails with a message.
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        Bitmap bitmap;
        try {
            // Only Error is caught, so any other exception or a crash fails the test. An Error
            // must carry a non-empty message.
            LoadPicture(entry.path().string(), bitmap);
        } catch (const Error& e) {
            EXPECT_STRNE(e.what(), "") << entry.path();
        }
    }
    // Decoded pixels agree with OpenJPEG's own tool.
    if (HaveCommand("opj_decompress")) {
        TempDir out;
        const std::string file = corpus + "/test-card-lossless.jp2";
        // OpenJPEG's decoding of the lossless test card is written as PNG and must match this
        // reader pixel for pixel.
        ASSERT_EQ(RunCommand("opj_decompress -i " + Quote(file) + " -o " + Quote(out.file("t.png"))).status, 0);
        Bitmap ours, theirs;
        LoadPicture(file, ours);
        LoadPicture(out.file("t.png"), theirs);
        EXPECT_TRUE(SamePixels(ours, theirs));
    }
}
