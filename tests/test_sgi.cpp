// Tests of the SGI probe and reader: hand-built verbatim and run-length files, files
// written by ImageMagick and the shared corpus compared with its decoding, and damaged
// files.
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
#include "pictureio/codecs/sgi.h"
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

// ---------------------------------------------------------------------------
// Probes

ByteVector SgiHeader(unsigned magic, unsigned storage, unsigned bytesPerChannel, unsigned dimension, unsigned width,
                     unsigned height, unsigned channels) {
    ByteVector h;
    PutBE16(h, magic);
    h.push_back(static_cast<std::uint8_t>(storage));
    h.push_back(static_cast<std::uint8_t>(bytesPerChannel));
    PutBE16(h, dimension);
    PutBE16(h, width);
    PutBE16(h, height);
    PutBE16(h, channels);
    PutBE32(h, 0);
    PutBE32(h, bytesPerChannel == 1 ? 255 : 65535);
    h.resize(512, 0);
    return h;
}

TEST(SgiProbe, AcceptanceTable) {
    const std::vector<test::ProbeCase> cases = {
        {"SGI RGB", "SGI", SgiHeader(474, 0, 1, 3, 8, 8, 3), 0, true},
        {"SGI 16 bits, dimension 1", "SGI", SgiHeader(474, 1, 2, 1, 8, 1, 1), 0, true},
        {"SGI dimension 2, storage type not looked at", "SGI", SgiHeader(474, 9, 1, 2, 8, 8, 1), 0, true},
        {"SGI wrong magic", "SGI", SgiHeader(475, 0, 1, 3, 8, 8, 3), 0, false},
        {"SGI 0 bytes per channel", "SGI", SgiHeader(474, 0, 0, 3, 8, 8, 3), 0, false},
        {"SGI 3 bytes per channel", "SGI", SgiHeader(474, 0, 3, 3, 8, 8, 3), 0, false},
        {"SGI dimension 0", "SGI", SgiHeader(474, 0, 1, 0, 8, 8, 3), 0, false},
        {"SGI dimension 4", "SGI", SgiHeader(474, 0, 1, 4, 8, 8, 3), 0, false},
        {"SGI file of exactly 512 bytes", "SGI", SgiHeader(474, 0, 1, 3, 8, 8, 3), 512, false},
    };
    test::ExpectProbeAnswers(kReaders, cases);
}

TEST(SgiRead, DecodesAsImageMagickDoes) {
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const std::string rose = "rose:";
    const std::string deepRose = "rose: -depth 16 -evaluate multiply 0.77";  // 16-bit values that are not v * 257
    const std::string gradient = "-size 23x17 gradient:red-blue";
    const std::vector<test::ImageMagickCase> cases = {
        {"sgi-rle", rose + " -depth 8", "sgi", "SGI", 24},
        {"sgi-verbatim", rose + " -depth 8 -compress None", "sgi", "SGI", 24},
        {"sgi-16", deepRose, "sgi", "SGI", 24},
        {"sgi-grey", rose + " -colorspace Gray -depth 8", "sgi", "SGI", 8},
        {"sgi-grey-16", gradient + " -colorspace Gray -depth 16", "sgi", "SGI", 8},
        {"sgi-alpha", rose + " -depth 8 -alpha set -channel A -fx 'i/w' +channel", "sgi", "SGI", 24},
        {"sgi-alpha-16", deepRose + " -alpha set -channel A -fx 'j/h' +channel", "sgi", "SGI", 24},
    };
    EXPECT_EQ(test::ExpectDecodesAsImageMagick(kReaders, cases), static_cast<int>(cases.size()));
}

// ---------------------------------------------------------------------------
// SGI

// An SGI file from channel planes (each height rows bottom-up of width samples).
ByteVector SgiVerbatim(unsigned bytesPerChannel, unsigned dimension, unsigned width, unsigned height,
                       const std::vector<std::vector<unsigned>>& planes) {
    ByteVector f = SgiHeader(474, 0, bytesPerChannel, dimension, width, height, static_cast<unsigned>(planes.size()));
    for (const auto& plane : planes)
        for (unsigned v : plane) {
            if (bytesPerChannel == 2)
                PutBE16(f, v);
            else
                f.push_back(static_cast<std::uint8_t>(v));
        }
    return f;
}

