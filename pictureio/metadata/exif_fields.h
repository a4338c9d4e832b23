#pragma once
// The EXIF data as the fields of its directories, for a TIFF writer that places
// them in its own file.
#include <cstdint>
#include <vector>

namespace pictorix {

struct ExifField {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;  // TIFF field type, 1 to 12
    std::uint32_t count = 0;
    std::vector<std::uint8_t> value;  // little-endian, type size * count bytes
};

// The fields of IFD0 (without pointers to other directories), of the EXIF
// sub-directory (without its interoperability pointer) and of the GPS directory,
// each in ascending tag order. Maker notes and the thumbnail directory are left
// out. Empty when the block is empty or cannot be made out.
struct ExifDirectories {
    std::vector<ExifField> image;
    std::vector<ExifField> photo;
    std::vector<ExifField> gps;
};
ExifDirectories SplitExifDirectories(const std::vector<std::uint8_t>& exif);

}  // namespace pictorix
