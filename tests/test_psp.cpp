// Tests of the Paint Shop Pro probe and reader: hand-built files of every major version,
// compression and depth, with and without a composite image, and damaged files.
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
#include "pictureio/codecs/psp.h"
#include "reader_test_util.h"
#include "test_util.h"

namespace pictorix {
namespace {

// Probe checks run against this whole reader list, so the PSP reader's answers are judged
// alongside those of the other readers in it.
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

// Collects colours row by row, top row first, the order in which Picture::pixels is compared in
// the tests below.
std::vector<Color> Pixels(const Bitmap& b) {
    std::vector<Color> result;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) result.push_back(b.pixel(x, y));
    return result;
}

// ---------------------------------------------------------------------------
// Paint Shop Pro

// Blocks as version `major` writes them: version 3 puts the length of the first
// chunk into the block header, later versions start the chunk with its length.
struct PspBuilder {
    // Selects the layout of every block and field written below: version 3 and later versions
    // differ in block headers, layer names and channel counts.
    unsigned major;

    ByteVector header() const {
        // Writes the 27-byte signature with its newline and 0x1A, pads with zeros to 32 bytes,
        // then writes the major and minor versions. That makes the header 36 bytes, the length the
        // probe refuses when the size field says exactly 36.
        ByteVector f;
        Append(f, std::string("Paint Shop Pro Image File\n\x1a", 27));
        f.resize(32, 0);
        PutLE16(f, major);
        PutLE16(f, 0);
        return f;
    }
    // A block whose first chunk holds `fields`, followed by `rest`.
    ByteVector block(unsigned id, const ByteVector& fields, const ByteVector& rest = {}) const {
        ByteVector b;
        // The marker holds a zero byte, so it is passed with an explicit length of 4.
        Append(b, std::string("~BK\0", 4));
        PutLE16(b, id);
        // Version 3 writes two numbers, the chunk length and the length of everything after the
        // header. For a 10-byte chunk with no rest, it writes 10 and 10. Later versions write the
        // block total, and then the chunk's own leading length, which counts itself. The same
        // chunk then gives 14 and 14, and the second number is part of the block's content.
        if (major == 3) {
            PutLE32(b, static_cast<std::uint32_t>(fields.size()));
            PutLE32(b, static_cast<std::uint32_t>(fields.size() + rest.size()));
        } else {
            PutLE32(b, static_cast<std::uint32_t>(4 + fields.size() + rest.size()));
            PutLE32(b, static_cast<std::uint32_t>(4 + fields.size()));
        }
        Append(b, fields);
        Append(b, rest);
        return b;
    }
    // A block without a first chunk (the layer bank).
    ByteVector bank(unsigned id, const ByteVector& content) const {
        ByteVector b;
        Append(b, std::string("~BK\0", 4));
        PutLE16(b, id);
        // Version 3 keeps a zero first-chunk length, so its bank header is 14 bytes against 10 in
        // later versions.
        if (major == 3) PutLE32(b, 0);
        PutLE32(b, static_cast<std::uint32_t>(content.size()));
        Append(b, content);
        return b;
    }
    ByteVector attributes(int width, int height, unsigned compression, unsigned depth, bool grey = false) const {
        ByteVector a;
        PutLE32(a, static_cast<std::uint32_t>(width));
        PutLE32(a, static_cast<std::uint32_t>(height));
        a.resize(a.size() + 8, 0);  // resolution
        a.push_back(1);             // per inch
        PutLE16(a, compression);
        PutLE16(a, depth);
        // 24-bit pictures have three channels and the others have one.
        PutLE16(a, depth == 24 ? 3 : 1);
        PutLE32(a, depth >= 24 ? 1u << 24 : 1u << depth);  // colour count, not used
        // The grey flag lets an 8-bit file be read as grey levels without a palette block, as the
        // greyscale test does.
        a.push_back(grey ? 1 : 0);
        PutLE32(a, 0);  // total image size
        PutLE32(a, 0);  // active layer
        PutLE16(a, 1);  // layer count
        // Only versions after 3 have this field, which makes their attribute chunk 42 bytes.
        if (major > 3) PutLE32(a, 1);  // graphic contents: raster layers
        return block(0, a);
    }
    ByteVector palette(const std::vector<Color>& colours) const {
        ByteVector count, entries;
        // The count goes into the first chunk, and the entries follow in the rest as blue, green,
        // red and a zero byte.
        PutLE32(count, static_cast<std::uint32_t>(colours.size()));
        for (Color c : colours) {
            entries.push_back(static_cast<std::uint8_t>(GetB(c)));
            entries.push_back(static_cast<std::uint8_t>(GetG(c)));
            entries.push_back(static_cast<std::uint8_t>(GetR(c)));
            entries.push_back(0);
        }
        return block(2, count, entries);
    }
    ByteVector channel(unsigned bitmapType, unsigned channelType, const ByteVector& data, std::uint32_t plain) const {
        ByteVector f;
        // Stored length, then unpacked length, bitmap type and channel type. RgbChannels uses
        // channel types 1 to 3 for red, green and blue. The tests use bitmap type 0 in layers, 8
        // in composite images, and type 1 with channel 0 for a layer's transparency.
        PutLE32(f, static_cast<std::uint32_t>(data.size()));
        PutLE32(f, plain);
        PutLE16(f, bitmapType);
        PutLE16(f, channelType);
        return block(5, f, data);
    }
    ByteVector layer(const std::string& name, unsigned type, int left, int top, int right, int bottom,
                     const std::vector<ByteVector>& channels) const {
        ByteVector info;
        // Version 3 stores the name in a zero-padded 256-byte field. Later versions store a 16-bit
        // length followed by the name.
        if (major == 3) {
            ByteVector n(256, 0);
            std::copy(name.begin(), name.end(), n.begin());
            Append(info, n);
        } else {
            PutLE16(info, static_cast<unsigned>(name.size()));
            Append(info, name);
        }
        info.push_back(static_cast<std::uint8_t>(type));
        // The image rectangle starts at 0,0 with the right and bottom edges given, and the saved
        // rectangle below places the pixels on the canvas.
        for (int v : {0, 0, right, bottom}) PutLE32(info, static_cast<std::uint32_t>(v));         // image rectangle
        for (int v : {left, top, right, bottom}) PutLE32(info, static_cast<std::uint32_t>(v));  // saved rectangle
        info.insert(info.end(), {255, 0, 1, 0, 0});  // opacity, blend mode, visible, protection, link group
        info.resize(info.size() + 32, 0);             // mask rectangles
        info.insert(info.end(), {0, 0, 0});
        PutLE16(info, 5);  // blend ranges
        info.resize(info.size() + 40, 0);
        ByteVector rest;
        // Version 3 keeps the bitmap and channel counts inside the layer's first chunk. Later
        // versions put them in a separate chunk of their own that starts with its length, 8.
        if (major == 3) {
            PutLE16(info, 1);
            PutLE16(info, static_cast<unsigned>(channels.size()));
        } else {
            PutLE32(rest, 8);
            PutLE16(rest, 1);
            PutLE16(rest, static_cast<unsigned>(channels.size()));
        }
        for (const ByteVector& c : channels) Append(rest, c);
        return block(4, info, rest);
    }
    ByteVector compositeBank(const std::vector<ByteVector>& attributes, const std::vector<ByteVector>& images) const {
        ByteVector count, rest;
        // One count is written for the attribute blocks, then all attribute blocks, then all image
        // blocks in the same order. Each image is thus matched to its attributes by position.
        PutLE32(count, static_cast<std::uint32_t>(attributes.size()));
        for (const ByteVector& a : attributes) Append(rest, a);
        for (const ByteVector& i : images) Append(rest, i);
        return block(16, count, rest);
    }
    ByteVector compositeAttributes(int width, int height, unsigned depth, unsigned compression, unsigned type) const {
        ByteVector a;
        PutLE32(a, static_cast<std::uint32_t>(width));
        PutLE32(a, static_cast<std::uint32_t>(height));
        PutLE16(a, depth);
        PutLE16(a, compression);
        PutLE16(a, 1);
        PutLE32(a, 0);
        // The last field is the composite type. PspWithComposite passes 1 for the thumbnail and 0
        // for the full composite.
        PutLE16(a, type);
        return block(17, a);
    }
    ByteVector compositeImage(const std::vector<ByteVector>& subBlocks) const {
        ByteVector f, rest;
        // One bitmap and the number of sub-blocks, such as a palette and channels, that follow.
        PutLE16(f, 1);
        PutLE16(f, static_cast<unsigned>(subBlocks.size()));
        for (const ByteVector& b : subBlocks) Append(rest, b);
        return block(9, f, rest);
    }
    ByteVector jpegImage() const {
        ByteVector f;
        PutLE32(f, 4);
        PutLE32(f, 100);
        PutLE16(f, 5);
        // The image data is a bare JPEG start marker and end marker. It is only a thumbnail the
        // reader has to pass over.
        return block(18, f, {0xFF, 0xD8, 0xFF, 0xD9});
    }
};

// Paint Shop Pro's run-length encoding: c > 128 repeats the next byte c - 128 times,
// c <= 128 copies c bytes.
ByteVector PspRle(const ByteVector& v) {
    ByteVector out;
    std::size_t i = 0;
    // For {5,5,5,5,1,2}, the run of four 5s becomes 132, 5. The literal then stops at the end,
    // giving 2, 1, 2, so the whole output is 132, 5, 2, 1, 2.
    while (i < v.size()) {
        std::size_t run = 1;
        while (i + run < v.size() && v[i + run] == v[i] && run < 127) ++run;
        if (run >= 3) {
            out.push_back(static_cast<std::uint8_t>(128 + run));
            out.push_back(v[i]);
            i += run;
            continue;
        }
        std::size_t n = 1;
        // A literal grows until it reaches 128 bytes or until three equal bytes begin, so that
        // those can be written as a repeat. n starts at 1, so a count of 0 is never written.
        while (i + n < v.size() && n < 128 && !(i + n + 2 < v.size() && v[i + n] == v[i + n + 1] && v[i + n] == v[i + n + 2]))
            ++n;
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), v.begin() + static_cast<std::ptrdiff_t>(i), v.begin() + static_cast<std::ptrdiff_t>(i + n));
        i += n;
    }
    return out;
}

