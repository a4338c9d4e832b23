// The format table: output indices as the settings file stores them, the routes by
// extension and their way of handing the picture over, the probing order of the
// route by content, the open dialog's filters, formats registered at start, and the
// saved damaged files replayed through every reader of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_util.h"
#include "pictureio/formats.h"
#include "pictureio/picture_io.h"
#include "test_util.h"

namespace pictorix {
namespace {

using test::Gradient;

std::vector<std::string> Names(const std::vector<PictureFormat>& formats) {
    std::vector<std::string> names;
    for (const PictureFormat& format : formats) names.push_back(format.name);
    return names;
}

// Checks that each output index, as the settings file stores it, names the same format in the same
// order: position i of OutputFormats() must carry index i, so reordering the table would change
// what a saved setting means.
TEST(FormatTable, OutputIndicesAreTheSettingsValues) {
    const std::vector<std::string> expected = {"BMP", "JPG", "PNG", "GIF", "TIF",  "PCX", "TGA", "WMF", "EMF",
                                               "ICO", "JP2", "WBMP", "PDF", "WEBP", "AVIF", "HEIC", "JXL"};
    const std::vector<OutputFormat> outputs = OutputFormats();
    ASSERT_EQ(outputs.size(), expected.size());
    ASSERT_EQ(kFormatCount, static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(outputs[i].index, static_cast<int>(i));
        EXPECT_EQ(outputs[i].name, expected[i]);
        EXPECT_STREQ(FormatName(static_cast<int>(i)), expected[i].c_str());
    }
    // Both ends just outside the range, -1 and kFormatCount (17 here), must give nullptr.
    EXPECT_EQ(FormatName(-1), nullptr);
    EXPECT_EQ(FormatName(kFormatCount), nullptr);

    // Encoding with the first index past the table must throw; the message names the valid range 0
    // to kFormatCount - 1, here 0 to 16.
    FormatOptions options;
    options.format = kFormatCount;
    try {
        EncodePicture(Gradient(2, 2), options);
        // Reached only when EncodePicture returned instead of throwing.
        ADD_FAILURE() << "an index without a format was encoded";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Output format 17 does not exist (valid: 0 to 16)");
    }
}

// A multiset is used so that a key declared by two writers would show up twice and fail the
// comparison; the fifteen keys are spread over the writers in any order.
TEST(FormatTable, OptionKeysAreTheSettingsKeysOfTheWriters) {
    std::multiset<std::string> keys;
    for (const PictureFormat& format : Formats()) keys.insert(format.optionKeys.begin(), format.optionKeys.end());
    EXPECT_EQ(keys, (std::multiset<std::string>{"gifcompression", "interlacedpng", "jp2quality", "jpegquality",
                                                "pdfcompression", "pngquality", "progressivejpeg", "webpquality",
                                                "webplossless", "webpeffort", "avifquality", "avifspeed",
                                                "heicquality", "jxlquality", "jxleffort"}));
}

// Each extension must lead to the named format and its way of handing the picture over; a null
// format means FindFormatByExtension finds nothing, and the handover field is then unused.
TEST(FormatTable, ExtensionsRouteAsBefore) {
    struct Route {
        const char* extension;
        const char* format;  // nullptr: the route by content
        Handover handover;
    };
    const Route routes[] = {
        {".bmp", "BMP", Handover::Assign},         {".jpg", "JPG", Handover::Assign},
        {".jpeg", "JPG", Handover::Assign},        {".png", "PNG", Handover::DrawOver},
        {".gif", "GIF", Handover::Assign},         {".wmf", "WMF", Handover::DrawOver},
        {".emf", "EMF", Handover::DrawOver},       {".ico", "ICO", Handover::ReaderAssigns},
        {".jp2", "JP2", Handover::ReaderAssigns},  {".jpc", "JP2", Handover::ReaderAssigns},
        {".j2k", "JP2", Handover::ReaderAssigns},  {".j2c", "JP2", Handover::ReaderAssigns},
        {".wbmp", "WBMP", Handover::InPlace},      {".tif", nullptr, {}},
        {".tiff", nullptr, {}},                    {".pcx", nullptr, {}},
        {".tga", nullptr, {}},                     {".psd", nullptr, {}},
        {".pdf", nullptr, {}},                     {".dib", "BMP", Handover::Assign},
        {".rle", "BMP", Handover::Assign},         {".cur", "ICO", Handover::ReaderAssigns},
        {".jpe", nullptr, {}},                     {".eps", nullptr, {}},
        {".webp", "WEBP", Handover::ReaderAssigns}, {".avif", "AVIF", Handover::ReaderAssigns},
        {".heic", "HEIC", Handover::ReaderAssigns}, {".heif", "HEIC", Handover::ReaderAssigns},
        {".hif", "HEIC", Handover::ReaderAssigns},  {".jxl", "JXL", Handover::ReaderAssigns},
        {"", nullptr, {}},
    };
    const std::vector<PictureFormat> formats = Formats();
    // The empty extension, and extensions such as ".tif", ".eps" or ".jpe", must find no format,
    // so their files go to the route by content.
    for (const Route& route : routes) {
        SCOPED_TRACE(route.extension);
        const PictureFormat* format = FindFormatByExtension(formats, route.extension);
        if (!route.format) {
            EXPECT_EQ(format, nullptr);
            continue;
        }
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->name, route.format);
        EXPECT_EQ(format->handover, route.handover);
        // Every format reached by extension must have a reader.
        EXPECT_TRUE(format->read);
    }
}

TEST(FormatTable, WaysOfHandingOverShowOnTheWorkingBitmap) {
    // A PNG whose only pixel is transparent: read by extension it is drawn over the
    // working bitmap, whose pixel shows through; read by content it is assigned, so
    // the fresh picture's fill colour shows.
    Bitmap transparent(1, 1, 24);
    // The only pixel's colour is also made the transparent colour, so the PNG marks that pixel
    // transparent.
    transparent.setPixel(0, 0, RGB(10, 20, 30));
    transparent.setTransparent(true, RGB(10, 20, 30));
    FormatOptions png;
    // Output index 2 is PNG in the table checked above.
    png.format = 2;
    const ByteVector file = EncodePicture(transparent, png);
    const Color old = RGB(200, 100, 50), fill = RGB(1, 2, 3);
    // "a.png" routes by extension to PNG with DrawOver; "a.dat" has no route, so it goes by
    // content and the picture is assigned.
    for (const char* name : {"a.png", "a.dat"}) {
        SCOPED_TRACE(name);
        Bitmap working(1, 1, 24);
        working.setPixel(0, 0, old);
        working.setFillColor(fill);
        DecodePicture(name, file, working);
        // Drawn over, the old pixel stays visible; assigned, the fresh picture shows the working
        // bitmap's fill colour.
        EXPECT_EQ(working.pixel(0, 0), std::string(name) == "a.png" ? old : fill);
        // In both routes the fill colour itself survives the read.
        EXPECT_EQ(working.fillColor(), fill);
    }
}

// Checks the order in which ProbingFormats() tries each probe and how many header bytes each one
// asks for.
TEST(FormatTable, ContentIsProbedInTheSameOrder) {
    const std::vector<PictureFormat> probing = ProbingFormats();
    // The strong signatures of JPEG, GIF, BMP and icons come after all the others but
    // those of the module formats, which no earlier probe takes.
    EXPECT_EQ(Names(probing), (std::vector<std::string>{"TGA", "TIF", "EPS", "PCX", "RLA", "SGI", "PSD", "PNM",
                                                        "CEL", "PCD", "CUT", "PSP", "PNG", "JPG", "GIF", "BMP",
                                                        "ICO", "WEBP", "AVIF", "HEIC", "JXL"}));
    // Header lengths by position: TGA 18, TIF 8, EPS 30 and so on; CUT asks for 0.
    const std::vector<std::size_t> headerLengths = {18, 8,  30, 128, 740, 512, 26, 10, 32, 6144, 0,
                                                    36, 8,  3,  6,   18,  22,  12, 64, 64, 12};
    // Bounded by both sizes so that a length mismatch cannot index past either vector; the name
    // comparison above already pins the count.
    for (std::size_t i = 0; i < probing.size() && i < headerLengths.size(); ++i)
        EXPECT_EQ(probing[i].probeHeaderLength, headerLengths[i]) << probing[i].name;
    // Dr. Halo pictures are recognised and refused: no later probe may claim them.
    for (const PictureFormat& format : probing) EXPECT_EQ(!format.read, format.name == "CUT") << format.name;
}

// The first row joins every format's masks in table order, and "All Files" stays last.
TEST(FormatTable, OpenFiltersAreTheDialogRows) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"All supported image files",
         "*.bmp;*.rle;*.dib;*.jpg;*.jpeg;*.gif;*.png;*.psd;*.pdd;*.tif;*.tiff;*.fax;*.tga;*.vst;*.icb;*.vda;*.win;"
         "*.pcx;*.pcc;*.wmf;*.emf;*.ico;*.cur;*.psp;*.bw;*.rgb;*.rgba;*.sgi;*.rla;*.rpf;*.ppm;*.pgm;*.pbm;*.cel;*.pic;"
         "*.pcd;*.scr;*.cut;*.pal;*.jp2;*.j2k;*.jpc;*.j2c;*.wbmp;*.webp;*.avif;*.heic;*.heif;*.hif;*.jxl"},
        {"Windows Bitmap (*.bmp, *.rle, *.dib)", "*.bmp;*.rle;*.dib"},
        {"JPEG Images (*.jpg, *.jpeg)", "*.jpg;*.jpeg"},
        {"CompuServe GIF (*.gif)", "*.gif"},
        {"Portable Network Graphics (*.png)", "*.png"},
        {"Photoshop images (*.psd, *.pdd)", "*.psd;*.pdd"},
        {"TIFF Image (*.tif, *.tiff, *.fax)", "*.tif;*.tiff;*.fax"},
        {"JPEG 2000 (*.jp2, *.j2k, *.jpc, *.j2c)", "*.jp2;*.j2k;*.jpc;*.j2c"},
        {"Truevision images (*.tga, *.vst, *.icb, *.vda, *.win)", "*.tga;*.vst;*.icb;*.vda;*.win"},
        {"ZSoft Paintbrush images (*.pcx, *.pcc)", "*.pcx;*.pcc"},
        {"MetaFiles (*.wmf, *.emf)", "*.wmf;*.emf"},
        {"Icons (*.ico, *.cur)", "*.ico;*.cur"},
        {"Paintshop Pro images (*.psp)", "*.psp"},
        {"SGI images (*.bw, *.rgb, *.rgba, *.sgi)", "*.bw;*.rgb;*.rgba;*.sgi"},
        {"SGI Wavefront images (*.rla, *.rpf)", "*.rla;*.rpf"},
        {"Portable pixel/gray map images (*.ppm, *.pgm, *.pbm)", "*.ppm;*.pgm;*.pbm"},
        {"Autodesk images files (*.cel, *.pic)", "*.cel;*.pic"},
        {"Kodak Photo-CD images (*.pcd)", "*.pcd"},
        {"Word 5.x screen capture files (*.scr)", "*.scr"},
        {"Dr. Halo images (*.cut, *.pal)", "*.cut;*.pal"},
        {"Wireless Bitmap (*.wbmp)", "*.wbmp"},
        {"WebP pictures (*.webp)", "*.webp"},
        {"AVIF pictures (*.avif)", "*.avif"},
        {"HEIF pictures (*.heic, *.heif, *.hif)", "*.heic;*.heif;*.hif"},
        {"JPEG XL pictures (*.jxl)", "*.jxl"},
        {"All Files (*.*)", "*.*"},
    };
    std::vector<std::pair<std::string, std::string>> rows;
    // Pairs of description and masks so the whole dialog list compares in one expectation.
    for (const OpenFilter& filter : OpenFilters()) rows.emplace_back(filter.description, filter.masks);
    EXPECT_EQ(rows, expected);
}

