#pragma once
// A picture read a row at a time, for work that never needs all of it at once (a
// resize that makes it smaller): the memory of a few rows instead of the picture.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pictureio/codecs/codec.h"
#include "pictureio/picture_metadata.h"

namespace pictorix {

namespace jpeg {
class RowDecoder;
}

class PictureRowReader {
public:
    // A reader of the file when LoadPicture would read it with the JPEG reader as a
    // 24-bit picture (a JPEG file named as one, of colour pixels, that its reader
    // does not refuse before decoding); nothing otherwise, and LoadPicture reads it.
    static std::unique_ptr<PictureRowReader> Open(const std::string& path);
    ~PictureRowReader();
    PictureRowReader(const PictureRowReader&) = delete;
    PictureRowReader& operator=(const PictureRowReader&) = delete;

    int width() const;
    int height() const;
    // The file's metadata, read before the pixels (to know whether it is to be turned).
    const PictureMetadata& metadata() const { return metadata_; }

    // The next row: width x 3 bytes, blue, green, red. Throws Error when the data
    // cannot be decoded.
    void readRow(std::uint8_t* row);

    // Decodes the rest and returns what LoadPicture would return for the file: the
    // read warnings, and the metadata in `metadata`.
    std::vector<std::string> finish(PictureMetadata& metadata);

private:
    PictureRowReader() = default;
    ByteVector data_;
    std::unique_ptr<jpeg::RowDecoder> decoder_;
    PictureMetadata metadata_;
};

}  // namespace pictorix
