#pragma once
// Device-independent bitmaps inside metafile records.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/bitmap.h"
#include "pictureio/codecs/metafile/records.h"

namespace pictorix::metafile {

struct DibImage {
    Bitmap bitmap;   // top row first, as displayed
    bool topDown = false;  // the DIB's own row order: source coordinates count from its first row
    std::vector<std::uint8_t> alpha;  // for 32-bit BI_RGB DIBs, when asked
};

constexpr unsigned kDibPalColors = 1;

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5,
                        kBiAlphaBitfields = 6;

// Size of BITMAPINFO (header, masks, colour table) at the start of a packed DIB.
std::uint64_t PackedInfoSize(const Record& rec, ByteSpan dib, unsigned usage);

// Decodes BITMAPINFO + bits. nullopt: a DIB that the player does not draw (palette
// indices as colours, unknown compression). A damaged DIB throws.
std::optional<DibImage> DecodeDib(const Record& rec, ByteSpan info, ByteSpan bits, unsigned usage, bool wantAlpha);

}  // namespace pictorix::metafile
