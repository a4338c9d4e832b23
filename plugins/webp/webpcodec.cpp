// WebP codec module on libwebp, interface version 2 only (pictures in memory).
//
// Reads still pictures (lossy or lossless, with or without alpha) and the first frame
// of an animation, as composed on its canvas. Alpha comes as pixel format 4 (the
// program composites it on white), opaque pictures as pixel format 3. The EXIF, XMP
// and ICC chunks of the container come along as metadata; a WebP file has no
// orientation of its own, so Upright stays 0.
//
// Writes from 24-bit pictures. Option text: "quality=Q" (1..100, default 80),
// "lossless=0|1" (default 0) and "effort=E" (libwebp's method, 0 fast .. 6 small,
// default 4). EXIF, XMP and ICC given with the picture go into the container.
//
// Every function may run on several threads at once: the failure text is per thread.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "pictureio/plugin_abi.h"

namespace {

// GetFilter returns this for both filter slots of the interface table.
const char kFilter[] = "WebP pictures (*.webp)|*.webp";
// Covers the RIFF tag at offset 0 and the WEBP tag at offset 8. DecodeInto and Probe both require
// this many bytes, and the interface table reports it.
constexpr std::uint32_t kProbeLength = 12;

// Per thread, so each thread sees only its own last failure. LastErrorMessage points into it until
// the same thread's next Decode or Encode clears or sets it.
thread_local std::string lastError;

// Returns `status` with `text` as the reason of the failure.
std::int32_t Fail(std::int32_t status, const std::string& text) {
    lastError = text;
    return status;
}

// What a decoded picture owns until FreeDecoded.
struct DecodedPicture {
    // Tightly packed BGR or BGRA rows. The picture's Pixels points into this vector, and its Exif,
    // Xmp and Icc point into the ones below, so none may change while the picture is in use.
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> exif;
    std::vector<std::uint8_t> xmp;
    std::vector<std::uint8_t> icc;
};

struct DemuxerDeleter {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};
struct AnimationDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
struct MuxDeleter {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// The payload of the container's first chunk `fourcc`, empty when it has none.
std::vector<std::uint8_t> ChunkOf(const WebPDemuxer* demuxer, const char fourcc[4]) {
    // Index 1 asks for the first chunk with that tag, so later duplicates are ignored. The payload
    // is copied so it outlives the iterator and the demuxer.
    WebPChunkIterator chunk;
    std::vector<std::uint8_t> bytes;
    if (WebPDemuxGetChunk(demuxer, fourcc, 1, &chunk)) {
        bytes.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    return bytes;
}

// Some writers put the "Exif\0\0" of a JPEG's APP1 before the TIFF structure.
void DropExifPrefix(std::vector<std::uint8_t>& exif) {
    static constexpr std::string_view prefix("Exif\0\0", 6);
    // Only an exact 6-byte match is removed; a 106-byte chunk that starts with the prefix becomes
    // 100 bytes. Chunks without the prefix are left as they are.
    if (exif.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), exif.begin()))
        exif.erase(exif.begin(), exif.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
}

// Maps libwebp's status codes to failure texts. Any code not listed gets the generic text.
std::string StatusText(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "there is not enough memory to decode the WebP picture";
        case VP8_STATUS_INVALID_PARAM: return "the WebP decoder was called wrongly";
        case VP8_STATUS_BITSTREAM_ERROR: return "the WebP picture data is damaged";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "the WebP file uses a feature this decoder does not know";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "the WebP file ends before its picture is complete (truncated)";
        default: return "the WebP picture cannot be decoded";
    }
}

// Used for animated files. The animation decoder composes frames onto a width x height canvas,
// which DecodeInto took from the demuxer, and GetNext is called only once, for the first frame.
std::int32_t DecodeFirstFrame(const WebPData& webp, int width, int height, DecodedPicture& decoded) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return Fail(PICTORIX_PLUGIN_BAD_DATA, "libwebp is too old");
    // BGRA matches the program's pixel format 4. use_threads 0 keeps decoding on the calling
    // thread.
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, AnimationDecoderDeleter> decoder(WebPAnimDecoderNew(&webp, &options));
    if (!decoder) return Fail(PICTORIX_PLUGIN_BAD_DATA, "the WebP animation is damaged or truncated");
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas)
        return Fail(PICTORIX_PLUGIN_BAD_DATA, "the first frame of the WebP animation cannot be decoded");
    // The canvas belongs to the animation decoder and is freed with it on return, so the frame is
    // copied out: width * height * 4 bytes, for example 307200 for 320 x 240.
    decoded.pixels.assign(canvas, canvas + static_cast<std::size_t>(width) * height * 4);
    return PICTORIX_PLUGIN_OK;
}

