/*
 * Fuses a first resize with decoding: each check that would make a row-by-row read differ from
 * loading whole and then resizing returns false with the outputs untouched, and otherwise the
 * reader's rows feed straight into the resampler.
 */
#include "engine/resize_while_reading.h"

#include <exception>
#include <optional>

#include "actions/action_kinds.h"
#include "actions/action_parameters.h"
#include "operations/resample.h"
#include "pictureio/metadata/metadata_edit.h"
#include "pictureio/picture_rows.h"

namespace pictorix {

bool LoadPictureResizedWhileReading(const std::string& path, const std::string& firstAction, bool autorotate,
                                    Bitmap& bitmap, PictureMetadata& metadata, std::vector<std::string>& warnings) {
    if (KindOfAction(firstAction) != ActionKind::Resize) return false;
    std::optional<ResizeParameters> resize;
    try {
        resize = ParseResize(firstAction);
    } catch (const std::exception&) {
        return false;  // the action reports it in its turn
    }
    if (!resize) return false;
    const std::unique_ptr<PictureRowReader> reader = PictureRowReader::Open(path);
    if (!reader) return false;
    const PictureMetadata& early = reader->metadata();
    // Orientations 2 to 8 need the picture turned or flipped before the resize, which rows
    // arriving in file order cannot give; orientation 1, none, or metadata marked upright go on.
    if (autorotate && !early.upright && !early.empty()) {
        const int orientation = MetadataOrientation(early);
        if (orientation >= 2 && orientation <= 8) return false;  // turned before the resize
    }
    if (!ResizeResamples(reader->width(), reader->height(), resize->target)) return false;
    try {
        Bitmap resized = ResizeRows(reader->width(), reader->height(), resize->target,
                                    [&](std::uint8_t* row) { reader->readRow(row); });
        PictureMetadata read;
        std::vector<std::string> reported = reader->finish(read);
        // The outputs are assigned only after both the resize and finish have succeeded, so a
        // throw in either leaves them as they were.
        bitmap = std::move(resized);
        metadata = std::move(read);
        warnings = std::move(reported);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace pictorix
