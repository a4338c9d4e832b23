// Tests of the PDF writer: its byte layout, checked field by field, and its pixels as
// independent programs show them (qpdf, pdfimages, ImageMagick and Ghostscript). Tests
// that need a program skip themselves when it is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/error.h"
#include "core/rounding.h"
#include "pictureio/codecs/bmp.h"
#include "pictureio/codecs/jpeg.h"
#include "pictureio/codecs/pdf.h"
#include "test_util.h"

namespace pictorix {
namespace {

using test::HaveCommand;
using test::Quote;
using test::RunCommand;
using test::TempDir;

// Covers every depth the writer tests use; the loops below write each one, with each compression
// where one is chosen.
constexpr int kAllDepths[] = {1, 4, 8, 16, 24, 32};

// A gradient in the given pixel format, framed in black so that its edges never
// match a white page (LibreOffice's rendering is cut out by trimming the page).
Bitmap Picture(int bpp, int width = 37, int height = 23) {
    // The gradient is drawn at the requested depth, and the loops below then draw a one-pixel
    // black frame on it.
    Bitmap b = test::Gradient(width, height, bpp);
    // Top and bottom rows black.
    for (int x = 0; x < width; ++x) b.setPixel(x, 0, kBlack), b.setPixel(x, height - 1, kBlack);
    // Left and right columns black.
    for (int y = 0; y < height; ++y) b.setPixel(0, y, kBlack), b.setPixel(width - 1, y, kBlack);
    // The framed picture is set to `bpp` once more before it is returned.
    b.setBitsPerPixel(bpp);
    return b;
}

// The temporary stream writes all bytes and closes at the end of the statement, so the file is
// complete before any command reads it; a failed open or write is not reported.
void WriteFile(const std::string& path, const ByteVector& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, which the
// callers' later checks then reject.
ByteVector ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// R, G, B bytes of the bitmap's pixels, rows from the top.
ByteVector RgbBytes(const Bitmap& b) {
    // Three bytes per pixel, red first, rows from the top: the layout of the uncompressed
    // DeviceRGB stream, so the result can be compared with it directly.
    ByteVector v;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const Color c = b.pixel(x, y);
            v.insert(v.end(), {std::uint8_t(GetR(c)), std::uint8_t(GetG(c)), std::uint8_t(GetB(c))});
        }
    return v;
}

// A byte-for-byte copy, so binary streams survive and string searches work across them.
std::string Text(const ByteVector& v) { return std::string(v.begin(), v.end()); }

// ---------------------------------------------------------------------------
// PDF

const PdfDateTime kTime{2024, 3, 5, 7, 8, 9};

// The stream of the object that starts with `objectHeader`, e.g. "5 0 obj".
ByteVector StreamOf(const std::string& pdf, const std::string& objectHeader) {
    // The first match is taken, so the header must be unique enough, e.g. "5 0 obj", which does
    // not occur inside "15 0 obj" in these small files.
    const std::size_t obj = pdf.find(objectHeader);
    // Adding 7 skips the keyword "stream" and its newline; for "5 0 obj ...
    // stream\nABC\nendstream" the result is ABC.
    const std::size_t start = pdf.find("stream\n", obj) + 7;
    // The newline before "endstream" belongs to the syntax, not to the data, so it is left out.
    const std::size_t end = pdf.find("\nendstream", start);
    if (obj == std::string::npos || end == std::string::npos) return {};
    return ByteVector(pdf.begin() + long(start), pdf.begin() + long(end));
}

// 640 x 480 pixels at 3 bytes each gives the /Length 921600 checked below.
TEST(PdfWrite, PageImageAndInformationOfARawPicture) {
    const Bitmap b = Picture(24, 640, 480);
    const std::string pdf = Text(WritePdf(b, kPdfCompressionNone, kTime));
    EXPECT_EQ(pdf.rfind("%PDF-1.2\n", 0), 0u);
    // The MediaBox has the picture's size in points, one point per pixel.
    EXPECT_NE(pdf.find("/Type /Page /Parent 2 0 R /MediaBox [0 0 640 480]"), std::string::npos);
    EXPECT_NE(pdf.find("/XObject << /primage 5 0 R >>"), std::string::npos);
    // The matrix scales the unit square to 640 by 480 and moves it 1 right and 1 down; the
    // Ghostscript test below checks that shift pixel by pixel.
    EXPECT_EQ(Text(StreamOf(pdf, "4 0 obj")), "q\n640 0 0 480 1 -1 cm\n/primage Do\nQ\n");
    EXPECT_NE(pdf.find("<< /Type /XObject /Subtype /Image /Name /primage /Width 640 /Height 480 "
                       "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Length 921600 >>"),
              std::string::npos);
    // No filter anywhere: the image stream is the raw samples.
    EXPECT_EQ(pdf.find("/Filter"), std::string::npos);
    EXPECT_EQ(StreamOf(pdf, "5 0 obj"), RgbBytes(b));
    // kTime {2024, 3, 5, 7, 8, 9} formats as D:20240305070809, four-digit year then two digits per
    // field.
    EXPECT_NE(pdf.find("<< /Producer () /Author () /Creator () /Keywords () /Subject () /Title () "
                       "/CreationDate (D:20240305070809) /ModDate (D:20240305070809) >>"),
              std::string::npos);
    EXPECT_NE(pdf.find("<< /Type /Catalog /Pages 2 0 R >>"), std::string::npos);

    // Cross-reference table: startxref points at it; each entry is 20 bytes and points at its object.
    const std::size_t startxref = pdf.rfind("startxref\n");
    ASSERT_NE(startxref, std::string::npos);
    const std::size_t xref = std::stoul(pdf.substr(startxref + 10));
    // "xref\n0 7\n" is 9 bytes: one section of 7 entries, object 0 and the six objects.
    ASSERT_EQ(pdf.compare(xref, 9, "xref\n0 7\n"), 0);
    // Entry 0 is the free head of the list, with generation 65535.
    EXPECT_EQ(pdf.substr(xref + 9, 20), "0000000000 65535 f \n");
    for (int i = 1; i < 7; ++i) {
        const std::string entry = pdf.substr(xref + 9 + 20 * std::size_t(i), 20);
        // Each entry is a 10-digit offset followed by " 00000 n \n", 20 bytes in all.
        ASSERT_EQ(entry.substr(10), " 00000 n \n") << i;
        // The offset must land on "i 0 obj\n", 8 bytes for the one-digit numbers 1 to 6.
        EXPECT_EQ(pdf.compare(std::stoul(entry.substr(0, 10)), 8, std::to_string(i) + " 0 obj\n"), 0) << i;
    }
    // 9 + 7 x 20 = 149 bytes after "xref", the trailer starts; /Size 7 counts the free entry too.
    EXPECT_EQ(pdf.substr(xref + 9 + 140), "trailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R >>\nstartxref\n" +
                                              std::to_string(xref) + "\n%%EOF\n");
}

// Every palette depth is stored as 8-bit indices, one byte per pixel, so 11 x 5 gives /Length 55
// for 1, 4 and 8 bits alike.
TEST(PdfWrite, PalettePicturesAreIndexedWithTheirPalettePadded) {
    for (int bpp : {1, 4, 8}) {
        SCOPED_TRACE(bpp);
        const Bitmap b = Picture(bpp, 11, 5);
        const std::string pdf = Text(WritePdf(b, kPdfCompressionNone, kTime));
        std::string palette;
        // "RRGGBB " is 7 characters plus the terminating zero.
        char entry[8];
        for (std::size_t i = 0; i < 256; ++i) {
            // All 256 entries are written; those beyond the picture's palette are black.
            const Color c = i < b.palette().size() ? b.palette()[i] : kBlack;
            std::snprintf(entry, sizeof entry, "%02X%02X%02X ", GetR(c), GetG(c), GetB(c));
            palette += entry;
        }
        EXPECT_NE(pdf.find("/ColorSpace [/Indexed /DeviceRGB 255 <" + palette + ">] /Length 55 >>"),
                  std::string::npos);
        ByteVector indices;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) indices.push_back(std::uint8_t(b.index(x, y)));
        EXPECT_EQ(StreamOf(pdf, "5 0 obj"), indices);
    }
    // A palette shorter than the format's: missing entries are black.
    Bitmap two(3, 1, 8);
    // Only two entries for an 8-bit picture: the third written entry is 000000.
    two.setPalette({RGB(1, 2, 3), RGB(0xAB, 0xCD, 0xEF)});
    const std::string pdf = Text(WritePdf(two, kPdfCompressionNone, kTime));
    EXPECT_NE(pdf.find("<010203 ABCDEF 000000 "), std::string::npos);
}

// The stream is exactly what jpeg::Write gives at quality 100 with its last argument false, so the
// JPEG codec's own tests cover its content.
TEST(PdfWrite, JpegIsTheBaselineQuality100Stream) {
    const Bitmap b = Picture(8, 30, 20);
    const std::string pdf = Text(WritePdf(b, kPdfCompressionJpeg, kTime));
    const ByteVector jpeg = jpeg::Write(b, 100, false);
    EXPECT_NE(pdf.find("/XObject << /prjpegimage 5 0 R >>"), std::string::npos);
    EXPECT_NE(pdf.find("/prjpegimage Do"), std::string::npos);
    EXPECT_NE(pdf.find("<< /Type /XObject /Subtype /Image /Name /prjpegimage /Width 30 /Height 20 "
                       "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter [/DCTDecode] /Length " +
                       std::to_string(jpeg.size()) + " >>"),
              std::string::npos);
    const ByteVector stream = StreamOf(pdf, "5 0 obj");
    EXPECT_EQ(stream, jpeg);
    ASSERT_GE(stream.size(), 2u);
    // 0xFF 0xD8 is the JPEG start-of-image marker, so the stream begins with the JPEG itself, with
    // nothing in front of it.
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1], 0xD8);
}

