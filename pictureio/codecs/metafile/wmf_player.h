#pragma once
// The header and the records of placeable Windows metafiles (WMF), played through the renderer.
#include "pictureio/codecs/codec.h"
#include "pictureio/codecs/metafile/player.h"

namespace pictorix::metafile {

// The picture's size and mapping; throws Error("WMF: ...") for a damaged header.
PictureInfo InspectWmf(ByteSpan file);

// Plays every record onto the canvas; throws Error for damaged records.
void PlayWmf(ByteSpan file, const PictureInfo& info, Canvas& canvas);

}  // namespace pictorix::metafile
