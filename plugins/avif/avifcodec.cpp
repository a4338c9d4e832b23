// AVIF codec module on libavif.
//
// Reads the first picture of an AVIF file or image sequence as 24-bit blue, green, red,
// or with its alpha plane as blue, green, red, alpha; 10- and 12-bit pictures are
// reduced to 8 bits. libavif 0.11 hands over the container's clean aperture (clap),
// rotation (irot) and mirror (imir) without applying them, so this module crops, turns
// and mirrors in that order itself. Those boxes are the format's own orientation: the
// picture is always reported upright, and an EXIF orientation inside is not applied
// on top. EXIF (as a TIFF structure), XMP and the ICC profile go to the metadata.
//
// Writes 24-bit pictures, 4:2:0, with EXIF, XMP and ICC when given. Options
// "quality=Q;speed=S": quality 0-100 (60) gives the colour quantizer
// round(63 * (100 - Q) / 100) as both its minimum and maximum; speed 0-10 (6).
#include <avif/avif.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugins/codec_module_support.h"

namespace {

using codec_module::DecodedStorage;

constexpr const char* kFormat = "AVIF";
const char kFilter[] = "AVIF (*.avif)|*.avif";

struct DecoderDeleter {
    void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
struct EncoderDeleter {
    void operator()(avifEncoder* encoder) const { avifEncoderDestroy(encoder); }
};
struct ImageDeleter {
    void operator()(avifImage* image) const { avifImageDestroy(image); }
};

int ThreadCount() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u)); }

std::int32_t Fail(std::int32_t status, const std::string& text) { return codec_module::Fail(status, kFormat, text); }

// libavif's word for `result`, with the decoder's or encoder's detail when it gave one.
std::string Explain(avifResult result, const avifDiagnostics& diag) {
    std::string text = avifResultToString(result);
    if (diag.error[0] != '\0') text += " (" + std::string(diag.error) + ")";
    return text;
}

// A picture of `channels` 8-bit samples per pixel, rows packed.
struct Raster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;
    std::vector<std::uint8_t> samples;

    std::uint8_t* At(std::uint32_t x, std::uint32_t y) {
        return samples.data() + (std::size_t{y} * width + x) * channels;
    }
};

Raster Crop(Raster& source, const avifCropRect& rect) {
    Raster result{rect.width, rect.height, source.channels, {}};
    result.samples.resize(std::size_t{rect.width} * rect.height * source.channels);
    for (std::uint32_t y = 0; y < rect.height; ++y)
        std::copy_n(source.At(rect.x, rect.y + y), std::size_t{rect.width} * source.channels, result.At(0, y));
    return result;
}

// Turned `quarterTurns` times anticlockwise (irot's angle).
Raster TurnAnticlockwise(Raster& source, int quarterTurns) {
    const bool swapped = quarterTurns % 2 == 1;
    Raster result{swapped ? source.height : source.width, swapped ? source.width : source.height, source.channels, {}};
    result.samples.resize(source.samples.size());
    for (std::uint32_t y = 0; y < source.height; ++y)
        for (std::uint32_t x = 0; x < source.width; ++x) {
            std::uint32_t tx = x, ty = y;
            switch (quarterTurns) {
            case 1: tx = y, ty = source.width - 1 - x; break;
            case 2: tx = source.width - 1 - x, ty = source.height - 1 - y; break;
            case 3: tx = source.height - 1 - y, ty = x; break;
            default: break;
            }
            std::copy_n(source.At(x, y), source.channels, result.At(tx, ty));
        }
    return result;
}

// imir's mode 0 exchanges top and bottom, mode 1 left and right.
void Mirror(Raster& raster, int mode) {
    if (mode == 0) {
        for (std::uint32_t y = 0; y < raster.height / 2; ++y)
            std::swap_ranges(raster.At(0, y), raster.At(0, y) + std::size_t{raster.width} * raster.channels,
                             raster.At(0, raster.height - 1 - y));
        return;
    }
    for (std::uint32_t y = 0; y < raster.height; ++y)
        for (std::uint32_t x = 0; x < raster.width / 2; ++x)
            std::swap_ranges(raster.At(x, y), raster.At(x, y) + raster.channels, raster.At(raster.width - 1 - x, y));
}

