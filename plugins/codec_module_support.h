// What the AVIF, HEIF and JPEG XL modules share: the error text of the calling thread,
// the size limits, the option text, the decoded picture's storage and the EXIF payload
// of the ISO-BMFF formats. Each module compiles its own copy (hidden visibility).
#ifndef PICTORIX_PLUGINS_CODEC_MODULE_SUPPORT_H
#define PICTORIX_PLUGINS_CODEC_MODULE_SUPPORT_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "pictureio/plugin_abi.h"

namespace codec_module {

// Sizes beyond these are refused before anything is allocated, as the program's own
// readers do.
constexpr std::uint64_t kMaxDimension = 1u << 20;
constexpr std::uint64_t kMaxPixels = 1ull << 30;

// Why the thread's last call failed, for LastErrorMessage.
inline thread_local std::string lastError;

// Returns `status` with "<format>: <text>" as the reason of the failure.
inline std::int32_t Fail(std::int32_t status, const char* format, const std::string& text) {
    lastError = std::string(format) + ": " + text;
    return status;
}

inline bool SizeAllowed(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension &&
           width * height <= kMaxPixels;
}

// Why a picture of this size is refused; empty when it is not.
inline std::string SizeRefusal(std::uint64_t width, std::uint64_t height) {
    if (SizeAllowed(width, height)) return {};
    return "the picture's size (" + std::to_string(width) + " x " + std::to_string(height) +
           " pixels) is not supported";
}

// The integer value of `key` in "key=value;key=value", clamped to [low, high];
// `fallback` when the key is absent or its value is not a number.
inline int OptionValue(const char* options, std::string_view key, int fallback, int low, int high) {
    std::string_view rest = options ? options : "";
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        const std::string_view pair = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || pair.substr(0, equals) != key) continue;
        const std::string value(pair.substr(equals + 1));
        char* stop = nullptr;
        const long number = std::strtol(value.c_str(), &stop, 10);
        if (value.empty() || *stop != '\0') return fallback;
        return number < low ? low : number > high ? high : static_cast<int>(number);
    }
    return fallback;
}

// 10- to 16-bit samples to 8 bits: v * 255 / max rounded to the nearest, computed
// as (v * 255 + max / 2) / max in integers, max = 2^bits - 1.
inline std::uint8_t ReduceSample(std::uint32_t value, std::uint32_t max) {
    if (value > max) value = max;
    return static_cast<std::uint8_t>((value * 255u + max / 2) / max);
}

// What a decoded picture owns until FreeDecoded; hangs from PictorixPicture::Private.
struct DecodedStorage {
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> exif;
    std::vector<std::uint8_t> xmp;
    std::vector<std::uint8_t> icc;
};

// Fills `picture` from `storage`, which it then owns. A colour profile of another
// colour space than RGB (a grey one of a monochrome file) cannot describe the blue,
// green, red pixels handed over, so it is left out.
inline void Publish(DecodedStorage* storage, std::int32_t width, std::int32_t height, std::int32_t channels,
                    PictorixPicture* picture) {
    *picture = PictorixPicture{};
    picture->Width = width;
    picture->Height = height;
    picture->BytesPerLine = width * channels;
    picture->PixelFormat = channels;
    picture->Pixels = storage->pixels.data();
    if (storage->icc.size() < 20 || std::memcmp(storage->icc.data() + 16, "RGB ", 4) != 0) storage->icc.clear();
    if (!storage->exif.empty()) {
        picture->Exif = storage->exif.data();
        picture->ExifSize = storage->exif.size();
    }
    if (!storage->xmp.empty()) {
        picture->Xmp = storage->xmp.data();
        picture->XmpSize = storage->xmp.size();
    }
    if (!storage->icc.empty()) {
        picture->Icc = storage->icc.data();
        picture->IccSize = storage->icc.size();
    }
    picture->Upright = 1;
    picture->Private = storage;
}

inline void FreeDecodedStorage(PictorixPicture* picture) {
    if (!picture) return;
    delete static_cast<DecodedStorage*>(picture->Private);
    *picture = PictorixPicture{};
}

inline bool IsTiffHeader(const std::uint8_t* data, std::size_t size) {
    return size >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                         (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42));
}

// The TIFF structure of an EXIF payload as the container formats store it: a 4-byte
// big-endian offset to the TIFF header, then the header (some writers put "Exif\0\0"
// between them). A payload that already starts with the header is taken as it is.
// Empty when no TIFF header is found where it should be.
inline std::vector<std::uint8_t> TiffStructureOfExif(const std::uint8_t* data, std::size_t size) {
    if (IsTiffHeader(data, size)) return {data, data + size};
    if (size >= 4) {
        const std::uint64_t offset = (std::uint64_t{data[0]} << 24) | (data[1] << 16) | (data[2] << 8) | data[3];
        if (offset < size - 4 && IsTiffHeader(data + 4 + offset, size - 4 - offset))
            return {data + 4 + offset, data + size};
    }
    if (size > 6 && std::memcmp(data, "Exif\0\0", 6) == 0 && IsTiffHeader(data + 6, size - 6))
        return {data + 6, data + size};
    return {};
}

// Whether the ISO-BMFF file starting with `header` names one of `brands` in its
// "ftyp" box, as major or compatible brand.
inline bool HasFileTypeBrand(const std::uint8_t* header, std::uint64_t length,
                             std::initializer_list<const char*> brands) {
    if (length < 16 || std::memcmp(header + 4, "ftyp", 4) != 0) return false;
    std::uint64_t boxSize = (std::uint64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
    if (boxSize < 16) return false;
    if (boxSize > length) boxSize = length;
    for (std::uint64_t at = 8; at + 4 <= boxSize; at += 4) {
        if (at == 12) continue;  // the minor version
        for (const char* brand : brands)
            if (std::memcmp(header + at, brand, 4) == 0) return true;
    }
    return false;
}

// A copy of `bytes` in memory the program hands back to FreeEncoded (std::free).
inline std::int32_t HandOver(const std::uint8_t* bytes, std::size_t size, std::uint8_t** out,
                             std::uint64_t* outSize) {
    auto* copy = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
    if (!copy) return 1;
    if (size) std::memcpy(copy, bytes, size);
    *out = copy;
    *outSize = size;
    return PICTORIX_PLUGIN_OK;
}

inline void FreeEncodedBytes(std::uint8_t* bytes) { std::free(bytes); }

inline const char* LastErrorText() { return lastError.c_str(); }

// Checks what Encode receives; empty when the picture can be written.
inline std::string EncodeInputProblem(const PictorixPicture* picture, std::uint8_t** bytes, std::uint64_t* size) {
    if (!picture || !bytes || !size || !picture->Pixels) return "nothing to write";
    if (picture->PixelFormat != 3) return "only 24-bit pictures can be written";
    if (!SizeAllowed(static_cast<std::uint64_t>(picture->Width < 0 ? 0 : picture->Width),
                     static_cast<std::uint64_t>(picture->Height < 0 ? 0 : picture->Height)))
        return "the picture's size is not supported";
    if (picture->BytesPerLine < picture->Width * 3) return "the rows of the picture are too short";
    return {};
}

}  // namespace codec_module

#endif  // PICTORIX_PLUGINS_CODEC_MODULE_SUPPORT_H