ByteVector Deflate(const ByteVector& v) {
    // compressBound gives room for the worst case, and size is cut back afterwards to what
    // compress2 wrote. Level 9 is used. A failure throws std::runtime_error, which is not the
    // project's Error.
    uLongf size = compressBound(static_cast<uLong>(v.size()));
    ByteVector out(size);
    if (compress2(out.data(), &size, v.data(), static_cast<uLong>(v.size()), 9) != Z_OK) throw std::runtime_error("zlib");
    out.resize(size);
    return out;
}

ByteVector Compressed(const ByteVector& plain, unsigned compression) {
    // 1 is run-length, 2 is zlib-deflate (the "LZ77" of the error messages), and any other value
    // stores the bytes as they are.
    return compression == 1 ? PspRle(plain) : compression == 2 ? Deflate(plain) : plain;
}

// The planes of a picture (red 1, green 2, blue 3), rows top first, packed.
ByteVector PlaneOf(const Picture& p, unsigned channelType) {
    ByteVector v;
    for (int y = 0; y < p.height; ++y) {
        // Channel type 1 takes red, 2 takes green, and any other value takes blue.
        const auto row = p.plane(channelType == 1 ? GetR : channelType == 2 ? GetG : GetB, y);
        v.insert(v.end(), row.begin(), row.end());
    }
    return v;
}