// The decoded picture as 8-bit blue, green, red (and alpha).
std::int32_t ConvertToRaster(const avifImage* image, Raster& raster) {
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    const bool alpha = image->alphaPlane != nullptr;
    rgb.format = alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
    rgb.depth = image->depth > 8 ? image->depth : 8;
    avifRGBImageAllocatePixels(&rgb);
    if (!rgb.pixels) return Fail(1, "not enough memory for the picture");
    const avifResult converted = avifImageYUVToRGB(image, &rgb);
    if (converted != AVIF_RESULT_OK) {
        avifRGBImageFreePixels(&rgb);
        return Fail(PICTORIX_PLUGIN_BAD_DATA, std::string("the colours cannot be converted: ") +
                                                   avifResultToString(converted));
    }
    raster.width = image->width;
    raster.height = image->height;
    raster.channels = alpha ? 4 : 3;
    const std::size_t rowSamples = std::size_t{raster.width} * raster.channels;
    raster.samples.resize(rowSamples * raster.height);
    const std::uint32_t max = (1u << rgb.depth) - 1;
    for (std::uint32_t y = 0; y < raster.height; ++y) {
        const std::uint8_t* row = rgb.pixels + std::size_t{y} * rgb.rowBytes;
        std::uint8_t* target = raster.At(0, y);
        if (rgb.depth == 8) {
            std::copy_n(row, rowSamples, target);
            continue;
        }
        const auto* wide = reinterpret_cast<const std::uint16_t*>(row);
        for (std::size_t i = 0; i < rowSamples; ++i) target[i] = codec_module::ReduceSample(wide[i], max);
    }
    avifRGBImageFreePixels(&rgb);
    return PICTORIX_PLUGIN_OK;
}

// Crop, rotation and mirror of the container, in the order HEIF prescribes.
void ApplyTransformations(const avifImage* image, Raster& raster) {
    if (image->transformFlags & AVIF_TRANSFORM_CLAP) {
        avifCropRect rect;
        avifDiagnostics diag;
        if (avifCropRectConvertCleanApertureBox(&rect, &image->clap, image->width, image->height, image->yuvFormat,
                                                &diag) &&
            rect.width > 0 && rect.height > 0)
            raster = Crop(raster, rect);
    }
    if ((image->transformFlags & AVIF_TRANSFORM_IROT) && image->irot.angle % 4 != 0)
        raster = TurnAnticlockwise(raster, image->irot.angle % 4);
    if (image->transformFlags & AVIF_TRANSFORM_IMIR) Mirror(raster, image->imir.mode);
}

std::int32_t Decode(const std::uint8_t* data, std::uint64_t size, PictorixPicture* picture) {
    if (!data || !picture) return Fail(PICTORIX_PLUGIN_BAD_DATA, "nothing to read");
    std::unique_ptr<avifDecoder, DecoderDeleter> decoder(avifDecoderCreate());
    if (!decoder) return Fail(1, "the decoder cannot be created");
    decoder->maxThreads = ThreadCount();
    // libavif's own pixel limit (16384 x 16384) stays: it refuses raising it. The side
    // limit is this module's.
    decoder->imageDimensionLimit = static_cast<std::uint32_t>(codec_module::kMaxDimension);
    // Files of older writers lack the pixel information box; a bad crop is ignored.
    decoder->strictFlags = AVIF_STRICT_DISABLED;
    avifResult result = avifDecoderSetIOMemory(decoder.get(), data, size);
    if (result == AVIF_RESULT_OK) result = avifDecoderParse(decoder.get());
    if (result != AVIF_RESULT_OK)
        return Fail(PICTORIX_PLUGIN_BAD_DATA, "the file cannot be read: " + Explain(result, decoder->diag));
    const avifImage* image = decoder->image;
    if (const std::string refusal = codec_module::SizeRefusal(image->width, image->height); !refusal.empty())
        return Fail(PICTORIX_PLUGIN_BAD_DATA, refusal);
    result = avifDecoderNextImage(decoder.get());
    if (result != AVIF_RESULT_OK)
        return Fail(PICTORIX_PLUGIN_BAD_DATA, "the picture cannot be decoded: " + Explain(result, decoder->diag));
    image = decoder->image;
    if (const std::string refusal = codec_module::SizeRefusal(image->width, image->height); !refusal.empty())
        return Fail(PICTORIX_PLUGIN_BAD_DATA, refusal);

    Raster raster;
    if (const std::int32_t status = ConvertToRaster(image, raster); status != PICTORIX_PLUGIN_OK) return status;
    ApplyTransformations(image, raster);

    auto storage = std::make_unique<DecodedStorage>();
    storage->pixels = std::move(raster.samples);
    if (image->exif.size) storage->exif = codec_module::TiffStructureOfExif(image->exif.data, image->exif.size);
    if (image->xmp.size) storage->xmp.assign(image->xmp.data, image->xmp.data + image->xmp.size);
    if (image->icc.size) storage->icc.assign(image->icc.data, image->icc.data + image->icc.size);
    codec_module::Publish(storage.release(), static_cast<std::int32_t>(raster.width),
                          static_cast<std::int32_t>(raster.height), static_cast<std::int32_t>(raster.channels),
                          picture);
    return PICTORIX_PLUGIN_OK;
}