// RegisterFormat appends a format after the built-in ones; it takes output index kFormatCount, 17
// here.
TEST(FormatTable, RegisteredFormatsAppendAfterTheBuiltInOnes) {
    PictureFormat added;
    added.name = "XTEST";
    added.extensions = {".xtest"};
    // The reader makes the width equal to the byte count, so the 7-byte file below gives width 7.
    added.read = [](const std::string&, ByteSpan data, Bitmap& bitmap) {
        bitmap.reset(static_cast<int>(data.size()), 1, 24);
    };
    // The writer returns one byte per column, so the 5-wide gradient gives 5 bytes.
    added.write = [](const Bitmap& bitmap, const FormatOptions&, const PictureMetadata&) {
        return ByteVector(static_cast<std::size_t>(bitmap.width()), 0);
    };
    added.openFilter = {"Test pictures (*.xtest)", "*.xtest"};
    RegisterFormat(added);

    EXPECT_STREQ(FormatName(kFormatCount), "XTEST");
    FormatOptions options;
    options.format = kFormatCount;
    EXPECT_EQ(EncodePicture(Gradient(5, 2), options).size(), 5u);
    Bitmap bitmap = Gradient(2, 2);
    // ".XTEST" in capitals still reaches the format registered as ".xtest".
    DecodePicture("a.XTEST", ByteVector(7, 1), bitmap);
    EXPECT_EQ(bitmap.width(), 7);
    const std::vector<OpenFilter> filters = OpenFilters();
    // The new filter sits just before "All Files", and its mask is appended to the combined first
    // row after ".jxl".
    EXPECT_EQ(filters[filters.size() - 2].masks, "*.xtest");
    EXPECT_TRUE(filters.front().masks.ends_with(";*.jxl;*.xtest"));

    // The copy keeps ".xtest", already taken, so registration must throw.
    PictureFormat clash = added;
    clash.name = "OTHER";
    EXPECT_THROW(RegisterFormat(clash), Error);  // the extension is taken
    clash.extensions = {".other"};
    // With a new extension, index 3 still clashes with GIF's output index.
    clash.outputIndex = 3;
    EXPECT_THROW(RegisterFormat(clash), Error);  // so is the output index

    // Registrations are shared by all tests in the process; forgetting them restores the built-in
    // table, leaving index 17 empty and 17 output formats again.
    ForgetRegisteredFormats();
    EXPECT_EQ(FormatName(kFormatCount), nullptr);
    EXPECT_EQ(OutputFormats().size(), static_cast<std::size_t>(kFormatCount));
}

