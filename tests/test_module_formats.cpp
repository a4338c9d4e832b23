// The formats of the codec modules (WebP, AVIF, HEIC, JPEG XL) in the format table:
// recognised by content, named on the command line, unavailable with a reason when
// their module is missing; and the WebP module itself, checked against libwebp's own
// tools (cwebp, dwebp, img2webp, gif2webp, webpmux).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_util.h"
#include "pictureio/formats.h"
#include "pictureio/picture_io.h"
#include "pictureio/plugins.h"
#include "reader_test_util.h"
#include "test_util.h"

namespace pictorix {
namespace {

using test::CommandResult;
using test::Gradient;
using test::HaveCommand;
using test::Quote;
using test::ReadText;
using test::RunCommand;
using test::SamePixels;
using test::TempDir;
using test::WriteText;

// Tests that build file headers by hand or make files with external command-line tools, then check
// them through the format table, the plug-in loader and the batch executable. Bytes and IsoMedia
// produce probe inputs, and ProbedFormat runs each one through ProbingFormats in table order, so
// the first format that accepts it wins. Before each test, the WebpModule fixture copies the built
// WebP module into a temporary program folder and scans that folder with the shared PluginLoader
// instance, so DecodePicture, LoadPicture and EncodePicture can reach the codec. Batch runs the
// executable with PICTORIX_HOME set to a chosen folder, which is how tests stage a missing or
// broken module. Each fixture test, and the last test, skips when a required tool is absent.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Binary mode keeps newline translation from altering the bytes, and any file already at the path
// is truncated.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The name of the first format whose probe takes the header, "" for none.
std::string ProbedFormat(const std::vector<std::uint8_t>& header) {
    // Order matters: a header that two probes would accept gets the earlier format's name, which
    // the AVIF-over-HEIF case relies on.
    for (const PictureFormat& format : ProbingFormats()) {
        // A format is tried only when the header is strictly longer than its probe length; with
        // the 80-byte headers built here, a format needing 80 or more bytes is never tried.
        if (header.size() <= format.probeHeaderLength) continue;
        // The probe sees exactly probeHeaderLength leading bytes, plus the header's full size as
        // the file size.
        if (format.probe(ByteSpan(header).first(format.probeHeaderLength), header.size())) return format.name;
    }
    return "";
}

// An ISO media file's start: an "ftyp" box of a major brand and compatible brands,
// padded to 80 bytes.
std::vector<std::uint8_t> IsoMedia(const std::string& major, const std::vector<std::string>& compatible) {
    // The payload is the major brand, then a 4-byte minor version of zeros, then each compatible
    // brand.
    std::string box = major + std::string("\0\0\0\0", 4);
    for (const std::string& brand : compatible) box += brand;
    // The size counts the 4 size bytes and "ftyp" as well: major "avif" with two compatible brands
    // gives 4 + 4 + 8 = 16 payload bytes, so 24.
    const std::uint32_t size = static_cast<std::uint32_t>(box.size() + 8);
    // The box size is stored big-endian, most significant byte first.
    std::string file = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
    file += "ftyp" + box;
    // Zero padding gives every case the same 80-byte length, past the last brand.
    file.resize(80, '\0');
    return Bytes(file);
}

TEST(ModuleFormats, ContentSignaturesLeadToTheirFormats) {
    // The RIFF size field is little-endian, followed by the form type and the first chunk tag; 64
    // filler bytes bring the header to 80.
    const std::string riffWebp = std::string("RIFF\x24\0\0\0WEBPVP8L", 16) + std::string(64, '\x01');
    const struct {
        const char* what;
        std::vector<std::uint8_t> header;
        const char* format;
    } cases[] = {
        {"RIFF WEBP", Bytes(riffWebp), "WEBP"},
        {"RIFF of a WAVE", Bytes(std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(64, '\0')), ""},
        {"major avif", IsoMedia("avif", {"mif1", "miaf"}), "AVIF"},
        {"major mif1, compatible avif", IsoMedia("mif1", {"mif1", "avif"}), "AVIF"},
        {"avis sequence", IsoMedia("avis", {"msf1"}), "AVIF"},
        {"AVIF wins over HEIF brands", IsoMedia("heic", {"avif"}), "AVIF"},
        {"major heic", IsoMedia("heic", {"mif1", "heic"}), "HEIC"},
        {"major mif1 only", IsoMedia("mif1", {"mif1"}), "HEIC"},
        {"hevc sequence", IsoMedia("msf1", {"hevc"}), "HEIC"},
        {"an MP4 video", IsoMedia("isom", {"iso2", "mp41"}), ""},
        {"brand only in the minor version", IsoMedia("isom", {}), ""},
        {"JPEG XL codestream", Bytes(std::string("\xFF\x0A\xFA\x7F", 4) + std::string(60, '\0')), "JXL"},
        {"JPEG XL container",
         Bytes(std::string("\0\0\0\x0CJXL \r\n\x87\n\0\0\0\x14" "ftypjxl ", 24) + std::string(60, '\0')), "JXL"},
    };
    // This case cannot come from IsoMedia directly, which always writes zeros as the minor
    // version.
    std::vector<std::uint8_t> minorOnly = IsoMedia("isom", {});
    // Offset 12 is the minor version: 4 size bytes, 4 bytes of "ftyp", 4 bytes of major brand.
    // Putting "avif" there must still probe as nothing.
    std::copy_n("avif", 4, minorOnly.begin() + 12);  // the minor version is no brand
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table entry of this name only labels the trace; the hand-patched header replaces its
        // bytes.
        EXPECT_EQ(ProbedFormat(std::string(c.what) == "brand only in the minor version" ? minorOnly : c.header),
                  c.format);
    }
}

// Each name maps to a table index or to -1. A leading dot and letter case make no difference, so
// ".HEIF" and "hif" both give 15. "psd", the empty string, an unknown word and a lone dot all give
// -1.
TEST(ModuleFormats, OutputFormatsByNameOrExtension) {
    const std::pair<const char*, int> names[] = {
        {"webp", 13}, {"WEBP", 13}, {".webp", 13}, {"avif", 14}, {"heic", 15}, {".HEIF", 15}, {"hif", 15},
        {"jxl", 16},  {"bmp", 0},   {".JPG", 1},   {"jpeg", 1},  {"tif", 4},   {".tiff", 4},  {"pdf", 12},
        {".emf", 8},  {"wmf", 7},   {"psd", -1},   {"", -1},     {"nope", -1}, {".", -1},
    };
    for (const auto& [name, index] : names) EXPECT_EQ(FindOutputFormat(name), index) << name;
    // FormatName maps an index back to the name that the probes and the batch output use.
    EXPECT_STREQ(FormatName(13), "WEBP");
    EXPECT_STREQ(FormatName(16), "JXL");
}

// --- The WebP module ----------------------------------------------------------------

class WebpModule : public ::testing::Test {
protected:
    // A skip in SetUp skips the test body too. The members home and dir already exist here, so the
    // module can be copied in under the name the loader reports.
    void SetUp() override {
        for (const char* tool : {"cwebp", "dwebp", "img2webp", "gif2webp", "webpmux", "convert"})
            if (!HaveCommand(tool)) GTEST_SKIP() << tool << " is not installed";
        // The copy gets the fixed name webpcodec.so, which later tests expect in listings and
        // error messages.
        std::filesystem::copy_file(PICTORIX_WEBP_MODULE, home.file("webpcodec.so"));
        PluginLoader::Instance().Scan(home.path());
    }

