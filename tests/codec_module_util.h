/*
 * Loads a codec module with dlopen, finds its PictorixPluginInterface entry point and asks it for
 * the current table version. If either step fails, the table stays null, so callers check table()
 * before calling Decode, Encode or Probe, which use it without checking. Decode and Encode copy
 * everything out of the module's buffers and then hand those buffers back through FreeDecoded or
 * FreeEncoded. Copying is deleted, so each loaded module is closed exactly once, by the
 * destructor.
 */
#pragma once
// A codec module opened straight from its file, its version 2 table called directly:
// what the program's loader does, without the loader.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pictureio/plugin_abi.h"

namespace pictorix::test {

// What Decode gave, copied out of the module's buffers.
struct ModulePicture {
    // Stays -1 until Decode stores the module's status.
    std::int32_t status = -1;
    std::string error;  // LastErrorMessage after a failure
    int width = 0;
    int height = 0;
    int channels = 0;
    bool upright = false;
    std::vector<std::uint8_t> pixels;  // rows packed, blue, green, red (alpha)
    std::vector<std::uint8_t> exif, xmp, icc;
};

class CodecModule {
public:
    explicit CodecModule(const std::string& path) {
        // RTLD_NOW resolves every symbol when the module opens. RTLD_NODELETE keeps its code
        // mapped even after dlclose.
        library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);  // as the loader keeps them
        if (!library_) return;
        auto entry = reinterpret_cast<PictorixPluginInterfaceFunc>(::dlsym(library_, "PictorixPluginInterface"));
        if (entry) table_ = entry(PICTORIX_PLUGIN_INTERFACE_VERSION);
    }
    ~CodecModule() {
        if (library_) ::dlclose(library_);
    }
    CodecModule(const CodecModule&) = delete;
    CodecModule& operator=(const CodecModule&) = delete;

    // The table, or null when the module did not load or gave none.
    const PictorixPluginFunctions* table() const { return table_; }

    ModulePicture Decode(const std::vector<std::uint8_t>& bytes) const {
        ModulePicture result;
        PictorixPicture picture{};
        result.status = table_->Decode(bytes.data(), bytes.size(), &picture);
        if (result.status != PICTORIX_PLUGIN_OK) {
            const char* text = table_->LastErrorMessage();
            result.error = text ? text : "";
            return result;
        }
        result.width = picture.Width;
        result.height = picture.Height;
        // PixelFormat is used as bytes per pixel when copying rows.
        result.channels = picture.PixelFormat;
        result.upright = picture.Upright != 0;
        for (int y = 0; y < picture.Height; ++y) {
            // Rows advance by BytesPerLine but copy only Width * PixelFormat bytes, dropping
            // padding: width 5 at 3 bytes per pixel with BytesPerLine 16 copies 15 bytes and skips
            // 1.
            const std::uint8_t* row = picture.Pixels + std::size_t(y) * std::size_t(picture.BytesPerLine);
            result.pixels.insert(result.pixels.end(), row, row + std::size_t(picture.Width) * std::size_t(picture.PixelFormat));
        }
        const auto copy = [](const std::uint8_t* data, std::uint64_t size) {
            return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
        };
        result.exif = copy(picture.Exif, picture.ExifSize);
        result.xmp = copy(picture.Xmp, picture.XmpSize);
        result.icc = copy(picture.Icc, picture.IccSize);
        // The buffers are freed only after every copy from them. On the failure path above they
        // are never freed.
        table_->FreeDecoded(&picture);
        return result;
    }

    // Writes packed blue, green, red rows; `error` gets LastErrorMessage on failure.
    std::int32_t Encode(int width, int height, const std::vector<std::uint8_t>& bgr, const std::string& options,
                        std::vector<std::uint8_t>& file, std::string* error = nullptr,
                        const std::vector<std::uint8_t>& exif = {}, const std::vector<std::uint8_t>& xmp = {},
                        const std::vector<std::uint8_t>& icc = {}) const {
        PictorixPicture picture{};
        picture.Width = width;
        picture.Height = height;
        // Rows are tightly packed, so bgr must hold width * height * 3 bytes.
        picture.BytesPerLine = width * 3;
        picture.PixelFormat = 3;
        picture.Pixels = const_cast<std::uint8_t*>(bgr.data());
        // An empty block is passed as a null pointer with size 0.
        picture.Exif = exif.empty() ? nullptr : exif.data();
        picture.ExifSize = exif.size();
        picture.Xmp = xmp.empty() ? nullptr : xmp.data();
        picture.XmpSize = xmp.size();
        picture.Icc = icc.empty() ? nullptr : icc.data();
        picture.IccSize = icc.size();
        std::uint8_t* bytes = nullptr;
        std::uint64_t size = 0;
        const std::int32_t status = table_->Encode(&picture, options.c_str(), &bytes, &size);
        if (status != PICTORIX_PLUGIN_OK) {
            if (error) error->assign(table_->LastErrorMessage() ? table_->LastErrorMessage() : "");
            return status;
        }
        // On failure the function returns before this point, leaving file untouched.
        file.assign(bytes, bytes + size);
        table_->FreeEncoded(bytes);
        return status;
    }

    bool Probe(const std::vector<std::uint8_t>& bytes) const {
        // Probe is given at most ProbeLength bytes: with 10 input bytes and ProbeLength 16, it
        // gets 10.
        const std::uint64_t length = std::min<std::uint64_t>(bytes.size(), table_->ProbeLength);
        return table_->Probe(bytes.data(), length) != 0;
    }

private:
    void* library_ = nullptr;
    const PictorixPluginFunctions* table_ = nullptr;
};

}  // namespace pictorix::test