// Every damaged file that once broke a reader goes to every reader of the table, not
// only the one its name or content leads to: each must refuse it with an Error or
// give a whole picture.
TEST(FormatTable, SavedDamagedFilesGoThroughEveryReader) {
    // PICTORIX_TEST_DATA_DIR comes from the build; the folder must exist or the test fails rather
    // than passing with nothing replayed.
    const std::filesystem::path folder = std::filesystem::path(PICTORIX_TEST_DATA_DIR) / "corrupt";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Dot files are skipped, so hidden files in the folder are not treated as pictures.
        if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
        const ByteVector data = ReadFileBytes(entry.path().string());
        for (const PictureFormat& format : Formats()) {
            if (!format.read) continue;
            SCOPED_TRACE(entry.path().filename().string() + " as " + format.name);
            // The name carries the format's first extension, or ".dat" when it has none, for
            // readers that look at the name.
            const std::string name = "damaged" + (format.extensions.empty() ? std::string(".dat") : format.extensions[0]);
            // The bitmap starts as a 3 x 2 gradient; a read that returns without throwing must
            // leave it non-empty.
            Bitmap bitmap = Gradient(3, 2);
            try {
                format.read(name, data, bitmap);
                EXPECT_FALSE(bitmap.empty());
            } catch (const Error& e) {
                // A refusal must carry a message.
                EXPECT_STRNE(e.what(), "");
            }
            ++replayed;
        }
    }
    // At least one file and reader pair must have run, so an empty folder fails.
    EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace pictorix
