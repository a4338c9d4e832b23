#pragma once
// JPEG reading and writing through libjpeg (the libjpeg-turbo build of the 6b interface).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "pictureio/codecs/codec.h"
#include "pictureio/picture_metadata.h"

namespace pictorix::jpeg {

// Bytes that Probe looks at; the file must be strictly longer.
constexpr std::size_t kProbeHeaderLength = 3;

// True when the file starts with FF D8 FF: the start-of-image marker and the first
// byte of the next marker.
bool Probe(ByteSpan header, std::uint64_t remaining);

// Decodes a JPEG file and assigns the picture to `out`: greyscale files give an 8-bit
// bitmap with the 256-level grey palette, every other file a 24-bit bitmap (CMYK and
// YCCK files converted to RGB without colour management). `out` keeps only its fill
// colour; on failure it is left unchanged. Throws Error("JPEG: <libjpeg's message>")
// when libjpeg gives up or the file is too short for the picture its header claims.
// Damage that libjpeg gets over (image data that ends early or is cut by a marker,
// stray bytes before a marker, a damaged marker segment) gives the picture as libjpeg
// decodes it, missing blocks grey, and each distinct warning of libjpeg once as a read
// warning (read_report.h), "JPEG: <libjpeg's message>".
void Read(ByteSpan file, Bitmap& out);

// A JPEG file of colour pixels (not grey, not CMYK) decoded a row at a time, each row
// as Read decodes it, for a reader that never needs the whole picture at once.
class RowDecoder {
public:
    // Reads the header and starts decoding; nothing when Read would refuse the file
    // before decoding it or would not make a 24-bit picture of it. The file's bytes
    // must outlive the decoder.
    static std::unique_ptr<RowDecoder> Open(ByteSpan file);
    ~RowDecoder();
    RowDecoder(const RowDecoder&) = delete;
    RowDecoder& operator=(const RowDecoder&) = delete;

    int width() const;
    int height() const;
    // The next row: width x 3 bytes, blue, green, red. Throws Error as Read does when
    // the data cannot be decoded.
    void readRow(std::uint8_t* row);
    // Decodes the rows not read yet, then reports the warnings and the metadata as
    // Read does (read_report.h).
    void finish();

private:
    struct State;
    explicit RowDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Encodes the bitmap, converted to 24 bits, as a three-component RGB JPEG with
// libjpeg's defaults, `quality` (clamped to 1..100; 0 counts as 1) scaled with
// baseline-compatible tables, and libjpeg's simple progression script when
// `progressive` is on. An empty bitmap throws Error("JPEG: the bitmap is empty").
// The metadata goes into marker segments after the JFIF header: APP1 Exif, APP1
// XMP, APP13 Photoshop (IPTC), APP2 ICC_PROFILE chunks; without it none is written.
ByteVector Write(const Bitmap& bitmap, int quality, bool progressive, const PictureMetadata& metadata = {});

}  // namespace pictorix::jpeg
