/*
 * Decodes the device-independent bitmaps carried inside metafile records. PackedInfoSize measures
 * the BITMAPINFO part of a packed DIB (header, masks and colour table), so a caller can tell where
 * the pixel bits begin. DecodeDib reads the header and returns nullopt for DIBs the player does
 * not draw. Otherwise it passes the pixels to the JPEG, PNG or BMP reader, building a 14-byte file
 * header for the BMP reader first. Any reader error is raised again as damage to the record. When
 * asked, it also copies the alpha bytes of 32-bit BI_RGB pixels, which the BMP reader drops.
 */
#include "pictureio/codecs/metafile/dib.h"

#include <algorithm>

#include "core/error.h"
#include "pictureio/codecs/bmp.h"
#include "pictureio/codecs/jpeg.h"
#include "pictureio/codecs/png.h"

namespace pictorix::metafile {

std::uint64_t PackedInfoSize(const Record& rec, ByteSpan dib, unsigned usage) {
    if (dib.size() < 4) rec.damaged("its bitmap is cut short");
    const std::uint32_t headerSize = ReadLE32(dib, 0);
    // A DIB_PAL_COLORS table holds 16-bit palette indices; any other table holds 4-byte RGBQUAD
    // entries.
    const std::size_t entry = usage == kDibPalColors ? 2 : 4;
    // A 12-byte core header has 3-byte RGBTRIPLE entries, and only depths up to 8 bits have a
    // table: an 8-bit RGB DIB gives 12 + 256 * 3 = 780 bytes.
    if (headerSize == 12) {
        if (dib.size() < 12) rec.damaged("its bitmap is cut short");
        const unsigned bpp = ReadLE16(dib, 10);
        const std::uint64_t colours = bpp <= 8 ? std::uint64_t(1) << bpp : 0;
        return 12 + colours * (usage == kDibPalColors ? 2 : 3);
    }
    // A header that claims more bytes than the DIB holds is refused, so the reads below stay
    // inside it.
    if (headerSize < 16 || headerSize > dib.size()) rec.damaged("its bitmap header is not valid");
    const unsigned bpp = ReadLE16(dib, 14);
    const std::uint32_t compression = headerSize >= 20 ? ReadLE32(dib, 16) : kBiRgb;
    const std::uint32_t used = headerSize >= 36 ? ReadLE32(dib, 32) : 0;
    std::uint64_t size = headerSize;
    // Only a 40-byte header is followed by separate colour masks: three 32-bit masks for
    // BI_BITFIELDS (40 + 12 = 52 bytes) or four for BI_ALPHABITFIELDS.
    if (headerSize == 40 && compression == kBiBitfields) size += 12;
    if (headerSize == 40 && compression == kBiAlphaBitfields) size += 16;
    // A non-zero biClrUsed replaces the 2^bpp default. Above 8 bits, a zero biClrUsed means no
    // table at all.
    const std::uint64_t colours = used != 0 ? used : (bpp <= 8 ? std::uint64_t(1) << bpp : 0);
    return size + colours * entry;
}

std::optional<DibImage> DecodeDib(const Record& rec, ByteSpan info, ByteSpan bits, unsigned usage, bool wantAlpha) {
    if (info.size() < 12) rec.damaged("its bitmap header is cut short");
    const std::uint32_t headerSize = ReadLE32(info, 0);
    unsigned bpp;
    std::uint32_t compression = kBiRgb;
    long long width, height;
    if (headerSize == 12) {
        width = ReadLE16(info, 4);
        height = ReadLE16(info, 6);
        bpp = ReadLE16(info, 10);
    } else {
        // Reading bpp at offset 14 needs 16 bytes, and reading the compression needs 20 bytes when
        // the header is that long.
        if (headerSize < 16 || info.size() < std::min<std::uint32_t>(headerSize, 20))
            rec.damaged("its bitmap header is not valid");
        // Width and height are signed 32-bit values; a negative height marks a top-down DIB.
        width = static_cast<std::int32_t>(ReadLE32(info, 4));
        height = static_cast<std::int32_t>(ReadLE32(info, 8));
        bpp = ReadLE16(info, 14);
        if (headerSize >= 20) compression = ReadLE32(info, 16);
    }
    // Palette indices into a logical palette cannot be turned into colours here. JPEG and PNG data
    // carry their own colours, so they are still drawn.
    if (usage == kDibPalColors && bpp <= 8 && compression != kBiJpeg && compression != kBiPng) return std::nullopt;
    if (compression != kBiRgb && compression != kBiRle8 && compression != kBiRle4 && compression != kBiBitfields &&
        compression != kBiJpeg && compression != kBiPng && compression != kBiAlphaBitfields)
        return std::nullopt;

    DibImage image;
    image.topDown = height < 0;
    try {
        if (compression == kBiJpeg) {
            jpeg::Read(bits, image.bitmap);
        } else if (compression == kBiPng) {
            png::Read(bits, image.bitmap);
        } else {
            // The BMP reader takes a file: a 14-byte file header in front of the DIB.
            ByteVector file;
            file.reserve(14 + info.size() + bits.size());
            file.push_back('B');
            file.push_back('M');
            // The file-size field is only 32 bits wide, so larger sums are capped at its maximum.
            PutLE32(file, static_cast<std::uint32_t>(std::min<std::uint64_t>(0xFFFFFFFFu, 14 + info.size() + bits.size())));
            PutLE32(file, 0);
            // The pixel offset is 14 + the info size, so the bits come straight after the header
            // and colour table.
            PutLE32(file, static_cast<std::uint32_t>(14 + info.size()));
            file.insert(file.end(), info.begin(), info.end());
            file.insert(file.end(), bits.begin(), bits.end());
            bmp::Read(file, image.bitmap);
        }
    } catch (const Error& e) {
        // rec.damaged throws, so a DIB that cannot be read fails the whole record with the
        // reader's message attached.
        rec.damaged(std::string("its bitmap cannot be read (") + e.what() + ")");
    }

    // The BMP reader drops alpha; AlphaBlend needs it from 32-bit BI_RGB pixels.
    if (wantAlpha && bpp == 32 && compression == kBiRgb && headerSize >= 40 && width > 0) {
        const std::size_t w = std::size_t(image.bitmap.width()), h = std::size_t(image.bitmap.height());
        // 32-bit rows have no padding, so the bits must hold at least w * h * 4 bytes; with fewer,
        // `alpha` stays empty.
        if (bits.size() >= w * h * 4) {
            image.alpha.resize(w * h);
            for (std::size_t r = 0; r < h; ++r) {
                // A bottom-up DIB stores the last displayed row first: with h = 3, stored row 0
                // becomes shown row 2. Byte 3 of each pixel is its alpha.
                const std::size_t shown = image.topDown ? r : h - 1 - r;
                for (std::size_t x = 0; x < w; ++x) image.alpha[shown * w + x] = bits[(r * w + x) * 4 + 3];
            }
        }
    }
    return image;
}

}  // namespace pictorix::metafile
