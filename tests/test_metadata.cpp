// Metadata through a run: auto-rotation by the EXIF orientation, what the outputs
// carry, and damaged EXIF data. Fixtures are made at test time with exiftool and
// checked with exiftool and ImageMagick.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_util.h"
#include "engine/batch.h"
#include "engine/output_stamp.h"
#include "operations/orientation.h"
#include "pictureio/codecs/jpeg.h"
#include "pictureio/metadata/metadata_edit.h"
#include "pictureio/picture_io.h"
#include "reader_test_util.h"
#include "test_util.h"

using namespace pictorix;
using namespace pictorix::test;

namespace {

constexpr int kJpg = 1, kPng = 2, kTif = 4;

bool HaveTools() { return HaveCommand("exiftool") && HaveCommand("convert"); }

// Runs exiftool and gives its output ("[Group] Tag : value" lines).
std::string ExifTool(const std::string& arguments) { return RunCommand("exiftool " + arguments).output; }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A 12 x 8 picture without symmetry: every turn and mirror gives other pixels.
Bitmap Asymmetric() {
    Bitmap b = Gradient(12, 8, 5);
    b.setPixel(0, 0, RGB(255, 0, 0));
    b.setPixel(11, 0, RGB(0, 255, 0));
    return b;
}

// A photo as a camera writes it: JPEG of quality 100 with camera data, a copyright,
// GPS, a serial number, an owner, an IFD1 thumbnail and the orientation given.
std::string MakePhoto(const TempDir& dir, const std::string& name, int orientation) {
    const std::string path = dir.file(name);
    SavePicture(path, Asymmetric(), [] {
        FormatOptions o;
        o.format = kJpg;
        o.jpegQuality = 100;
        return o;
    }());
    const std::string thumb = dir.file("thumb-" + name);
    RunCommand("convert " + Quote(path) + " -resize 6x4 " + Quote(thumb));
    const CommandResult r = RunCommand(
        "exiftool -q -overwrite_original -Make=Cam -Model=M1 '-DateTimeOriginal=2020:01:02 03:04:05' "
        "-Copyright=Me -GPSLatitude=48.5 -GPSLatitudeRef=N -SerialNumber=SN123 -LensSerialNumber=LS9 "
        "-Artist=Bob -XMP-dc:Creator=Bob -IPTC:By-line=Bob -IPTC:City=Town -XMP-photoshop:City=Town "
        "-Orientation#=" + std::to_string(orientation) + " '-ThumbnailImage<=" + thumb + "' " + Quote(path));
    EXPECT_EQ(r.status, 0) << r.output;
    return path;
}

ConversionSettings Settings(const TempDir& out, int format) {
    ConversionSettings s;
    s.format.format = format;
    s.dest.dest = 2;
    s.dest.folder = out.folder();
    return s;
}

FileResult ConvertOne(const std::string& source, const ConversionSettings& s,
                      const std::vector<std::string>& actions = {}) {
    BatchResult r = RunBatch({FileEntry::FromPath(source)}, actions, s, {});
    EXPECT_TRUE(r.completed) << r.message;
    return r.files.at(0);
}

// Peak signal-to-noise ratio of a picture against R,G,B bytes of the same size.
double Psnr(const Bitmap& b, const std::vector<std::uint8_t>& rgb) {
    if (rgb.size() != std::size_t(b.width()) * std::size_t(b.height()) * 3) return 0;
    double squares = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const std::uint8_t* p = &rgb[(std::size_t(y) * std::size_t(b.width()) + std::size_t(x)) * 3];
            const Color c = b.pixel(x, y);
            const int d[3] = {int(GetR(c)) - p[0], int(GetG(c)) - p[1], int(GetB(c)) - p[2]};
            for (int v : d) squares += double(v) * v;
        }
    const double mse = squares / (double(b.width()) * b.height() * 3);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

void ExpectUprightTags(const std::string& output) {
    const std::string tags = ExifTool("-a -G1 -s " + Quote(output));
    EXPECT_FALSE(Has(tags, "[IFD1]")) << tags;
    if (Has(tags, "Orientation")) {
        EXPECT_TRUE(Has(tags, "Orientation                     : Horizontal (normal)")) << tags;
        EXPECT_FALSE(Has(tags, "Rotate")) << tags;
        EXPECT_FALSE(Has(tags, "Mirror")) << tags;
    }
}

}  // namespace

