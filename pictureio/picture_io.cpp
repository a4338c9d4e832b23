#include "pictureio/picture_io.h"

#include "core/file_util.h"
#include "pictureio/formats.h"

namespace pictorix {

namespace {

// The working bitmap takes a freshly read picture wholesale, keeping only its own
// fill colour.
void AssignFrom(const FormatReader& read, const std::string& path, ByteSpan data, Bitmap& bitmap) {
    Bitmap picture;
    picture.setFillColor(bitmap.fillColor());
    read(path, data, picture);
    const Color fill = bitmap.fillColor();
    bitmap = std::move(picture);
    bitmap.setFillColor(fill);
}

void ReadByContent(const std::string& path, ByteSpan data, Bitmap& bitmap) {
    for (const PictureFormat& format : ProbingFormats()) {
        if (data.size() <= format.probeHeaderLength) continue;
        if (!format.probe(data.first(format.probeHeaderLength), data.size())) continue;
        if (!format.read) break;
        AssignFrom(format.read, path, data, bitmap);
        return;
    }
    throw Error("not a picture that Pictorix can read");
}

}  // namespace

std::string FileExtension(const std::string& path) {
    auto dot = path.rfind('.');
    if (dot == std::string::npos) return {};
    auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > dot) return {};
    return path.substr(dot);
}

void DecodePicture(const std::string& path, ByteSpan data, Bitmap& bitmap) {
    const std::vector<PictureFormat> formats = Formats();
    const PictureFormat* format = FindFormatByExtension(formats, AsciiLower(FileExtension(path)));
    if (!format || !format->read) {
        ReadByContent(path, data, bitmap);
    } else if (format->handover == Handover::Assign) {
        AssignFrom(format->read, path, data, bitmap);
    } else {
        format->read(path, data, bitmap);
    }
}

void LoadPicture(const std::string& path, Bitmap& bitmap) {
    std::vector<std::uint8_t> data = ReadFileBytes(path);
    DecodePicture(path, data, bitmap);
}

ByteVector EncodePicture(const Bitmap& bitmap, const FormatOptions& options) {
    for (const PictureFormat& format : Formats())
        if (format.outputIndex == options.format && format.write) return format.write(bitmap, options);
    throw Error("Output format " + std::to_string(options.format) + " does not exist (valid: 0 to " +
                std::to_string(OutputFormats().back().index) + ")");
}

void SavePicture(const std::string& path, const Bitmap& bitmap, const FormatOptions& options, bool durable) {
    ByteVector bytes = EncodePicture(bitmap, options);
    WriteFileAtomically(path, bytes, durable);
}

}  // namespace pictorix
