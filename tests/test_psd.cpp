// Tests of the Photoshop probe and reader: hand-built files of every mode and depth,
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
#include "pictureio/codecs/psd.h"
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

ByteVector Bytes(const std::string& s) { return ByteVector(s.begin(), s.end()); }

ByteVector PsdHeader(const std::string& signature, unsigned version, unsigned channels, std::uint32_t height,
                     std::uint32_t width, unsigned depth, unsigned mode) {
    ByteVector h = Bytes(signature);
    PutBE16(h, version);
    h.resize(12, 0);
    PutBE16(h, channels);
    PutBE32(h, height);
    PutBE32(h, width);
    PutBE16(h, depth);
    PutBE16(h, mode);
    return h;
}

TEST(PsdProbe, AcceptanceTable) {
    const std::vector<test::ProbeCase> cases = {
        {"PSD", "PSD", PsdHeader("8BPS", 1, 3, 8, 8, 8, 3), 0, true},
        {"PSD lower-case signature", "PSD", PsdHeader("8bps", 1, 3, 8, 8, 8, 3), 0, true},
        {"PSD mixed-case signature", "PSD", PsdHeader("8bPs", 1, 3, 8, 8, 8, 3), 0, true},
        {"PSD version 2", "PSD", PsdHeader("8BPS", 2, 3, 8, 8, 8, 3), 0, false},
        {"PSD version 0", "PSD", PsdHeader("8BPS", 0, 3, 8, 8, 8, 3), 0, false},
        {"PSD other signature", "PSD", PsdHeader("8BPX", 1, 3, 8, 8, 8, 3), 0, false},
        {"PSD file of exactly 26 bytes", "PSD", PsdHeader("8BPS", 1, 3, 8, 8, 8, 3), 26, false},
    };
    test::ExpectProbeAnswers(kReaders, cases);
}

TEST(PsdRead, DecodesAsImageMagickDoes) {
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const std::string rose = "rose:";
    const std::string deepRose = "rose: -depth 16 -evaluate multiply 0.77";  // 16-bit values that are not v * 257
    const std::string gradient = "-size 23x17 gradient:red-blue";
    const std::vector<test::ImageMagickCase> cases = {
        {"psd-rle", rose + " -depth 8", "psd", "PSD", 24},
        {"psd-raw", rose + " -depth 8 -compress None", "psd", "PSD", 24},
        {"psd-16", deepRose, "psd", "PSD", 24},
        {"psd-grey", rose + " -colorspace Gray -depth 8", "psd", "PSD", 8},
        {"psd-grey-16", gradient + " -colorspace Gray -depth 16 -compress None", "psd", "PSD", 8},
        {"psd-bitmap", rose + " -type Bilevel -depth 1", "psd", "PSD", 1},
        {"psd-cmyk", rose + " -depth 8 -colorspace CMYK", "psd", "PSD", 24},
        {"psd-cmyk-16", deepRose + " -colorspace CMYK", "psd", "PSD", 24},
        // ImageMagick writes indexed PSD files that it cannot read itself.
        {"psd-indexed", rose + " -depth 8 -colors 16", "psd", "PSD", 8, true},
    };
    EXPECT_EQ(test::ExpectDecodesAsImageMagick(kReaders, cases), static_cast<int>(cases.size()));
}

// ---------------------------------------------------------------------------
// Photoshop

