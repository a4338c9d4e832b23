// Tests of the RLA probe and reader: hand-built files with run-length channels, the
// active window and the matte, the same files decoded by an independent decoder, and
// damaged files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/error.h"
#include "pictureio/codecs/codec.h"
#include "pictureio/codecs/rla.h"
#include "reader_test_util.h"
#include "test_util.h"

namespace pictorix {
namespace {

// The probing readers that the probe table and Recognise run every file through.
const auto& kReaders = test::kRlaAutodeskPcdDrHaloPsp;

using test::Append;

using test::ErrorOf;
using test::Picture;
using test::Sample;

using test::ImageMagickRgb;

using test::PutAt;

using test::PutBE16;

using test::PutBE32;

using test::ReadBytes;

using test::ReaderNamed;

using test::Recognise;

using test::WriteBytes;

// The largest difference of a channel between the bitmap and ImageMagick's R,G,B bytes.
int LargestDifference(const Bitmap& b, const std::vector<std::uint8_t>& rgb) {
    // A picture of 40 x 9 needs 40 * 9 * 3 = 1080 bytes. On any other size the test fails and 256
    // is returned, which is more than any real channel difference (at most 255), so an expectation
    // of 0 fails as well.
    if (rgb.size() != std::size_t(b.width()) * b.height() * 3) {
        ADD_FAILURE() << "ImageMagick gives " << rgb.size() << " bytes for " << b.width() << " x " << b.height();
        return 256;
    }
    int largest = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const Color c = b.pixel(x, y);
            // The bytes are row by row, three per pixel: pixel (2, 1) of a 40-wide picture starts
            // at (1 * 40 + 2) * 3 = 126.
            const std::uint8_t* p = &rgb[(std::size_t(y) * b.width() + x) * 3];
            largest = std::max({largest, std::abs(int(GetR(c)) - p[0]), std::abs(int(GetG(c)) - p[1]),
                                std::abs(int(GetB(c)) - p[2])});
        }
    return largest;
}

// Collects the pixels row by row from the top, so the result can be compared with Picture::pixels
// directly.
std::vector<Color> Pixels(const Bitmap& b) {
    std::vector<Color> result;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) result.push_back(b.pixel(x, y));
    return result;
}

// ---------------------------------------------------------------------------
// RLA

// Run-length encoding as RLA writes it: count c >= 0 repeats the next byte c + 1
// times, c < 0 copies -c bytes.
ByteVector RlaEncode(const std::vector<std::uint8_t>& v) {
    // Runs are capped at 128 and literals at 128 bytes, because a count byte holds 0..127 for
    // repeats and -1..-128 for copies.
    ByteVector out;
    std::size_t i = 0;
    while (i < v.size()) {
        std::size_t run = 1;
        while (i + run < v.size() && v[i + run] == v[i] && run < 128) ++run;
        // A run needs two or more equal bytes; for example 5,5,5 becomes the count 2 and the value
        // 5.
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(run - 1));
            out.push_back(v[i]);
            i += run;
            continue;
        }
        std::size_t n = 1;
        while (i + n < v.size() && n < 128 && !(i + n + 1 < v.size() && v[i + n] == v[i + n + 1])) ++n;
        // The negative count is stored as a two's-complement byte, so a literal of 3 becomes 0xFD.
        out.push_back(static_cast<std::uint8_t>(-static_cast<int>(n)));
        out.insert(out.end(), v.begin() + static_cast<std::ptrdiff_t>(i), v.begin() + static_cast<std::ptrdiff_t>(i + n));
        i += n;
    }
    return out;
}

// The window bounds are inclusive, so a picture of width w has right = w - 1. The default revision
// 0xFFFE is the only one the probe and reader accept.
struct RlaHeaderFields {
    int left = 0, right = 0, bottom = 0, top = 0;
    unsigned channelType = 0;
    int channels = 3;
    int mattes = 1;
    unsigned revision = 0xFFFE;
    std::string name = "rgb";
    unsigned bits = 8;
};

