// The general reading route: the content decides, the readers are asked in their order,
// and the routes by extension reach their own readers.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/error.h"
#include "pictureio/picture_io.h"
#include "reader_test_util.h"
#include "test_util.h"

namespace pictorix {
namespace {

using test::Gradient;

FormatOptions Format(int index) {
    FormatOptions o;
    o.format = index;
    return o;
}

// The message of the error that decoding `data` under `name` gives, or "" if it decodes.
std::string DecodeError(const std::string& name, const ByteVector& data) {
    Bitmap b;
    try {
        DecodePicture(name, data, b);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

using test::SamePixels;

// Our own outputs come back through the route their extension takes, whatever the
// extension of the general route is called.
TEST(GeneralRoute, OwnOutputsReadBackByContentOrByExtension) {
    const Bitmap picture = Gradient(13, 7);
    struct Case {
        int format;
        const char* name;
    };
    for (Case c : {Case{2, "a.xyz"}, Case{4, "a.dat"}, Case{4, "noextension"}, Case{5, "a.PCC"}, Case{6, "a.tga"},
                   Case{6, "a.vst"}, Case{7, "a.wmf"}, Case{8, "a.EMF"}}) {
        const ByteVector data = EncodePicture(picture, Format(c.format));
        Bitmap b;
        ASSERT_NO_THROW(DecodePicture(c.name, data, b)) << c.name;
        EXPECT_TRUE(SamePixels(b, picture)) << c.name;
    }
}

TEST(GeneralRoute, RefusalsAreErrorsNeverPlaceholders) {
    const ByteVector png = EncodePicture(Gradient(4, 4), Format(2));
    const ByteVector bmp = EncodePicture(Gradient(4, 4), Format(0));
    const ByteVector gif = EncodePicture(Gradient(4, 4), Format(3));
    ByteVector tiff8 = {'I', 'I', 42, 0, 8, 0, 0, 0};
    ByteVector p7 = {'P', '7', '\n', '4', ' ', '4', '\n', '2', '5', '5', '\n', 0, 0, 0};
    const std::string refused = "not a picture that Pictorix can read";
    // The JPEG signature takes the file; its reader's error is the answer.
    EXPECT_EQ(DecodeError("a.jfif", ByteVector{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}).rfind("JPEG: ", 0),
              0u);
    EXPECT_EQ(DecodeError("a.gifx", gif), "");
    EXPECT_EQ(DecodeError("a.dat", ByteVector{'G', 'I', 'F', '8', '9', 'a'}), refused);  // must be longer than 6
    EXPECT_EQ(DecodeError("a.dat", ByteVector{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 41, 0, 0, 0, 0}), refused);
    EXPECT_EQ(DecodeError("a.tif", tiff8), refused);  // the remaining size must exceed 8
    EXPECT_EQ(DecodeError("a.pnm", p7), refused);
    EXPECT_EQ(DecodeError("a.cut", ByteVector(64, 1)), refused);  // Dr. Halo is never recognised
    EXPECT_EQ(DecodeError("a.png.bak", png), "");
}

// A file named for another format, or with an extension that no format has, is read
// by its content: as the route by content reads it, which is as its own extension's
// reader reads it (JPEG, GIF and BMP assign; an icon's reader assigns itself).
TEST(GeneralRoute, FilesNamedForAnotherFormatAreReadByContent) {
    const Bitmap picture = Gradient(11, 6);
    const ByteVector jpeg = EncodePicture(picture, Format(1));
    const ByteVector gif = EncodePicture(picture, Format(3));
    const ByteVector bmp = EncodePicture(picture, Format(0));
    const ByteVector ico = EncodePicture(picture, Format(9));
    const ByteVector png = EncodePicture(picture, Format(2));
    const ByteVector dib(bmp.begin() + 14, bmp.end());  // as the clipboard keeps it
    struct Case {
        const char* name;
        const ByteVector& data;
        const char* ownName;  // the name under which the data is read today
    };
    const Case cases[] = {
        {"a.jpe", jpeg, "a.jpg"},  {"a.JFIF", jpeg, "a.jpg"}, {"a.png", jpeg, "a.jpg"}, {"a.ico", jpeg, "a.jpg"},
        {"a.gif", jpeg, "a.jpg"},  {"a.wbmp", jpeg, "a.jpg"}, {"a.bmp", gif, "a.gif"},  {"noextension", gif, "a.gif"},
        {"a.jpg", gif, "a.gif"},   {"a.dat", bmp, "a.bmp"},   {"a.gif", bmp, "a.bmp"},  {"a.rle", bmp, "a.bmp"},
        {"a.dib", dib, "a.bmp"},   {"a.dat", ico, "a.ico"},   {"a.jpeg", ico, "a.ico"}, {"a.cur", ico, "a.ico"},
        {"a.ico", png, "a.dat"},   {"a.jpg", png, "a.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " holding what " + c.ownName + " holds");
        Bitmap expected, got;
        expected.setFillColor(RGB(1, 2, 3));
        got.setFillColor(RGB(1, 2, 3));
        DecodePicture(c.ownName, c.data, expected);
        ASSERT_EQ(DecodeError(c.name, c.data), "");
        DecodePicture(c.name, c.data, got);
        EXPECT_TRUE(SamePixels(got, expected));
        EXPECT_EQ(got.bitsPerPixel(), expected.bitsPerPixel());
        EXPECT_EQ(got.fillColor(), RGB(1, 2, 3));
    }
    // A file that the content does not save either keeps the error of its extension's
    // reader, which says more than "not a picture".
    ByteVector cut = jpeg;
    cut.resize(40);
    EXPECT_EQ(DecodeError("a.png", cut).rfind("PNG: ", 0), 0u) << DecodeError("a.png", cut);
    ByteVector badBmp = bmp;
    badBmp[14] = 66;  // header size
    EXPECT_EQ(DecodeError("a.bmp", badBmp), "BMP: unsupported header size 66");
    EXPECT_EQ(DecodeError("a.gif", ByteVector(100, 7)).rfind("GIF: ", 0), 0u);
}

// Targa files whose header leaves the colour-map entry size 0, as most writers do,
// fail the strict probe; named as Targa files they are read all the same, by any
// other name they stay refused.
TEST(GeneralRoute, TargaNamesReadWhatTheStrictProbeRefuses) {
    const Bitmap picture = Gradient(9, 4);
    ByteVector tga = EncodePicture(picture, Format(6));
    tga[5] = tga[6] = 0;  // no colour map of any length
    tga[7] = 0;           // and no entry size
    for (const char* name : {"a.tga", "a.TGA", "a.vst", "a.icb", "a.vda", "a.win"}) {
        SCOPED_TRACE(name);
        Bitmap b;
        ASSERT_EQ(DecodeError(name, tga), "");
        DecodePicture(name, tga, b);
        EXPECT_TRUE(SamePixels(b, picture));
    }
    EXPECT_EQ(DecodeError("a.dat", tga), "not a picture that Pictorix can read");
    EXPECT_EQ(DecodeError("a.pcx", tga), "not a picture that Pictorix can read");
    tga[16] = 7;  // no pixel size of Targa: the Targa reader's own refusal
    EXPECT_EQ(DecodeError("a.tga", tga), "TGA: 7 bits per pixel are not supported for image type 10");
}

template <const char* Name>
void DecodeAs(ByteSpan data, Bitmap& bitmap) {
    DecodePicture(Name, data, bitmap);
}
constexpr char kTgaName[] = "damaged.tga";
constexpr char kDibName[] = "damaged.dib";
constexpr char kCurName[] = "damaged.cur";
constexpr char kPngName[] = "damaged.png";
constexpr char kIcoName[] = "damaged.ico";
constexpr char kDatName[] = "damaged.dat";

// Damaged copies of the files that only the new routes read: each gives a picture or
// an Error, never anything else, and under the sanitizers no access outside a buffer.
TEST(GeneralRoute, DamagedFilesOfTheNewRoutesGiveAPictureOrAnError) {
    const Bitmap picture = Gradient(12, 7);
    const ByteVector bmp8 = EncodePicture(test::AtDepth(picture, 8), Format(0));
    ByteVector tga = EncodePicture(test::AtDepth(picture, 32), Format(6));
    tga[5] = tga[6] = tga[7] = 0;  // no colour map, entry size 0
    tga[17] = 0x08;                // rows from the bottom, alpha bits
    ByteVector cursor = EncodePicture(picture, Format(9));
    cursor[2] = 2;  // a cursor: hotspot 0,0 where an icon has planes and bit count
    struct Route {
        const char* what;
        void (*read)(ByteSpan, Bitmap&);
        ByteVector good;
    };
    const Route routes[] = {
        {"Targa that only its name routes", DecodeAs<kTgaName>, tga},
        {"headerless DIB", DecodeAs<kDibName>, ByteVector(bmp8.begin() + 14, bmp8.end())},
        {"cursor", DecodeAs<kCurName>, cursor},
        {"JPEG named .png", DecodeAs<kPngName>, EncodePicture(picture, Format(1))},
        {"PNG named .ico", DecodeAs<kIcoName>, EncodePicture(picture, Format(2))},
        {"GIF of unknown name", DecodeAs<kDatName>, EncodePicture(picture, Format(3))},
        {"icon of unknown name", DecodeAs<kDatName>, cursor},
    };
    std::mt19937 random(20261213);
    for (const Route& route : routes) {
        SCOPED_TRACE(route.what);
        Bitmap b;
        ASSERT_NO_THROW(route.read(route.good, b));
        const test::Damage damage{80, 60, 150, 80, 4, 0, true};
        EXPECT_GT(test::ReadDamaged(route.read, "", test::DamagedCopies(route.good, damage, random)), 0);
    }
}

// A header that both the Targa and the PCX tests accept goes to the Targa reader, which
// comes first; its failure is an error, not a try of the next reader.
TEST(GeneralRoute, FirstAcceptingReaderDecidesAndItsFailureIsReported) {
    ByteVector data(200, 0);
    data[0] = 10;  // PCX manufacturer, Targa identification length
    data[1] = 0;   // PCX version, Targa colour-map type
    data[2] = 1;   // PCX encoding, Targa image type (colour-mapped)
    data[7] = 24;  // Targa colour-map entry size
    data[16] = 8;  // Targa pixel size
    EXPECT_EQ(DecodeError("a.pcx", data).rfind("TGA: ", 0), 0u) << DecodeError("a.pcx", data);
}

// The routes by extension: icons, WBMP and metafiles reach their readers.
TEST(GeneralRoute, ExtensionRoutes) {
    const Bitmap picture = Gradient(9, 5);
    Bitmap b;
    ASSERT_NO_THROW(DecodePicture("x.ico", EncodePicture(picture, Format(9)), b));
    EXPECT_EQ(b.bitsPerPixel(), 24);
    EXPECT_EQ(b.width(), 9);
    ASSERT_NO_THROW(DecodePicture("x.WBMP", EncodePicture(picture, Format(11)), b));
    EXPECT_EQ(b.bitsPerPixel(), 1);
    EXPECT_EQ(b.height(), 5);
    EXPECT_EQ(DecodeError("x.wbmp", ByteVector{1, 0, 4, 4, 0xFF}).rfind("WBMP: ", 0), 0u);
    EXPECT_EQ(DecodeError("x.wbmp", ByteVector{0, 0, 0, 4, 0xFF}).rfind("WBMP: ", 0), 0u);
}

}  // namespace
}  // namespace pictorix