std::vector<ByteVector> RgbChannels(const PspBuilder& b, const Picture& p, unsigned compression, unsigned bitmapType) {
    std::vector<ByteVector> channels;
    for (unsigned c = 1; c <= 3; ++c) {
        const ByteVector plain = PlaneOf(p, c);
        // The unpacked plane length is recorded, so the reader can tell how much each channel must
        // give after decompression.
        channels.push_back(b.channel(bitmapType, c, Compressed(plain, compression), static_cast<std::uint32_t>(plain.size())));
    }
    return channels;
}

// A file with a composite bank (a JPEG thumbnail, then the composite) and one layer
// whose colours differ from the composite's, so that it shows which one was read.
ByteVector PspWithComposite(unsigned major, const Picture& p, unsigned compression) {
    const PspBuilder b{major};
    Picture other = p;
    // The XOR turns each colour component v into 255 - v, which never equals v. Every pixel of the
    // layer therefore differs from the composite, while the top byte stays as it was.
    for (Color& c : other.pixels) c ^= 0x00FFFFFF;
    ByteVector f = b.header();
    Append(f, b.attributes(p.width, p.height, compression, 24));
    // The 2 x 1 thumbnail uses compression 3 and type 1, and it comes first, so the reader has to
    // pass over it to reach the composite that follows.
    Append(f, b.compositeBank({b.compositeAttributes(2, 1, 24, 3, 1), b.compositeAttributes(p.width, p.height, 24, compression, 0)},
                              {b.jpegImage(), b.compositeImage(RgbChannels(b, p, compression, 8))}));
    Append(f, b.bank(3, b.layer("Background", 1, 0, 0, p.width, p.height, RgbChannels(b, other, compression, 0))));
    return f;
}