TEST(SgiRead, ChannelsAndAlphaOnWhite) {
    // 2 x 1, one picture per channel count; samples chosen so that compositing shows.
    Bitmap b;
    sgi::Read(SgiVerbatim(1, 2, 2, 1, {{0, 200}}), b);
    EXPECT_EQ(b.bitsPerPixel(), 8);
    EXPECT_EQ(b.palette(), GreyPalette256());
    EXPECT_EQ(b.index(1, 0), 200);

    sgi::Read(SgiVerbatim(1, 3, 2, 1, {{0, 200}, {255, 64}}), b);  // grey + alpha
    EXPECT_EQ(b.bitsPerPixel(), 8);
    EXPECT_EQ(b.index(0, 0), 0);                                   // opaque black
    EXPECT_EQ(b.index(1, 0), (200 * 64 + 255 * 191 + 127) / 255);  // 194

    sgi::Read(SgiVerbatim(2, 3, 1, 1, {{0x1234}, {0x807F}, {0xFFFF}}), b);
    EXPECT_EQ(b.bitsPerPixel(), 24);
    EXPECT_EQ(b.pixel(0, 0), RGB((0x1234 + 128) / 257, (0x807F + 128) / 257, 255));

    sgi::Read(SgiVerbatim(1, 3, 1, 1, {{10}, {20}, {30}, {0}}), b);  // fully transparent
    EXPECT_EQ(b.pixel(0, 0), RGB(255, 255, 255));

    // Dimension 1 is one row whatever the header's row count says.
    ByteVector one = SgiVerbatim(1, 1, 3, 1, {{1, 2, 3}});
    one[9] = 7;  // row count 7
    sgi::Read(one, b);
    EXPECT_EQ(b.height(), 1);
    EXPECT_EQ(b.index(2, 0), 3);
}

// A run-length SGI file: `rows` are the encoded rows, `table` the row index used for
// each (row, channel) entry, so that rows can share their data.
ByteVector SgiRle(unsigned width, unsigned height, unsigned channels, const std::vector<ByteVector>& rows,
                  const std::vector<int>& table) {
    ByteVector f = SgiHeader(474, 1, 1, 3, width, height, channels);
    const std::uint32_t dataStart = 512 + 8 * static_cast<std::uint32_t>(table.size());
    std::vector<std::uint32_t> starts;
    std::uint32_t at = dataStart;
    for (const ByteVector& r : rows) starts.push_back(at), at += static_cast<std::uint32_t>(r.size());
    for (int i : table) PutBE32(f, starts[static_cast<std::size_t>(i)]);
    for (int i : table) PutBE32(f, static_cast<std::uint32_t>(rows[static_cast<std::size_t>(i)].size()));
    for (const ByteVector& r : rows) f.insert(f.end(), r.begin(), r.end());
    return f;
}