// Decodes straight into decoded.pixels with a stride of width * step and no padding; width 100
// without alpha gives a 300-byte stride.
std::int32_t DecodeStill(const std::uint8_t* data, std::size_t size, int width, int height, bool alpha,
                         DecodedPicture& decoded) {
    const int step = alpha ? 4 : 3;
    const std::size_t stride = static_cast<std::size_t>(width) * step;
    decoded.pixels.resize(stride * static_cast<std::size_t>(height));
    const std::uint8_t* done =
        alpha ? WebPDecodeBGRAInto(data, size, decoded.pixels.data(), decoded.pixels.size(), static_cast<int>(stride))
              : WebPDecodeBGRInto(data, size, decoded.pixels.data(), decoded.pixels.size(), static_cast<int>(stride));
    // A second full decode through WebPDecode yields a VP8StatusCode, and its output buffer is
    // freed afterwards. If that decode succeeds, or the config cannot be initialised, the
    // bitstream error text is used.
    if (!done) {
        // Ask again for the decoder's own reason.
        WebPDecoderConfig config;
        VP8StatusCode status = VP8_STATUS_BITSTREAM_ERROR;
        if (WebPInitDecoderConfig(&config)) {
            config.output.colorspace = MODE_BGRA;
            status = WebPDecode(data, size, &config);
            WebPFreeDecBuffer(&config.output);
        }
        return Fail(PICTORIX_PLUGIN_BAD_DATA, StatusText(status == VP8_STATUS_OK ? VP8_STATUS_BITSTREAM_ERROR : status));
    }
    return PICTORIX_PLUGIN_OK;
}

std::int32_t DecodeInto(const std::uint8_t* data, std::uint64_t size, PictorixPicture* picture,
                        DecodedPicture& decoded) {
    // Twelve bytes are needed before the tag comparisons read at offsets 0 and 8.
    if (!data || size < kProbeLength) return Fail(PICTORIX_PLUGIN_BAD_DATA, "the file is too short for a WebP picture");
    if (std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0)
        return Fail(PICTORIX_PLUGIN_BAD_DATA, "this is not a WebP file (no RIFF/WEBP header)");
    WebPData webp{data, static_cast<std::size_t>(size)};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    // The partial demuxer also accepts incomplete files and reports in state how far it got. A
    // parse error fails, and anything short of WEBP_DEMUX_DONE is reported as truncated.
    std::unique_ptr<WebPDemuxer, DemuxerDeleter> demuxer(WebPDemuxPartial(&webp, &state));
    if (!demuxer || state == WEBP_DEMUX_PARSE_ERROR)
        return Fail(PICTORIX_PLUGIN_BAD_DATA, "the WebP container is damaged");
    if (state != WEBP_DEMUX_DONE)
        return Fail(PICTORIX_PLUGIN_BAD_DATA, "the WebP file ends before its picture is complete (truncated)");

    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data, webp.size, &features);
    if (status != VP8_STATUS_OK) return Fail(PICTORIX_PLUGIN_BAD_DATA, StatusText(status));
    const bool animated = features.has_animation != 0;
    // An animation's size is its canvas, not its first frame, because frames may be smaller and
    // placed on the canvas.
    const int width = animated ? static_cast<int>(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH)) : features.width;
    const int height = animated ? static_cast<int>(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT)) : features.height;
    if (width <= 0 || height <= 0) return Fail(PICTORIX_PLUGIN_BAD_DATA, "the WebP picture has no size");

    // Animations always come as BGRA because the canvas is BGRA, even when no frame has alpha.
    const bool alpha = animated || features.has_alpha;
    const std::int32_t result = animated ? DecodeFirstFrame(webp, width, height, decoded)
                                         : DecodeStill(data, webp.size, width, height, alpha, decoded);
    if (result != PICTORIX_PLUGIN_OK) return result;

    // Metadata is read only after the pixels have decoded, so a failed picture never carries it.
    // ChunkOf copies the bytes while the demuxer is still alive.
    decoded.exif = ChunkOf(demuxer.get(), "EXIF");
    DropExifPrefix(decoded.exif);
    decoded.xmp = ChunkOf(demuxer.get(), "XMP ");
    decoded.icc = ChunkOf(demuxer.get(), "ICCP");

    picture->Width = width;
    picture->Height = height;
    picture->PixelFormat = alpha ? 4 : 3;
    // Matches the stride used while decoding: width times 3 or 4.
    picture->BytesPerLine = width * (alpha ? 4 : 3);
    picture->Pixels = decoded.pixels.data();
    // Empty chunks leave the picture's pointers as Decode reset them.
    if (!decoded.exif.empty()) {
        picture->Exif = decoded.exif.data();
        picture->ExifSize = decoded.exif.size();
    }
    if (!decoded.xmp.empty()) {
        picture->Xmp = decoded.xmp.data();
        picture->XmpSize = decoded.xmp.size();
    }
    if (!decoded.icc.empty()) {
        picture->Icc = decoded.icc.data();
        picture->IccSize = decoded.icc.size();
    }
    picture->Upright = 0;
    return PICTORIX_PLUGIN_OK;
}

