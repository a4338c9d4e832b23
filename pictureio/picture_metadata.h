#pragma once
// What a picture file says about its picture besides the pixels: the camera's EXIF
// data, XMP, IPTC and the colour profile. Readers hand it over with ReportMetadata
// (read_report.h); the run edits it (orientation, size, what the user keeps) and
// gives it to the writer of the output, which stores what its format can hold.
#include <cstdint>
#include <string>
#include <vector>

namespace pictorix {

struct PictureMetadata {
    // The EXIF data as a TIFF structure: byte order mark ("II*\0" or "MM\0*"), IFD0
    // and the directories it points to, offsets from the start of this block. It is
    // what a JPEG's APP1 holds after "Exif\0\0".
    std::vector<std::uint8_t> exif;
    // The XMP packet, UTF-8 XML.
    std::string xmp;
    // IPTC-IIM records (each starting with 0x1C), as Photoshop's resource 0x0404 holds them.
    std::vector<std::uint8_t> iptc;
    // The ICC colour profile of the pixels as read, byte for byte.
    std::vector<std::uint8_t> icc;
    // The reader has already turned the picture by its format's own orientation field
    // (TIFF's tag 274, HEIF's transformations): the EXIF orientation must not turn it again.
    bool upright = false;

    bool empty() const { return exif.empty() && xmp.empty() && iptc.empty() && icc.empty(); }
};

}  // namespace pictorix