// Writes the 740-byte header at fixed offsets. These are the offsets the damage cases overwrite:
// the active window's left, right, bottom and top at 8, 10, 12 and 14, the channel type at 18, the
// colour channel count at 20, the matte count at 22, the revision at 26, the channel name at 580
// and the bits per sample at 658.
ByteVector RlaHeader(const RlaHeaderFields& h) {
    ByteVector f;
    for (int v : {h.left, h.right, h.bottom, h.top}) PutBE16(f, static_cast<unsigned>(v));  // window
    for (int v : {h.left, h.right, h.bottom, h.top}) PutBE16(f, static_cast<unsigned>(v));  // active window
    PutBE16(f, 1);  // frame
    PutBE16(f, h.channelType);
    PutBE16(f, static_cast<unsigned>(h.channels));
    PutBE16(f, static_cast<unsigned>(h.mattes));
    PutBE16(f, 0);  // auxiliary channels
    PutBE16(f, h.revision);
    PutAt(f, 28, "2.2");
    PutAt(f, 400, "pictorix tests");
    // Zero padding up to 580 puts the name at its offset. The zero bytes after a short name end
    // it, which the probe needs.
    f.resize(580, 0);
    PutAt(f, 580, h.name);
    f.resize(658, 0);
    PutBE16(f, h.bits);
    PutBE16(f, 0);  // matte type
    PutBE16(f, 8);  // matte bits
    // The scanline offset table starts right after this 740-byte header.
    f.resize(740, 0);
    return f;
}

// An RLA file of the picture: each scanline from the bottom holds red, green, blue (or
// grey) and a matte channel of 255.
ByteVector Rla(const Picture& p, bool grey = false) {
    // Writes one channel set per scanline in file order, with a 32-bit offset table of one entry
    // per line between the header and the data.
    RlaHeaderFields h;
    h.right = p.width - 1;
    h.top = p.height - 1;
    h.channels = grey ? 1 : 3;
    ByteVector f = RlaHeader(h);
    const std::size_t table = f.size();
    // The table is reserved as zeros and filled in as each scanline is appended, because a line's
    // offset is known only when writing reaches it.
    f.resize(table + 4 * std::size_t(p.height), 0);
    for (int line = 0; line < p.height; ++line) {
        const std::uint32_t at = static_cast<std::uint32_t>(f.size());
        // Byte k of the entry gets bits 24 - 8k down, so the offset is stored big-endian.
        for (int k = 0; k < 4; ++k) f[table + 4 * std::size_t(line) + k] = static_cast<std::uint8_t>(at >> (24 - 8 * k));
        const int y = p.height - 1 - line;
        std::vector<std::vector<std::uint8_t>> channels;
        // A grey file stores the green plane as its single colour channel.
        if (grey) channels = {p.plane(GetG, y)};
        else channels = {p.plane(GetR, y), p.plane(GetG, y), p.plane(GetB, y)};
        channels.push_back(std::vector<std::uint8_t>(std::size_t(p.width), 255));
        for (const auto& c : channels) {
            const ByteVector encoded = RlaEncode(c);
            // Each channel is its encoded length as a 16-bit big-endian value, then the encoded
            // bytes.
            PutBE16(f, static_cast<unsigned>(encoded.size()));
            Append(f, encoded);
        }
    }
    return f;
}

// A 10 x 10 header with no offset table or scanlines, enough for the probe to judge.
ByteVector RlaProbeHeader(unsigned revision, const std::string& name) {
    RlaHeaderFields h;
    h.right = 9;
    h.top = 9;
    h.revision = revision;
    h.name = name;
    return RlaHeader(h);
}

TEST(RlaProbe, AcceptanceTable) {
    ByteVector rgbNoZero = RlaProbeHeader(0xFFFE, "");
    // All 32 bytes from 580 are overwritten with letters, so the name field has no terminating
    // zero.
    std::fill(rgbNoZero.begin() + 580, rgbNoZero.begin() + 612, 'r');  // 32 letters, no zero byte
    const std::vector<test::ProbeCase> cases = {
        {"RLA rgb", "RLA", RlaProbeHeader(0xFFFE, "rgb"), 0, true},
        {"RLA XYZ, any letter case", "RLA", RlaProbeHeader(0xFFFE, "XyZ"), 0, true},
        {"RLA rgb, what follows the zero not looked at", "RLA", RlaProbeHeader(0xFFFE, std::string("rgb\0junk", 8)), 0, true},
        {"RLA rgba", "RLA", RlaProbeHeader(0xFFFE, "rgba"), 0, false},
        {"RLA empty channel name", "RLA", RlaProbeHeader(0xFFFE, ""), 0, false},
        {"RLA channel name without a zero byte", "RLA", rgbNoZero, 0, false},
        {"RLA revision 0xFFFF", "RLA", RlaProbeHeader(0xFFFF, "rgb"), 0, false},
        {"RLA old revision 0", "RLA", RlaProbeHeader(0, "rgb"), 0, false},
        {"RLA file of exactly 740 bytes", "RLA", RlaProbeHeader(0xFFFE, "rgb"), 740, false},
    };
    // The cases cover the name at 580 (letter case ignored, nothing after its zero byte looked
    // at), the revision, and a file exactly as long as the header.
    test::ExpectProbeAnswers(kReaders, cases);
}

// ---------------------------------------------------------------------------
// RLA

