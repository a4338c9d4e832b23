/*
 * Reads a picture file's metadata from its bytes. exiv2 identifies and opens the file, and its
 * EXIF, XMP, IPTC and ICC profile are copied into a PictureMetadata, with damaged parts dropped
 * and named through WarnAboutRead. Photoshop files, whose profile exiv2 does not give, get it from
 * a small parser of the file's image resources. ReportFileMetadata wraps the read and hands the
 * result to the read report.
 */
#include "pictureio/metadata/metadata_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include <exiv2/exiv2.hpp>

#include "pictureio/metadata/exif_fields.h"
#include "pictureio/metadata/exiv2_session.h"
#include "pictureio/read_report.h"

namespace pictorix {

namespace {

// Reads four bytes at `at`, most significant first; callers check that they lie inside the data.
std::uint32_t BigEndian32(ByteSpan data, std::size_t at) {
    return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) | (std::uint32_t{data[at + 2]} << 8) |
           data[at + 3];
}

// A Photoshop file's profile: image resource 0x040F. exiv2 does not give it.
std::vector<std::uint8_t> PhotoshopProfile(ByteSpan file) {
    constexpr std::size_t kHeaderSize = 26;
    // The header plus the colour mode length and the resources length must fit before any field is
    // read.
    if (file.size() < kHeaderSize + 8 || std::memcmp(file.data(), "8BPS", 4) != 0) return {};
    std::size_t at = kHeaderSize;
    // Lengths are kept in 64 bits so that adding 4 to a length near 2^32 cannot wrap on a 32-bit
    // size_t.
    const std::uint64_t colourModeLength = BigEndian32(file, at);
    at += 4;
    // The colour mode section and the 4-byte resources length after it must fit in what is left.
    if (colourModeLength + 4 > file.size() - at) return {};
    at += static_cast<std::size_t>(colourModeLength);
    const std::uint64_t resourcesLength = BigEndian32(file, at);
    at += 4;
    if (resourcesLength > file.size() - at) return {};
    const std::size_t end = at + static_cast<std::size_t>(resourcesLength);
    // Each resource block holds "8BIM", a 2-byte id, a Pascal name, a 4-byte size and the data; 12
    // bytes is the smallest block, one with an empty name. Scanning stops at the first block that
    // does not fit or lacks the signature.
    while (end - at >= 12 && std::memcmp(file.data() + at, "8BIM", 4) == 0) {
        const unsigned id = (unsigned{file[at + 4]} << 8) | file[at + 5];
        at += 6;
        // The name's length byte plus its text, rounded up to even: a length of 0 takes 2 bytes,
        // and a length of 3 takes 4.
        const std::size_t nameLength = (std::size_t{file[at]} + 2) & ~std::size_t{1};  // padded to even
        if (end - at < nameLength + 4) break;
        at += nameLength;
        const std::uint64_t size = BigEndian32(file, at);
        at += 4;
        if (size > end - at) break;
        if (id == 0x040F) return {file.begin() + static_cast<std::ptrdiff_t>(at),
                                  file.begin() + static_cast<std::ptrdiff_t>(at + size)};
        // The data is padded to an even length too: a size of 5 advances 6 bytes.
        at += static_cast<std::size_t>((size + 1) & ~std::uint64_t{1});
    }
    return {};
}

}  // namespace

PictureMetadata ReadFileMetadata(ByteSpan file) {
    PictureMetadata metadata;
    Exiv2Messages messages;
    try {
        // A variant exiv2 does not know (BigTIFF) has no metadata for us, and no damage.
        if (Exiv2::ImageFactory::getType(file.data(), static_cast<long>(file.size())) == Exiv2::ImageType::none)
            return metadata;
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
        if (!image.get()) return metadata;
        image->readMetadata();
        const bool tiffFile = image->imageType() == Exiv2::ImageType::tiff;
        const bool exifFound = !image->exifData().empty();
        metadata.exif = EncodeExif(image->exifData(), tiffFile);
        if (!messages.errors.empty() && (tiffFile ? !metadata.exif.empty() : exifFound)) {
            // exiv2 keeps what it could make out of a damaged directory; what it
            // lost cannot be told apart, so the EXIF data goes as a whole. A TIFF
            // file's own damaged directories count only where they held EXIF data.
            WarnAboutRead("damaged EXIF data left out: " + messages.errors.front());
            metadata.exif.clear();
        }
        metadata.xmp = image->xmpPacket();
        const Exiv2::IptcData& iptc = image->iptcData();
        if (!iptc.empty()) {
            const Exiv2::DataBuf records = Exiv2::IptcParser::encode(iptc);
            metadata.iptc.assign(records.pData_, records.pData_ + records.size_);
        }
        if (image->iccProfileDefined())
            metadata.icc.assign(image->iccProfile()->pData_, image->iccProfile()->pData_ + image->iccProfile()->size_);
    } catch (const std::exception& e) {
        WarnAboutRead(std::string("damaged metadata left out: ") + e.what());
        // Any exception discards everything read so far, so a failed read gives empty metadata
        // rather than a part of it.
        metadata = {};
    }
    // This runs after the catch as well, so a Photoshop file keeps its profile even when exiv2
    // failed on it.
    if (metadata.icc.empty()) metadata.icc = PhotoshopProfile(file);
    return metadata;
}

void ReportFileMetadata(ByteSpan file, bool upright) {
    PictureMetadata metadata = ReadFileMetadata(file);
    metadata.upright = upright;
    // empty() ignores `upright`, so a file without any metadata block reports nothing, even when
    // it was turned.
    if (!metadata.empty()) ReportMetadata(std::move(metadata));
}

}  // namespace pictorix
