/*
 * Reads the picture size a JPEG, PNG or TIFF header declares and turns it into the bytes the
 * decoded picture and its decoder will need. DeclaredPictureOf picks the parser by the file's
 * signature. DeclaredPictureOfFile reads only the first 64 KiB, plus 64 KiB at a TIFF's first
 * directory when it lies beyond them. CheckDeclaredPicture passes the sum of both byte counts to
 * CheckDecodingMemory and leaves sizes out of range to the readers.
 */
#include "pictureio/declared_size.h"

#include <algorithm>
#include <fstream>

#include "core/memory_policy.h"

namespace pictorix {

namespace {

std::uint32_t BigEndian16(ByteSpan b, std::size_t at) { return std::uint32_t(b[at]) << 8 | b[at + 1]; }
std::uint32_t BigEndian32(ByteSpan b, std::size_t at) { return BigEndian16(b, at) << 16 | BigEndian16(b, at + 2); }

// pictureBytes is width x height x bytesPerPixel; for example, 4000 x 3000 at 3 bytes gives
// 36,000,000.
DeclaredPicture Declared(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel,
                         std::uint64_t decoderBytes, const char* format) {
    return {width, height, width * height * bytesPerPixel, decoderBytes, format};
}

// Markers up to the first frame header (SOF0 .. SOF15 but DHT, JPG and DAC). A
// progressive or multi-scan file keeps the coefficients of the whole picture: 128
// bytes per 8 x 8 block of every component.
std::optional<DeclaredPicture> JpegDeclared(ByteSpan d) {
    // Starts after the two start bytes that DeclaredPictureOf has already checked.
    std::size_t at = 2;
    while (at + 4 <= d.size()) {
        if (d[at] != 0xFF) return std::nullopt;
        const std::uint8_t marker = d[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // The length counts its own two bytes, so the next marker starts 2 + length bytes on.
        const std::size_t length = BigEndian16(d, at + 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame) {
            at += 2 + length;
            continue;
        }
        if (at + 10 > d.size()) return std::nullopt;
        // After the length and one more byte come height and width, each 16-bit big-endian, then
        // the component count and three bytes per component. The second of those three holds the
        // horizontal (high nibble) and vertical (low nibble) sampling factors.
        const std::uint64_t height = BigEndian16(d, at + 5), width = BigEndian16(d, at + 7);
        const int components = d[at + 9];
        if (components < 1 || at + 10 + std::size_t(components) * 3 > d.size()) return std::nullopt;
        int hMax = 1, vMax = 1;
        for (int c = 0; c < components; ++c) {
            const std::uint8_t sampling = d[at + 11 + std::size_t(c) * 3];
            hMax = std::max(hMax, sampling >> 4);
            vMax = std::max(vMax, sampling & 15);
        }
        std::uint64_t blocks = 0;
        for (int c = 0; c < components; ++c) {
            const std::uint8_t sampling = d[at + 11 + std::size_t(c) * 3];
            // Each component's size scales by its factors over the largest ones, rounded up, then
            // counts whole 8 x 8 blocks. For 1000 x 600 with factors 2x2, 1x1, 1x1 that is 125 x
            // 75 = 9375 blocks plus 63 x 38 = 2394 twice, so 14163 blocks, or 1,812,864 bytes when
            // progressive.
            const std::uint64_t w = (width * std::uint64_t(std::max(1, sampling >> 4)) + hMax - 1) / hMax;
            const std::uint64_t h = (height * std::uint64_t(std::max(1, sampling & 15)) + vMax - 1) / vMax;
            blocks += (w + 7) / 8 * ((h + 7) / 8);
        }
        // Frame markers whose low two bits are 2 count as progressive; all other frames get no
        // decoder bytes.
        const bool progressive = (marker & 3) == 2;
        return Declared(width, height, components == 1 ? 1 : 3, progressive ? blocks * 128 : 0, "JPEG");
    }
    return std::nullopt;
}

// An interlaced PNG is decoded whole before the picture is made.
std::optional<DeclaredPicture> PngDeclared(ByteSpan d) {
    // Width and height sit at 16 and 20, bit depth at 24, colour type at 25 and the interlace flag
    // at 28.
    if (d.size() < 29 || BigEndian32(d, 12) != 0x49484452) return std::nullopt;  // "IHDR"
    const std::uint64_t width = BigEndian32(d, 16), height = BigEndian32(d, 20);
    const unsigned depth = d[24], colourType = d[25];
    const unsigned channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    // For 1000 pixels of 8-bit RGBA: (1000 x 4 x 8 + 7) / 8 = 4000 bytes per row.
    const std::uint64_t rowBytes = (width * channels * depth + 7) / 8;
    const bool alpha = colourType == 4 || colourType == 6;
    // Only an interlaced file is charged its raw rows; pictures with alpha count 4 bytes per
    // pixel, others 3.
    return Declared(width, height, alpha ? 4 : 3, d[28] ? rowBytes * height : 0, "PNG");
}

// The first directory's ImageWidth, ImageLength, BitsPerSample and SamplesPerPixel;
// `ifd` holds the file's bytes from `ifdStart` on. The decoded samples are kept
// beside the picture.
std::optional<DeclaredPicture> TiffDirectory(ByteSpan ifd, bool little) {
    // Reads in the byte order the header declared, at offsets relative to the directory's start.
    const auto u16 = [&](std::size_t at) {
        return little ? std::uint32_t(ifd[at]) | std::uint32_t(ifd[at + 1]) << 8 : BigEndian16(ifd, at);
    };
    const auto u32 = [&](std::size_t at) { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
    if (ifd.size() < 2) return std::nullopt;
    const std::size_t entries = u16(0);
    // Without such entries, bits stays 8 and samples stays 1.
    std::uint64_t width = 0, height = 0, bits = 8, samples = 1;
    // Each entry is 12 bytes after the 2-byte count; the loop stops at the span's end even if the
    // count claims more.
    for (std::size_t i = 0; i < entries && 2 + i * 12 + 12 <= ifd.size(); ++i) {
        const std::size_t e = 2 + i * 12;
        const std::uint32_t tag = u16(e), type = u16(e + 2);
        // For type 3 the value is the 16-bit field at e + 8; for any other type it is the 32-bit
        // field there.
        const std::uint64_t value = type == 3 ? u16(e + 8) : u32(e + 8);
        if (tag == 256) width = value;
        else if (tag == 257) height = value;
        else if (tag == 258 && type == 3 && u32(e + 4) == 1) bits = value;
        else if (tag == 277) samples = value;
    }
    if (!width || !height) return std::nullopt;
    // Decoded sample bytes per pixel, at least 3 and capped at 16: 8-bit RGB gives 3, 16-bit RGBA
    // gives (4 x 16 + 7) / 8 = 8.
    const std::uint64_t bytesPerPixel = std::max<std::uint64_t>(3, (samples * bits + 7) / 8);
    return Declared(width, height, samples >= 4 ? 4 : 3, width * height * std::min<std::uint64_t>(bytesPerPixel, 16),
                    "TIFF");
}

bool IsTiff(ByteSpan d, bool& little) {
    if (d.size() < 8) return false;
    // little is true only for "II" followed by 42, 0; "MM" followed by 0, 42 is the big-endian
    // form.
    little = d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0;
    return little || (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42);
}

std::uint32_t TiffDirectoryOffset(ByteSpan d, bool little) {
    return little ? std::uint32_t(d[4]) | std::uint32_t(d[5]) << 8 | std::uint32_t(d[6]) << 16 |
                        std::uint32_t(d[7]) << 24
                  : BigEndian32(d, 4);
}

constexpr std::size_t kHeadBytes = 64 * 1024;

// clear() drops a previous read's end-of-file state so the seek can work. The result is cut to
// what was actually read, so a short file or an offset past its end gives fewer bytes or none.
ByteVector ReadPart(std::ifstream& file, std::uint64_t offset, std::size_t length) {
    ByteVector bytes(length);
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, file.gcount())));
    return bytes;
}

}  // namespace