ByteVector PspHeader(const std::string& signature, unsigned major) {
    // Unlike PspBuilder::header, this writes any signature text. It still gives 36 bytes, so the
    // probe can be tried on altered signatures and versions.
    ByteVector h;
    Append(h, signature);
    h.resize(32, 0);
    PutLE16(h, major);
    PutLE16(h, 0);
    return h;
}

TEST(PspProbe, AcceptanceTable) {
    const std::string signature = "Paint Shop Pro Image File";
    // Only the first 25 characters are compared, without regard to case. Majors 3 and 259 are
    // accepted, while 2 and 0 are refused.
    const std::vector<test::ProbeCase> cases = {
        {"PSP", "PSP", PspHeader(signature + "\n\x1a", 4), 0, true},
        {"PSP major version 3", "PSP", PspHeader(signature, 3), 0, true},
        {"PSP major version 259", "PSP", PspHeader(signature, 259), 0, true},
        {"PSP upper-case signature", "PSP", PspHeader("PAINT SHOP PRO IMAGE FILE", 5), 0, true},
        {"PSP lower-case signature", "PSP", PspHeader("paint shop pro image file", 5), 0, true},
        {"PSP only 25 bytes compared", "PSP", PspHeader(signature + "XYZ", 5), 0, true},
        {"PSP major version 2", "PSP", PspHeader(signature, 2), 0, false},
        {"PSP major version 0", "PSP", PspHeader(signature, 0), 0, false},
        {"PSP other signature", "PSP", PspHeader("Paint Shop Pro Image Fil_", 5), 0, false},
        {"PSP file of exactly 36 bytes", "PSP", PspHeader(signature, 5), 36, false},
    };
    test::ExpectProbeAnswers(kReaders, cases);
}

// ---------------------------------------------------------------------------
// Paint Shop Pro

TEST(PspRead, CompositeImageInEveryCompression) {
    const Picture p = Sample();
    for (unsigned major : {4u, 6u, 10u})
        for (unsigned compression : {0u, 1u, 2u}) {
            SCOPED_TRACE("version " + std::to_string(major) + ", compression " + std::to_string(compression));
            const ByteVector f = PspWithComposite(major, p, compression);
            ASSERT_EQ(Recognise(kReaders, f), &ReaderNamed(kReaders, "PSP"));
            Bitmap b;
            psp::Read(f, b);
            EXPECT_EQ(b.bitsPerPixel(), 24);
            // Matching p rather than its inverted copy shows that the composite was read and the
            // layer was not.
            EXPECT_EQ(Pixels(b), p.pixels);
        }
}

TEST(PspRead, FirstRasterLayerWhenThereIsNoComposite) {
    const Picture p = Sample();
    for (unsigned major : {3u, 5u}) {
        SCOPED_TRACE(major);
        const PspBuilder b{major};
        ByteVector f = b.header();
        Append(f, b.attributes(p.width, p.height, 1, 24));
        ByteVector layers;
        // Vector layers are written only for versions after 3. The vector layer and the empty
        // zero-size layer must both be passed over, and the later 1 x 1 white layer must be
        // ignored.
        if (major > 3) Append(layers, b.layer("Vector", 3, 0, 0, 5, 3, {}));  // not a raster layer
        Append(layers, b.layer("Empty", 1, 0, 0, 0, 0, {}));                  // nothing saved
        Append(layers, b.layer("Raster", 1, 0, 0, p.width, p.height, RgbChannels(b, p, 1, 0)));
        Append(layers, b.layer("Later", 1, 0, 0, 1, 1, RgbChannels(b, Picture{1, 1, {kWhite}}, 1, 0)));
        Append(f, b.bank(3, layers));
        Bitmap bitmap;
        psp::Read(f, bitmap);
        EXPECT_EQ(Pixels(bitmap), p.pixels);
    }
}

