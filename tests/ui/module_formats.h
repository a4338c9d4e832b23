#pragma once
// The output formats of the codec modules (WEBP, AVIF, HEIC, JXL at 13..16), registered
// as the modules register them, so that the window lists them without the modules.
// Their writers write nothing: these tests never run them.
#include <string>
#include <utility>
#include <vector>

#include "pictureio/formats.h"

inline void RegisterModuleFormatsForTest() {
    pictorix::ForgetRegisteredFormats();
    const std::pair<const char*, std::vector<std::string>> formats[] = {
        {"WEBP", {"webpquality", "webplossless", "webpeffort"}},
        {"AVIF", {"avifquality", "avifspeed"}},
        {"HEIC", {"heicquality"}},
        {"JXL", {"jxlquality", "jxleffort"}},
    };
    int index = pictorix::kFormatCount;
    for (const auto& [name, keys] : formats) {
        pictorix::PictureFormat format;
        format.name = name;
        format.write = [](const pictorix::Bitmap&, const pictorix::FormatOptions&, const pictorix::PictureMetadata&) {
            return pictorix::ByteVector{};
        };
        format.optionKeys = keys;
        format.outputIndex = index++;
        pictorix::RegisterFormat(std::move(format));
    }
}
