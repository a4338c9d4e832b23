// The AVIF, HEIF and JPEG XL modules through their version 2 tables: files of the
// formats' reference encoders read as the reference decoders read them, the container's
// transformations applied, the modules' own files opened by the reference decoders,
// metadata kept both ways, and damaged files refused with a reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec_module_util.h"
#include "reader_test_util.h"

namespace pictorix::test {
namespace {

struct ModuleInfo {
    const char* name;  // FormatName
    const char* path;
    const char* filter;
};

const ModuleInfo kAvif{"AVIF", PICTORIX_AVIF_MODULE, "AVIF (*.avif)|*.avif"};
const ModuleInfo kHeif{"HEIC", PICTORIX_HEIF_MODULE, "HEIF (*.heic, *.heif, *.hif)|*.heic;*.heif;*.hif"};
const ModuleInfo kJxl{"JXL", PICTORIX_JXL_MODULE, "JPEG XL (*.jxl)|*.jxl"};
const ModuleInfo* const kModules[] = {&kAvif, &kHeif, &kJxl};

const CodecModule& Module(const ModuleInfo& info) {
    static std::map<std::string, std::unique_ptr<CodecModule>> opened;
    auto& module = opened[info.name];
    if (!module) module = std::make_unique<CodecModule>(info.path);
    return *module;
}

bool HaveTools(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (!HaveCommand(name)) return false;
    return true;
}

// A picture as 8-bit red, green, blue, alpha samples, rows packed.
struct Rgba {
    int width = 0;
    int height = 0;
    ByteVector samples;
};

// What ImageMagick reads from a PNG (of a reference decoder), alpha kept.
Rgba MagickRgba(const std::string& path) {
    Rgba result;
    const auto size = Stdout("identify -format '%w %h' " + Quote(path));
    if (!size) return result;
    std::sscanf(std::string(size->begin(), size->end()).c_str(), "%d %d", &result.width, &result.height);
    if (auto samples = Stdout("convert " + Quote(path) + " -depth 8 rgba:-")) result.samples = std::move(*samples);
    return result;
}

// The module's blue, green, red (alpha) against the reference's RGBA: the largest
// difference of any sample, or -1 when the sizes differ.
int LargestDifference(const ModulePicture& ours, const Rgba& reference) {
    if (ours.width != reference.width || ours.height != reference.height ||
        reference.samples.size() != std::size_t(reference.width) * std::size_t(reference.height) * 4)
        return -1;
    int largest = 0;
    for (std::size_t i = 0; i < std::size_t(ours.width) * std::size_t(ours.height); ++i) {
        const std::uint8_t* p = &ours.pixels[i * std::size_t(ours.channels)];
        const std::uint8_t* r = &reference.samples[i * 4];
        const int alpha = ours.channels == 4 ? p[3] : 255;
        for (const int d : {p[2] - r[0], p[1] - r[1], p[0] - r[2], alpha - r[3]}) largest = std::max(largest, std::abs(d));
    }
    return largest;
}

double Psnr(const ByteVector& a, const ByteVector& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// The scratch folder with the source pictures all tests share, made once.
class CodecModules : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir();
        // A photograph-like picture (96 x 64) and the same with a gradient as alpha.
        RunCommand("convert -size 96x64 -seed 5 plasma:tomato-steelblue -blur 0x1 -depth 8 " + Quote(File("source.png")));
        RunCommand("convert " + Quote(File("source.png")) + " \\( -size 96x64 gradient:white-black \\) -alpha off"
                   " -compose copy_opacity -composite -depth 8 " + Quote(File("alpha.png")));
        if (auto rgb = Stdout("convert " + Quote(File("source.png")) + " -depth 8 rgb:-")) sourceRgb_ = *rgb;
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        for (const ModuleInfo* info : kModules) ASSERT_NE(Module(*info).table(), nullptr) << info->path;
        if (!HaveImageMagick() || sourceRgb_.size() != 96 * 64 * 3) GTEST_SKIP() << "ImageMagick is not here";
    }