TEST(PspRead, LayerOnPartOfTheCanvasWithTransparency) {
    // A 2 x 1 layer at 1,1 of a 4 x 3 canvas: half transparent, then opaque.
    const PspBuilder b{6};
    const Picture p{2, 1, {RGB(0, 100, 200), RGB(10, 20, 30)}};
    std::vector<ByteVector> channels = RgbChannels(b, p, 0, 0);
    // The transparency channel gives the first pixel 128 and the second 255.
    channels.push_back(b.channel(1, 0, {128, 255}, 2));
    ByteVector f = b.header();
    Append(f, b.attributes(4, 3, 0, 24));
    // The layer spans columns 1 to 2 of row 1. Every canvas pixel it does not cover must be white.
    Append(f, b.bank(3, b.layer("Small", 1, 1, 1, 3, 2, channels)));
    Bitmap bitmap;
    psp::Read(f, bitmap);
    ASSERT_EQ(bitmap.width(), 4);
    ASSERT_EQ(bitmap.height(), 3);
    const Color w = kWhite;
    // Blends v against white at 128 / 255 opacity, rounding to nearest. For v = 0, (0 + 32385 +
    // 127) / 255 gives 127.
    const auto half = [](unsigned v) { return (v * 128 + 255 * 127 + 127) / 255; };
    EXPECT_EQ(Pixels(bitmap), (std::vector<Color>{w, w, w, w,  //
                                                  w, RGB(half(0), half(100), half(200)), RGB(10, 20, 30), w,  //
                                                  w, w, w, w}));
}

TEST(PspRead, PaletteDepthsAndPaddedRows) {
    const std::vector<Color> colours = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(9, 9, 9)};
    struct Case {
        unsigned depth;
        ByteVector rows;  // 3 x 2 indices as stored
        bool padded;
    };
    // The padded rows are filled out to four bytes. In 4-bit mode, 0x01, 0x20 hold indices 0, 1,
    // 2. In 1-bit mode, 0x40 gives 0, 1, 0 and 0x20 gives 0, 0, 1. Both padded and unpadded rows
    // must decode the same.
    const std::vector<Case> cases = {
        {8, {0, 1, 2, 3, 2, 1}, false},
        {8, {0, 1, 2, 0, 3, 2, 1, 0}, true},
        {4, {0x01, 0x20, 0x32, 0x10}, false},
        {4, {0x01, 0x20, 0, 0, 0x32, 0x10, 0, 0}, true},
        {1, {0x40, 0x20}, false},
        {1, {0x40, 0, 0, 0, 0x20, 0, 0, 0}, true},
    };
    for (const Case& c : cases)
        for (unsigned compression : {0u, 1u, 2u}) {
            SCOPED_TRACE(std::to_string(c.depth) + " bits, padded " + std::to_string(c.padded) + ", compression " +
                         std::to_string(compression));
            const PspBuilder b{5};
            const std::vector<ByteVector> sub = {b.palette(colours),
                                                 b.channel(8, 0, Compressed(c.rows, compression),
                                                           static_cast<std::uint32_t>(c.rows.size()))};
            ByteVector f = b.header();
            Append(f, b.attributes(3, 2, compression, c.depth));
            Append(f, b.compositeBank({b.compositeAttributes(3, 2, c.depth, compression, 0)}, {b.compositeImage(sub)}));
            Bitmap bitmap;
            psp::Read(f, bitmap);
            // Every depth, 1 bit included, is widened to an 8-bit indexed bitmap that keeps the
            // file's four palette entries.
            ASSERT_EQ(bitmap.bitsPerPixel(), 8);
            EXPECT_EQ(bitmap.palette(), colours);
            const std::vector<int> expected = c.depth == 1 ? std::vector<int>{0, 1, 0, 0, 0, 1}
                                                           : std::vector<int>{0, 1, 2, 3, 2, 1};
            for (int i = 0; i < 6; ++i) EXPECT_EQ(bitmap.index(i % 3, i / 3), expected[i]) << i;
        }
}