TEST(PdfWrite, OnlyTheDatesDependOnTheTime) {
    // A second apart across a year's end: every digit of the date changes.
    const PdfDateTime before{2024, 12, 31, 23, 59, 59}, after{2025, 1, 1, 0, 0, 0};
    for (int bpp : kAllDepths)
        for (int compression : {kPdfCompressionNone, kPdfCompressionJpeg}) {
            SCOPED_TRACE(std::to_string(bpp) + " bits, compression " + std::to_string(compression));
            const Bitmap b = Picture(bpp, 9, 6);
            const std::string one = Text(WritePdf(b, compression, before));
            std::string two = Text(WritePdf(b, compression, after));
            // Equal sizes show that the date field has a fixed width.
            ASSERT_EQ(one.size(), two.size());
            const std::string oldDates = "/CreationDate (D:20241231235959) /ModDate (D:20241231235959)";
            const std::string newDates = "/CreationDate (D:20250101000000) /ModDate (D:20250101000000)";
            const std::size_t at = two.find(newDates);
            ASSERT_NE(at, std::string::npos);
            // After the new dates are put back to the old ones, the whole files must match byte
            // for byte, so nothing else depends on the time.
            two.replace(at, newDates.size(), oldDates);
            EXPECT_EQ(one, two);
        }

    // Without a time argument the writer dates the file itself.
    const std::string now = Text(WritePdf(Picture(24, 2, 2), kPdfCompressionNone));
    const std::string dated = FormatPdfDate(CurrentPdfDateTime());
    EXPECT_NE(now.find("/CreationDate (D:"), std::string::npos);
    // "D:" and 14 digits: year, month, day, hour, minute, second.
    ASSERT_EQ(dated.size(), 16u);
    EXPECT_TRUE(std::all_of(dated.begin() + 2, dated.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

TEST(PdfWrite, RefusesAnEmptyPictureAndAnUnknownCompression) {
    EXPECT_THROW(WritePdf(Bitmap(), kPdfCompressionNone, kTime), Error);
    EXPECT_THROW(WritePdf(Bitmap(), kPdfCompressionJpeg, kTime), Error);
    // Both -1 and 2 are refused even for a valid 4 x 4 picture.
    for (int compression : {-1, 2})
        EXPECT_THROW(WritePdf(Bitmap(4, 4, 24), compression, kTime), Error) << compression;
}

TEST(PdfWrite, QpdfAndPdfimagesAcceptEveryDepth) {
    if (!HaveCommand("qpdf") || !HaveCommand("pdfimages"))
        GTEST_SKIP() << "qpdf or pdfimages (poppler-utils) is not installed";
    TempDir dir;
    for (int bpp : kAllDepths)
        for (int compression : {kPdfCompressionNone, kPdfCompressionJpeg}) {
            SCOPED_TRACE(std::to_string(bpp) + " bits, compression " + std::to_string(compression));
            const std::string path = dir.file("p.pdf");
            WriteFile(path, WritePdf(Picture(bpp), compression, kTime));

            // qpdf --check parses every object and the cross-reference table and decodes the
            // streams.
            const auto check = RunCommand("qpdf --check " + Quote(path));
            EXPECT_EQ(check.status, 0) << check.output;
            EXPECT_NE(check.output.find("PDF Version: 1.2"), std::string::npos) << check.output;
            EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos) << check.output;

            // page num type width height color comp bpc enc ...
            const auto list = RunCommand("pdfimages -list " + Quote(path));
            ASSERT_EQ(list.status, 0) << list.output;
            std::istringstream lines(list.output);
            std::vector<std::vector<std::string>> rows;
            for (std::string line; std::getline(lines, line);) {
                std::istringstream words(line);
                std::vector<std::string> row;
                for (std::string w; words >> w;) row.push_back(w);
                // Only the rows for page 1 are kept, which drops the column headings and the
                // separator line.
                if (!row.empty() && row[0] == "1") rows.push_back(row);
            }
            ASSERT_EQ(rows.size(), 1u) << list.output;
            // JPEG pictures are always RGB; only uncompressed palette pictures stay indexed.
            const bool indexed = compression == kPdfCompressionNone && bpp <= 8;
            // Words 2 to 8: type, width, height, colour space, components, bits per component,
            // encoding; 37 x 23 is Picture's default size.
            EXPECT_EQ(std::vector<std::string>(rows[0].begin() + 2, rows[0].begin() + 9),
                      (std::vector<std::string>{"image", "37", "23", indexed ? "index" : "rgb", indexed ? "1" : "3",
                                                "8", compression == kPdfCompressionJpeg ? "jpeg" : "image"}));
        }
}

TEST(PdfWrite, IdentifyAcceptsEveryDepth) {
    if (!HaveCommand("identify") || !HaveCommand("gs"))
        GTEST_SKIP() << "ImageMagick's identify or Ghostscript is not installed";
    TempDir dir;
    for (int bpp : kAllDepths)
        for (int compression : {kPdfCompressionNone, kPdfCompressionJpeg}) {
            SCOPED_TRACE(std::to_string(bpp) + " bits, compression " + std::to_string(compression));
            const std::string path = dir.file("p.pdf");
            WriteFile(path, WritePdf(Picture(bpp), compression, kTime));
            // identify hands PDF to Ghostscript, which is why both programs are required.
            const auto identify = RunCommand("identify " + Quote(path));
            // Debian's ImageMagick ships a policy that forbids reading PDF.
            if (identify.output.find("security policy") != std::string::npos)
                GTEST_SKIP() << "ImageMagick's security policy does not allow reading PDF";
            EXPECT_EQ(identify.status, 0) << identify.output;
            // With its default density identify reports the page in points, which here equal the
            // picture's pixels.
            EXPECT_NE(identify.output.find("PDF 37x23"), std::string::npos) << identify.output;
        }
}

// Reads a binary PPM (P6, maxval 255) as Ghostscript writes it, comments included.
bool ReadPpm(const ByteVector& file, int& width, int& height, ByteVector& rgb) {
    // Position 2 is just past the "P6" magic, which is checked before the first number is read.
    std::size_t at = 2;
    auto number = [&](int& value) {
        // Whitespace and whole '#' comment lines are skipped before each number.
        while (at < file.size() && (std::isspace(file[at]) || file[at] == '#')) {
            if (file[at] == '#')
                while (at < file.size() && file[at] != '\n') ++at;
            else
                ++at;
        }
        value = 0;
        const std::size_t start = at;
        while (at < file.size() && std::isdigit(file[at])) value = value * 10 + (file[at++] - '0');
        // False when no digit follows, e.g. on a cut header.
        return at > start;
    };
    int maxval = 0;
    if (file.size() < 2 || file[0] != 'P' || file[1] != '6') return false;
    if (!number(width) || !number(height) || !number(maxval) || maxval != 255) return false;
    // Exactly one whitespace byte separates maxval from the samples; skipping more would swallow
    // sample bytes that happen to be whitespace values.
    ++at;  // the single whitespace byte before the samples
    // The samples must fill the rest exactly: 37 x 23 gives 2553 bytes, and any extra or missing
    // byte fails.
    if (file.size() - at != std::size_t(width) * std::size_t(height) * 3) return false;
    rgb.assign(file.begin() + long(at), file.end());
    return true;
}

// Uncompressed files only, so that the rendered pixels can be compared exactly.
TEST(PdfWrite, GhostscriptShowsThePictureOnePointInFromTheTopLeft) {
    if (!HaveCommand("gs")) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    TempDir dir;
    for (int bpp : kAllDepths) {
        SCOPED_TRACE(bpp);
        const Bitmap b = Picture(bpp);
        const std::string pdf = dir.file("p.pdf"), ppm = dir.file("p.ppm");
        WriteFile(pdf, WritePdf(b, kPdfCompressionNone, kTime));
        // 72 dpi: one point is one device pixel.
        const auto r = RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -sOutputFile=" + Quote(ppm) +
                                  " " + Quote(pdf));
        ASSERT_EQ(r.status, 0) << r.output;
        int width = 0, height = 0;
        ByteVector page;
        ASSERT_TRUE(ReadPpm(ReadFile(ppm), width, height, page));
        ASSERT_EQ(width, b.width());
        ASSERT_EQ(height, b.height());
        // Page pixel (x, y) shows picture pixel (x - 1, y - 1); the top row and left column stay white.
        ByteVector expected;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The one-point shift pushes the picture's last column and bottom row off the
                // page, so they never appear in the expected bytes.
                const Color c = x == 0 || y == 0 ? kWhite : b.pixel(x - 1, y - 1);
                expected.insert(expected.end(), {std::uint8_t(GetR(c)), std::uint8_t(GetG(c)), std::uint8_t(GetB(c))});
            }
        EXPECT_EQ(page, expected);
    }
}

}  // namespace
}  // namespace pictorix
