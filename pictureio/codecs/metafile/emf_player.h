#pragma once
// The header and the records of enhanced metafiles (EMF), played through the renderer.
#include "pictureio/codecs/codec.h"
#include "pictureio/codecs/metafile/player.h"

namespace pictorix::metafile {

// The picture's size and mapping; throws Error("EMF: ...") for a damaged header.
PictureInfo InspectEmf(ByteSpan file);

// Plays every record onto the canvas; throws Error for damaged records.
void PlayEmf(ByteSpan file, const PictureInfo& info, Canvas& canvas);

}  // namespace pictorix::metafile