TEST(PspRead, GreyscaleWithoutPaletteAndTheMainPalette) {
    const PspBuilder b{6};
    // Greyscale, no palette block: grey levels.
    ByteVector grey = b.header();
    Append(grey, b.attributes(2, 1, 0, 8, true));
    Append(grey, b.bank(3, b.layer("Grey", 1, 0, 0, 2, 1, {b.channel(0, 0, {7, 200}, 2)})));
    Bitmap g;
    psp::Read(grey, g);
    // With no palette block, the 256 grey levels are used, and each stored byte is its own index.
    EXPECT_EQ(g.palette(), GreyPalette256());
    EXPECT_EQ(g.index(1, 0), 200);

    // A palette layer on part of the canvas is drawn in the main palette's colours.
    ByteVector part = b.header();
    Append(part, b.attributes(2, 2, 0, 8));
    Append(part, b.palette({RGB(1, 2, 3), RGB(4, 5, 6)}));
    Append(part, b.bank(3, b.layer("Part", 1, 0, 0, 1, 1, {b.channel(0, 0, {1}, 1)})));
    Bitmap p;
    psp::Read(part, p);
    EXPECT_EQ(p.bitsPerPixel(), 24);
    // A layer that covers only part of the canvas yields a 24-bit picture. Its index 1 is drawn as
    // the main palette's second colour, and the uncovered pixels are white.
    EXPECT_EQ(Pixels(p), (std::vector<Color>{RGB(4, 5, 6), kWhite, kWhite, kWhite}));
}

