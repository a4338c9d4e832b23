/*
 * Decodes an EXIF block with exiv2 and sorts its entries into IFD0, EXIF and GPS field lists for a
 * TIFF writer. The Exiv2Messages constructed first sets exiv2 up once and, while the function
 * runs, catches exiv2's reports on this thread; they are then dropped with it.
 */
#include "pictureio/metadata/exif_fields.h"

#include <algorithm>

#include "pictureio/metadata/exiv2_session.h"

namespace pictorix {

namespace {

// Tags of directory pointers; they are skipped so that no pointer fields reach the lists.
constexpr std::uint16_t kExifPointer = 34665;
constexpr std::uint16_t kGpsPointer = 34853;
constexpr std::uint16_t kInteroperabilityPointer = 40965;

}  // namespace

ExifDirectories SplitExifDirectories(const std::vector<std::uint8_t>& block) {
    ExifDirectories directories;
    Exiv2Messages messages;
    Exiv2::ExifData exif;
    if (!DecodeExif(block, exif)) return directories;
    for (const Exiv2::Exifdatum& datum : exif) {
        const int type = datum.typeId();
        const std::uint16_t tag = datum.tag();
        // Only TIFF field types 1 to 12 are kept; an entry with any other type id is dropped.
        if (type < 1 || type > 12 || tag == kExifPointer || tag == kGpsPointer || tag == kInteroperabilityPointer)
            continue;
        std::vector<ExifField>* directory = nullptr;
        const std::string group = datum.groupName();
        if (group == "Image")
            directory = &directories.image;
        else if (group == "Photo")
            directory = &directories.photo;
        else if (group == "GPSInfo")
            directory = &directories.gps;
        // Entries of any other group, such as maker notes or the thumbnail directory, are left
        // out.
        if (!directory) continue;
        ExifField field;
        field.tag = tag;
        field.type = static_cast<std::uint16_t>(type);
        field.count = static_cast<std::uint32_t>(datum.count());
        field.value.resize(static_cast<std::size_t>(datum.size()));
        // Stores the value's bytes in little-endian order; a zero-size value stays empty and
        // nothing is copied.
        if (!field.value.empty()) datum.copy(field.value.data(), Exiv2::littleEndian);
        directory->push_back(std::move(field));
    }
    // A stable sort keeps fields that share a tag in the order exiv2 listed them.
    for (auto* directory : {&directories.image, &directories.photo, &directories.gps})
        std::stable_sort(directory->begin(), directory->end(),
                         [](const ExifField& a, const ExifField& b) { return a.tag < b.tag; });
    return directories;
}

}  // namespace pictorix
