#include "pictureio/codecs/tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/error.h"
#include "pictureio/color_profile.h"
#include "pictureio/metadata/metadata_reader.h"

namespace pictorix::tiff {

bool Probe(ByteSpan header, std::uint64_t remaining) {
    if (header.size() < kProbeHeaderLength || remaining <= kProbeHeaderLength) return false;
    bool littleEndian;
    if (header[0] == 'I' && header[1] == 'I')
        littleEndian = true;
    else if (header[0] == 'M' && header[1] == 'M')
        littleEndian = false;
    else
        return false;
    const unsigned version = littleEndian ? ReadLE16(header, 2) : ReadBE16(header, 2);
    if (version == 43) {
        // BigTIFF: offsets are 8 bytes, and the first directory's offset follows the
        // eight bytes looked at here, so only the 16-byte header must fit.
        const unsigned offsetSize = littleEndian ? ReadLE16(header, 4) : ReadBE16(header, 4);
        const unsigned reserved = littleEndian ? ReadLE16(header, 6) : ReadBE16(header, 6);
        return offsetSize == 8 && reserved == 0 && remaining > kBigTiffHeaderLength;
    }
    if (version != 42) return false;
    // Signed on purpose: an offset with the top bit set counts as negative and passes.
    const auto offset = static_cast<std::int32_t>(littleEndian ? ReadLE32(header, 4) : ReadBE32(header, 4));
    const auto size = static_cast<std::int64_t>(
        std::min<std::uint64_t>(remaining, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    return offset < size;
}

namespace {

// ---------------------------------------------------------------------------
// libtiff over the bytes in memory

struct MemoryFile {
    ByteSpan data;
    std::uint64_t pos = 0;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size <= 0 || file->pos >= file->data.size()) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file->data.size() - file->pos);
    std::memcpy(buffer, file->data.data() + file->pos, static_cast<std::size_t>(n));
    file->pos += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    const auto fail = static_cast<toff_t>(-1);
    // libtiff passes relative offsets as two's complement in the unsigned toff_t.
    const auto delta = static_cast<std::int64_t>(offset);
    std::uint64_t base;
    switch (whence) {
        case SEEK_SET:
            if (delta < 0) return fail;
            file->pos = offset;
            return file->pos;
        case SEEK_CUR:
            base = file->pos;
            break;
        case SEEK_END:
            base = file->data.size();
            break;
        default:
            return fail;
    }
    const std::uint64_t magnitude = std::uint64_t(0) - static_cast<std::uint64_t>(delta);
    if (delta < 0 && magnitude > base) return fail;
    file->pos = base + static_cast<std::uint64_t>(delta);  // unsigned wrap-around subtracts a negative delta
    return file->pos;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->data.size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }  // not mapped: every read goes through ReadProc
void UnmapProc(thandle_t, void*, toff_t) {}

// The first error message of one open; warnings are dropped.
struct Messages {
    std::string firstError;
};

int OnError(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* messages = static_cast<Messages*>(user);
    if (messages && messages->firstError.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        messages->firstError = text;
    }
    return 1;  // handled: the process-wide handlers are not called
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

void SilenceGlobalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

[[noreturn]] void Fail(const Messages& messages, const std::string& fallback) {
    throw Error("TIFF: " + (messages.firstError.empty() ? fallback : messages.firstError));
}

// A buffer whose contents the decoder writes; not zero-filled, so a big one costs
// address space only until it is used.
template <class T>
std::unique_ptr<T[]> AllocateBuffer(std::uint64_t count) {
    if (count == 0 || count > std::numeric_limits<std::size_t>::max() / 2 / sizeof(T))
        throw Error("TIFF: a buffer of " + std::to_string(count) + " elements is not possible");
    std::unique_ptr<T[]> buffer(new (std::nothrow) T[static_cast<std::size_t>(count)]);
    if (!buffer) throw Error("TIFF: not enough memory for " + std::to_string(count * sizeof(T)) + " bytes");
    return buffer;
}

// ---------------------------------------------------------------------------
// Orientation

// Returns the picture as meant to be seen from the stored raster `s`, for Orientation
// tag values 2-8 (1 and unknown values: unchanged). Display pixel (x, y) comes from
// stored column sx and row sy:
//   1 (x, y)  2 (w-1-x, y)  3 (w-1-x, h-1-y)  4 (x, h-1-y)
//   5 (y, x)  6 (y, h-1-x)  7 (w-1-y, h-1-x)  8 (w-1-y, x)
// where w, h are the stored width and height; 5-8 swap width and height.
void ApplyOrientation(Bitmap& s, int orientation) {
    if (orientation < 2 || orientation > 8) return;
    const int w = s.width(), h = s.height();
    const bool swap = orientation >= 5;
    Bitmap d;
    d.setFillColor(s.fillColor());
    d.setTransparent(s.transparent(), s.transparentColor());
    d.reset(swap ? h : w, swap ? w : h, s.bitsPerPixel());
    d.setPalette(s.palette());
    const int bpp = s.bitsPerPixel();
    for (int y = 0; y < d.height(); ++y) {
        std::uint8_t* out = d.row(y);
        for (int x = 0; x < d.width(); ++x) {
            int sx, sy;
            switch (orientation) {
                case 2: sx = w - 1 - x; sy = y; break;
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;
                case 4: sx = x; sy = h - 1 - y; break;
                case 5: sx = y; sy = x; break;
                case 6: sx = y; sy = h - 1 - x; break;
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;
                default: sx = w - 1 - y; sy = x; break;  // 8
            }
            const std::uint8_t* in = s.row(sy);
            if (bpp == 1) {
                if ((in[sx >> 3] >> (7 - (sx & 7))) & 1) out[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
            } else if (bpp == 8) {
                out[x] = in[sx];
            } else {  // 24
                std::memcpy(out + 3 * x, in + 3 * sx, 3);
            }
        }
    }
    s = std::move(d);
}

// ---------------------------------------------------------------------------
// Bilevel, grey and palette pictures: samples read straight from the strips or tiles

unsigned Sample(const std::uint8_t* src, int i, int bits) {
    switch (bits) {
        case 8: return src[i];
        case 4: return (src[i >> 1] >> (4 * (1 - (i & 1)))) & 0x0F;
        case 2: return (src[i >> 2] >> (6 - 2 * (i & 3))) & 0x03;
        default: return (src[i >> 3] >> (7 - (i & 7))) & 0x01;
    }
}

// Copies `count` bits from the start of src to bit `x0` of a 1-bit row.
void CopyBits(std::uint8_t* row, int x0, const std::uint8_t* src, int count, bool invert) {
    const std::uint8_t flip = invert ? 0xFF : 0x00;
    if ((x0 & 7) == 0) {
        std::uint8_t* dst = row + (x0 >> 3);
        const int whole = count >> 3;
        for (int i = 0; i < whole; ++i) dst[i] = src[i] ^ flip;
        if (const int rest = count & 7) {
            const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
            dst[whole] = static_cast<std::uint8_t>((dst[whole] & ~mask) | ((src[whole] ^ flip) & mask));
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        const int x = x0 + i;
        const auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
        if (Sample(src, i, 1) ^ (invert ? 1u : 0u))
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= static_cast<std::uint8_t>(~bit);
    }
}

enum class Kind { Bilevel, Grey, Paletted };

struct DirectLayout {
    Kind kind;
    int bits;
    bool minIsWhite;
};

// Hands every stored row segment of the picture to `put` (row, first column, column
// count, samples starting at bit 0 of the pointer); `bits` is the size of one pixel
// in the segments. With separate planes, `plane` is the sample whose plane is read.
template <class Put>
void ForEachSegment(TIFF* tif, const Messages& messages, int width, int height, int bits, Put put,
                    std::uint16_t plane = 0) {
    if (TIFFIsTiled(tif)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        if (tw == 0 || th == 0 || tw > static_cast<std::uint32_t>(kMaxDimension) ||
            th > static_cast<std::uint32_t>(kMaxDimension) || std::uint64_t(tw) * th > kMaxPixels)
            throw Error("TIFF: tile size " + std::to_string(tw) + " x " + std::to_string(th) + " is not supported");
        const std::uint64_t tileSize = TIFFTileSize64(tif);
        const std::uint64_t tileRow = TIFFTileRowSize64(tif);
        if (tileRow < (std::uint64_t(tw) * bits + 7) / 8 || tileRow * th > tileSize)
            Fail(messages, "the tile size is not valid");
        auto buffer = AllocateBuffer<std::uint8_t>(tileSize);
        for (std::uint32_t ty = 0; ty < static_cast<std::uint32_t>(height); ty += th) {
            for (std::uint32_t tx = 0; tx < static_cast<std::uint32_t>(width); tx += tw) {
                const std::uint32_t tile = TIFFComputeTile(tif, tx, ty, 0, plane);
                if (TIFFReadEncodedTile(tif, tile, buffer.get(), static_cast<tmsize_t>(tileSize)) < 0)
                    Fail(messages, "tile " + std::to_string(tile) + " cannot be read");
                const int rows = static_cast<int>(std::min<std::uint32_t>(th, height - ty));
                const int cols = static_cast<int>(std::min<std::uint32_t>(tw, width - tx));
                for (int r = 0; r < rows; ++r)
                    put(static_cast<int>(ty) + r, static_cast<int>(tx), cols, buffer.get() + r * tileRow);
            }
        }
        return;
    }

    // Strips are read row by row: libtiff then holds one row and a share of the
    // compressed data, not a whole decoded strip, which may be the whole picture.
    const std::uint64_t scanline = TIFFScanlineSize64(tif);
    if (scanline < (std::uint64_t(width) * bits + 7) / 8) Fail(messages, "the row size is not valid");
    auto buffer = AllocateBuffer<std::uint8_t>(scanline);
    for (int y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif, buffer.get(), static_cast<std::uint32_t>(y), plane) < 0)
            Fail(messages, "row " + std::to_string(y) + " cannot be read");
        put(y, 0, width, buffer.get());
    }
}

Palette ColourMapPalette(TIFF* tif, const Messages& messages, int bits) {
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
        Fail(messages, "the palette picture has no colour map");
    const int count = 1 << bits;
    // Old writers stored 8-bit values; a map with nothing above 255 is one of those.
    bool eightBit = true;
    for (int i = 0; i < count && eightBit; ++i)
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
    const int shift = eightBit ? 0 : 8;
    Palette palette;
    palette.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) palette.push_back(RGB(red[i] >> shift, green[i] >> shift, blue[i] >> shift));
    return palette;
}

void ReadDirect(TIFF* tif, const Messages& messages, const DirectLayout& layout, int width, int height,
                Bitmap& picture) {
    const bool bilevel = layout.kind == Kind::Bilevel;
    const Palette palette = bilevel                             ? BlackWhitePalette()
                            : layout.kind == Kind::Paletted ? ColourMapPalette(tif, messages, layout.bits)
                                                            : GreyPalette256();
    std::uint8_t lut[256] = {};
    const unsigned maxValue = (1u << layout.bits) - 1;
    for (unsigned v = 0; v <= maxValue; ++v) {
        const unsigned level = layout.kind == Kind::Grey ? v * 255 / maxValue : v;
        lut[v] = static_cast<std::uint8_t>(layout.minIsWhite && layout.kind == Kind::Grey ? 255 - level : level);
    }
    // The bitmap is made once the first strip or tile has been decoded, so a tiny
    // file that claims a huge picture fails before the pixels are allocated.
    auto put = [&](int y, int x0, int cols, const std::uint8_t* src) {
        if (picture.empty()) {
            picture.reset(width, height, bilevel ? 1 : 8);
            picture.setPalette(palette);
        }
        if (bilevel) {
            CopyBits(picture.row(y), x0, src, cols, layout.minIsWhite);
            return;
        }
        std::uint8_t* dst = picture.row(y) + x0;
        for (int i = 0; i < cols; ++i) dst[i] = lut[Sample(src, i, layout.bits)];
    };
    ForEachSegment(tif, messages, width, height, layout.bits, put);
}

// Plain 8-bit RGB, read row by row straight into the picture: what the RGBA interface
// gives for it (every pixel opaque, so "over white" keeps it as it is) without its
// four-byte copy of the whole picture.
bool IsPlainRgb(TIFF* tif, bool hasPhotometric, std::uint16_t photometric, std::uint16_t samples,
                std::uint16_t bits) {
    std::uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const bool losslessCodec = compression == COMPRESSION_NONE || compression == COMPRESSION_LZW ||
                               compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ||
                               compression == COMPRESSION_PACKBITS;
    return hasPhotometric && photometric == PHOTOMETRIC_RGB && samples == 3 && bits == 8 &&
           planar == PLANARCONFIG_CONTIG && losslessCodec;
}

void ReadPlainRgb(TIFF* tif, const Messages& messages, int width, int height, Bitmap& picture) {
    auto put = [&](int y, int x0, int cols, const std::uint8_t* src) {
        if (picture.empty()) picture.reset(width, height, 24);
        std::uint8_t* dst = picture.row(y) + 3 * x0;
        for (int i = 0; i < cols; ++i, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    };
    ForEachSegment(tif, messages, width, height, 24, put);
}

// ---------------------------------------------------------------------------
// Samples that libtiff's RGBA interface cannot take: signed, floating-point, and
// unsigned sizes other than 1, 2, 4, 8 and 16 bits, in grey and RGB pictures.
//
// Each sample becomes a 16-bit level first, then the 8-bit value
// floor(level * 255 / 65535): the steps that ImageMagick takes, so that both read
// such files alike (min-is-black and RGB; for min-is-white it inverts some sizes and
// not others, where this reader always inverts the level):
//   unsigned 8 bits     v * 257; 16 bits v; 32 bits floor(v / 65537);
//                       other sizes floor(v * 65535 / (2^bits - 1) + 0.5)
//   signed 16-bit grey  v + 32768 (the range -32768..32767 spread over 0..65535)
//   other signed        their bits as unsigned samples of that size
//   floating point      0.0 to 1.0 over 0..65535, rounded, clamped; not a number
//                       gives 0. 16 and 32-bit values are scaled in single
//                       precision, 64-bit ones in double.
// An alpha sample is composited on white.

struct ScaledLayout {
    int bits;
    std::uint16_t format;
    int colours;        // 1 grey, 3 RGB
    int samples;        // colours, the alpha and other extra samples
    int alpha;          // index of the alpha sample, -1 for none
    bool minIsWhite;
    bool separate;      // one plane per sample
    bool spreadSigned;  // signed 16-bit grey: offset by 32768
};

double HalfToDouble(std::uint16_t h) {
    const int exponent = (h >> 10) & 0x1F;
    const double mantissa = h & 0x3FF;
    const double sign = (h & 0x8000) ? -1.0 : 1.0;
    if (exponent == 0) return sign * std::ldexp(mantissa, -24);
    if (exponent == 31) return mantissa ? std::numeric_limits<double>::quiet_NaN() : sign * HUGE_VAL;
    return sign * std::ldexp(mantissa + 1024, exponent - 25);
}

template <class Real>
std::uint16_t FloatLevel(Real v) {
    const Real level = Real(65535) * v;
    if (!(level > Real(0))) return 0;  // not a number too
    if (level >= Real(65535)) return 65535;
    return static_cast<std::uint16_t>(level + Real(0.5));
}

std::uint16_t UnsignedLevel(std::uint32_t v, int bits) {
    switch (bits) {
        case 8: return static_cast<std::uint16_t>(v * 257);
        case 16: return static_cast<std::uint16_t>(v);
        case 32: return static_cast<std::uint16_t>(v / 65537);
        default: {
            const double top = static_cast<double>((std::uint64_t(1) << bits) - 1);
            return static_cast<std::uint16_t>(std::floor(65535.0 * v / top + 0.5));
        }
    }
}

// Sample i of a segment whose samples are `bits` wide. Samples of 16, 24, 32 and 64
// bits come from libtiff in the machine's byte order, the others packed from the
// most significant bit.
std::uint16_t SampleLevel(const std::uint8_t* src, std::size_t i, int bits, std::uint16_t format,
                          bool spreadSigned) {
    if (format == SAMPLEFORMAT_IEEEFP) {
        if (bits == 16) {
            std::uint16_t h;
            std::memcpy(&h, src + 2 * i, 2);
            return FloatLevel(static_cast<float>(HalfToDouble(h)));
        }
        if (bits == 32) {
            float f;
            std::memcpy(&f, src + 4 * i, 4);
            return FloatLevel(f);
        }
        double d;
        std::memcpy(&d, src + 8 * i, 8);
        return FloatLevel(d);
    }
    std::uint32_t v;
    if (bits == 16) {
        std::uint16_t w;
        std::memcpy(&w, src + 2 * i, 2);
        v = w;
    } else if (bits == 32) {
        std::memcpy(&v, src + 4 * i, 4);
    } else if (bits == 24) {
        const std::uint8_t* p = src + 3 * i;
        v = std::endian::native == std::endian::little ? p[0] | p[1] << 8 | std::uint32_t(p[2]) << 16
                                                       : std::uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
    } else if (bits == 8) {
        v = src[i];
    } else {
        v = 0;
        const std::size_t first = i * bits;
        for (int k = 0; k < bits; ++k) {
            const std::size_t bit = first + k;
            v = v << 1 | ((src[bit >> 3] >> (7 - (bit & 7))) & 1);
        }
    }
    if (spreadSigned) return static_cast<std::uint16_t>(v + 32768);
    return UnsignedLevel(v, bits);
}

std::uint8_t EightBitOfLevel(unsigned level) { return static_cast<std::uint8_t>(level * 255 / 65535); }

ScaledLayout ScaledSamplesLayout(TIFF* tif, bool hasPhotometric, std::uint16_t photometric, std::uint16_t samples,
                                 std::uint16_t bits, std::uint16_t format) {
    const std::string size = std::to_string(bits) + "-bit";
    const char* kind = format == SAMPLEFORMAT_INT ? " signed" : format == SAMPLEFORMAT_IEEEFP ? " floating-point" : "";
    if (format == SAMPLEFORMAT_INT && bits != 8 && bits != 16 && bits != 32)
        throw Error("TIFF: signed " + size + " samples are not supported");
    if (format == SAMPLEFORMAT_IEEEFP && bits != 16 && bits != 32 && bits != 64)
        throw Error("TIFF: " + size + kind + " samples are not supported");
    if (format != SAMPLEFORMAT_IEEEFP && (bits == 0 || bits > 32))
        throw Error("TIFF: " + size + " samples are not supported");
    // Without the tag, one sample is grey and three or more are RGB, as libtiff takes it.
    if (!hasPhotometric) photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    const int colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
    if ((photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_MINISWHITE &&
         photometric != PHOTOMETRIC_RGB) || samples < colours)
        throw Error("TIFF: " + size + kind + " samples are supported in grey and RGB pictures only");
    ScaledLayout layout{bits,  format, colours, samples, -1, photometric == PHOTOMETRIC_MINISWHITE, false,
                        format == SAMPLEFORMAT_INT && bits == 16 && colours == 1};
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    layout.separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    if (samples > colours && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra &&
        (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA))
        layout.alpha = colours;
    return layout;
}

void ReadScaledSamples(TIFF* tif, const Messages& messages, const ScaledLayout& layout, int width, int height,
                       Bitmap& picture) {
    const int kept = layout.colours + (layout.alpha >= 0 ? 1 : 0);
    std::vector<std::uint16_t> levels;  // made at the first segment, as in ReadDirect
    // Sample `sample` of the segment's pixels, which are `stride` samples apart.
    auto store = [&](int sample, int y, int x0, int cols, const std::uint8_t* src, int stride) {
        if (levels.empty()) {
            CheckPictureBytes(width, height, 16 * kept, "TIFF");
            levels.resize(std::size_t(width) * height * kept);
        }
        std::uint16_t* dst = levels.data() + (std::size_t(y) * width + x0) * kept + sample;
        const std::size_t first = layout.separate ? 0 : static_cast<std::size_t>(sample);
        for (int i = 0; i < cols; ++i, dst += kept)
            *dst = SampleLevel(src, std::size_t(i) * stride + first, layout.bits, layout.format, layout.spreadSigned);
    };
    if (layout.separate) {
        for (int s = 0; s < kept; ++s) {
            auto put = [&](int y, int x0, int cols, const std::uint8_t* src) { store(s, y, x0, cols, src, 1); };
            ForEachSegment(tif, messages, width, height, layout.bits, put, static_cast<std::uint16_t>(s));
        }
    } else {
        auto put = [&](int y, int x0, int cols, const std::uint8_t* src) {
            for (int s = 0; s < kept; ++s) store(s, y, x0, cols, src, layout.samples);
        };
        ForEachSegment(tif, messages, width, height, layout.bits * layout.samples, put);
    }

    picture.reset(width, height, layout.colours == 1 ? 8 : 24);
    if (layout.colours == 1) picture.setPalette(GreyPalette256());
    const std::uint16_t* level = levels.data();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = picture.row(y);
        for (int x = 0; x < width; ++x, level += kept) {
            const double alpha = layout.alpha >= 0 ? level[layout.alpha] / 65535.0 : 1.0;
            for (int c = 0; c < layout.colours; ++c) {
                unsigned v = layout.minIsWhite ? 65535u - level[c] : level[c];
                if (layout.alpha >= 0) v = static_cast<unsigned>(v * alpha + 65535.0 * (1.0 - alpha) + 0.5);
                // Stored B, G, R in a 24-bit row.
                out[layout.colours == 1 ? x : 3 * x + 2 - c] = EightBitOfLevel(v);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// CMYK with a CMYK colour profile: through the profile to sRGB

// The ICC profile of the directory (tag 34675) as libtiff holds it; empty when none.
ByteSpan IccProfileOf(TIFF* tif) {
    std::uint32_t size = 0;
    void* data = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &data) || !data) return {};
    return {static_cast<const std::uint8_t*>(data), size};
}

// 8 or 16-bit CMYK in one plane whose profile is of CMYK colour space. False, with
// nothing read, for other pictures: libtiff's RGBA interface takes them with its
// formula.
bool ReadCmykThroughProfile(TIFF* tif, const Messages& messages, std::uint16_t photometric, std::uint16_t samples,
                            std::uint16_t bits, int width, int height, Bitmap& picture) {
    std::uint16_t inkSet = INKSET_CMYK, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (photometric != PHOTOMETRIC_SEPARATED || inkSet != INKSET_CMYK || samples != 4 || (bits != 8 && bits != 16) ||
        planar != PLANARCONFIG_CONTIG)
        return false;
    const CmykToSrgb throughProfile(IccProfileOf(tif), bits == 8 ? CmykSamples::Ink8 : CmykSamples::Ink16);
    if (!throughProfile) return false;
    auto put = [&](int y, int x0, int cols, const std::uint8_t* src) {
        if (picture.empty()) picture.reset(width, height, 24);
        throughProfile.convertRow(src, picture.row(y) + 3 * x0, cols);
    };
    ForEachSegment(tif, messages, width, height, 4 * bits, put);
    return true;
}

// ---------------------------------------------------------------------------
// Everything else through libtiff's RGBA interface

struct RgbaImageEnd {
    void operator()(TIFFRGBAImage* img) const { TIFFRGBAImageEnd(img); }
};

void ReadRgba(TIFF* tif, const Messages& messages, Bitmap& picture) {
    char message[1024] = {};  // the size libtiff documents for these two calls
    auto refuse = [&message] {
        throw Error(std::string("TIFF: ") + (message[0] ? message : "the picture cannot be decoded"));
    };
    if (!TIFFRGBAImageOK(tif, message)) refuse();
    TIFFRGBAImage img{};
    if (!TIFFRGBAImageBegin(&img, tif, 1, message)) refuse();
    std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> end(&img);

    // Ask for the stored order; the orientation is applied afterwards as for every
    // other kind of picture. The size is the one Read has checked.
    img.req_orientation = img.orientation;
    const std::uint32_t width = img.width, height = img.height;
    CheckPictureBytes(width, height, 32, "TIFF");  // the decoded samples, before the picture
    auto rgba = AllocateBuffer<std::uint32_t>(std::uint64_t(width) * height);
    if (!TIFFRGBAImageGet(&img, rgba.get(), width, height)) Fail(messages, "the picture cannot be decoded");

    picture.reset(static_cast<int>(width), static_cast<int>(height), 24);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t* in = rgba.get() + std::uint64_t(y) * width;
        std::uint8_t* out = picture.row(static_cast<int>(y));
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t p = in[x];
            const unsigned a = TIFFGetA(p);
            // Premultiplied colour over white; min() guards associated-alpha data
            // whose colour exceeds its alpha.
            auto over = [a](unsigned c) { return static_cast<std::uint8_t>(std::min(255u, c + 255u - a)); };
            out[3 * x + 0] = over(TIFFGetB(p));
            out[3 * x + 1] = over(TIFFGetG(p));
            out[3 * x + 2] = over(TIFFGetR(p));
        }
    }
}

}  // namespace

void Read(ByteSpan file, Bitmap& out) {
    SilenceGlobalHandlers();
    Messages messages;
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) throw Error("TIFF: not enough memory");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, nullptr);
    // No single allocation of libtiff beyond what the largest accepted picture needs
    // (2^30 pixels of four 16-bit samples).
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxPixels * 8));

    MemoryFile source{file, 0};
    TiffHandle tif(TIFFClientOpenExt("TIFF", "rm", &source, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                     MapProc, UnmapProc, options.get()));
    if (!tif) Fail(messages, "not a TIFF file");

    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        Fail(messages, "the picture size is missing");
    CheckPictureSize(width, height, "TIFF");
    // The generous bound of what the file's bytes can hold (a blank fax page packs
    // some ten thousand pixels into a byte), so that a few bytes that claim a huge
    // picture are refused before its pixels are allocated.
    constexpr std::uint64_t kMostPixelsPerByte = 1 << 16;
    if (std::uint64_t(width) * height > std::uint64_t(file.size()) * kMostPixelsPerByte)
        throw Error("TIFF: picture size " + std::to_string(width) + " x " + std::to_string(height) +
                    " is more than the file's " + std::to_string(file.size()) + " bytes can hold");
    if (width == 0 || height == 0)
        throw Error("TIFF: picture size " + std::to_string(width) + " x " + std::to_string(height) +
                    " is not supported");

    std::uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, photometric = 0, orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    const bool hasPhotometric = TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric) != 0;

    if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID && format != SAMPLEFORMAT_INT &&
        format != SAMPLEFORMAT_IEEEFP)
        throw Error("TIFF: sample format " + std::to_string(format) + " is not supported");
    // libtiff's RGBA interface reads every sample as unsigned, and of 1 to 16 bits only.
    const bool rgbaSampleSize = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
    const bool scaled = format == SAMPLEFORMAT_INT || format == SAMPLEFORMAT_IEEEFP || !rgbaSampleSize;

    Bitmap picture;
    picture.setFillColor(out.fillColor());
    picture.setTransparent(out.transparent(), out.transparentColor());

    const bool single = hasPhotometric && samples == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
    if (scaled) {
        ReadScaledSamples(tif.get(), messages,
                          ScaledSamplesLayout(tif.get(), hasPhotometric, photometric, samples, bits, format),
                          static_cast<int>(width), static_cast<int>(height), picture);
    } else if (single && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)) {
        const Kind kind = bits == 1 ? Kind::Bilevel : Kind::Grey;
        ReadDirect(tif.get(), messages, {kind, bits, photometric == PHOTOMETRIC_MINISWHITE}, static_cast<int>(width),
                   static_cast<int>(height), picture);
    } else if (single && photometric == PHOTOMETRIC_PALETTE) {
        ReadDirect(tif.get(), messages, {Kind::Paletted, bits, false}, static_cast<int>(width),
                   static_cast<int>(height), picture);
    } else if (IsPlainRgb(tif.get(), hasPhotometric, photometric, samples, bits)) {
        ReadPlainRgb(tif.get(), messages, static_cast<int>(width), static_cast<int>(height), picture);
    } else if (hasPhotometric && ReadCmykThroughProfile(tif.get(), messages, photometric, samples, bits,
                                                        static_cast<int>(width), static_cast<int>(height), picture)) {
        // CMYK, read through its colour profile
    } else {
        ReadRgba(tif.get(), messages, picture);
    }
    ApplyOrientation(picture, orientation);
    ReportFileMetadata(file, true);
    out = std::move(picture);
}

}  // namespace pictorix::tiff