TEST(PspRead, DamagedFilesAreErrorsAndLeaveTheBitmap) {
    const PspBuilder b{6};
    const Picture p = Sample();
    auto fileWith = [&](const ByteVector& attributes, const ByteVector& rest) {
        ByteVector f = b.header();
        Append(f, attributes);
        Append(f, rest);
        return f;
    };
    auto layerOf = [&](const std::vector<ByteVector>& channels, int w = 5, int h = 3) {
        return b.bank(3, b.layer("L", 1, 0, 0, w, h, channels));
    };
    const ByteVector rgb = layerOf(RgbChannels(b, p, 0, 0));
    const ByteVector good = fileWith(b.attributes(5, 3, 0, 24), rgb);
    ByteVector longBlock = good;
    // The 4-byte marker and 2-byte id come before the bank's length, so offset 6 is the length's
    // low byte.
    longBlock[good.size() - rgb.size() + 6] = 0xFF;  // the layer bank's length
    ByteVector damagedSub = good;
    // Offset 10 is just past the bank's 10-byte header, where the layer block's marker begins.
    damagedSub[good.size() - rgb.size() + 10] = 'X';  // the layer's signature
    // Fifteen bytes of deflated data are too few for the 4 x 4 = 16 samples of the LZ77 case
    // below. Flipping byte 2, the first after the two-byte zlib header, damages the stream itself.
    const ByteVector deflated = Deflate(ByteVector(15, 9));
    ByteVector broken = deflated;
    broken[2] ^= 0xFF;
    struct Case {
        const char* what;
        ByteVector file;
        const char* error;
    };
    // The 60 bytes end inside the 56-byte attribute block that starts at 36. In the last case, two
    // run-length bytes can give at most 127 bytes, far below the stated 1000000000.
    const std::vector<Case> cases = {
        {"signature", PspHeader("Paint Shop Pro Image Fil_", 5), "PSP: not a Paint Shop Pro file"},
        {"version 2", PspHeader("Paint Shop Pro Image File", 2), "PSP: file format version 2 is not supported"},
        {"no attributes", fileWith({}, rgb), "PSP: the general image attributes are missing"},
        {"attributes cut short", ByteVector(good.begin(), good.begin() + 60), "PSP: block 0 goes past the end of the file"},
        {"no pixels", fileWith(b.attributes(0, 3, 0, 24), rgb), "PSP: the picture has no pixels"},
        {"48 bits", fileWith(b.attributes(5, 3, 0, 48), rgb), "PSP: 48-bit pictures are not supported"},
        {"JPEG", fileWith(b.attributes(5, 3, 3, 24), rgb), "PSP: compression 3 is not supported"},
        {"no layer", fileWith(b.attributes(5, 3, 0, 24), {}), "PSP: the file holds no picture that can be read"},
        {"no blue", fileWith(b.attributes(5, 3, 0, 24), layerOf({RgbChannels(b, p, 0, 0)[0], RgbChannels(b, p, 0, 0)[1]})),
         "PSP: the file holds no picture that can be read"},
        {"no palette", fileWith(b.attributes(1, 1, 0, 8), layerOf({b.channel(0, 0, {0}, 1)}, 1, 1)),
         "PSP: the palette is missing"},
        {"block longer than the file", longBlock, "PSP: block 3 goes past the end of the file"},
        {"damaged sub-block", damagedSub, "PSP: block 3 holds damaged sub-blocks"},
        {"channel shorter than the layer", fileWith(b.attributes(5, 3, 0, 24), layerOf({b.channel(0, 1, {1, 2}, 2),
                                                                                        b.channel(0, 2, {1, 2}, 2),
                                                                                        b.channel(0, 3, {1, 2}, 2)})),
         "PSP: a channel holds fewer bytes than its picture"},
        {"run-length data end early", fileWith(b.attributes(2, 1, 1, 8, true), layerOf({b.channel(0, 0, {0x81, 5}, 2)}, 2, 1)),
         "PSP: a channel's run-length data end early"},
        {"LZ77 data end early", fileWith(b.attributes(4, 4, 2, 8, true), layerOf({b.channel(0, 0, deflated, 16)}, 4, 4)),
         "PSP: a channel's LZ77 data end early"},
        {"LZ77 data damaged", fileWith(b.attributes(5, 3, 2, 8, true), layerOf({b.channel(0, 0, broken, 15)})), nullptr},
        {"huge layer from a few bytes", fileWith(b.attributes(100000, 10000, 1, 8, true),
                                                 layerOf({b.channel(0, 0, {0xFF, 0}, 1000000000)}, 100000, 10000)),
         "PSP: a channel is larger than its data can hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bitmap kept(2, 2, 24);
        kept.fill(RGB(1, 2, 3));
        const std::string error = ErrorOf(psp::Read, c.file, kept);
        if (c.error) EXPECT_EQ(error, c.error);
        else EXPECT_EQ(error.rfind("PSP: a channel's LZ77 data are damaged", 0), 0u) << error;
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
TEST(PspRead, TruncatedAndCorruptedFilesNeverCrash) {
    const test::Picture p = Sample();
    const PspBuilder v3{3};
    ByteVector psp3 = v3.header();
    Append(psp3, v3.attributes(p.width, p.height, 2, 24));
    Append(psp3, v3.palette({RGB(1, 2, 3)}));
    Append(psp3, v3.bank(3, v3.layer("Raster", 1, 0, 0, p.width, p.height, RgbChannels(v3, p, 2, 0))));
    const PspBuilder v6{6};
    ByteVector psp8 = v6.header();
    // A 3 x 2 picture at 4 bits takes two bytes per row, so four bytes in all before run-length
    // coding.
    Append(psp8, v6.attributes(3, 2, 1, 4));
    Append(psp8, v6.compositeBank({v6.compositeAttributes(3, 2, 4, 1, 0)},
                                  {v6.compositeImage({v6.palette({RGB(1, 2, 3), RGB(4, 5, 6)}),
                                                      v6.channel(8, 0, PspRle({0x01, 0x10, 0x11, 0x01}), 4)})}));
    const std::vector<std::pair<const char*, ByteVector>> fixtures = {
        {"PSP composite", PspWithComposite(6, p, 1)},
        {"PSP composite LZ77", PspWithComposite(8, p, 2)},
        {"PSP 5 layer", psp3},
        {"PSP 4-bit composite", psp8},
    };
    // A fixed seed gives the same damaged copies on every run, so a failure can be repeated.
    std::mt19937 random(20240607);
    for (const auto& [what, file] : fixtures) {
        SCOPED_TRACE(what);
        ASSERT_EQ(Recognise(kReaders, file), &ReaderNamed(kReaders, "PSP"));
        Bitmap b;
        // The undamaged file must read without error first, so that a failure below points to the
        // damage and not to the fixture.
        ASSERT_EQ(ErrorOf(psp::Read, file, b), "");
        test::ReadDamaged(psp::Read, "", test::DamagedCopies(file, kDamage, random));
    }
}

}  // namespace
}  // namespace pictorix
