#pragma once
// exiv2 set up once for the process: its log goes to the calling thread's collector
// instead of stderr, and its XMP toolkit is made safe for several threads.
#include <cstdint>
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>

namespace pictorix {

// While it lives, what exiv2 reports at warning level or above on this thread is
// kept in `messages` instead of being printed.
class Exiv2Messages {
public:
    Exiv2Messages();
    ~Exiv2Messages();
    Exiv2Messages(const Exiv2Messages&) = delete;
    Exiv2Messages& operator=(const Exiv2Messages&) = delete;

    std::vector<std::string> errors;    // exiv2 gave up on part of the data
    std::vector<std::string> warnings;  // exiv2 read past something odd

private:
    Exiv2Messages* outer_;
};

// The EXIF data as a TIFF structure (PictureMetadata::exif); empty for no data.
// `tiffFile`: the data was read from a TIFF file, whose first directory also
// describes the file's own pixels; those tags are left out.
std::vector<std::uint8_t> EncodeExif(Exiv2::ExifData& exif, bool tiffFile = false);

// The EXIF data of PictureMetadata::exif; false (and `exif` empty) when exiv2
// cannot make it out.
bool DecodeExif(const std::vector<std::uint8_t>& block, Exiv2::ExifData& exif);

}  // namespace pictorix