std::optional<DeclaredPicture> DeclaredPictureOf(ByteSpan d) {
    if (d.size() >= 4 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return JpegDeclared(d);
    if (d.size() >= 8 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G') return PngDeclared(d);
    bool little = false;
    if (IsTiff(d, little)) {
        const std::uint32_t offset = TiffDirectoryOffset(d, little);
        // A directory beyond the given bytes yields nothing here; DeclaredPictureOfFile reads it
        // separately.
        if (offset >= d.size()) return std::nullopt;
        return TiffDirectory(d.subspan(offset), little);
    }
    return std::nullopt;
}

std::optional<DeclaredPicture> DeclaredPictureOfFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    const ByteVector head = ReadPart(file, 0, kHeadBytes);
    bool little = false;
    // When the directory lies beyond the head, 64 KiB are read from its offset and parsed as the
    // directory; otherwise the head serves for every format.
    if (IsTiff(head, little) && TiffDirectoryOffset(head, little) >= head.size())
        return TiffDirectory(ReadPart(file, TiffDirectoryOffset(head, little), kHeadBytes), little);
    return DeclaredPictureOf(head);
}

void CheckDeclaredPicture(ByteSpan data) {
    const auto declared = DeclaredPictureOf(data);
    // A size no reader takes is refused by the reader, in its own words.
    if (!declared || declared->width > std::uint64_t(kMaxDimension) ||
        declared->height > std::uint64_t(kMaxDimension) || declared->width * declared->height > kMaxPixels ||
        declared->pictureBytes > MaxPictureBytes())
        return;
    // Decoder bytes add to the picture's, so a progressive JPEG is charged for both its pixels and
    // its coefficients.
    CheckDecodingMemory(declared->pictureBytes + declared->decoderBytes, declared->width, declared->height,
                        declared->format);
}

}  // namespace pictorix