TEST(RlaRead, ChannelsBottomUpMatteIgnored) {
    // The RGB file must read back exactly although it is stored bottom-up with a matte channel.
    // The grey file must become 8-bit indices into the 256-grey palette, equal to the green
    // values.
    const Picture p = Sample();
    Bitmap b;
    rla::Read(Rla(p), b);
    EXPECT_EQ(b.bitsPerPixel(), 24);
    EXPECT_EQ(Pixels(b), p.pixels);

    Bitmap grey;
    rla::Read(Rla(p, true), grey);
    ASSERT_EQ(grey.bitsPerPixel(), 8);
    EXPECT_EQ(grey.palette(), GreyPalette256());
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) EXPECT_EQ(grey.index(x, y), int(GetG(p.at(x, y))));
}

TEST(RlaRead, ActiveWindowOffsetsAndRunsCutAtTheEnd) {
    // A 3 x 2 active window at 100..102, 50..51; the first row's red is one run of 128
    // (cut to 3), and its blue a run of 2 then a literal of 3 (cut to 1).
    RlaHeaderFields h;
    h.left = 100;
    h.right = 102;
    h.bottom = 50;
    h.top = 51;
    h.mattes = 0;
    ByteVector f = RlaHeader(h);
    // Two 4-byte offsets follow the 740-byte header, so the first scanline starts at 748.
    const std::uint32_t first = 740 + 8;
    // Red: count 127 repeats 9 128 times, of which only 3 are used. Green: 0xFD copies 1,2,3.
    // Blue: count 1 gives 4,4, then 0xFD starts 5,6,7, of which only 5 is needed.
    const ByteVector line0[] = {{127, 9}, {0xFD, 1, 2, 3}, {1, 4, 0xFD, 5, 6, 7}};
    const ByteVector line1[] = {{2, 20}, {2, 21}, {2, 22}};
    std::uint32_t second = first;
    // Each channel is a 2-byte length plus its data, so the second line starts at 748 + 4 + 6 + 8
    // = 766.
    for (const ByteVector& c : line0) second += 2 + static_cast<std::uint32_t>(c.size());
    PutBE32(f, first);
    PutBE32(f, second);
    // With mattes = 0, each line holds just the three colour channels, written in file order with
    // line0 first.
    for (const auto* line : {line0, line1})
        for (int c = 0; c < 3; ++c) {
            PutBE16(f, static_cast<unsigned>(line[c].size()));
            Append(f, line[c]);
        }
    Bitmap b;
    rla::Read(f, b);
    ASSERT_EQ(b.width(), 3);
    ASSERT_EQ(b.height(), 2);
    // line0 is the bottom row, so the top row comes from line1: (20, 21, 22) three times. The
    // bottom row comes from line0: red 9 throughout, green 1,2,3 and blue 4,4,5.
    EXPECT_EQ(Pixels(b), (std::vector<Color>{RGB(20, 21, 22), RGB(20, 21, 22), RGB(20, 21, 22),  //
                                             RGB(9, 1, 4), RGB(9, 2, 4), RGB(9, 3, 5)}));
}