    static std::string File(const std::string& name) { return folder_->file(name); }
    // The source picture as blue, green, red.
    static ByteVector SourceBgr() {
        ByteVector bgr = sourceRgb_;
        for (std::size_t i = 0; i + 2 < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
        return bgr;
    }

    static TempDir* folder_;
    static ByteVector sourceRgb_;
};
TempDir* CodecModules::folder_ = nullptr;
ByteVector CodecModules::sourceRgb_;

TEST_F(CodecModules, TablesFollowInterfaceVersionTwo) {
    for (const ModuleInfo* info : kModules) {
        SCOPED_TRACE(info->name);
        const PictorixPluginFunctions* table = Module(*info).table();
        EXPECT_EQ(table->Version, 2u);
        EXPECT_EQ(table->Size, sizeof(PictorixPluginFunctions));
        EXPECT_STREQ(table->FormatName(), info->name);
        EXPECT_STREQ(table->GetLoadFilter(), info->filter);
        EXPECT_STREQ(table->GetSaveFilter(), info->filter);
        EXPECT_GT(table->ProbeLength, 0u);
        ASSERT_TRUE(table->Decode && table->FreeDecoded && table->Encode && table->FreeEncoded && table->LastErrorMessage);
    }
}

// Each reference encoder's file (8-bit, 10-bit, alpha, lossy, lossless) decodes to the
// reference decoder's pixels: exactly where both sit on the same library, within 1
// where the reduction to 8 bits or the float to 8-bit step differ. Each file is also
// recognised by its own module's probe and by no other.
TEST_F(CodecModules, ReferenceEncodersFilesDecodeAsTheReferenceDecoders) {
    if (!HaveTools({"avifenc", "avifdec", "heif-enc", "heif-convert", "cjxl", "djxl"}))
        GTEST_SKIP() << "the reference tools are not here";
    struct Case {
        const ModuleInfo* module;
        const char* file;
        std::string encode;  // %s: source, %o: the file
        const char* decode;  // the reference decoder, with %o the file and %r the PNG
        int tolerance;
        int channels;
    };
    const Case cases[] = {
        {&kAvif, "8bit.avif", "avifenc -s 8 -d 8 source.png %o", "avifdec %o %r", 0, 3},
        {&kAvif, "10bit.avif", "avifenc -s 8 -d 10 source.png %o", "avifdec %o %r", 1, 3},
        {&kAvif, "12bit.avif", "avifenc -s 8 -d 12 --yuv 444 source.png %o", "avifdec %o %r", 1, 3},
        {&kAvif, "alpha.avif", "avifenc -s 8 alpha.png %o", "avifdec %o %r", 0, 4},
        {&kAvif, "grey.avif", "avifenc -s 8 --yuv 400 source.png %o", "avifdec %o %r", 0, 3},
        {&kHeif, "plain.heic", "heif-enc -q 60 source.png -o %o", "heif-convert %o %r", 0, 3},
        {&kHeif, "alpha.heic", "heif-enc -q 60 alpha.png -o %o", "heif-convert %o %r", 0, 4},
        {&kJxl, "lossy.jxl", "cjxl source.png %o -q 80", "djxl %o %r", 1, 3},
        {&kJxl, "lossless.jxl", "cjxl source.png %o -d 0", "djxl %o %r", 0, 3},
        {&kJxl, "alpha.jxl", "cjxl alpha.png %o -q 85", "djxl %o %r", 1, 4},
        {&kJxl, "grey.jxl", "convert source.png -colorspace gray grey.png && cjxl grey.png %o -q 80", "djxl %o %r", 1, 3},
    };
    const auto fill = [](std::string text, const std::string& file) {
        for (std::size_t at; (at = text.find("%o")) != std::string::npos;) text.replace(at, 2, Quote(File(file)));
        for (std::size_t at; (at = text.find("%r")) != std::string::npos;) text.replace(at, 2, Quote(File(file + ".png")));
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(RunCommand("cd " + Quote(folder_->path()) + " && " + fill(c.encode, c.file)).status, 0);
        ASSERT_EQ(RunCommand(fill(c.decode, c.file)).status, 0);
        const ByteVector bytes = ReadBytes(File(c.file));
        const ModulePicture picture = Module(*c.module).Decode(bytes);
        ASSERT_EQ(picture.status, 0) << picture.error;
        EXPECT_EQ(picture.channels, c.channels);
        EXPECT_TRUE(picture.upright);
        const int difference = LargestDifference(picture, MagickRgba(File(std::string(c.file) + ".png")));
        EXPECT_TRUE(difference >= 0 && difference <= c.tolerance) << difference;
        for (const ModuleInfo* other : kModules) EXPECT_EQ(Module(*other).Probe(bytes), other == c.module) << other->name;
    }
}

// libavif leaves the container's crop, rotation and mirror to its caller; the module
// applies them, as ImageMagick does to avifdec's untransformed picture here.
TEST_F(CodecModules, AvifContainerTransformationsAreApplied) {
    if (!HaveTools({"avifenc", "avifdec"})) GTEST_SKIP() << "the reference tools are not here";
    struct Case {
        const char* file;
        const char* encoderOptions;
        const char* magickSteps;  // what the transformation does to avifdec's picture
        int width, height;
    };
    const Case cases[] = {
        {"irot1.avif", "--irot 1", "-rotate -90", 64, 96},
        {"irot3.avif", "--irot 3", "-rotate 90", 64, 96},
        {"imir0.avif", "--imir 0", "-flip", 96, 64},
        {"imir1.avif", "--imir 1", "-flop", 96, 64},
        {"crop.avif", "--crop 8,4,40,30", "-crop 40x30+8+4 +repage", 40, 30},
        {"both.avif", "--irot 1 --imir 1", "-rotate -90 -flop", 64, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = File(c.file), reference = File(std::string(c.file) + ".png");
        ASSERT_EQ(RunCommand("avifenc -s 8 --yuv 444 " + std::string(c.encoderOptions) + " " + Quote(File("source.png")) +
                             " " + Quote(file))
                      .status,
                  0);
        ASSERT_EQ(RunCommand("avifdec " + Quote(file) + " " + Quote(reference) + " && mogrify " + c.magickSteps + " " +
                             Quote(reference))
                      .status,
                  0);
        const ModulePicture picture = Module(kAvif).Decode(ReadBytes(file));
        ASSERT_EQ(picture.status, 0) << picture.error;
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_TRUE(picture.upright);
        EXPECT_EQ(LargestDifference(picture, MagickRgba(reference)), 0);
    }
}

// The rotation in the container, written by libheif itself: the module gives the turned
// picture (as heif-convert does) and says it is upright.
TEST_F(CodecModules, HeicRotationInItsContainerIsApplied) {
    if (!HaveTools({"heif-convert"})) GTEST_SKIP() << "heif-convert is not here";
    const std::string file = File("rotated.heic");
    // 6: turned 90 degrees clockwise to be seen upright.
    ASSERT_EQ(RunCommand(Quote(PICTORIX_MAKE_ROTATED_HEIC) + " " + Quote(file) + " 6").status, 0);
    const ModulePicture picture = Module(kHeif).Decode(ReadBytes(file));
    ASSERT_EQ(picture.status, 0) << picture.error;
    ASSERT_EQ(picture.width, 32);
    ASSERT_EQ(picture.height, 64);
    EXPECT_TRUE(picture.upright);
    // The written quarters: red top left, green top right, blue bottom left, white bottom
    // right; turned clockwise, blue is top left and green bottom right.
    const auto colourAt = [&](int x, int y) {
        const std::uint8_t* p = &picture.pixels[(std::size_t(y) * 32 + x) * 3];
        return std::vector<int>{p[2], p[1], p[0]};
    };
    const struct {
        int x, y;
        std::vector<int> rgb;
    } quarters[] = {{8, 16, {0, 0, 255}}, {24, 16, {255, 0, 0}}, {8, 48, {255, 255, 255}}, {24, 48, {0, 255, 0}}};
    for (const auto& q : quarters) {
        const std::vector<int> got = colourAt(q.x, q.y);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], q.rgb[k], 24) << q.x << "," << q.y;
    }
    ASSERT_EQ(RunCommand("heif-convert " + Quote(file) + " " + Quote(file + ".png")).status, 0);
    EXPECT_EQ(LargestDifference(picture, MagickRgba(file + ".png")), 0);
}

// An AVIF image sequence and an animated JPEG XL give their first frame (red), not the
// second (blue).
TEST_F(CodecModules, AnimationsGiveTheirFirstFrame) {
    if (!HaveTools({"avifenc", "cjxl"})) GTEST_SKIP() << "the reference tools are not here";
    const std::string red = File("red.png"), blue = File("blue.png");
    ASSERT_EQ(RunCommand("convert -size 48x32 xc:red PNG24:" + Quote(red) + " && convert -size 48x32 xc:blue PNG24:" +
                         Quote(blue) + " && convert -delay 10 " + Quote(red) + " " + Quote(blue) + " " +
                         Quote(File("animation.gif")))
                  .status,
              0);
    struct Case {
        const ModuleInfo* module;
        const char* file;
        std::string encode;
    };
    const Case cases[] = {
        {&kAvif, "sequence.avif", "avifenc -s 8 " + Quote(red) + " " + Quote(blue) + " " + Quote(File("sequence.avif"))},
        {&kJxl, "animation.jxl", "cjxl " + Quote(File("animation.gif")) + " " + Quote(File("animation.jxl")) + " -d 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(RunCommand(c.encode).status, 0);
        const ModulePicture picture = Module(*c.module).Decode(ReadBytes(File(c.file)));
        ASSERT_EQ(picture.status, 0) << picture.error;
        ASSERT_EQ(picture.width, 48);
        ASSERT_EQ(picture.height, 32);
        for (std::size_t i = 0; i < picture.pixels.size(); i += std::size_t(picture.channels)) {
            ASSERT_LE(picture.pixels[i], 8) << "blue at " << i;
            ASSERT_GE(picture.pixels[i + 2], 247) << "red at " << i;
        }
    }
}

// The modules' own files at the default options: the reference decoders open them with
// the right size and pixels close to the source (bounds just under the measured PSNR:
// at the defaults AVIF 35.9 dB, HEIC 37.2 dB, JPEG XL 38.0 dB; AVIF 95 42.2, HEIC 95
// 39.0, JPEG XL 98 43.9); lossless JPEG XL gives the source back.
TEST_F(CodecModules, WrittenFilesOpenInTheReferenceDecoders) {
    if (!HaveTools({"avifdec", "heif-convert", "djxl"})) GTEST_SKIP() << "the reference tools are not here";
    struct Case {
        const ModuleInfo* module;
        const char* options;
        const char* file;
        const char* decode;
        double minimumPsnr;
    };
    const Case cases[] = {
        {&kAvif, "quality=60;speed=6", "written.avif", "avifdec %o %r", 35.5},
        {&kHeif, "quality=60", "written.heic", "heif-convert %o %r", 36.8},
        {&kJxl, "quality=90;effort=7", "written.jxl", "djxl %o %r", 37.5},
        {&kJxl, "quality=100;effort=7", "lossless-written.jxl", "djxl %o %r", 99},
        // The options are honoured: a higher quality gives a closer picture.
        {&kAvif, "speed=8;quality=95", "quality95.avif", "avifdec %o %r", 41.7},
        {&kHeif, "quality=95", "quality95.heic", "heif-convert %o %r", 38.5},
        {&kJxl, "effort=3;quality=98", "quality98.jxl", "djxl %o %r", 43.5},
        {&kAvif, "colour=blue;quality=60", "unknown-key.avif", "avifdec %o %r", 35.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ByteVector bytes;
        std::string error;
        ASSERT_EQ(Module(*c.module).Encode(96, 64, SourceBgr(), c.options, bytes, &error), 0) << error;
        WriteBytes(File(c.file), bytes);
        std::string decode = c.decode;
        decode.replace(decode.find("%o"), 2, Quote(File(c.file)));
        decode.replace(decode.find("%r"), 2, Quote(File(std::string(c.file) + ".png")));
        ASSERT_EQ(RunCommand(decode).status, 0);
        const Rgba reference = MagickRgba(File(std::string(c.file) + ".png"));
        ASSERT_EQ(reference.width, 96);
        ASSERT_EQ(reference.height, 64);
        ByteVector rgb;
        for (std::size_t i = 0; i + 3 < reference.samples.size() + 1; i += 4)
            rgb.insert(rgb.end(), reference.samples.begin() + long(i), reference.samples.begin() + long(i) + 3);
        const double psnr = Psnr(rgb, sourceRgb_);
        std::cout << "  " << c.file << ": " << bytes.size() << " bytes, PSNR " << psnr << " dB\n";
        EXPECT_GE(psnr, c.minimumPsnr);
        // The module reads its own file as the reference decoder does.
        const ModulePicture picture = Module(*c.module).Decode(bytes);
        ASSERT_EQ(picture.status, 0) << picture.error;
        EXPECT_LE(LargestDifference(picture, reference), c.module == &kJxl ? 1 : 0);
        if (std::string(c.options).starts_with("quality=100")) {
            EXPECT_EQ(picture.pixels, SourceBgr());
        }
    }
}

// EXIF, XMP and an ICC profile handed to Encode come back from Decode byte for byte,
// and exiftool finds the EXIF's Make in the written file.
TEST_F(CodecModules, MetadataIsWrittenAndReadBack) {
    const std::string profilePath = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
    if (!HaveTools({"exiftool"}) || !std::filesystem::exists(profilePath))
        GTEST_SKIP() << "exiftool or the colour profile of icc-profiles-free is not here";
    const std::string jpeg = File("exif.jpg");
    ASSERT_EQ(RunCommand("convert -size 8x8 xc:red " + Quote(jpeg) + " && exiftool -q -overwrite_original"
                         " -Make=PictorixTestMake -Model=Module " + Quote(jpeg))
                  .status,
              0);
    const auto exif = Stdout("exiftool -b -EXIF " + Quote(jpeg));
    ASSERT_TRUE(exif && exif->size() > 8 && (*exif)[0] == 'M');
    const std::string xmpText = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/"
                                "02/22-rdf-syntax-ns#\"/></x:xmpmeta>";
    const ByteVector xmp(xmpText.begin(), xmpText.end());
    const ByteVector icc = ReadBytes(profilePath);
    struct Case {
        const ModuleInfo* module;
        const char* options;
        const char* file;
    };
    const Case cases[] = {{&kAvif, "", "meta.avif"},
                          {&kHeif, "", "meta.heic"},
                          {&kJxl, "", "meta.jxl"},
                          {&kJxl, "quality=100", "meta-lossless.jxl"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ByteVector bytes;
        std::string error;
        ASSERT_EQ(Module(*c.module).Encode(96, 64, SourceBgr(), c.options, bytes, &error, *exif, xmp, icc), 0) << error;
        const ModulePicture picture = Module(*c.module).Decode(bytes);
        ASSERT_EQ(picture.status, 0) << picture.error;
        EXPECT_EQ(picture.exif, *exif);
        EXPECT_EQ(picture.xmp, xmp);
        EXPECT_EQ(picture.icc, icc);
        WriteBytes(File(c.file), bytes);
        EXPECT_EQ(RunCommand("exiftool -s3 -Make " + Quote(File(c.file))).output, "PictorixTestMake\n");
    }
    // Without metadata nothing comes back, not even a made-up sRGB profile.
    for (const ModuleInfo* info : kModules) {
        ByteVector bytes;
        ASSERT_EQ(Module(*info).Encode(96, 64, SourceBgr(), "", bytes), 0) << info->name;
        const ModulePicture picture = Module(*info).Decode(bytes);
        ASSERT_EQ(picture.status, 0) << info->name;
        EXPECT_TRUE(picture.exif.empty() && picture.xmp.empty() && picture.icc.empty()) << info->name;
    }
}

// Truncated, garbage and damaged files: a failure status and a reason, never a crash
// (the suite runs under the address sanitizer too).
TEST_F(CodecModules, DamagedFilesAreRefusedWithAReason) {
    std::mt19937 random(22);
    for (const ModuleInfo* info : kModules) {
        SCOPED_TRACE(info->name);
        ByteVector good;
        ASSERT_EQ(Module(*info).Encode(96, 64, SourceBgr(), "", good), 0);
        std::vector<ByteVector> damaged;
        damaged.push_back({});
        ByteVector garbage(4000);
        for (auto& b : garbage) b = std::uint8_t(random());
        damaged.push_back(garbage);
        // The format's own signature followed by garbage.
        ByteVector signed_(good.begin(), good.begin() + 40);
        signed_.insert(signed_.end(), garbage.begin(), garbage.end());
        damaged.push_back(signed_);
        for (const std::size_t length : {std::size_t(2), std::size_t(12), std::size_t(33), good.size() / 4,
                                         good.size() / 2, good.size() - 100})
            damaged.emplace_back(good.begin(), good.begin() + long(length));
        // Sizes beyond the limits claimed in the ISO-BMFF "ispe" boxes: a side above 2^20,
        // more than 2^30 pixels.
        for (const auto& [width, height] : {std::pair{(1u << 20) + 1, 16u}, std::pair{40000u, 40000u}}) {
            ByteVector claim = good;
            for (std::size_t at = 0; at + 16 <= claim.size(); ++at) {
                if (std::memcmp(&claim[at], "ispe", 4) != 0) continue;
                for (int k = 0; k < 4; ++k) {
                    claim[at + 8 + k] = std::uint8_t(width >> (24 - 8 * k));
                    claim[at + 12 + k] = std::uint8_t(height >> (24 - 8 * k));
                }
            }
            if (claim != good) damaged.push_back(claim);
        }
        for (const ByteVector& bytes : damaged) {
            const ModulePicture picture = Module(*info).Decode(bytes);
            EXPECT_NE(picture.status, 0) << bytes.size() << " bytes";
            EXPECT_TRUE(picture.error.starts_with(std::string(info->name) + ": ")) << picture.error;
        }
        // Random bytes changed: any outcome but a crash, and a reason with every failure.
        for (int round = 0; round < 30; ++round) {
            ByteVector bytes = good;
            for (int k = 0; k < 8; ++k) bytes[random() % bytes.size()] = std::uint8_t(random());
            const ModulePicture picture = Module(*info).Decode(bytes);
            if (picture.status != 0) {
                EXPECT_FALSE(picture.error.empty());
            }
        }
    }
}

// Pictures the program cannot hand over are refused with a reason, not written.
TEST_F(CodecModules, EncodeRefusesWhatItCannotWrite) {
    for (const ModuleInfo* info : kModules) {
        const PictorixPluginFunctions* table = Module(*info).table();
        ByteVector pixels(4 * 4 * 4, 128);
        PictorixPicture picture{};
        picture.Width = 4;
        picture.Height = 4;
        picture.BytesPerLine = 16;
        picture.PixelFormat = 4;
        picture.Pixels = pixels.data();
        std::uint8_t* bytes = nullptr;
        std::uint64_t size = 0;
        EXPECT_EQ(table->Encode(&picture, "", &bytes, &size), PICTORIX_PLUGIN_BAD_PIXEL_FORMAT) << info->name;
        EXPECT_NE(std::string(table->LastErrorMessage()), "") << info->name;
        EXPECT_EQ(bytes, nullptr);
    }
}

}  // namespace
}  // namespace pictorix::test
