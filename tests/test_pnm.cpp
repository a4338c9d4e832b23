// Tests of the PNM probe and reader: headers, samples and scaling on hand-built files,
// files written by ImageMagick and the shared corpus compared with its decoding, and
// damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/error.h"
#include "pictureio/codecs/codec.h"
#include "pictureio/codecs/pnm.h"
#include "reader_test_util.h"
#include "test_util.h"

namespace pictorix {
namespace {

const auto& kReaders = test::kEpsSgiPsdPnm;

using test::CorpusDir;

using test::CountDifferences;

using test::ErrorOf;

using test::FilesIn;

using test::ImageMagickRgb;

using test::PutBE16;

using test::PutBE32;

using test::ReadBytes;

using test::ReaderNamed;

using test::Recognise;

// Copies the string's characters byte for byte, so literals with escapes such as \xFF become file
// contents. A literal that holds a zero byte must be passed as std::string(pointer, length), as
// the 16-bit P6 case does, because the plain constructor stops at the first zero.
ByteVector Bytes(const std::string& s) { return ByteVector(s.begin(), s.end()); }

TEST(PnmProbe, AcceptanceTable) {
    // Each row gives a case name, the reader expected to claim the bytes, the bytes, a size field
    // and whether the PNM reader should accept. The P6 row and the last row hold the same ten
    // bytes and differ only in the size field, 0 against 10, which turns acceptance into refusal.
    // P7, Pf and a lower-case p are refused even though they start like portable maps.
    const std::vector<test::ProbeCase> cases = {
        {"P1", "PNM", Bytes("P1\n1 1\n1\n\n"), 0, true},
        {"P4", "PNM", Bytes("P4 8 1\n\xff  "), 0, true},
        {"P6", "PNM", Bytes("P6 1 1 255"), 0, true},
        {"P7 (PAM)", "PNM", Bytes("P7\nWIDTH 1"), 0, false},
        {"P0", "PNM", Bytes("P0 1 1 255"), 0, false},
        {"lower-case p6", "PNM", Bytes("p6 1 1 255"), 0, false},
        {"Pf (float map)", "PNM", Bytes("Pf 1 1 -1."), 0, false},
        {"P6 file of exactly 10 bytes", "PNM", Bytes("P6 1 1 255"), 10, false},
    };
    test::ExpectProbeAnswers(kReaders, cases);
}

TEST(PnmRead, DecodesAsImageMagickDoes) {
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const std::string rose = "rose:";
    const std::string deepRose = "rose: -depth 16 -evaluate multiply 0.77";  // 16-bit values that are not v * 257
    const std::string gradient = "-size 23x17 gradient:red-blue";
    // Fields are name, ImageMagick arguments, output extension, expected reader and expected bits
    // per pixel. The 16-bit cases still expect 8 or 24 bits, so deep samples are reduced rather
    // than kept.
    const std::vector<test::ImageMagickCase> cases = {
        {"ppm", rose, "ppm", "PNM", 24},
        {"ppm-16", deepRose, "ppm", "PNM", 24},
        {"ppm-plain", rose + " -compress None", "ppm", "PNM", 24},
        {"pgm", rose + " -colorspace Gray -depth 8", "pgm", "PNM", 8},
        {"pgm-16-plain", gradient + " -colorspace Gray -depth 16 -compress None", "pgm", "PNM", 8},
        {"pbm", rose + " -colorspace Gray -threshold 50%", "pbm", "PNM", 1},
        {"pbm-plain", rose + " -colorspace Gray -threshold 50% -compress None", "pbm", "PNM", 1},
    };
    // Comparing against the case count makes a case that was not checked fail the test, not just a
    // case that differed.
    EXPECT_EQ(test::ExpectDecodesAsImageMagick(kReaders, cases), static_cast<int>(cases.size()));
}

// ---------------------------------------------------------------------------
// Portable maps

TEST(PnmRead, HeadersSamplesAndScaling) {
    Bitmap b;
    // Comments between every token, right after the largest value, and in plain data.
    pnm::Read(Bytes("P2#c\n# c\n3#c\n#c\n1 # c\n 1000#c\n0 500#c\n 1000\n"), b);
    // Stops here if the grey file did not become an 8-bit bitmap, since the index checks below
    // would then mean nothing.
    ASSERT_EQ(b.bitsPerPixel(), 8);
    EXPECT_EQ(b.width(), 3);
    EXPECT_EQ(b.index(0, 0), 0);
    EXPECT_EQ(b.index(1, 0), (500 * 255 + 500) / 1000);  // 128: halves go up
    // The largest value maps to (1000 * 255 + 500) / 1000 = 255, and 0 maps to 0.
    EXPECT_EQ(b.index(2, 0), 255);

    // With a largest value above 255, each raw sample takes two big-endian bytes: 0x01F4 is 500
    // and becomes 128, and 0x03E8 is 1000 and becomes 255. The comment right after 1000 must still
    // end the header at its newline.
    pnm::Read(Bytes("P5 2 1 1000#end of header\n\x01\xF4\x03\xE8"), b);
    EXPECT_EQ(b.index(0, 0), 128);
    EXPECT_EQ(b.index(1, 0), 255);

    // P1 digits need no separators; 1 is black.
    pnm::Read(Bytes("P1 3 2 010\n1 0 1"), b);
    ASSERT_EQ(b.bitsPerPixel(), 1);
    EXPECT_EQ(b.palette(), BlackWhitePalette());
    EXPECT_EQ(b.pixel(0, 0), kWhite);
    EXPECT_EQ(b.pixel(1, 0), kBlack);
    EXPECT_EQ(b.pixel(0, 1), kBlack);
    EXPECT_EQ(b.pixel(1, 1), kWhite);

    // A 10-pixel row takes two bytes, most significant bit first. 0x80 sets pixel 0, and 0x40 sets
    // the second bit of the second byte, which is pixel 9. The bytes after these two are not read
    // as pixels.
    pnm::Read(Bytes("P4 10 1\n\x80\x40 trailing data"), b);
    EXPECT_EQ(b.pixel(0, 0), kBlack);
    EXPECT_EQ(b.pixel(1, 0), kWhite);
    EXPECT_EQ(b.pixel(9, 0), kBlack);
    EXPECT_EQ(b.pixel(8, 0), kWhite);

    // 16-bit raw samples, big-endian; values above the largest count as the largest.
    pnm::Read(Bytes(std::string("P6 2 1 65535\n\x12\x34\x80\x7F\xFF\xFF\xFF\xFF\x00\x00\x00\x01", 25)), b);
    ASSERT_EQ(b.bitsPerPixel(), 24);
    // 0x1234 is 4660, and (4660 + 128) / 257 gives 18. 0x807F is 32895, which gives 128, and
    // 0xFFFF gives 255. The second pixel's 0xFFFF, 0x0000 and 0x0001 give 255, 0 and 0.
    EXPECT_EQ(b.pixel(0, 0), RGB((0x1234 + 128) / 257, (0x807F + 128) / 257, 255));
    EXPECT_EQ(b.pixel(1, 0), RGB(255, 0, 0));
    // With a largest value of 100, the samples 100 and 250 both give 255, and 50 gives (50 * 255 +
    // 50) / 100 = 128.
    pnm::Read(Bytes("P3 1 1 100 100 250 50"), b);
    EXPECT_EQ(b.pixel(0, 0), RGB(255, 255, (50 * 255 + 50) / 100));
}

TEST(PnmRead, DamagedFilesAreErrorsAndLeaveTheBitmap) {
    struct Bad {
        const char* file;
        std::string message;
    } cases[] = {
        {"P7 1 1 255 x", "PNM: not a portable map (P1 to P6)"},
        {"P6 0 1 255 x", "PNM: the picture has no pixels"},
        {"P5 1 1 0 x", "PNM: the largest sample value is 0"},
        {"P5 1 1 65536 x", "PNM: the largest sample value is too large"},
        {"P632 358888888863 2!\n", "PNM: the height is too large"},
        {"P5 x 1 255 x", "PNM: the width is not a number"},
        {"P6 2 1 255\nabcde", "PNM: file is truncated"},
        {"P5 2 1 65535\nabc", "PNM: file is truncated"},
        {"P5 1 1 255", "PNM: file is truncated"},
        {"P5 1 1 255x", "PNM: no white space after the header"},
        {"P1 2 2 0 1 0 2", "PNM: a bit map holds a character other than 0 and 1"},
        {"P2 2 2 255 0 1 2", "PNM: file is truncated"},
        {"P2 1 2 255 0 # 1", "PNM: file is truncated"},
        {"P3 1 1 255 0 x 0", "PNM: the sample is not a number"},
    };
    // One bitmap is shared by all cases, so every failed read must throw before it touches it. The
    // checks after the loop would see a change made by any case. In the "# 1" case, the comment
    // runs to the end and swallows the last sample, so that file is truncated.
    Bitmap kept(2, 2, 24);
    kept.fill(RGB(1, 2, 3));
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(ErrorOf(pnm::Read, Bytes(c.file), kept), c.message);
    }
    EXPECT_EQ(kept.width(), 2);
    EXPECT_EQ(kept.pixel(1, 1), RGB(1, 2, 3));
}

TEST(PnmCorpus, EveryFileIsRecognisedAndLoadsOrGivesAnError) {
    // PrintCorpusOutcomes answers false when the corpus folder is absent, and the test is then
    // skipped rather than failed.
    if (!test::PrintCorpusOutcomes(kReaders, "pnm")) GTEST_SKIP() << "the picture corpus (shared/corpus) is not present";
}

TEST(PnmCorpus, GoodFilesMatchImageMagick) {
    if (CorpusDir("pnm").empty()) GTEST_SKIP() << "the picture corpus (shared/corpus) is not present";
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    // Each corpus file is paired with its expected bits per pixel. The 16-bit grey files expect 8,
    // like the generated ones.
    const test::CorpusCase cases[] = {
        {"pnm/16_bit_binary.pgm", 8},
        {"pnm/hopper.pnm", 24},
        {"pnm/hopper.ppm", 24},
        {"pnm/hopper_16bit.pgm", 8},
        {"pnm/hopper_16bit_plain.pgm", 8},
        {"pnm/hopper_1bit.pbm", 1},
        {"pnm/hopper_1bit_plain.pbm", 1},
        {"pnm/hopper_8bit.pgm", 8},
        {"pnm/hopper_8bit.ppm", 24},
        {"pnm/hopper_8bit_plain.pgm", 8},
        {"pnm/hopper_8bit_plain.ppm", 24},
        {"pnm/hopper_webp_bits.ppm", 24},
        {"pnm/hopper_webp_write.ppm", 24},
    };
    test::ExpectCorpusFilesAsImageMagick(ReaderNamed(kReaders, "PNM"), cases);
}

// Hand-built files, and the corpus files.
std::vector<test::NamedFile> Fixtures() {
    std::vector<test::NamedFile> f;
    // A comment directly after the magic number and a 5 x 2 bit map with separated digits.
    f.push_back({"p1", Bytes("P1 # c\n5 2\n1 0 1 0 1\n0 1 0 1 0\n")});
    f.push_back({"p2", Bytes("P2 3 2 1000 0 100 200 300 400 1000\n")});
    f.push_back({"p3", Bytes("P3 2 2 255 1 2 3 4 5 6 7 8 9 10 11 12\n")});
    // Each 10-pixel row fills two bytes, so two rows need four.
    f.push_back({"p4", Bytes("P4 10 2\n\xA5\x40\x5A\x80")});
    // A largest value of 65535 makes each of the 2 x 2 samples two bytes, eight in all.
    f.push_back({"p5 16-bit", Bytes("P5 2 2 65535\n\x01\x02\x03\x04\x05\x06\x07\x08")});
    f.push_back({"p6", Bytes("P6 2 1 255\n\x01\x02\x03\x04\x05\x06")});
    test::AddCorpusFiles(f, "pnm");
    return f;
}

TEST(PnmRead, HandBuiltFixturesAreGood) { test::ExpectHandBuiltFilesGood(kReaders, "PNM", Fixtures()); }

// Every fixture cut at many points and with random bytes changed: the reader gives a
// picture or an Error, never anything else (and, under the sanitizers, never touches
// memory outside its buffers).
TEST(PnmRead, TruncatedAndCorruptedFilesGiveAPictureOrAnError) {
    // Cut everywhere in the headers and tables, then at spread points; change one to
    // four bytes, half of the time within the first 600.
    const auto damage = [](const ByteVector& file) {
        return test::Damage{1100, 150, file.size() > 65536 ? 100 : 400, 600};
    };
    // A fixed seed makes the random byte changes the same on every run, so a failure can be
    // repeated.
    EXPECT_GT(test::ReadDamagedFiles(ReaderNamed(kReaders, "PNM"), Fixtures(), damage, 20240611), 0);
}

}  // namespace
}  // namespace pictorix