// --- Options ------------------------------------------------------------------------

struct EncodeOptions {
    // Passed as WebPConfig quality. The parser keeps it within 1..100.
    int quality = 80;
    bool lossless = false;
    // Passed as WebPConfig method. The parser keeps it within 0..6.
    int effort = 4;
};

// Reads "key=value;..." pairs; unknown keys and values that are not whole numbers are
// skipped, numbers out of range are clamped.
EncodeOptions ParseOptions(const char* text) {
    EncodeOptions options;
    std::string_view rest = text ? text : "";
    while (!rest.empty()) {
        // find gives npos when no ';' is left, and min turns that into the rest's length, so the
        // last pair runs to the end.
        const std::size_t end = std::min(rest.find(';'), rest.size());
        const std::string_view pair = rest.substr(0, end);
        // end + 1 also drops the ';'. The min keeps it from passing the end when no ';' follows.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const std::size_t equals = pair.find('=');
        // A pair without '=' is skipped, such as fast in fast;quality=70.
        if (equals == std::string_view::npos) continue;
        const std::string key(pair.substr(0, equals));
        const std::string value(pair.substr(equals + 1));
        char* after = nullptr;
        const long number = std::strtol(value.c_str(), &after, 10);
        // strtol must consume the whole value, so 70 is taken while 70% and an empty value are
        // skipped.
        if (value.empty() || *after != '\0') continue;
        // Keys are matched exactly, and a repeated key takes its last value. For example,
        // quality=150;effort=9 gives quality 100 and effort 6, and lossless=2 turns lossless on.
        if (key == "quality") options.quality = static_cast<int>(std::clamp(number, 1L, 100L));
        if (key == "lossless") options.lossless = number != 0;
        if (key == "effort") options.effort = static_cast<int>(std::clamp(number, 0L, 6L));
    }
    return options;
}

// Both memory errors share one text, as do both partition overflows. Any other code gets the
// generic text.
const char* EncodingErrorText(WebPEncodingError error) {
    switch (error) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "there is not enough memory to encode the WebP picture";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "WebP pictures are at most 16383 x 16383 pixels";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "the picture is too large for lossy WebP at this quality";
        default: return "the WebP encoder failed";
    }
}