// Every orientation, to every lossless and lossy output that carries metadata: the
// pixels are ImageMagick's -auto-orient of the source, the tags say upright.
TEST(MetadataOrientation, EveryOrientationComesOutUpright) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string source = MakePhoto(dir, "o" + std::to_string(orientation) + ".jpg", orientation);
        std::vector<std::uint8_t> upright;
        ASSERT_TRUE(ImageMagickRgb("convert " + Quote(source) + " -auto-orient +repage", upright));
        for (int format : {kPng, kTif, kJpg}) {
            SCOPED_TRACE("orientation " + std::to_string(orientation) + " to format " + std::to_string(format));
            TempDir out;
            ConversionSettings s = Settings(out, format);
            s.format.jpegQuality = 100;
            const FileResult r = ConvertOne(source, s);
            ASSERT_EQ(r.outcome, FileOutcome::Converted) << r.cause;
            Bitmap written;
            LoadPicture(r.outputPath, written);
            if (format == kJpg)
                EXPECT_GT(Psnr(written, upright), 30.0);  // a wrong turn gives under 20
            else
                EXPECT_EQ(CountDifferences(written, upright, 1), 0);  // two libjpeg builds may round apart
            ExpectUprightTags(r.outputPath);
        }
    }
}

// The actions see the upright picture; with auto-rotation off, pixels and tag stay.
TEST(MetadataOrientation, ActionsActOnTheUprightPictureAndOffKeepsTheTag) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    const std::string source = MakePhoto(dir, "six.jpg", 6);
    struct Case {
        const char* what;
        bool autorotate;
        std::vector<std::string> actions;
        std::string magick;  // the same with ImageMagick
        const char* orientation;
    };
    const Case cases[] = {
        {"crop after turning", true, {"crop;edge;2;0;0;0;100;100"}, "-auto-orient +repage -gravity north -chop 0x2",
         "Horizontal (normal)"},
        {"rotate after turning", true, {"rotate;90;0"}, "-auto-orient +repage -rotate 90", "Horizontal (normal)"},
        {"off", false, {}, "", "Rotate 90 CW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir out;
        ConversionSettings s = Settings(out, kPng);
        s.metadata.autorotate = c.autorotate;
        const FileResult r = ConvertOne(source, s, c.actions);
        std::vector<std::uint8_t> expected;
        ASSERT_TRUE(ImageMagickRgb("convert " + Quote(source) + " " + c.magick, expected));
        Bitmap written;
        LoadPicture(r.outputPath, written);
        EXPECT_EQ(CountDifferences(written, expected, 1), 0);
        EXPECT_TRUE(Has(ExifTool("-s -Orientation " + Quote(r.outputPath)), c.orientation));
    }
}

// What reaches JPG, PNG and TIFF outputs for each choice of keeping, as exiftool reads it.
TEST(MetadataKeeping, EachChoiceToEachFormat) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    const std::string source = MakePhoto(dir, "photo.jpg", 1);
    const std::vector<std::string> camera = {"Make                            : Cam",
                                             "Model                           : M1",
                                             "DateTimeOriginal                : 2020:01:02 03:04:05",
                                             "Copyright                       : Me"};
    const std::vector<std::string> personal = {"GPSLatitude", "SN123", "LS9", "Bob", "Town"};
    for (int keep : {1, 2, 0}) {
        for (int format : {kJpg, kPng, kTif}) {
            SCOPED_TRACE("keep " + std::to_string(keep) + " format " + std::to_string(format));
            TempDir out;
            ConversionSettings s = Settings(out, format);
            s.metadata.keep = keep;
            const FileResult r = ConvertOne(source, s);
            const std::string tags = ExifTool("-a -G1 -s " + Quote(r.outputPath));
            for (const std::string& tag : camera) EXPECT_EQ(Has(tags, tag), keep != 0) << tag << "\n" << tags;
            if (keep == 1) {
                EXPECT_TRUE(Has(tags, "GPSLatitude") && Has(tags, "SN123")) << tags;
            }
            if (keep == 2) {
                for (const std::string& tag : personal) EXPECT_FALSE(Has(tags, tag)) << tag << "\n" << tags;
            }
            if (keep == 0) {
                for (const char* group : {"[IFD0]          Make", "[ExifIFD]", "[GPS]", "[XMP-", "[IPTC]"})
                    EXPECT_FALSE(Has(tags, group)) << group << "\n" << tags;
            }
            EXPECT_TRUE(Has(tags, "ExifImageWidth                  : 12") || keep == 0) << tags;
        }
    }
}

