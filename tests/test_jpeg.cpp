// Tests of the JPEG codec. Fixtures are made in the test with libjpeg used directly,
// so every colour space is covered without files; where ImageMagick's convert exists,
// it decodes our output and our fixtures as an independent check.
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
#include "pictureio/codecs/jpeg.h"
#include "pictureio/read_report.h"
#include "test_util.h"

namespace pictorix {
namespace {

// ---------------------------------------------------------------------------
// Helpers

bool HaveConvert() {
    static const bool have = std::system("command -v convert >/dev/null 2>&1") == 0;
    return have;
}

// A fresh temporary file name (tests may run in parallel processes).
std::filesystem::path TempPath(const std::string& ext) {
    static int counter = 0;
    return std::filesystem::temp_directory_path() /
           ("pictorix_jpeg_png_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ext);
}

void WriteFile(const std::filesystem::path& path, const ByteVector& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Decodes `file` with ImageMagick to 8-bit R,G,B bytes; `options` come after the input.
std::optional<ByteVector> MagickRgb(const ByteVector& file, const std::string& ext, const std::string& options = "") {
    const auto path = TempPath(ext);
    WriteFile(path, file);
    const std::string cmd = "convert '" + path.string() + "' " + options + " -depth 8 rgb:- 2>/dev/null";
    std::optional<ByteVector> result;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        ByteVector bytes;
        std::uint8_t buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
        if (pclose(pipe) == 0) result = std::move(bytes);
    }
    std::filesystem::remove(path);
    return result;
}

// R,G,B bytes of the bitmap's pixels, as `rgb:-` lays them out.
ByteVector RgbBytes(const Bitmap& b) {
    ByteVector v;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const Color c = b.pixel(x, y);
            v.insert(v.end(), {std::uint8_t(GetR(c)), std::uint8_t(GetG(c)), std::uint8_t(GetB(c))});
        }
    return v;
}

int MaxDifference(const ByteVector& a, const ByteVector& b) {
    if (a.size() != b.size()) return 256;
    int d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
    return d;
}

double MeanDifference(const ByteVector& a, const ByteVector& b) {
    if (a.size() != b.size() || a.empty()) return 256;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// Smooth colours (JPEG-friendly), odd sizes so no dimension is a multiple of 8.
Bitmap Gradient(int w, int h) {
    Bitmap b(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, RGB(x * 255 / w, y * 255 / h, 128 + (x - y) / 2));
    return b;
}

template <class Fn>
std::string ErrorOf(Fn&& fn) {
    try {
        fn();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// ---------------------------------------------------------------------------
// JPEG

// The SOFn marker codes before the first scan.
std::vector<int> FrameMarkers(const ByteVector& f) {
    std::vector<int> sofs;
    for (std::size_t at = 2; at + 4 <= f.size() && f[at] == 0xFF && f[at + 1] != 0xDA;
         at += 2 + ReadBE16(ByteSpan(f), at + 2)) {
        const int m = f[at + 1];
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) sofs.push_back(m);
    }
    return sofs;
}

// Encodes with libjpeg directly: `samples` is one pixel's components, repeated over
// a 16 x 8 picture (flat, so quality 100 reproduces it within rounding).
ByteVector MakeFlatJpeg(J_COLOR_SPACE in, int components, J_COLOR_SPACE stored, bool adobeMarker,
                        const std::vector<std::uint8_t>& samples) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 16;
    c.image_height = 8;
    c.input_components = components;
    c.in_color_space = in;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, stored);
    c.write_Adobe_marker = adobeMarker;
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row;
    for (int x = 0; x < 16; ++x) row.insert(row.end(), samples.begin(), samples.end());
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    ByteVector file(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return file;
}

TEST(JpegWrite, QualityIsClampedTo1Through100) {
    const Bitmap pic = Gradient(21, 13);
    const std::pair<int, int> same[] = {{0, 1}, {-7, 1}, {101, 100}, {250, 100}};
    for (const auto& [q, expected] : same)
        EXPECT_EQ(jpeg::Write(pic, q, false), jpeg::Write(pic, expected, false)) << "quality " << q;
    EXPECT_NE(jpeg::Write(pic, 1, false), jpeg::Write(pic, 100, false));
}

TEST(JpegWrite, FrameTypeFollowsProgressive) {
    const Bitmap pic = Gradient(21, 13);
    EXPECT_EQ(FrameMarkers(jpeg::Write(pic, 75, false)), std::vector<int>{0xC0});
    EXPECT_EQ(FrameMarkers(jpeg::Write(pic, 75, true)), std::vector<int>{0xC2});
}

TEST(JpegWrite, EmptyBitmapFails) {
    EXPECT_EQ(ErrorOf([] { jpeg::Write(Bitmap(), 75, false); }), "JPEG: the bitmap is empty");
}

TEST(JpegRoundTrip, EveryFormatAndBothScanModes) {
    for (const int bpp : {1, 4, 8, 16, 24, 32})
        for (const bool progressive : {false, true}) {
            SCOPED_TRACE("bpp " + std::to_string(bpp) + (progressive ? " progressive" : ""));
            Bitmap pic = Gradient(37, 19);
            pic.setBitsPerPixel(bpp);
            Bitmap expected = pic;
            expected.setBitsPerPixel(24);
            const ByteVector file = jpeg::Write(pic, 95, progressive);

            // Reading assigns: format, size and palette replaced, fill colour kept.
            Bitmap out(3, 3, 8);
            out.setFillColor(RGB(0, 255, 0));
            jpeg::Read(file, out);
            ASSERT_EQ(out.bitsPerPixel(), 24);
            ASSERT_EQ(out.width(), 37);
            ASSERT_EQ(out.height(), 19);
            EXPECT_TRUE(out.palette().empty());
            EXPECT_EQ(out.fillColor(), RGB(0, 255, 0));
            // Lossy, but close: a swap of red and blue would be far off.
            // (colour subsampling smears the sharp edges of palette pictures).
            EXPECT_LE(MeanDifference(RgbBytes(out), RgbBytes(expected)), bpp <= 8 ? 8.0 : 2.0);
            if (HaveConvert()) {
                const auto magick = MagickRgb(file, ".jpg");
                ASSERT_TRUE(magick);
                EXPECT_EQ(MaxDifference(*magick, RgbBytes(out)), 0);
            }
        }
}

TEST(JpegRead, ColourSpaces) {
    struct Case {
        const char* name;
        J_COLOR_SPACE in;
        int components;
        J_COLOR_SPACE stored;
        bool adobe;
        std::vector<std::uint8_t> samples;
        int bpp;
        Color expected;
    };
    // CMYK light values (255 = no ink) c, m, y, k give R = c*k/255, G = m*k/255, B = y*k/255.
    const Case cases[] = {
        {"grey", JCS_GRAYSCALE, 1, JCS_GRAYSCALE, false, {77}, 8, RGB(77, 77, 77)},
        {"rgb stored as YCbCr", JCS_RGB, 3, JCS_YCbCr, false, {200, 30, 90}, 24, RGB(200, 30, 90)},
        {"rgb stored as RGB", JCS_RGB, 3, JCS_RGB, false, {200, 30, 90}, 24, RGB(200, 30, 90)},
        {"inverted CMYK with Adobe marker", JCS_CMYK, 4, JCS_CMYK, true, {200, 100, 50, 220}, 24, RGB(173, 86, 43)},
        {"YCCK", JCS_CMYK, 4, JCS_YCCK, true, {200, 100, 50, 220}, 24, RGB(173, 86, 43)},
        {"plain CMYK without Adobe marker", JCS_CMYK, 4, JCS_CMYK, false, {200, 100, 50, 220}, 24, RGB(8, 21, 28)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap out;
        jpeg::Read(MakeFlatJpeg(c.in, c.components, c.stored, c.adobe, c.samples), out);
        ASSERT_EQ(out.bitsPerPixel(), c.bpp);
        EXPECT_EQ(out.width(), 16);
        EXPECT_EQ(out.height(), 8);
        EXPECT_EQ(out.palette(), c.bpp == 8 ? GreyPalette256() : Palette());
        const Color got = out.pixel(5, 3);
        EXPECT_LE(std::abs(int(GetR(got)) - int(GetR(c.expected))), 2) << std::hex << got;
        EXPECT_LE(std::abs(int(GetG(got)) - int(GetG(c.expected))), 2) << std::hex << got;
        EXPECT_LE(std::abs(int(GetB(got)) - int(GetB(c.expected))), 2) << std::hex << got;
    }
}

TEST(JpegRead, ImageMagickCmykIsRed) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const auto path = TempPath(".jpg");
    ASSERT_EQ(std::system(("convert -size 8x8 xc:red -colorspace cmyk '" + path.string() + "'").c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    const ByteVector file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    Bitmap out;
    jpeg::Read(file, out);
    ASSERT_EQ(out.bitsPerPixel(), 24);
    const Color c = out.pixel(4, 4);
    EXPECT_GE(GetR(c), 240u);
    EXPECT_LE(GetG(c), 15u);
    EXPECT_LE(GetB(c), 15u);
}

TEST(JpegRead, DamagedFilesFailAndLeaveTheBitmap) {
    Bitmap busy(96, 96, 24);  // busy enough that most of the file is image data
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) busy.setPixel(x, y, RGB(x * 31 ^ y * 17, x * y, x * 5 + y * 3));
    const ByteVector baseline = jpeg::Write(busy, 90, false);
    const ByteVector progressive = jpeg::Write(busy, 90, true);
    const auto resized = [&](int side) {  // SOF0 claims side x side
        ByteVector f = baseline;
        for (std::size_t at = 2; at + 9 < f.size(); at += 2 + ReadBE16(ByteSpan(f), at + 2))
            if (f[at + 1] == 0xC0)
                for (const std::size_t i : {at + 5, at + 7}) f[i] = std::uint8_t(side >> 8), f[i + 1] = std::uint8_t(side);
        return f;
    };
    const auto head = [](const ByteVector& v, std::size_t n) { return ByteVector(v.begin(), v.begin() + n); };

    const struct {
        const char* name;
        ByteVector file;
        const char* message;  // start of the message
    } cases[] = {
        {"empty", {}, "JPEG: "},
        {"garbage", {'h', 'e', 'l', 'l', 'o', 0, 1, 2}, "JPEG: "},
        {"start marker only", {0xFF, 0xD8}, "JPEG: "},
        {"header cut before the first scan", head(baseline, 300), "JPEG: Invalid JPEG file structure: missing SOS marker"},
        {"absurd size", resized(40000), "JPEG: picture size 40000 x 40000 is not supported"},
        {"size beyond the data", resized(20000), "JPEG: the file is too short for a picture of 20000 x 20000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap out(5, 4, 24);
        const std::string message = ErrorOf([&] { jpeg::Read(c.file, out); });
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_EQ(out.width(), 5);
        EXPECT_EQ(out.height(), 4);
    }
}

// Damage that libjpeg gets over gives the picture as libjpeg (and ImageMagick, through
// it) decodes it, missing blocks grey, and libjpeg's warnings, each kind once.
TEST(JpegRead, RecoverableDamageGivesThePictureAndItsWarnings) {
    Bitmap busy(96, 96, 24);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) busy.setPixel(x, y, RGB(x * 31 ^ y * 17, x * y, x * 5 + y * 3));
    const ByteVector baseline = jpeg::Write(busy, 90, false);
    const ByteVector progressive = jpeg::Write(busy, 90, true);
    const auto head = [](const ByteVector& v, std::size_t n) { return ByteVector(v.begin(), v.begin() + n); };
    // Bytes put in front of the first marker after the start of image.
    const auto before2ndMarker = [&](const ByteVector& bytes) {
        ByteVector f = baseline;
        f.insert(f.begin() + 2 + 2 + ReadBE16(ByteSpan(f), 4), bytes.begin(), bytes.end());
        return f;
    };
    // An EXIF segment whose length covers only its name: the rest of its data is left
    // between the markers.
    ByteVector brokenExif = {0xFF, 0xE1, 0, 8, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 1, 0x12};
    const struct {
        const char* name;
        ByteVector file;
        std::vector<std::string> warnings;
        bool wholePicture;  // the pixels are those of the undamaged file
    } cases[] = {
        {"baseline cut in half", head(baseline, baseline.size() / 2),
         {"JPEG: Premature end of JPEG file", "JPEG: Corrupt JPEG data: premature end of data segment"}, false},
        {"baseline without its last 10 bytes", head(baseline, baseline.size() - 10),
         {"JPEG: Premature end of JPEG file", "JPEG: Corrupt JPEG data: premature end of data segment"}, false},
        {"progressive cut in half", head(progressive, progressive.size() / 2),
         {"JPEG: Premature end of JPEG file", "JPEG: Corrupt JPEG data: premature end of data segment"}, false},
        {"progressive without its end marker", head(progressive, progressive.size() - 2),
         {"JPEG: Premature end of JPEG file"}, true},
        {"junk before a marker", before2ndMarker({0x12, 0x34, 0x56}),
         {"JPEG: Corrupt JPEG data: 3 extraneous bytes before marker 0xdb"}, true},
        {"broken EXIF segment", before2ndMarker(brokenExif),
         {"JPEG: Corrupt JPEG data: 12 extraneous bytes before marker 0xdb"}, true},
    };
    Bitmap whole;
    jpeg::Read(baseline, whole);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap out;
        ReadReportScope scope;
        ASSERT_EQ(ErrorOf([&] { jpeg::Read(c.file, out); }), "(no error)");
        const std::vector<std::string> warnings = scope.takeWarnings();
        EXPECT_EQ(warnings, c.warnings);
        if (c.wholePicture) {
            EXPECT_EQ(RgbBytes(out), RgbBytes(whole));
        }
        if (!HaveConvert()) continue;
        const std::optional<ByteVector> magick = MagickRgb(c.file, ".jpg");
        ASSERT_TRUE(magick);
        EXPECT_EQ(MaxDifference(RgbBytes(out), *magick), 0);
    }
}

TEST(JpegRead, FlatPicturesPassTheLengthCheck) {
    // The most compressible pictures: one bit per block must still fit.
    Bitmap white(1024, 1024, 24);
    for (const bool progressive : {false, true}) {
        Bitmap out;
        EXPECT_NO_THROW(jpeg::Read(jpeg::Write(white, 1, progressive), out));
        EXPECT_EQ(out.pixel(1000, 1000), kWhite);
    }
}

TEST(JpegRead, MissingEndMarkerAloneIsAccepted) {
    // A single-scan file whose image data is complete decodes in full.
    const ByteVector file = jpeg::Write(Gradient(64, 64), 90, false);
    Bitmap whole, cut;
    jpeg::Read(file, whole);
    jpeg::Read(ByteVector(file.begin(), file.end() - 2), cut);
    EXPECT_EQ(RgbBytes(cut), RgbBytes(whole));
}

}  // namespace
}  // namespace pictorix