    // A fatal assertion in a helper returns only from the helper, so after a failed command the
    // test runs on and its later steps fail on the missing files.
    void Run(const std::string& command) {
        const CommandResult r = RunCommand(command);
        ASSERT_EQ(r.status, 0) << command << "\n" << r.output;
    }

    // Nothing is asserted here, so callers can check the expected failure statuses; standard input
    // is empty, and the quoted program folder decides which modules the executable sees.
    CommandResult Batch(const std::string& programFolder, const std::string& args) {
        return RunCommand("PICTORIX_HOME=" + Quote(programFolder) + " " + Quote(PICTORIX_BATCH_EXE) + " " + args +
                          " </dev/null");
    }

    // The R,G,B bytes dwebp decodes, composited on white with our rounding.
    std::vector<std::uint8_t> DwebpPixels(const std::string& file) {
        // PAM output always carries four bytes per pixel, R, G, B and alpha, after a text header.
        const CommandResult r = RunCommand("dwebp -quiet -pam " + Quote(file) + " -o -");
        EXPECT_EQ(r.status, 0) << r.output;
        // "ENDHDR\n" is 7 characters, hence the data starting at end + 7; without that marker
        // there are no pixels to compare.
        const std::size_t end = r.output.find("ENDHDR\n");
        if (end == std::string::npos) return {};
        std::vector<std::uint8_t> rgb;
        // The bound stops before any incomplete last pixel.
        for (std::size_t i = end + 7; i + 4 <= r.output.size(); i += 4) {
            const unsigned a = static_cast<std::uint8_t>(r.output[i + 3]);
            for (int c = 0; c < 3; ++c) {
                const unsigned v = static_cast<std::uint8_t>(r.output[i + c]);
                // This is v·a/255 over white, rounded to nearest. Opaque pixels keep v, and a = 0
                // gives (65025 + 127) / 255 = 255. For v = 200 and a = 128: (25600 + 32385 + 127)
                // / 255 = 227.
                rgb.push_back(static_cast<std::uint8_t>((v * a + 255 * (255 - a) + 127) / 255));
            }
        }
        return rgb;
    }