// A Photoshop file: header, colour data, empty resources, the layer section, then the
// merged picture with the given compression and data (count table included for RLE).
ByteVector Psd(const ByteVector& header, const ByteVector& colourData, unsigned compression, const ByteVector& data,
               const ByteVector& layers = {}) {
    ByteVector f = header;
    PutBE32(f, static_cast<std::uint32_t>(colourData.size()));
    f.insert(f.end(), colourData.begin(), colourData.end());
    PutBE32(f, 0);
    PutBE32(f, static_cast<std::uint32_t>(layers.size()));
    f.insert(f.end(), layers.begin(), layers.end());
    PutBE16(f, compression);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

TEST(PsdRead, ModesAndDepths) {
    Bitmap b;
    // Bitmap mode, 10 x 1: the file's 1 is black.
    psd::Read(Psd(PsdHeader("8BPS", 1, 1, 1, 10, 1, 0), {}, 0, {0xA0, 0x40}), b);
    ASSERT_EQ(b.bitsPerPixel(), 1);
    EXPECT_EQ(b.palette(), BlackWhitePalette());
    EXPECT_EQ(b.pixel(0, 0), kBlack);
    EXPECT_EQ(b.pixel(1, 0), kWhite);
    EXPECT_EQ(b.pixel(2, 0), kBlack);
    EXPECT_EQ(b.pixel(9, 0), kBlack);
    EXPECT_EQ(b.pixel(8, 0), kWhite);

    // Indexed, with the table stored as 256 reds, 256 greens, 256 blues.
    ByteVector table(768, 0);
    table[5] = 10, table[256 + 5] = 20, table[512 + 5] = 30;
    psd::Read(Psd(PsdHeader("8bps", 1, 1, 1, 1, 8, 2), table, 0, {5}), b);
    ASSERT_EQ(b.bitsPerPixel(), 8);
    EXPECT_EQ(b.index(0, 0), 5);
    EXPECT_EQ(b.pixel(0, 0), RGB(10, 20, 30));

    // CMYK, stored inverted, with a fifth channel that is not used.
    psd::Read(Psd(PsdHeader("8BPS", 1, 5, 1, 1, 8, 4), {}, 0, {255, 128, 0, 200, 0}), b);
    ASSERT_EQ(b.bitsPerPixel(), 24);
    EXPECT_EQ(b.pixel(0, 0), RGB(200, (128 * 200 + 127) / 255, 0));

    // RGB with a fourth channel: the merged picture's transparency only when the layer
    // count is negative, and then only a fully transparent pixel becomes white (the
    // colours of partly transparent ones are matted against white already).
    auto layerCount = [](int count) {
        ByteVector layers;
        PutBE32(layers, 2);
        PutBE16(layers, static_cast<unsigned>(count) & 0xFFFF);
        return layers;
    };
    const ByteVector rgba = {9, 8, 10, 8, 20, 30, 0, 128};  // 2 x 1, alpha 0 and 128
    for (const auto& [layers, first] :
         {std::pair{layerCount(-1), RGB(255, 255, 255)}, std::pair{layerCount(1), RGB(9, 10, 20)},
          std::pair{ByteVector{}, RGB(9, 10, 20)}}) {
        psd::Read(Psd(PsdHeader("8BPS", 1, 4, 1, 2, 8, 3), {}, 0, rgba, layers), b);
        EXPECT_EQ(b.pixel(0, 0), first);
        EXPECT_EQ(b.pixel(1, 0), RGB(8, 8, 30));
    }

    // 16-bit greyscale, run-length: one row of 2 samples as a literal of 4 bytes.
    ByteVector rle;
    PutBE16(rle, 5);
    for (std::uint8_t v : {0x03, 0x12, 0x34, 0xFF, 0x7F}) rle.push_back(v);
    psd::Read(Psd(PsdHeader("8BPS", 1, 1, 1, 2, 16, 1), {}, 1, rle), b);
    EXPECT_EQ(b.index(0, 0), (0x1234 + 128) / 257);
    EXPECT_EQ(b.index(1, 0), (0xFF7F + 128) / 257);
}

TEST(PsdRead, DamagedFilesAreErrorsAndLeaveTheBitmap) {
    const ByteVector rgb1x1 = PsdHeader("8BPS", 1, 3, 1, 1, 8, 3);
    auto withSectionLength = [&](std::size_t at, std::uint32_t length) {
        ByteVector f = Psd(rgb1x1, {}, 0, {1, 2, 3});
        for (int i = 0; i < 4; ++i)
            f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
        return f;
    };
    ByteVector rleCounts;  // 1 x 1 RGB: three rows of 2 bytes each
    for (int i = 0; i < 3; ++i) PutBE16(rleCounts, 2);
    const test::BadFile cases[] = {
        {"version 2", Psd(PsdHeader("8BPS", 2, 3, 1, 1, 8, 3), {}, 0, {1, 2, 3}), "PSD: version 2 is not supported"},
        {"colour data past the end", withSectionLength(26, 1000), "PSD: colour mode data go past the end of the file"},
        {"resources past the end", withSectionLength(30, 0xFFFFFFFF),
         "PSD: image resources go past the end of the file"},
        {"layers past the end", withSectionLength(34, 6), "PSD: layers and masks go past the end of the file"},
        {"raw data cut short", Psd(rgb1x1, {}, 0, {1, 2}), "PSD: file is truncated (merged picture)"},
        {"ZIP", Psd(rgb1x1, {}, 2, {1, 2, 3}), "PSD: ZIP-compressed pictures are not supported"},
        {"Lab", Psd(PsdHeader("8BPS", 1, 3, 1, 1, 8, 9), {}, 0, {1, 2, 3}), "PSD: colour mode 9 is not supported"},
        {"32 bits", Psd(PsdHeader("8BPS", 1, 3, 1, 1, 32, 3), {}, 0, {}), "PSD: 32 bits per sample are not supported"},
        {"too few channels", Psd(PsdHeader("8BPS", 1, 2, 1, 1, 8, 3), {}, 0, {1, 2}),
         "PSD: 2 channels are too few for colour mode 3"},
        {"indexed without a table", Psd(PsdHeader("8BPS", 1, 1, 1, 1, 8, 2), {}, 0, {0}),
         "PSD: an indexed picture has no 256-colour table"},
        {"run past the row's end",
         [&] {
             ByteVector d = rleCounts;
             for (int i = 0; i < 3; ++i) d.push_back(0xFF), d.push_back(7);  // 2 bytes for a row of 1
             return Psd(rgb1x1, {}, 1, d);
         }(),
         "PSD: a run goes past the end of row 0"},
        {"count table cut short", Psd(rgb1x1, {}, 1, {0, 2, 0}), "PSD: file is truncated (row byte counts)"},
        {"rows cut short",
         [&] {
             ByteVector d = rleCounts;
             d.push_back(0);
             d.push_back(7);
             return Psd(rgb1x1, {}, 1, d);
         }(),
         "PSD: file is truncated (merged picture)"},
        {"huge width from tiny counts",
         [&] {
             ByteVector d;
             for (int i = 0; i < 3; ++i) PutBE16(d, 2);
             for (int i = 0; i < 3; ++i) d.push_back(0x81), d.push_back(7);
             return Psd(PsdHeader("8BPS", 1, 3, 1, 30000, 8, 3), {}, 1, d);
         }(),
         "PSD: compressed row 0 is too short for the picture's width"},
    };
    test::ExpectErrorsKeepBitmap(psd::Read, cases);
}

TEST(PsdCorpus, EveryFileIsRecognisedAndLoadsOrGivesAnError) {
    if (!test::PrintCorpusOutcomes(kReaders, "psd")) GTEST_SKIP() << "the picture corpus (shared/corpus) is not present";
}

TEST(PsdCorpus, GoodFilesMatchImageMagick) {
    if (CorpusDir("psd").empty()) GTEST_SKIP() << "the picture corpus (shared/corpus) is not present";
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const test::CorpusCase cases[] = {
        {"psd/hopper.psd", 24},
        {"psd/hopper_merged.psd", 24},
        {"psd/rgba.psd", 24},
        {"psd/five_channels.psd", 24},
        {"psd/negative_layer_count.psd", 24},
        {"psd/negative_top_left_layer.psd", 24},
        {"psd/psd-oob-write.psd", 24},
        {"psd/psd-oob-write-x.psd", 24},
        {"psd/psd-oob-write-y.psd", 24},
        {"psd/psd-oob-write-overflow.psd", 8},
    };
    test::ExpectCorpusFilesAsImageMagick(ReaderNamed(kReaders, "PSD"), cases);
}

// Hand-built files, and the corpus files.
std::vector<test::NamedFile> Fixtures() {
    std::vector<test::NamedFile> f;
    ByteVector rgb(6 * 4 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 5);
    f.push_back({"psd raw", Psd(PsdHeader("8BPS", 1, 3, 4, 6, 8, 3), {}, 0, rgb)});
    ByteVector rle;  // 6 x 4 CMYK, 16 rows: literal, repeat, literal, ...
    for (int i = 0; i < 16; ++i) PutBE16(rle, i % 2 ? 2 : 7);
    for (int i = 0; i < 16; ++i) {
        if (i % 2)
            rle.push_back(0xFB), rle.push_back(static_cast<std::uint8_t>(i * 9));
        else
            for (int k = 0; k < 7; ++k) rle.push_back(static_cast<std::uint8_t>(k == 0 ? 5 : i * k));
    }
    f.push_back({"psd run-length cmyk", Psd(PsdHeader("8BPS", 1, 4, 4, 6, 8, 4), {}, 1, rle)});
    ByteVector table(768);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i);
    f.push_back({"psd indexed", Psd(PsdHeader("8BPS", 1, 1, 2, 3, 8, 2), table, 0, {1, 2, 3, 4, 5, 6})});
    f.push_back({"psd bitmap", Psd(PsdHeader("8BPS", 1, 1, 2, 10, 1, 0), {}, 0, {0xA5, 0x40, 0x5A, 0x80})});
    test::AddCorpusFiles(f, "psd");
    return f;
}

TEST(PsdRead, HandBuiltFixturesAreGood) { test::ExpectHandBuiltFilesGood(kReaders, "PSD", Fixtures()); }

// Every fixture cut at many points and with random bytes changed: the reader gives a
// picture or an Error, never anything else (and, under the sanitizers, never touches
// memory outside its buffers).
TEST(PsdRead, TruncatedAndCorruptedFilesGiveAPictureOrAnError) {
    // Cut everywhere in the headers and tables, then at spread points; change one to
    // four bytes, half of the time within the first 600.
    const auto damage = [](const ByteVector& file) {
        return test::Damage{1100, 150, file.size() > 65536 ? 100 : 400, 600};
    };
    EXPECT_GT(test::ReadDamagedFiles(ReaderNamed(kReaders, "PSD"), Fixtures(), damage, 20240611), 0);
}

}  // namespace
}  // namespace pictorix
