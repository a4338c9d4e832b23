/*
 * Decides what a picture's metadata becomes on its way to an output. MetadataOrientation reads the
 * orientation, MetadataForOutput filters EXIF, XMP and IPTC by the user's choice and can mark the
 * picture upright, and WithPixelSize writes the written size into the size fields. Each public
 * function decodes the serialized blocks held in PictureMetadata, edits the decoded data with the
 * local helpers, and encodes it again into a new value, leaving the source untouched. The
 * personal-data predicates and EraseWhere do the filtering, while DecodeXmp and EncodeXmp turn
 * exiv2's status codes and exceptions into false or empty results.
 */
#include "pictureio/metadata/metadata_edit.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "pictureio/metadata/exiv2_session.h"

namespace pictorix {

namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
// substr clamps to the text's length, so a text shorter than `start` compares unequal instead of
// throwing.
bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// Serial numbers and owners' names, wherever a camera or a program put them.
bool NamesPersonOrCamera(std::string_view key) {
    return Contains(key, "SerialNumber") || Contains(key, "OwnerName");
}

// EXIF counts as personal when it is in the GPSInfo group, names a serial number or owner, or is
// the Artist tag of IFD0.
bool IsPersonalExif(const Exiv2::Exifdatum& datum) {
    const std::string key = datum.key();
    return datum.groupName() == "GPSInfo" || NamesPersonOrCamera(key) || key == "Exif.Image.Artist";
}

bool IsPersonalXmp(const Exiv2::Xmpdatum& datum) {
    const std::string key = datum.key();
    // These are matched as prefixes, so "Xmp.exif.GPS" also covers Xmp.exif.GPSLatitude and every
    // other GPS property, and "Xmp.iptc.CreatorContactInfo" covers its fields.
    for (std::string_view start : {"Xmp.exif.GPS", "Xmp.dc.creator", "Xmp.tiff.Artist", "Xmp.photoshop.City",
                                   "Xmp.photoshop.State", "Xmp.photoshop.Country", "Xmp.photoshop.Author",
                                   "Xmp.iptc.Location", "Xmp.iptc.CountryCode", "Xmp.iptc.CreatorContactInfo",
                                   "Xmp.iptcExt.LocationCreated", "Xmp.iptcExt.LocationShown"})
        if (StartsWith(key, start)) return true;
    return NamesPersonOrCamera(key);
}

bool IsPersonalIptc(const Exiv2::Iptcdatum& datum) {
    const std::string key = datum.key();
    // IPTC keys are compared whole, unlike the XMP prefixes above.
    for (std::string_view personal : {"Iptc.Application2.Byline", "Iptc.Application2.BylineTitle",
                                      "Iptc.Application2.City", "Iptc.Application2.SubLocation",
                                      "Iptc.Application2.ProvinceState", "Iptc.Application2.CountryCode",
                                      "Iptc.Application2.CountryName", "Iptc.Application2.LocationCode",
                                      "Iptc.Application2.LocationName"})
        if (key == personal) return true;
    return false;
}

// Removes each element the predicate accepts and reports whether any went. erase returns the next
// iterator, so the loop advances only when nothing was erased and no element is skipped.
template <typename Data, typename Predicate>
bool EraseWhere(Data& data, Predicate predicate) {
    bool erased = false;
    for (auto it = data.begin(); it != data.end();) {
        if (predicate(*it)) {
            it = data.erase(it);
            erased = true;
        } else {
            ++it;
        }
    }
    return erased;
}

// True only when exiv2 decodes the packet with status 0. A thrown std::exception counts as
// failure, so callers keep or skip the packet instead of aborting.
bool DecodeXmp(const std::string& packet, Exiv2::XmpData& xmp) {
    try {
        return Exiv2::XmpParser::decode(xmp, packet) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

// An emptied XmpData yields an empty packet, and a failed encode also yields an empty string, so a
// packet emptied by filtering disappears from the output.
std::string EncodeXmp(const Exiv2::XmpData& xmp) {
    std::string packet;
    if (xmp.empty()) return packet;
    if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat, 0) != 0) return {};
    return packet;
}

// Orientation values outside 1 to 8 become 0, the "none" answer: 9 gives 0, while 6 stays 6.
int ValidOrientation(long value) { return value >= 1 && value <= 8 ? static_cast<int>(value) : 0; }

}  // namespace