    TempDir home, dir;
};

// Both bitmaps must have the same size, since only a's dimensions drive the loop. The mean squared
// error is taken over three channels per pixel, so an MSE of 1 gives 10·log10(65025) ≈ 48.1 dB.
// Identical pictures return 99 instead of an infinite value.
double Psnr(const Bitmap& a, const Bitmap& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Color p = a.pixel(x, y), q = b.pixel(x, y);
            // The shifts take the three lowest bytes of each Color; any higher byte is ignored.
            for (int shift : {0, 8, 16}) {
                const double d = double((p >> shift) & 0xFF) - double((q >> shift) & 0xFF);
                sum += d * d;
            }
        }
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(WebpModule, FilesOfTheReferenceToolsReadUnderAnyName) {
    const std::string photo = dir.file("photo.png"), alpha = dir.file("alpha.png");
    // The fixed seed makes the plasma picture the same on every run.
    Run("convert -size 67x45 plasma:fractal -seed 3 -depth 8 " + Quote(photo));
    // The rotated second gradient becomes the alpha channel, so alpha.webp has varying
    // transparency.
    Run("convert -size 40x30 gradient:red-blue \\( -size 40x30 gradient:white-black -rotate 90 -resize 40x30! \\) "
        "-alpha off -compose copy-opacity -composite -depth 8 " + Quote(alpha));
    Run("convert -size 24x16 xc:orange " + Quote(dir.file("f1.png")));
    Run("convert -size 24x16 xc:navy " + Quote(dir.file("f2.png")));
    Run("convert -delay 10 -size 20x10 xc:green xc:yellow " + Quote(dir.file("anim.gif")));
    Run("cwebp -quiet " + Quote(photo) + " -o " + Quote(dir.file("lossy.webp")));
    Run("cwebp -quiet -lossless " + Quote(photo) + " -o " + Quote(dir.file("lossless.webp")));
    Run("cwebp -quiet -q 90 " + Quote(alpha) + " -o " + Quote(dir.file("alpha.webp")));
    // img2webp and gif2webp produce animated files, and only their first frames are checked below.
    Run("img2webp -loop 0 " + Quote(dir.file("f1.png")) + " " + Quote(dir.file("f2.png")) + " -o " +
        Quote(dir.file("frames.webp")));
    Run("gif2webp -quiet " + Quote(dir.file("anim.gif")) + " -o " + Quote(dir.file("gif.webp")));

    struct Case {
        const char* file;
        int width, height;
        std::vector<std::uint8_t> expected;  // R,G,B
    };
    // These are the values of ImageMagick's named colours orange and green, written exactly by
    // lossless frames.
    std::vector<std::uint8_t> orange, green;
    for (int i = 0; i < 24 * 16; ++i) orange.insert(orange.end(), {255, 165, 0});
    for (int i = 0; i < 20 * 10; ++i) green.insert(green.end(), {0, 128, 0});
    // The lossy cases use dwebp's pixels as the expected values, so the module must decode
    // bit-for-bit like the reference decoder, not merely closely.
    const Case cases[] = {
        {"lossy.webp", 67, 45, DwebpPixels(dir.file("lossy.webp"))},
        {"lossless.webp", 67, 45, DwebpPixels(dir.file("lossless.webp"))},
        {"alpha.webp", 40, 30, DwebpPixels(dir.file("alpha.webp"))},
        // Animations: the first frame, which both tools stored losslessly.
        {"frames.webp", 24, 16, orange},
        {"gif.webp", 20, 10, green},
    };
    // The lossless file holds the PNG's pixels exactly.
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(test::ImageMagickRgb("convert " + Quote(photo), png));
    // Index 1 is the lossless case.
    EXPECT_EQ(cases[1].expected, png);
    for (const Case& c : cases) {
        const ByteVector data = ReadFileBytes(dir.file(c.file));
        // Wrong extensions and no extension must all decode, so the format is chosen by content,
        // not by name.
        for (const char* name : {"x.webp", "x.WEBP", "x.jpg", "x.png", "x.dat", "x"}) {
            SCOPED_TRACE(std::string(c.file) + " as " + name);
            Bitmap bitmap;
            ASSERT_NO_THROW(DecodePicture(name, data, bitmap));
            ASSERT_EQ(bitmap.width(), c.width);
            ASSERT_EQ(bitmap.height(), c.height);
            // Even the file with alpha comes out as 24 bits, matching DwebpPixels' compositing on
            // white.
            EXPECT_EQ(bitmap.bitsPerPixel(), 24);
            EXPECT_EQ(test::CountDifferences(bitmap, c.expected), 0);
        }
    }
}

TEST_F(WebpModule, MetadataChunksComeAndGo) {
    const std::string exif("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    const std::string icc = "not really a profile, but bytes to keep";
    WriteText(dir.file("exif.bin"), "Exif" + std::string(2, '\0') + exif);  // as some writers store it
    WriteText(dir.file("xmp.xml"), xmp);
    WriteText(dir.file("profile.icc"), icc);
    Run("convert -size 9x7 gradient:red-blue " + Quote(dir.file("p.png")));
    Run("cwebp -quiet " + Quote(dir.file("p.png")) + " -o " + Quote(dir.file("p.webp")));
    // Each webpmux step reads the previous step's output, so exi.webp ends up with all three
    // chunks.
    Run("webpmux -set exif " + Quote(dir.file("exif.bin")) + " " + Quote(dir.file("p.webp")) + " -o " +
        Quote(dir.file("e.webp")));
    Run("webpmux -set xmp " + Quote(dir.file("xmp.xml")) + " " + Quote(dir.file("e.webp")) + " -o " +
        Quote(dir.file("ex.webp")));
    Run("webpmux -set icc " + Quote(dir.file("profile.icc")) + " " + Quote(dir.file("ex.webp")) + " -o " +
        Quote(dir.file("exi.webp")));

    Bitmap bitmap;
    PictureMetadata read;
    LoadPicture(dir.file("exi.webp"), bitmap, &read);
    EXPECT_EQ(std::string(read.exif.begin(), read.exif.end()), exif) << "the \"Exif\\0\\0\" is dropped";
    EXPECT_EQ(read.xmp, xmp);
    EXPECT_EQ(std::string(read.icc.begin(), read.icc.end()), icc);
    EXPECT_FALSE(read.upright);

    // Written back, webpmux finds the same chunks.
    FormatOptions webp;
    // 13 is the WEBP index, as FindOutputFormat shows above.
    webp.format = 13;
    // The metadata that was read is passed back to the encoder, so the written file must carry the
    // same three chunks.
    WriteBytes(dir.file("out.webp"), EncodePicture(bitmap, webp, read));
    // Every chunk is extracted to the same file "got", which is overwritten on each pass.
    for (const auto& [chunk, expected] : {std::pair{"exif", exif}, std::pair{"xmp", xmp}, std::pair{"icc", icc}}) {
        Run("webpmux -get " + std::string(chunk) + " " + Quote(dir.file("out.webp")) + " -o " +
            Quote(dir.file("got")));
        EXPECT_EQ(ReadText(dir.file("got")), expected) << chunk;
    }
    // Without metadata the file is a plain one, as cwebp writes it.
    const ByteVector plain = EncodePicture(bitmap, webp);
    // Bytes 12 to 15 hold the first chunk tag after "RIFF", the size and "WEBP"; "VP8 " there
    // means a lossy, simple file with no extended header chunk.
    EXPECT_EQ(std::string(plain.begin() + 12, plain.begin() + 16), "VP8 ");
}

TEST_F(WebpModule, OutputsOpenInDwebpLosslessIsExactLossyIsClose) {
    const Bitmap picture = Gradient(83, 61, 7);
    FormatOptions webp;
    webp.format = 13;
    webp.webpLossless = true;
    Bitmap back;
    // Lossless must round-trip exactly through the module's own decoder.
    DecodePicture("a.webp", EncodePicture(picture, webp), back);
    EXPECT_TRUE(SamePixels(back, picture));

    // A photograph at the defaults (quality 80, effort 4), through the batch.
    const std::string photo = dir.file("photo.jpg");
    Run("convert -seed 4 -size 256x192 plasma: -quality 95 " + Quote(photo));
    // The batch writes its output beside the source with the new extension, as the next line
    // expects.
    const CommandResult r = Batch(home.path(), "--format webp " + Quote(photo));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string output = dir.file("photo.webp");
    ASSERT_TRUE(FileExists(output));
    // dwebp gives an independent check that the batch output is a valid WebP of the right size.
    Run("dwebp -quiet " + Quote(output) + " -ppm -o " + Quote(dir.file("check.ppm")));
    EXPECT_EQ(RunCommand("identify -format %wx%h " + Quote(dir.file("check.ppm"))).output, "256x192");
    Bitmap source, lossy;
    LoadPicture(photo, source);
    LoadPicture(output, lossy);
    // Measured 30.87 dB on this noisy picture.
    EXPECT_GT(Psnr(source, lossy), 30.5);
    // The options reach libwebp: quality 30 gives a smaller file.
    const CommandResult small =
        Batch(home.path(), "--format .WEBP --set format.webpquality=30 --set filename.modify=1 "
                           "--set filename.filename=small " + Quote(photo));
    ASSERT_EQ(small.status, 0) << small.output;
    EXPECT_LT(std::filesystem::file_size(dir.file("small.webp")), std::filesystem::file_size(output));
}

TEST_F(WebpModule, DamagedFilesFailWithAClearErrorNamingTheFile) {
    FormatOptions webp;
    webp.format = 13;
    // The same gradient is encoded lossy, then lossless, so truncation is tried on both kinds of
    // bitstream.
    const ByteVector good = EncodePicture(Gradient(64, 48, 3), webp);
    webp.webpLossless = true;
    const ByteVector lossless = EncodePicture(Gradient(64, 48, 3), webp);
    // The header is well formed, so the file passes the probe; the patterned bytes after it must
    // then fail inside the decoder, whose message contains "WebP".
    std::vector<std::uint8_t> garbage = Bytes(std::string("RIFF\x40\0\0\0WEBPVP8 ", 16));
    for (int i = 0; i < 60; ++i) garbage.push_back(static_cast<std::uint8_t>(i * 37));
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* cause;
    } cases[] = {
        {"half.webp", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2), "truncated"},
        {"halflossless.webp", std::vector<std::uint8_t>(lossless.begin(), lossless.begin() + lossless.size() / 2),
         "truncated"},
        {"header.webp", std::vector<std::uint8_t>(good.begin(), good.begin() + 20), "truncated"},
        {"garbage.webp", garbage, "WebP"},
        {"text.webp", Bytes("this is not a picture at all"), "not a WEBP picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.file(c.name), c.bytes);
        Bitmap bitmap = Gradient(2, 2);
        try {
            LoadPicture(dir.file(c.name), bitmap);
            ADD_FAILURE() << "read";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos) << e.what();
        }
        EXPECT_TRUE(SamePixels(bitmap, Gradient(2, 2)));
        // For each damaged file the batch exits with 1 and prints both the path and the same
        // cause.
        const CommandResult r = Batch(home.path(), "--format png " + Quote(dir.file(c.name)));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find(dir.file(c.name)), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.cause), std::string::npos) << r.output;
    }
}