// The thumbnail copy carries its main output's metadata with its own size.
TEST(MetadataKeeping, ThumbnailCarriesTheMetadataWithItsOwnSize) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    const std::string source = MakePhoto(dir, "photo.jpg", 6);
    TempDir out, thumbs;
    ConversionSettings s = Settings(out, kJpg);
    s.thumb.enable = true;
    s.thumb.folder = thumbs.folder();
    s.thumb.width = 4;
    s.thumb.use = 1;
    ConvertOne(source, s);
    ASSERT_EQ(thumbs.names().size(), 1u);
    const std::string tags = ExifTool("-a -G1 -s " + Quote(thumbs.file(thumbs.names()[0])));
    EXPECT_TRUE(Has(tags, "Make                            : Cam")) << tags;
    EXPECT_TRUE(Has(tags, "ExifImageWidth                  : 4")) << tags;
    EXPECT_TRUE(Has(tags, "ExifImageHeight                 : 6")) << tags;
    ExpectUprightTags(thumbs.file(thumbs.names()[0]));
}

// Without metadata nothing changes: the writers give today's bytes, and the
// metadata keys still count for the output stamp.
TEST(MetadataKeeping, MetadataKeysShapeTheOutputStamp) {
    TempDir dir;
    const std::string source = dir.file("a.png");
    SavePicture(source, Asymmetric(), FormatOptions{});
    ConversionSettings s;
    const std::string base = OutputStampDigest(source, s, {});
    s.metadata.keep = 2;
    EXPECT_NE(OutputStampDigest(source, s, {}), base);
    s = ConversionSettings{};
    s.metadata.autorotate = false;
    EXPECT_NE(OutputStampDigest(source, s, {}), base);
}