// EXIF wins: when it decodes and holds a non-empty orientation, XMP is not consulted, even if that
// value is invalid and gives 0.
int MetadataOrientation(const PictureMetadata& metadata) {
    Exiv2Messages messages;
    Exiv2::ExifData exif;
    if (DecodeExif(metadata.exif, exif)) {
        auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it != exif.end() && it->count() > 0) return ValidOrientation(it->toLong());
    }
    Exiv2::XmpData xmp;
    if (!metadata.xmp.empty() && DecodeXmp(metadata.xmp, xmp)) {
        auto it = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
        if (it != xmp.end() && it->count() > 0) return ValidOrientation(it->toLong());
    }
    return 0;
}

PictureMetadata MetadataForOutput(const PictureMetadata& source, const OutputMetadataChoice& choice) {
    PictureMetadata out;
    out.icc = source.icc;  // colour, not metadata: always kept
    // With Nothing, only the profile is kept. An empty source returns at once without being
    // parsed.
    if (choice.kept == MetadataKept::Nothing || source.empty()) return out;
    const bool withoutPersonal = choice.kept == MetadataKept::WithoutPersonalData;
    Exiv2Messages messages;

    Exiv2::ExifData exif;
    // When the EXIF block does not decode, out.exif stays empty, so undecodable EXIF never reaches
    // an output.
    if (DecodeExif(source.exif, exif)) {
        // The Thumbnail group is dropped in every mode that keeps metadata, Everything included.
        EraseWhere(exif, [](const Exiv2::Exifdatum& d) { return d.groupName() == "Thumbnail"; });
        if (withoutPersonal) EraseWhere(exif, IsPersonalExif);
        if (choice.markUpright) {
            auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
            // Only an existing orientation is set to 1; none is added when the source had none.
            if (it != exif.end()) it->setValue("1");
        }
        out.exif = EncodeExif(exif);
    }

    // The packet is copied as it came and decoded only when something may change. It is re-encoded
    // only when an erase or the orientation actually changed it, so an untouched packet keeps its
    // original bytes.
    out.xmp = source.xmp;
    Exiv2::XmpData xmp;
    if (!source.xmp.empty() && (withoutPersonal || choice.markUpright) && DecodeXmp(source.xmp, xmp)) {
        bool changed = withoutPersonal && EraseWhere(xmp, IsPersonalXmp);
        if (choice.markUpright) {
            auto it = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
            if (it != xmp.end()) {
                it->setValue("1");
                changed = true;
            }
        }
        if (changed) out.xmp = EncodeXmp(xmp);
    }

    out.iptc = source.iptc;
    // IPTC is parsed only when personal data must go. A block that does not decode is dropped
    // whole, and one with nothing personal is kept byte for byte.
    if (withoutPersonal && !source.iptc.empty()) {
        Exiv2::IptcData iptc;
        if (Exiv2::IptcParser::decode(iptc, source.iptc.data(), static_cast<std::uint32_t>(source.iptc.size())) != 0) {
            out.iptc.clear();
        } else if (EraseWhere(iptc, IsPersonalIptc)) {
            const Exiv2::DataBuf records = Exiv2::IptcParser::encode(iptc);
            out.iptc.assign(records.pData_, records.pData_ + records.size_);
        }
    }
    return out;
}

PictureMetadata WithPixelSize(const PictureMetadata& metadata, int width, int height) {
    PictureMetadata out = metadata;
    // Without EXIF or XMP there is nothing to resize, so IPTC and the profile pass through as they
    // are.
    if (metadata.exif.empty() && metadata.xmp.empty()) return out;
    Exiv2Messages messages;
    Exiv2::ExifData exif;
    if (DecodeExif(metadata.exif, exif)) {
        // ExifData's operator[] adds the key when missing, so EXIF always ends up with both
        // dimensions, whereas the XMP below is changed only where the properties already exist.
        exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(width);
        exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(height);
        out.exif = EncodeExif(exif);
    }
    Exiv2::XmpData xmp;
    if (!metadata.xmp.empty() && DecodeXmp(metadata.xmp, xmp)) {
        bool changed = false;
        const std::pair<const char*, int> sizes[] = {{"Xmp.exif.PixelXDimension", width},
                                                     {"Xmp.exif.PixelYDimension", height}};
        for (const auto& [key, value] : sizes) {
            auto it = xmp.findKey(Exiv2::XmpKey(key));
            if (it == xmp.end()) continue;
            // XMP takes the size as decimal text: a width of 1920 becomes "1920".
            it->setValue(std::to_string(value));
            changed = true;
        }
        if (changed) out.xmp = EncodeXmp(xmp);
    }
    return out;
}

}  // namespace pictorix