TEST_F(WebpModule, WithoutTheModuleWebpIsUnavailableAndJpegsStillConvert) {
    const std::string photo = dir.file("photo.jpg");
    Run("convert -size 32x24 gradient:red-blue " + Quote(photo));
    Run("cwebp -quiet -lossless " + Quote(photo) + " -o " + Quote(dir.file("web.webp")));

    CommandResult r = Batch(home.path(), "--list-formats");
    ASSERT_EQ(r.status, 0) << r.output;
    // The spacing is part of the expected listing, which has columns for name, mode, format number
    // and extensions.
    EXPECT_NE(r.output.find("WEBP  read/write format.format=13  .webp "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("module webpcodec.so"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("JPG   read/write format.format=1   .jpg .jpeg "), std::string::npos) << r.output;

    TempDir bare, broken;
    // Text bytes where a shared library should be make loading fail with the loader's "invalid ELF
    // header" message.
    WriteText(broken.file("webpcodec.so"), std::string(200, 'x'));  // not a library
    const struct {
        const TempDir* folder;
        std::string reason;
    } hidden[] = {
        {&bare, "module webpcodec.so not found in " + bare.path()},
        {&broken, broken.file("webpcodec.so") + ": invalid ELF header"},
    };
    // An empty folder and a folder holding the broken file must both report the module as
    // unavailable with the stated reason, while other formats keep working.
    for (const auto& h : hidden) {
        SCOPED_TRACE(h.reason);
        r = Batch(h.folder->path(), "--list-formats");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("unavailable: " + h.reason), std::string::npos) << r.output;

        r = Batch(h.folder->path(), "--format webp " + Quote(photo));
        // An output format that cannot be written fails the whole run with status 2, and no file
        // is written.
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.output.find("Cannot write WEBP pictures: " + h.reason), std::string::npos) << r.output;
        EXPECT_FALSE(FileExists(dir.file("photo.webp")));

        // web.jpg has WebP content under a JPEG name, so it is still reported as WEBP. It is
        // copied once and reused for the second folder.
        for (const char* name : {"web.webp", "web.jpg"}) {
            if (!FileExists(dir.file(name))) std::filesystem::copy_file(dir.file("web.webp"), dir.file(name));
            r = Batch(h.folder->path(), "--format png " + Quote(dir.file(name)));
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.output.find(dir.file(name) + ": Cannot read WEBP pictures: " + h.reason), std::string::npos)
                << r.output;
        }

        // JPEG to PNG must still succeed without the module; the output is removed so the next
        // folder's run is checked afresh.
        r = Batch(h.folder->path(), "--format png " + Quote(photo));
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(FileExists(dir.file("photo.png")));
        std::filesystem::remove(dir.file("photo.png"));
    }
    // An unknown format name is also status 2, with a message naming the option.
    r = Batch(home.path(), "--format nothing " + Quote(photo));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("--format nothing: no output format"), std::string::npos) << r.output;
}