// Puts the metadata chunks into the container around `bitstream`; on success the
// result replaces it.
std::int32_t AddMetadata(const PictorixPicture* picture, WebPMemoryWriter& bitstream) {
    // The mux reads the finished bitstream from the writer's buffer. A copy_data of 1 makes the
    // mux keep its own copy, so the writer can be cleared below.
    WebPData image{bitstream.mem, bitstream.size};
    std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&image, 1));
    if (!mux) return Fail(PICTORIX_PLUGIN_CANNOT_CLOSE, "the WebP container cannot be made");
    // Chunks are offered in the order ICCP, EXIF, XMP, and absent or zero-sized ones are skipped.
    const struct {
        const char* fourcc;
        const std::uint8_t* bytes;
        std::uint64_t size;
    } chunks[] = {{"ICCP", picture->Icc, picture->IccSize},
                  {"EXIF", picture->Exif, picture->ExifSize},
                  {"XMP ", picture->Xmp, picture->XmpSize}};
    for (const auto& chunk : chunks) {
        if (!chunk.bytes || chunk.size == 0) continue;
        WebPData data{chunk.bytes, static_cast<std::size_t>(chunk.size)};
        // EXIF goes in exactly as given, without the prefix that DropExifPrefix removes on
        // reading.
        if (WebPMuxSetChunk(mux.get(), chunk.fourcc, &data, 1) != WEBP_MUX_OK)
            return Fail(PICTORIX_PLUGIN_CANNOT_CLOSE, std::string("the WebP container cannot take the ") +
                                                          chunk.fourcc + " chunk");
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    // The assembled bytes are allocated by libwebp, so FreeEncoded's WebPFree releases them just
    // as it would the writer's own buffer.
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
        return Fail(PICTORIX_PLUGIN_CANNOT_CLOSE, "the WebP container cannot be assembled");
    // The writer's buffer is freed first, and the writer then adopts the assembled bytes. On any
    // failure before this point the writer is untouched, and Encode clears it.
    WebPMemoryWriterClear(&bitstream);
    bitstream.mem = const_cast<std::uint8_t*>(assembled.bytes);
    bitstream.size = assembled.size;
    bitstream.max_size = assembled.size;
    return PICTORIX_PLUGIN_OK;
}

}  // namespace

