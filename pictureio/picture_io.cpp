#include "pictureio/picture_io.h"

#include <algorithm>
#include <exception>

#include "core/file_util.h"
#include "pictureio/declared_size.h"
#include "pictureio/formats.h"
#include "pictureio/read_report.h"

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

// The route by content; false when nothing takes the file. `refused` is the format
// whose reader has already refused the file, not asked again.
bool ReadByContent(const std::string& path, const std::string& extension, ByteSpan data, Bitmap& bitmap,
                   const PictureFormat* refused) {
    for (const PictureFormat& format : ProbingFormats()) {
        if (data.size() <= format.probeHeaderLength) continue;
        if (!format.probe(data.first(format.probeHeaderLength), data.size())) continue;
        if (!format.read) return false;  // recognised, never decoded
        if (refused && format.name == refused->name) continue;
        AssignFrom(format.read, path, data, bitmap);
        return true;
    }
    for (const PictureFormat& format : Formats()) {
        const std::vector<std::string>& last = format.lastResortExtensions;
        if (!format.read || std::find(last.begin(), last.end(), extension) == last.end()) continue;
        AssignFrom(format.read, path, data, bitmap);
        return true;
    }
    return false;
}

// Whether the first format whose probe takes the file has lost its codec module.
bool ProbedFormatIsUnavailable(ByteSpan data) {
    for (const PictureFormat& format : ProbingFormats()) {
        if (data.size() <= format.probeHeaderLength) continue;
        if (format.probe(data.first(format.probeHeaderLength), data.size())) return !FormatProblem(format).empty();
    }
    return false;
}

void ReadByExtension(const PictureFormat& format, const std::string& path, ByteSpan data, Bitmap& bitmap) {
    if (format.handover == Handover::Assign)
        AssignFrom(format.read, path, data, bitmap);
    else
        format.read(path, data, bitmap);
}

}  // namespace

std::string FileExtension(const std::string& path) {
    auto dot = path.rfind('.');
    if (dot == std::string::npos) return {};
    auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > dot) return {};
    return path.substr(dot);
}

namespace {

// What the reader reported, handed to the caller.
std::vector<std::string> TakeReport(ReadReportScope& report, PictureMetadata* metadata) {
    if (metadata) *metadata = report.takeMetadata();
    return report.takeWarnings();
}

}  // namespace

std::vector<std::string> DecodePicture(const std::string& path, ByteSpan data, Bitmap& bitmap,
                                       PictureMetadata* metadata) {
    CheckDeclaredPicture(data);
    const std::vector<PictureFormat> formats = Formats();
    const std::string extension = AsciiLower(FileExtension(path));
    const PictureFormat* format = FindFormatByExtension(formats, extension);
    if (!format || !format->read) {
        ReadReportScope report;
        if (!ReadByContent(path, extension, data, bitmap, nullptr))
            throw Error("not a picture that Pictorix can read");
        return TakeReport(report, metadata);
    }
    std::exception_ptr refusal;
    try {
        ReadReportScope report;
        ReadByExtension(*format, path, data, bitmap);
        return TakeReport(report, metadata);
    } catch (const Error&) {
        refusal = std::current_exception();
    }
    // A file named for another format (a JPEG saved as .png, a PNG icon saved as
    // .ico): its content decides. When that fails too, the extension's reader says
    // more about the file than the route by content would.
    try {
        ReadReportScope report;
        if (ReadByContent(path, extension, data, bitmap, format)) return TakeReport(report, metadata);
    } catch (const Error&) {
        // A WebP file named .jpg without the WebP module: the missing module is the news.
        if (ProbedFormatIsUnavailable(data)) throw;
    }
    std::rethrow_exception(refusal);
}

std::vector<std::string> LoadPicture(const std::string& path, Bitmap& bitmap, PictureMetadata* metadata) {
    std::vector<std::uint8_t> data = ReadFileBytes(path);
    return DecodePicture(path, data, bitmap, metadata);
}

ByteVector EncodePicture(const Bitmap& bitmap, const FormatOptions& options, const PictureMetadata& metadata) {
    for (const PictureFormat& format : Formats())
        if (format.outputIndex == options.format && format.write) return format.write(bitmap, options, metadata);
    throw Error("Output format " + std::to_string(options.format) + " does not exist (valid: 0 to " +
                std::to_string(OutputFormats().back().index) + ")");
}

void SavePicture(const std::string& path, const Bitmap& bitmap, const FormatOptions& options, bool durable,
                 const PictureMetadata& metadata) {
    ByteVector bytes = EncodePicture(bitmap, options, metadata);
    WriteFileAtomically(path, bytes, durable);
}

}  // namespace pictorix
