/*
 * Gives JPEG files, routed as LoadPicture would route them, a reader that decodes one row at a
 * time. Open keeps the whole file in data_, checks it, opens a jpeg::RowDecoder over those bytes
 * and captures the metadata early in a separate report scope. width, height and readRow forward to
 * the decoder, and finish collects what is reported while the decoder finishes.
 */
#include "pictureio/picture_rows.h"

#include "core/ascii.h"
#include "core/error.h"
#include "core/file_util.h"
#include "pictureio/codecs/jpeg.h"
#include "pictureio/declared_size.h"
#include "pictureio/formats.h"
#include "pictureio/metadata/metadata_reader.h"
#include "pictureio/picture_io.h"
#include "pictureio/read_report.h"

namespace pictorix {

std::unique_ptr<PictureRowReader> PictureRowReader::Open(const std::string& path) {
    // Only where the extension's reader is the JPEG reader, as LoadPicture routes it.
    const std::vector<PictureFormat> formats = Formats();
    const PictureFormat* format = FindFormatByExtension(formats, AsciiLower(FileExtension(path)));
    if (!format || format->name != "JPG") return nullptr;
    std::unique_ptr<PictureRowReader> reader(new PictureRowReader);
    // Only Error is caught; a file that cannot be read or checked gives no row reader.
    try {
        reader->data_ = ReadFileBytes(path);
        CheckDeclaredPicture(reader->data_);
    } catch (const Error&) {
        return nullptr;
    }
    const ByteSpan data(reader->data_);
    if (data.size() <= jpeg::kProbeHeaderLength || !jpeg::Probe(data.first(jpeg::kProbeHeaderLength), data.size()))
        return nullptr;
    // The decoder gets a span over data_, which the reader owns; data_ is declared before
    // decoder_, so it is destroyed after it.
    reader->decoder_ = jpeg::RowDecoder::Open(data);
    if (!reader->decoder_) return nullptr;
    // Its warnings come again from finish, in the order LoadPicture gives them.
    ReadReportScope metadataOnly;
    ReportFileMetadata(data);
    reader->metadata_ = metadataOnly.takeMetadata();
    return reader;
}

PictureRowReader::~PictureRowReader() = default;

// decoder_ is never null here, since the constructor is private and Open returns nothing unless
// the decoder opened.
int PictureRowReader::width() const { return decoder_->width(); }
int PictureRowReader::height() const { return decoder_->height(); }

void PictureRowReader::readRow(std::uint8_t* row) { decoder_->readRow(row); }

std::vector<std::string> PictureRowReader::finish(PictureMetadata& metadata) {
    ReadReportScope report;
    decoder_->finish();
    metadata = report.takeMetadata();
    return report.takeWarnings();
}

}  // namespace pictorix