extern "C" {

static const char* LastErrorMessage() { return lastError.c_str(); }

static const char* GetFilter() { return kFilter; }

static const char* FormatName() { return "WEBP"; }

// Needs kProbeLength bytes. RIFF at offset 0 and WEBP at offset 8 give 1, anything else gives 0.
static std::int32_t Probe(const std::uint8_t* header, std::uint64_t length) {
    return length >= kProbeLength && std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WEBP", 4) == 0;
}

// Frees what Decode attached through Private and zeroes the picture, clearing its pointers into
// the freed vectors.
static void FreeDecoded(PictorixPicture* picture) {
    if (!picture) return;
    delete static_cast<DecodedPicture*>(picture->Private);
    *picture = PictorixPicture{};
}

static std::int32_t Decode(const std::uint8_t* data, std::uint64_t size, PictorixPicture* picture) {
    // Cleared first, so a successful call leaves no stale failure text for this thread.
    lastError.clear();
    if (!picture) return Fail(PICTORIX_PLUGIN_BAD_DATA, "no picture to decode into");
    *picture = PictorixPicture{};
    try {
        // Owned here until success, when Private takes it over. If DecodeInto returns a failure,
        // it is deleted and the picture zeroed, so the caller does not call FreeDecoded.
        auto* decoded = new DecodedPicture;
        const std::int32_t status = DecodeInto(data, size, picture, *decoded);
        if (status != PICTORIX_PLUGIN_OK) {
            delete decoded;
            *picture = PictorixPicture{};
            return status;
        }
        picture->Private = decoded;
        return PICTORIX_PLUGIN_OK;
    } catch (const std::bad_alloc&) {
        *picture = PictorixPicture{};
        // A std::bad_alloc thrown in the try block lands here and is reported with a memory text.
        return Fail(PICTORIX_PLUGIN_BAD_DATA, "there is not enough memory to decode the WebP picture");
    }
}

// Both the writer's buffer and the assembled mux output come from libwebp, so WebPFree fits
// either.
static void FreeEncoded(std::uint8_t* bytes) { WebPFree(bytes); }

static std::int32_t Encode(const PictorixPicture* picture, const char* options, std::uint8_t** bytes,
                           std::uint64_t* size) {
    lastError.clear();
    if (!picture || !bytes || !size) return Fail(PICTORIX_PLUGIN_BAD_DATA, "nothing to encode");
    *bytes = nullptr;
    *size = 0;
    // Only pixel format 3, BGR, is accepted, so pictures with alpha are refused.
    if (picture->PixelFormat != 3 || !picture->Pixels)
        return Fail(PICTORIX_PLUGIN_BAD_PIXEL_FORMAT, "the WebP module writes 24-bit pictures only");
    if (picture->Width <= 0 || picture->Height <= 0) return Fail(PICTORIX_PLUGIN_BAD_DATA, "the picture is empty");
    // Checked before encoding, so an oversize picture gets this message rather than the encoder's
    // error code.
    if (picture->Width > WEBP_MAX_DIMENSION || picture->Height > WEBP_MAX_DIMENSION)
        return Fail(PICTORIX_PLUGIN_BAD_DATA, "WebP pictures are at most 16383 x 16383 pixels");

    const EncodeOptions chosen = ParseOptions(options);
    WebPConfig config;
    if (!WebPConfigInit(&config)) return Fail(PICTORIX_PLUGIN_BAD_DATA, "libwebp is too old");
    config.quality = static_cast<float>(chosen.quality);
    config.lossless = chosen.lossless ? 1 : 0;
    config.method = chosen.effort;
    // Validates the whole config, defaults included, before any pixels are imported.
    if (!WebPValidateConfig(&config)) return Fail(PICTORIX_PLUGIN_BAD_DATA, "the WebP options are out of range");

    WebPPicture webp;
    if (!WebPPictureInit(&webp)) return Fail(PICTORIX_PLUGIN_BAD_DATA, "libwebp is too old");
    webp.width = picture->Width;
    webp.height = picture->Height;
    // Lossless encoding works on ARGB samples and lossy on YUV, so use_argb decides which form
    // ImportBGR fills.
    webp.use_argb = config.lossless;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    webp.writer = WebPMemoryWrite;
    webp.custom_ptr = &writer;
    // Imports BGR rows spaced BytesPerLine apart.
    if (!WebPPictureImportBGR(&webp, picture->Pixels, picture->BytesPerLine)) {
        WebPPictureFree(&webp);
        return Fail(PICTORIX_PLUGIN_BAD_DATA, "there is not enough memory to encode the WebP picture");
    }
    const int encoded = WebPEncode(&config, &webp);
    // The error code is read before WebPPictureFree resets the picture.
    const WebPEncodingError error = webp.error_code;
    WebPPictureFree(&webp);
    if (!encoded) {
        // The writer may already hold partial output, so it is cleared before failing.
        WebPMemoryWriterClear(&writer);
        return Fail(PICTORIX_PLUGIN_BAD_DATA, EncodingErrorText(error));
    }
    const bool metadata = (picture->Exif && picture->ExifSize) || (picture->Xmp && picture->XmpSize) ||
                          (picture->Icc && picture->IccSize);
    // Without any metadata, the bare bitstream from the writer is returned as it is.
    if (metadata) {
        const std::int32_t status = AddMetadata(picture, writer);
        if (status != PICTORIX_PLUGIN_OK) {
            WebPMemoryWriterClear(&writer);
            return status;
        }
    }
    *bytes = writer.mem;
    *size = writer.size;
    return PICTORIX_PLUGIN_OK;
}

// Versions below 2 get nullptr. The table is static and built on the first call.
PICTORIX_PLUGIN_EXPORT const PictorixPluginFunctions* PictorixPluginInterface(std::uint32_t version) {
    static const PictorixPluginFunctions table = {
        2,       sizeof(PictorixPluginFunctions), nullptr,     nullptr, nullptr,     GetFilter, GetFilter,
        LastErrorMessage, kProbeLength,           Probe,       Decode,  FreeDecoded, Encode,    FreeEncoded,
        FormatName};
    return version >= 2 ? &table : nullptr;
}

}  // extern "C"