TEST_F(WebpModule, ThePluginLoaderReadsVersionTwoModulesFromMemory) {
    // A version 2 module chosen by extension, as plug-ins are: no temporary file.
    PluginLoader loader;
    ASSERT_TRUE(loader.Scan(home.path()));
    EXPECT_EQ(loader.LoadExtensions(), (std::vector<std::string>{"webp"}));
    EXPECT_EQ(loader.ModuleFormatName("webpcodec.so"), "WEBP");
    EXPECT_EQ(loader.ModuleProblem("webpcodec.so"), "");
    // lossless=1 with quality 100 makes the 5×4 gradient round-trip exactly.
    const ByteVector file = loader.Encode(Gradient(5, 4), "webp", "quality=100;lossless=1");
    Bitmap bitmap;
    // The path only names the input; Decode works on the given bytes, which a nonexistent path
    // shows.
    loader.Decode("/nonexistent/x.webp", file, bitmap);
    EXPECT_TRUE(SamePixels(bitmap, Gradient(5, 4)));
    WriteBytes(dir.file("y.webp"), file);
    // Load reads the same bytes back from disk and must give the same pixels.
    loader.Load(dir.file("y.webp"), bitmap);
    EXPECT_TRUE(SamePixels(bitmap, Gradient(5, 4)));
}