// OpenImageIO reads RLA; ImageMagick does too, but its 6.9 reader gives no picture
// for files of more than one scanline, so it serves only where OpenImageIO is missing.
TEST(RlaRead, SameAsAnIndependentDecoder) {
    // The test needs ImageMagick's convert, because even the OpenImageIO route turns its PNG into
    // raw RGB bytes with convert.
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    test::TempDir dir;
    // The left half keeps red at 80 so long runs appear; the right half varies. Every value stays
    // within a byte: 39 * 6 = 234, 8 * 28 = 224, 6 * 30 = 180.
    Picture p{40, 9, {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.pixels.push_back(RGB(x < 20 ? 80 : x * 6, y * 28, (x * y) % 7 * 30));
    const std::string path = dir.file("fixture.xyz");
    WriteBytes(path, Rla(p));
    const ByteVector bytes = ReadBytes(path);
    // The reader is found from the bytes alone and must be the RLA one.
    const ProbingReader* reader = Recognise(kReaders, bytes);
    ASSERT_NE(reader, nullptr);
    EXPECT_STREQ(reader->name, "RLA");
    Bitmap b;
    reader->read(bytes, b);
    EXPECT_EQ(Pixels(b), p.pixels);

    std::vector<std::uint8_t> rgb;
    const std::string png = dir.file("oiio.png");
    // oiiotool converts the RLA file to PNG, and convert then gives that PNG's raw RGB bytes.
    const bool oiio = test::HaveCommand("oiiotool") &&
                      test::RunCommand("oiiotool " + test::Quote(path) + " -o " + test::Quote(png)).status == 0;
    if (oiio) ASSERT_TRUE(ImageMagickRgb("convert " + test::Quote(png), rgb));
    else if (!ImageMagickRgb("convert rla:" + test::Quote(path), rgb))
        GTEST_SKIP() << "no independent RLA reader (OpenImageIO's oiiotool, or an ImageMagick that reads this file)";
    // The decoded pixels must match the independent reader exactly.
    EXPECT_EQ(LargestDifference(b, rgb), 0);
}

TEST(RlaRead, DamagedFilesAreErrorsAndLeaveTheBitmap) {
    const ByteVector good = Rla(Sample());
    // Returns a copy of the good file with bytes overwritten from offset at; at() throws rather
    // than write past the end.
    auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        ByteVector f = good;
        for (std::uint8_t byte : bytes) f.at(at++) = byte;
        return f;
    };
    RlaHeaderFields huge;
    huge.right = 32766;
    huge.top = 32766;
    ByteVector hugeFile = RlaHeader(huge);
    // A 32767 x 32767 header followed by a full but zero offset table and no pixel data at all.
    hugeFile.resize(740 + 4 * 32767, 0);
    // The first table entry is the bottom scanline's offset, where its first channel's 16-bit
    // length sits.
    const std::uint32_t line0 = ReadBE32(good, 740);
    struct Case {
        const char* what;
        ByteVector file;
        const char* error;
    };
    // Window offsets 8..15 and field offsets 18, 20, 26, 658 are those listed for RlaHeader. A
    // length of 1 cannot cover a line's width, and 0,1,2 declares one byte holding a run count of
    // 2 whose value lies past the channel's end.
    const std::vector<Case> cases = {
        {"header cut short", ByteVector(good.begin(), good.begin() + 700), "RLA: file is truncated"},
        {"old revision", with(26, {0, 0}), "RLA: not an RLA file (revision is not 0xFFFE)"},
        {"empty active window", with(10, {0xFF, 0xFF}), "RLA: the picture has no pixels"},
        {"16-bit channel type", with(18, {0, 1}), "RLA: colour channel type 1 is not supported"},
        {"16-bit samples", with(658, {0, 16}), "RLA: 16-bit colour channels are not supported"},
        {"2 colour channels", with(20, {0, 2}), "RLA: 2 colour channels are not supported"},
        {"offset table cut short", ByteVector(good.begin(), good.begin() + 748), "RLA: file is truncated (scanline offsets)"},
        {"scanline beyond the file", with(740, {0x7F, 0, 0, 0}), "RLA: scanline 0 lies outside the file"},
        {"channel length beyond the file", with(line0, {0x7F, 0xFF}), "RLA: scanline 0 lies outside the file"},
        {"channel data too short", with(line0, {0, 1}), "RLA: scanline 0 ends before its last pixel"},
        {"run without its value", with(line0, {0, 1, 2}), "RLA: scanline 0 ends before its last pixel"},
        {"huge picture in a small file", hugeFile, "RLA: the picture is larger than the file can hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A bitmap filled beforehand must come out unchanged after every error, so the reader may
        // not alter its output unless it succeeds.
        Bitmap kept(2, 2, 24);
        kept.fill(RGB(1, 2, 3));
        EXPECT_EQ(ErrorOf(rla::Read, c.file, kept), c.error);
        EXPECT_EQ(kept.width(), 2);
        EXPECT_EQ(kept.pixel(1, 1), RGB(1, 2, 3));
    }
}

// Every cut, and copies with one to eight bytes changed, mostly in the first kilobyte
// where the headers and tables are.
const test::Damage kDamage{SIZE_MAX, 1, 300, 1024, 8};

// Every fixture cut short at every length and corrupted at random bytes: each read
// either succeeds or throws the project's error, never anything else (and, under
// the sanitizers, never touches memory outside its buffers).
TEST(RlaRead, TruncatedAndCorruptedFilesNeverCrash) {
    const test::Picture p = Sample();
    // A fixed seed makes the damaged copies, and any failure, the same on every run.
    std::mt19937 random(20240607);
    for (const auto& [what, file] : std::vector<std::pair<const char*, ByteVector>>{{"RLA", Rla(p)}, {"RLA grey", Rla(p, true)}}) {
        SCOPED_TRACE(what);
        // Each fixture must be recognised and read without error first, so that errors seen later
        // come from the damage alone.
        ASSERT_EQ(Recognise(kReaders, file), &ReaderNamed(kReaders, "RLA"));
        Bitmap b;
        ASSERT_EQ(ErrorOf(rla::Read, file, b), "");
        test::ReadDamaged(rla::Read, "", test::DamagedCopies(file, kDamage, random));
    }
}

}  // namespace
}  // namespace pictorix