TEST(SgiRead, RunLengthRowsBottomUpAndShared) {
    // Grey 4 x 3: row data 0 = run of 4 x 9, row data 1 = literal 1 2 3 4 (no end mark).
    const ByteVector run = {0x04, 9, 0x00};
    const ByteVector literal = {0x84, 1, 2, 3, 4};
    Bitmap b;
    sgi::Read(SgiRle(4, 3, 1, {run, literal}, {0, 1, 0}), b);
    ASSERT_EQ(b.height(), 3);
    EXPECT_EQ(b.index(0, 0), 9);  // the file's top row is its last
    EXPECT_EQ(b.index(3, 1), 4);
    EXPECT_EQ(b.index(3, 2), 9);

    // What must fail, with the picture left as it was.
    Bitmap kept(2, 2, 24);
    kept.fill(RGB(1, 2, 3));
    struct Bad {
        const char* what;
        ByteVector file;
    } cases[] = {
        {"run past the row's end", SgiRle(4, 1, 1, {{0x05, 9, 0}}, {0})},
        {"literal past the row's end", SgiRle(4, 1, 1, {{0x85, 1, 2, 3, 4, 5, 0}}, {0})},
        {"row ends early", SgiRle(4, 1, 1, {{0x02, 9, 0x00}}, {0})},
        {"row data shorter than its run", SgiRle(4, 1, 1, {{0x84, 1, 2}}, {0})},
        {"empty row", SgiRle(4, 1, 1, {{}}, {0})},
        {"five channels", SgiVerbatim(1, 3, 1, 1, {{1}, {2}, {3}, {4}, {5}})},
        {"no pixels", SgiVerbatim(1, 3, 0, 1, {{}})},
        {"verbatim data cut short",
         [] {
             ByteVector f = SgiVerbatim(1, 3, 4, 4, {std::vector<unsigned>(16, 1)});
             f.pop_back();
             return f;
         }()},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string e = ErrorOf(sgi::Read, c.file, kept);
        EXPECT_EQ(e.rfind("SGI: ", 0), 0u) << e;
    }
    // Table entries that point outside the file or into the tables.
    ByteVector f = SgiRle(4, 1, 1, {run}, {0});
    for (std::uint32_t start : {0u, 519u, static_cast<std::uint32_t>(f.size()), 0xFFFFFFF0u}) {
        ByteVector bad = f;
        for (int i = 0; i < 4; ++i)
            bad[512 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(start >> (24 - 8 * i));
        EXPECT_EQ(ErrorOf(sgi::Read, bad, kept).rfind("SGI: ", 0), 0u) << start;
    }
    ByteVector storage = SgiVerbatim(1, 3, 1, 1, {{1}});
    storage[2] = 2;
    EXPECT_EQ(ErrorOf(sgi::Read, storage, kept), "SGI: storage type 2 is unknown");
    EXPECT_EQ(kept.width(), 2);
    EXPECT_EQ(kept.pixel(1, 1), RGB(1, 2, 3));
}

TEST(SgiCorpus, EveryFileIsRecognisedAndLoadsOrGivesAnError) {
    if (!test::PrintCorpusOutcomes(kReaders, "sgi")) GTEST_SKIP() << "the picture corpus (shared/corpus) is not present";
}

TEST(SgiCorpus, GoodFilesMatchImageMagick) {
    if (CorpusDir("sgi").empty()) GTEST_SKIP() << "the picture corpus (shared/corpus) is not present";
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const test::CorpusCase cases[] = {
        {"sgi/hopper.bw", 8},
        {"sgi/hopper.rgb", 24},
        {"sgi/hopper.sgi", 24},
        {"sgi/hopper16.rgb", 24},
        {"sgi/transparent.sgi", 24},
        {"sgi/tv.rgb", 24},
        {"sgi/tv16.sgi", 24},
    };
    test::ExpectCorpusFilesAsImageMagick(ReaderNamed(kReaders, "SGI"), cases);
}

// Hand-built files, and the corpus files.
std::vector<test::NamedFile> Fixtures() {
    std::vector<test::NamedFile> f;
    std::vector<unsigned> ramp(24), wide(24);
    for (unsigned i = 0; i < 24; ++i) ramp[i] = i * 10, wide[i] = i * 2700;
    f.push_back({"sgi verbatim", SgiVerbatim(1, 3, 6, 4, {ramp, ramp, ramp, ramp})});
    f.push_back({"sgi 16-bit grey alpha", SgiVerbatim(2, 3, 6, 4, {wide, wide})});
    f.push_back({"sgi run-length",
                 SgiRle(4, 3, 3, {{0x04, 9, 0x00}, {0x84, 1, 2, 3, 4, 0}, {0x02, 7, 0x82, 5, 6, 0}},
                        {0, 1, 2, 2, 1, 0, 1, 1, 1})});
    test::AddCorpusFiles(f, "sgi");
    return f;
}

TEST(SgiRead, HandBuiltFixturesAreGood) { test::ExpectHandBuiltFilesGood(kReaders, "SGI", Fixtures()); }

// Every fixture cut at many points and with random bytes changed: the reader gives a
// picture or an Error, never anything else (and, under the sanitizers, never touches
// memory outside its buffers).
TEST(SgiRead, TruncatedAndCorruptedFilesGiveAPictureOrAnError) {
    // Cut everywhere in the headers and tables, then at spread points; change one to
    // four bytes, half of the time within the first 600.
    const auto damage = [](const ByteVector& file) {
        return test::Damage{1100, 150, file.size() > 65536 ? 100 : 400, 600};
    };
    EXPECT_GT(test::ReadDamagedFiles(ReaderNamed(kReaders, "SGI"), Fixtures(), damage, 20240611), 0);
}

}  // namespace
}  // namespace pictorix