// A TIFF structure of EXIF data, little-endian, and the JPEG that carries it.
ByteVector JpegWithExif(const ByteVector& tiff) {
    ByteVector jpeg = jpeg::Write(Asymmetric(), 90, false);
    ByteVector segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    const std::size_t length = segment.size() - 2;
    segment[2] = static_cast<std::uint8_t>(length >> 8);
    segment[3] = static_cast<std::uint8_t>(length);
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// IFD0 at offset 8 with the entries given (tag, type, count, value) and the next
// directory's offset; `count` overrides the number of entries the directory claims.
ByteVector ExifBlock(const std::vector<std::array<std::uint32_t, 4>>& entries, std::uint32_t next,
                     int claimed = -1) {
    ByteVector b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put16 = [&](std::uint32_t v) { PutLE16(b, v); };
    put16(claimed < 0 ? static_cast<std::uint32_t>(entries.size()) : static_cast<std::uint32_t>(claimed));
    for (const auto& e : entries) {
        put16(e[0]);
        put16(e[1]);
        PutLE32(b, e[2]);
        PutLE32(b, e[3]);
    }
    PutLE32(b, next);
    return b;
}

// Damaged EXIF: the picture converts, the damage is reported, the tags that could not
// be trusted are gone.
TEST(MetadataDamage, DamagedExifConvertsWithAWarning) {
    const struct {
        const char* what;
        ByteVector exif;
    } cases[] = {
        {"truncated directory", ExifBlock({{0x0112, 3, 1, 6}}, 0, 40)},
        {"offset past the end", ExifBlock({{0x010F, 2, 100, 5000}, {0x0112, 3, 1, 6}}, 0)},
        {"loop of directories", ExifBlock({{0x0112, 3, 1, 6}}, 8)},
        {"sub-directory past the end", ExifBlock({{0x8769, 4, 1, 0x7FFFFFF0}}, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string source = dir.file("damaged.jpg");
        WriteFileAtomically(source, JpegWithExif(c.exif));
        for (int format : {kJpg, kPng, kTif}) {
            TempDir out;
            const FileResult r = ConvertOne(source, Settings(out, format));
            EXPECT_EQ(r.outcome, FileOutcome::Converted) << r.cause;
            Bitmap written;
            EXPECT_NO_THROW(LoadPicture(r.outputPath, written));
        }
        PictureMetadata metadata;
        Bitmap b;
        const std::vector<std::string> warnings = LoadPicture(source, b, &metadata);
        ASSERT_FALSE(warnings.empty());
        EXPECT_TRUE(Has(warnings[0], "EXIF")) << warnings[0];
    }
}

// The turns of the eight orientations against the rule of the EXIF standard: the
// stored pixel (x, y) of a picture W x H lands where the viewer sees it.
TEST(MetadataOrientation, TurnUprightMovesEachPixelWhereTheOrientationSays) {
    const Bitmap stored = Asymmetric();
    const int w = stored.width(), h = stored.height();
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        Bitmap b = stored;
        TurnUpright(b, orientation);
        const bool swapped = orientation >= 5;
        ASSERT_EQ(b.width(), swapped ? h : w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int u = x, v = y;
                switch (orientation) {
                    case 2: u = w - 1 - x; break;
                    case 3: u = w - 1 - x; v = h - 1 - y; break;
                    case 4: v = h - 1 - y; break;
                    case 5: u = y; v = x; break;
                    case 6: u = h - 1 - y; v = x; break;
                    case 7: u = h - 1 - y; v = w - 1 - x; break;
                    case 8: u = y; v = w - 1 - x; break;
                    default: break;
                }
                ASSERT_EQ(b.pixel(u, v), stored.pixel(x, y)) << x << "," << y;
            }
    }
}

// Each reader that meets metadata reports it: EXIF, XMP, IPTC and the profile byte
// for byte, as exiftool wrote them (and as ImageMagick wrote them into a PNG's legacy
// "Raw profile" text chunks). The TIFF reader turns by tag 274 itself.
TEST(MetadataReading, EveryReaderReportsItsBlocks) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    const std::string photo = MakePhoto(dir, "photo.jpg", 6);
    const std::string profile = "/usr/share/color/icc/sRGB.icc";
    const bool haveProfile = std::filesystem::exists(profile);
    struct Case {
        const char* name;
        const char* make;  // how the file is made from the photo
        bool exiftoolProfile;
        bool upright;
    };
    const Case cases[] = {
        {"a.jpg", "cp", true, false},
        {"a.png", "exiftool", true, false},
        {"a.tif", "exiftool", true, true},
        {"a.psd", "exiftool", true, false},
        {"raw-profile.png", "convert", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        if (std::string(c.make) == "cp") {
            std::filesystem::copy_file(photo, path);
        } else if (std::string(c.make) == "convert") {
            ASSERT_EQ(RunCommand("convert " + Quote(photo) + " " + Quote(path)).status, 0);
        } else {
            ASSERT_EQ(RunCommand("convert " + Quote(photo) + " -strip " + Quote(path)).status, 0);
            ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -tagsFromFile " + Quote(photo) +
                                 " -all:all --IFD1:all " + Quote(path)).status, 0);
        }
        if (c.exiftoolProfile && haveProfile)
            RunCommand("exiftool -q -overwrite_original '-ICC_Profile<=" + profile + "' " + Quote(path));
        Bitmap b;
        PictureMetadata metadata;
        const std::vector<std::string> warnings = LoadPicture(path, b, &metadata);
        EXPECT_TRUE(warnings.empty()) << warnings[0];
        EXPECT_EQ(metadata.upright, c.upright);
        EXPECT_EQ(MetadataOrientation(metadata), 6);
        const std::string exif(metadata.exif.begin(), metadata.exif.end());
        EXPECT_TRUE(Has(exif, "Cam")) << "no EXIF Make";
        if (std::string(c.make) != "convert") {
            EXPECT_TRUE(Has(metadata.xmp, "Bob")) << metadata.xmp;
            EXPECT_FALSE(metadata.iptc.empty());
        }
        if (c.exiftoolProfile && haveProfile) {
            EXPECT_EQ(metadata.icc, ReadFileBytes(profile));
        }
    }
}

// XMP's tiff:Orientation counts where EXIF has none; EXIF wins where both are given.
TEST(MetadataOrientation, XmpOrientationWhenExifHasNone) {
    const std::string xmp =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Orientation='8'/>"
        "</rdf:RDF></x:xmpmeta>";
    PictureMetadata metadata;
    metadata.xmp = xmp;
    EXPECT_EQ(MetadataOrientation(metadata), 8);
    metadata.exif = ExifBlock({{0x0112, 3, 1, 3}}, 0);
    EXPECT_EQ(MetadataOrientation(metadata), 3);
    // Marked upright for an output, both say 1.
    OutputMetadataChoice choice;
    choice.markUpright = true;
    const PictureMetadata out = MetadataForOutput(metadata, choice);
    EXPECT_EQ(MetadataOrientation(out), 1);
    PictureMetadata xmpOnly;
    xmpOnly.xmp = out.xmp;
    EXPECT_EQ(MetadataOrientation(xmpOnly), 1);
}
