#pragma once
// The picture size a file's header declares, read without decoding: what a
// conversion will need before it allocates anything.
#include <cstdint>
#include <optional>
#include <string>

#include "pictureio/codecs/codec.h"

namespace pictorix {

struct DeclaredPicture {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    // The decoded picture's bytes, and what the decoder holds beside it (a
    // progressive JPEG's coefficients, a TIFF's decoded samples).
    std::uint64_t pictureBytes = 0;
    std::uint64_t decoderBytes = 0;
    const char* format = "";
};

// From the file's bytes (all of them, or its first ones): JPEG (its frame header),
// PNG (IHDR) and TIFF (the first directory). Nothing for other formats and for a
// header that cannot be read.
std::optional<DeclaredPicture> DeclaredPictureOf(ByteSpan data);

// The same from the file, reading its first bytes (and a TIFF's first directory
// wherever it lies). Nothing when the file cannot be read.
std::optional<DeclaredPicture> DeclaredPictureOfFile(const std::string& path);

// Throws Error when the picture `data` declares needs more memory to decode than the
// picture memory budget (core/memory_policy.h).
void CheckDeclaredPicture(ByteSpan data);

}  // namespace pictorix