// AVIF, HEIC and JPEG XL files of the reference encoders reach their modules through
// the program's own routes, under their names and under wrong ones, with the pixels
// of the reference decoders.
TEST(ModuleFormats, FilesOfTheReferenceEncodersReadUnderAnyName) {
    for (const char* tool : {"avifenc", "avifdec", "heif-enc", "heif-convert", "cjxl", "djxl", "convert"})
        if (!HaveCommand(tool)) GTEST_SKIP() << tool << " is not installed";
    TempDir home, dir;
    // Each module is copied under the file name the loader is expected to use for it.
    for (const auto& [module, file] : {std::pair{PICTORIX_AVIF_MODULE, "avifcodec.so"},
                                       std::pair{PICTORIX_HEIF_MODULE, "heifcodec.so"},
                                       std::pair{PICTORIX_JXL_MODULE, "jxlcodec.so"}})
        std::filesystem::copy_file(module, home.file(file));
    PluginLoader::Instance().Scan(home.path());
    const std::string source = dir.file("source.png");
    ASSERT_EQ(RunCommand("convert -size 45x31 plasma:fractal -seed 5 -depth 8 " + Quote(source)).status, 0);
    const struct {
        const char* file;
        // Each encode string ends where the output path goes, hence heif-enc's trailing "-o "; the
        // decoders take the input, then decoded.png.
        std::string encode, decode;  // the reference tools; the decoder writes decoded.png
    } cases[] = {
        {"photo.avif", "avifenc -s 8 " + Quote(source) + " ", "avifdec "},
        {"photo.heic", "heif-enc -q 60 " + Quote(source) + " -o ", "heif-convert "},
        {"photo.jxl", "cjxl -q 90 " + Quote(source) + " ", "djxl "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = dir.file(c.file), decoded = dir.file("decoded.png");
        // Appending 2>&1 captures the tools' error messages for the failure report.
        CommandResult r = RunCommand(c.encode + Quote(file) + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
        r = RunCommand(c.decode + Quote(file) + " " + Quote(decoded) + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
        std::vector<std::uint8_t> expected;
        // The expected pixels come from the reference decoder's PNG, not from the source, since
        // all three encodings are lossy.
        ASSERT_TRUE(test::ImageMagickRgb("convert " + Quote(decoded), expected));
        const ByteVector data = ReadFileBytes(file);
        const std::string own = std::filesystem::path(c.file).extension().string();
        // The file's own extension comes first, then wrong ones and none, so content decides the
        // module.
        for (const std::string& name : std::vector<std::string>{"x" + own, "x.jpg", "x.png", "x.dat", "x"}) {
            SCOPED_TRACE(name);
            Bitmap bitmap;
            ASSERT_NO_THROW(DecodePicture(name, data, bitmap));
            ASSERT_EQ(bitmap.width(), 45);
            ASSERT_EQ(bitmap.height(), 31);
            EXPECT_EQ(test::CountDifferences(bitmap, expected, 1), 0);
        }
    }
}

}  // namespace
}  // namespace pictorix
