// Tests of the Autodesk animator cel probe and reader on hand-built files, and on
// damaged ones.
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
#include "pictureio/codecs/autodesk.h"
#include "pictureio/codecs/codec.h"
#include "reader_test_util.h"
#include "test_util.h"

namespace pictorix {
namespace {

// The probe table and the Recognise check both pick the Autodesk reader out of this shared reader
// list by name.
const auto& kReaders = test::kRlaAutodeskPcdDrHaloPsp;

using test::Append;

using test::ErrorOf;

using test::ImageMagickRgb;

using test::PutAt;

using test::PutBE16;

using test::PutBE32;

using test::ReadBytes;

using test::ReaderNamed;

using test::Recognise;

using test::WriteBytes;

// ---------------------------------------------------------------------------
// Autodesk Animator

ByteVector Cel(int width, int height, const ByteVector& palette, const ByteVector& pixels, unsigned bits = 8,
               unsigned compression = 0) {
    // Builds a whole cel: a 32-byte little-endian header, then a 768-byte palette of 256 RGB
    // triples padded with zeros, then the pixels. The header holds the magic 0x9119, width,
    // height, two offsets, bits per pixel at byte 10, compression at byte 11 and the pixel-data
    // length at bytes 12 to 15. That length is pixels.size(), not width × height, so callers can
    // describe more pixels than follow. Cel(3, 2, ...) with six pixels is 32 + 768 + 6 = 806
    // bytes.
    ByteVector f;
    PutLE16(f, 0x9119);
    PutLE16(f, static_cast<unsigned>(width));
    PutLE16(f, static_cast<unsigned>(height));
    PutLE16(f, 7);  // x and y offsets, not used
    PutLE16(f, 9);
    f.push_back(static_cast<std::uint8_t>(bits));
    f.push_back(static_cast<std::uint8_t>(compression));
    PutLE32(f, static_cast<std::uint32_t>(pixels.size()));
    f.resize(32, 0);
    ByteVector full = palette;
    full.resize(768, 0);
    Append(f, full);
    Append(f, pixels);
    return f;
}

// Builds only the 32-byte header, for a 320 × 200 picture with zero offsets and a zero length
// field; no palette follows, so the file ends right after the header.
ByteVector CelHeader(unsigned magic, unsigned bits, unsigned compression) {
    ByteVector h;
    PutLE16(h, magic);
    PutLE16(h, 320);
    PutLE16(h, 200);
    h.resize(10, 0);
    h.push_back(static_cast<std::uint8_t>(bits));
    h.push_back(static_cast<std::uint8_t>(compression));
    h.resize(32, 0);
    return h;
}

TEST(AutodeskProbe, AcceptanceTable) {
    // Only the magic, the bits-per-pixel byte and the compression byte vary between cases. 0x1991
    // is the expected magic with its bytes swapped, so that case checks the magic is read
    // little-endian. The last case differs from the first only in the value 32 and must be
    // refused.
    const std::vector<test::ProbeCase> cases = {
        {"Autodesk", "Autodesk", CelHeader(0x9119, 8, 0), 0, true},
        {"Autodesk other magic", "Autodesk", CelHeader(0x9118, 8, 0), 0, false},
        {"Autodesk byte-swapped magic", "Autodesk", CelHeader(0x1991, 8, 0), 0, false},
        {"Autodesk 4 bits", "Autodesk", CelHeader(0x9119, 4, 0), 0, false},
        {"Autodesk compressed", "Autodesk", CelHeader(0x9119, 8, 1), 0, false},
        {"Autodesk file of exactly 32 bytes", "Autodesk", CelHeader(0x9119, 8, 0), 32, false},
    };
    test::ExpectProbeAnswers(kReaders, cases);
}

// ---------------------------------------------------------------------------
// Autodesk Animator

TEST(AutodeskRead, PaletteIndicesTopFirst) {
    // Six-bit components become round(v * 255 / 63).
    const ByteVector palette = {0, 0, 0, 63, 32, 1, 10, 20, 30};
    Bitmap b;
    autodesk::Read(Cel(3, 2, palette, {0, 1, 2, 2, 1, 0}), b);
    ASSERT_EQ(b.bitsPerPixel(), 8);
    ASSERT_EQ(b.palette().size(), 256u);
    // Worked values: 32 × 255 / 63 = 129.5 rounds to 130 and 1 gives 4.05, so 4. For entry 2, 10
    // gives 40.5 → 40, 20 gives 80.95 → 81 and 30 gives 121.4 → 121. Entries not in the file come
    // from the zero padding, hence black at 255.
    EXPECT_EQ(b.palette()[1], RGB(255, 130, 4));
    EXPECT_EQ(b.palette()[2], RGB(40, 81, 121));
    EXPECT_EQ(b.palette()[255], kBlack);
    EXPECT_EQ(b.width(), 3);
    EXPECT_EQ(b.height(), 2);
    // Pixels are stored row by row from the top: row 0 holds 0, 1, 2 and row 1 holds 2, 1, 0,
    // which i < 3 ? i : 5 - i reproduces from i = x + 3y.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b.index(i % 3, i / 3), i < 3 ? i : 5 - i);

    // A component above 63 shows an 8-bit palette, which is taken as it stands.
    Bitmap eight;
    autodesk::Read(Cel(1, 1, {200, 64, 3}, {0}), eight);
    EXPECT_EQ(eight.pixel(0, 0), RGB(200, 64, 3));
}

TEST(AutodeskRead, DamagedFilesAreErrorsAndLeaveTheBitmap) {
    // 65535 × 65535 is about 4.3 billion pixels against three bytes of data; the expected result
    // is the truncation error.
    const ByteVector hugeFile = Cel(65535, 65535, {}, {1, 2, 3});
    // A 1 × 1 cel is 801 bytes, so its first 500 bytes end inside the palette.
    const ByteVector one = Cel(1, 1, {}, {0});
    struct Case {
        const char* what;
        ByteVector file;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"header cut short", ByteVector(20, 0), "Autodesk: file is truncated"},
        {"other magic", Cel(1, 1, {}, {0}), nullptr},
        {"4 bits", Cel(2, 1, {}, {0}, 4), "Autodesk: 4 bits per pixel are not supported"},
        {"compressed", Cel(2, 1, {}, {0}, 8, 1), "Autodesk: compression 1 is not supported"},
        {"no pixels", Cel(0, 5, {}, {}), "Autodesk: the picture has no pixels"},
        {"palette cut short", ByteVector(one.begin(), one.begin() + 500), "Autodesk: file is truncated"},
        {"pixels cut short", Cel(3, 2, {}, {0, 1, 2, 3, 4}), "Autodesk: file is truncated"},
        {"huge picture in a small file", hugeFile, "Autodesk: file is truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteVector file = c.file;
        const char* error = c.error;
        // A null error marks the case whose first byte is overwritten: 0x18 turns the
        // little-endian magic 0x9119 into 0x9118.
        if (!error) {
            file[0] = 0x18;
            error = "Autodesk: not an Autodesk Animator picture (no 0x9119 signature)";
        }
        // The target starts as a filled 2 × 2 24-bit bitmap; after every failing read its width
        // and a pixel must be unchanged, so a failed read leaves the caller's bitmap as it was.
        Bitmap kept(2, 2, 24);
        kept.fill(RGB(1, 2, 3));
        EXPECT_EQ(ErrorOf(autodesk::Read, file, kept), error);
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
TEST(AutodeskRead, TruncatedAndCorruptedFilesNeverCrash) {
    // A fixed seed makes the damaged copies the same on every run, so a failure can be repeated.
    std::mt19937 random(20240607);
    for (const auto& [what, file] : std::vector<std::pair<const char*, ByteVector>>{{"Autodesk", Cel(3, 2, {1, 2, 3}, {0, 1, 2, 2, 1, 0})}}) {
        SCOPED_TRACE(what);
        // The undamaged fixture must be recognised as Autodesk and read without error, an empty
        // message, before its damaged copies are tried.
        ASSERT_EQ(Recognise(kReaders, file), &ReaderNamed(kReaders, "Autodesk"));
        Bitmap b;
        ASSERT_EQ(ErrorOf(autodesk::Read, file, b), "");
        test::ReadDamaged(autodesk::Read, "", test::DamagedCopies(file, kDamage, random));
    }
}

}  // namespace
}  // namespace pictorix
