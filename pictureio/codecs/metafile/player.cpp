#include "pictureio/codecs/metafile/player.h"

#include "core/error.h"
#include "pictureio/codecs/metafile/emf_player.h"
#include "pictureio/codecs/metafile/records.h"
#include "pictureio/codecs/metafile/wmf_player.h"

namespace pictorix::metafile {

Canvas::Canvas(int width, int height, Color background) : width_(width), height_(height) {
    // A frame is a few header bytes however large it claims to be: the canvas (four
    // bytes a pixel) is held to the memory limit of a bitmap before it is allocated.
    CheckPictureBytes(width, height, 32, "Metafile");
    pixels_.assign(std::size_t(width) * std::size_t(height), background & 0x00FFFFFF);
}

PictureInfo Inspect(ByteSpan file) {
    if (file.size() >= 4 && ReadLE32(file, 0) == kPlaceableKey) return InspectWmf(file);
    if (file.size() >= 8 && ReadLE32(file, 0) == kEmrHeader) {
        if (file.size() < 44) Fail(Kind::Emf, "file is truncated: the header is cut short");
        if (ReadLE32(file, 40) != kEmfSignature)
            Fail(Kind::Emf, "the header has no \" EMF\" signature (found " + Hex(ReadLE32(file, 40), 8) + ")");
        return InspectEmf(file);
    }
    // META_HEADER right at the start: a Windows metafile without the placeable header.
    if (file.size() >= 6) {
        const unsigned type = ReadLE16(file, 0), words = ReadLE16(file, 2), version = ReadLE16(file, 4);
        if ((type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300))
            Fail(Kind::Wmf, "not a valid metafile: the placeable header (key 0x9AC6CDD7) is missing");
    }
    Fail(Kind::Wmf, "not a Windows metafile or an enhanced metafile (no placeable or EMF header)");
}

void Play(ByteSpan file, const PictureInfo& info, Canvas& canvas) {
    if (info.kind == Kind::Wmf) PlayWmf(file, info, canvas);
    else PlayEmf(file, info, canvas);
}

}  // namespace pictorix::metafile