std::int32_t Encode(const PictorixPicture* picture, const char* options, std::uint8_t** bytes, std::uint64_t* size) {
    if (const std::string problem = codec_module::EncodeInputProblem(picture, bytes, size); !problem.empty())
        return Fail(PICTORIX_PLUGIN_BAD_PIXEL_FORMAT, problem);
    const int quality = codec_module::OptionValue(options, "quality", 60, 0, 100);
    const int speed = codec_module::OptionValue(options, "speed", 6, 0, 10);
    // round(63 * (100 - quality) / 100), halves upwards.
    const int quantizer = (63 * (100 - quality) + 50) / 100;

    std::unique_ptr<avifImage, ImageDeleter> image(avifImageCreate(static_cast<std::uint32_t>(picture->Width),
                                                                   static_cast<std::uint32_t>(picture->Height), 8,
                                                                   AVIF_PIXEL_FORMAT_YUV420));
    if (!image) return Fail(1, "not enough memory for the picture");
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_BGR;
    rgb.depth = 8;
    rgb.pixels = picture->Pixels;
    rgb.rowBytes = static_cast<std::uint32_t>(picture->BytesPerLine);
    avifResult result = avifImageRGBToYUV(image.get(), &rgb);
    if (result != AVIF_RESULT_OK)
        return Fail(1, std::string("the colours cannot be converted: ") + avifResultToString(result));
    if (picture->Icc && picture->IccSize) avifImageSetProfileICC(image.get(), picture->Icc, picture->IccSize);
    if (picture->Exif && picture->ExifSize) avifImageSetMetadataExif(image.get(), picture->Exif, picture->ExifSize);
    if (picture->Xmp && picture->XmpSize) avifImageSetMetadataXMP(image.get(), picture->Xmp, picture->XmpSize);

    std::unique_ptr<avifEncoder, EncoderDeleter> encoder(avifEncoderCreate());
    if (!encoder) return Fail(1, "the encoder cannot be created");
    encoder->maxThreads = ThreadCount();
    encoder->speed = speed;
    encoder->minQuantizer = quantizer;
    encoder->maxQuantizer = quantizer;
    avifRWData output = AVIF_DATA_EMPTY;
    result = avifEncoderWrite(encoder.get(), image.get(), &output);
    if (result != AVIF_RESULT_OK) return Fail(1, "the picture cannot be encoded: " + Explain(result, encoder->diag));
    const std::int32_t status = codec_module::HandOver(output.data, output.size, bytes, size);
    avifRWDataFree(&output);
    return status == PICTORIX_PLUGIN_OK ? status : Fail(status, "not enough memory for the file");
}

std::int32_t Probe(const std::uint8_t* header, std::uint64_t length) {
    return header && codec_module::HasFileTypeBrand(header, length, {"avif", "avis"}) ? 1 : 0;
}

const char* Filter() { return kFilter; }
const char* FormatName() { return kFormat; }

}  // namespace

extern "C" {

PICTORIX_PLUGIN_EXPORT const PictorixPluginFunctions* PictorixPluginInterface(std::uint32_t version) {
    static const PictorixPluginFunctions table = {
        2,       sizeof(PictorixPluginFunctions), nullptr, nullptr, nullptr, Filter, Filter, codec_module::LastErrorText,
        64,      Probe, Decode, codec_module::FreeDecodedStorage, Encode, codec_module::FreeEncodedBytes,
        FormatName};
    return version >= 2 ? &table : nullptr;
}

}  // extern "C"
