// HEIF/HEIC codec module on libheif.
//
// Reads the primary picture of a HEIF file with its transformations (crop, rotation,
// mirror) applied by libheif, so the picture is reported upright; 24-bit blue, green,
// red, or with alpha blue, green, red, alpha; 10- and 12-bit pictures are reduced to
// 8 bits. EXIF (as a TIFF structure), XMP and the ICC profile go to the metadata.
//
// Writes 24-bit pictures with libheif's HEVC encoder, with EXIF, XMP and ICC when
// given. Options "quality=Q": 0-100 (60).
#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugins/codec_module_support.h"

namespace {

using codec_module::DecodedStorage;

// kFormat is both the name that FormatName reports and the prefix that codec_module::Fail puts on
// every failure text of this module.
constexpr const char* kFormat = "HEIC";
// The description comes before "|" and the patterns after it; the interface table hands this one
// string out through both of its filter slots.
const char kFilter[] = "HEIF (*.heic, *.heif, *.hif)|*.heic;*.heif;*.hif";

// These deleters let unique_ptr release each libheif object on every early return, so the many
// Fail paths in Decode and Encode free what was already allocated.
struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct DecodingOptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;

// Every failure of this module goes through here, so each reason text is tagged with kFormat.
std::int32_t Fail(std::int32_t status, const std::string& text) { return codec_module::Fail(status, kFormat, text); }

// libheif wants heif_init before the first use; the module never deinitialises it.
heif_context* NewContext() {
    // A function-local static runs heif_init once, on the first call, and C++ makes that
    // initialisation thread-safe. Its result is discarded, and callers check only the context
    // pointer.
    static const heif_error initialised = heif_init(nullptr);
    (void)initialised;
    return heif_context_alloc();
}

// When libheif gives a null or empty message, this falls back to "unknown error", so every failure
// text has a reason after its colon.
std::string Explain(const heif_error& error) { return error.message && *error.message ? error.message : "unknown error"; }

// The first metadata block of `type` (and, when given, of that content type).
std::vector<std::uint8_t> MetadataBlock(const heif_image_handle* handle, const char* type, const char* contentType) {
    // A zero or negative count returns an empty vector, which callers read as "no such block".
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
    if (count <= 0) return {};
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
    // The IDs are tried in the order libheif lists them, so the first block that matches and reads
    // successfully wins.
    for (const heif_item_id id : ids) {
        // A null contentType accepts every block of the type. Otherwise the content type must
        // match exactly, which is how XMP is picked out among "mime" blocks.
        if (contentType && std::strcmp(heif_image_handle_get_metadata_content_type(handle, id), contentType) != 0)
            continue;
        std::vector<std::uint8_t> block(heif_image_handle_get_metadata_size(handle, id));
        // A zero-size block or a failed read moves on to the next ID instead of failing, so one
        // broken block does not hide a later good one.
        if (block.empty() || heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) continue;
        return block;
    }
    return {};
}

std::vector<std::uint8_t> ColourProfile(const heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    // Only raw ICC profiles (prof or rICC) are returned. An nclx description, or no profile at
    // all, gives an empty vector and leaves storage->icc empty.
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
    std::vector<std::uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle));
    if (profile.empty() || heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
        return {};
    return profile;
}

std::int32_t Decode(const std::uint8_t* data, std::uint64_t size, PictorixPicture* picture) {
    if (!data || !picture) return Fail(PICTORIX_PLUGIN_BAD_DATA, "nothing to read");
    Context context(NewContext());
    if (!context) return Fail(1, "the decoder cannot be created");
    heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(codec_module::kMaxDimension));
    // The without-copy read makes libheif use `data` in place. That works because the context is
    // freed before Decode returns.
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr);
    if (error.code != heif_error_Ok) return Fail(PICTORIX_PLUGIN_BAD_DATA, "the file cannot be read: " + Explain(error));
    heif_image_handle* rawHandle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    if (error.code != heif_error_Ok)
        return Fail(PICTORIX_PLUGIN_BAD_DATA, "the file has no picture: " + Explain(error));
    // The handle is wrapped only after success, so the deleter never sees a null pointer from a
    // failed call.
    const Handle handle(rawHandle);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    // Negative sizes are clamped to 0 before the unsigned cast, so they cannot wrap to huge
    // values. A non-empty text from SizeRefusal is the refusal reason.
    if (const std::string refusal = codec_module::SizeRefusal(static_cast<std::uint64_t>(std::max(width, 0)),
                                                              static_cast<std::uint64_t>(std::max(height, 0)));
        !refusal.empty())
        return Fail(PICTORIX_PLUGIN_BAD_DATA, refusal);
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    // The deeper of luma and chroma decides the depth. For example, 10-bit luma with 8-bit chroma
    // gives 10, so the picture is decoded as 16-bit little-endian interleaved samples.
    const int bits = std::max(heif_image_handle_get_luma_bits_per_pixel(handle.get()),
                              heif_image_handle_get_chroma_bits_per_pixel(handle.get()));
    const bool wide = bits > 8;
    const heif_chroma chroma = wide ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* rawImage = nullptr;
    // The null options pointer leaves libheif's defaults in place, including its crop, rotation
    // and mirror transformations.
    error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, nullptr);
    if (error.code != heif_error_Ok)
        return Fail(PICTORIX_PLUGIN_BAD_DATA, "the picture cannot be decoded: " + Explain(error));
    const Image image(rawImage);
    const int decodedWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int decodedHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // The copy loop indexes the plane using the handle's width and height, so a decoded plane of
    // any other size is refused rather than read out of range.
    if (!plane || decodedWidth != width || decodedHeight != height || stride <= 0)
        return Fail(PICTORIX_PLUGIN_BAD_DATA, "the decoder gave no usable picture");

    const int channels = alpha ? 4 : 3;
    // For a 10-bit picture the range is 10 and max = 2^10 - 1 = 1023; for 12 bits max is 4095. The
    // clamp keeps the shift between 8 and 16.
    const int sampleBits = wide ? heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) : 8;
    const std::uint32_t max = (1u << std::clamp(sampleBits, 8, 16)) - 1;
    auto storage = std::make_unique<DecodedStorage>();
    // The target rows are tightly packed at width * channels bytes, unlike the source rows, which
    // advance by libheif's stride.
    storage->pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * channels);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::uint8_t* target = storage->pixels.data() + static_cast<std::size_t>(y) * width * channels;
        for (int x = 0; x < width; ++x, target += channels) {
            std::uint8_t sample[4];
            for (int c = 0; c < channels; ++c) {
                const std::size_t at = static_cast<std::size_t>(x) * channels + c;
                // Wide samples are two little-endian bytes. For example, bytes 0xFF then 0x03 give
                // 1023, which ReduceSample receives together with max.
                sample[c] = wide ? codec_module::ReduceSample(row[2 * at] | (row[2 * at + 1] << 8), max) : row[at];
            }
            // libheif delivers R, G, B (and A). The first and third samples are swapped to give B,
            // G, R, and alpha stays last.
            target[0] = sample[2];
            target[1] = sample[1];
            target[2] = sample[0];
            if (alpha) target[3] = sample[3];
        }
    }
    const std::vector<std::uint8_t> exif = MetadataBlock(handle.get(), "Exif", nullptr);
    // The EXIF block is passed through TiffStructureOfExif only when one was found; otherwise
    // storage->exif keeps its default.
    if (!exif.empty()) storage->exif = codec_module::TiffStructureOfExif(exif.data(), exif.size());
    storage->xmp = MetadataBlock(handle.get(), "mime", "application/rdf+xml");
    storage->icc = ColourProfile(handle.get());
    // The storage leaves its unique_ptr only here, so every earlier return frees it. Publish then
    // receives it with the size and channel count.
    codec_module::Publish(storage.release(), width, height, channels, picture);
    return PICTORIX_PLUGIN_OK;
}

// This is the heif_writer callback. `user` is the output vector passed to heif_context_write, and
// each chunk is appended after the previous one.
heif_error AppendToBuffer(heif_context*, const void* data, size_t size, void* user) {
    auto* buffer = static_cast<std::vector<std::uint8_t>*>(user);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    buffer->insert(buffer->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

std::int32_t Encode(const PictorixPicture* picture, const char* options, std::uint8_t** bytes, std::uint64_t* size) {
    // Any non-empty problem text ends the call before libheif is touched.
    if (const std::string problem = codec_module::EncodeInputProblem(picture, bytes, size); !problem.empty())
        return Fail(PICTORIX_PLUGIN_BAD_PIXEL_FORMAT, problem);
    // The arguments give the default 60 and the bounds 0 to 100 for the "quality" option.
    const int quality = codec_module::OptionValue(options, "quality", 60, 0, 100);
    Context context(NewContext());
    if (!context) return Fail(1, "the encoder cannot be created");
    heif_encoder* rawEncoder = nullptr;
    heif_error error = heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder);
    if (error.code != heif_error_Ok) return Fail(1, "no HEVC encoder is available: " + Explain(error));
    const std::unique_ptr<heif_encoder, EncoderDeleter> encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), quality);

    const int width = picture->Width;
    const int height = picture->Height;
    heif_image* rawImage = nullptr;
    // The picture is 8-bit interleaved RGB, and the plane is added explicitly, so libheif's stride
    // may exceed width * 3.
    error = heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImage);
    if (error.code != heif_error_Ok) return Fail(1, "the picture cannot be prepared: " + Explain(error));
    const Image image(rawImage);
    error = heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8);
    if (error.code != heif_error_Ok) return Fail(1, "the picture cannot be prepared: " + Explain(error));
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
        // Source rows advance by the picture's BytesPerLine and target rows by libheif's stride.
        // Each pixel swaps blue and red, because the input is B, G, R.
        const std::uint8_t* source = picture->Pixels + static_cast<std::size_t>(y) * picture->BytesPerLine;
        std::uint8_t* target = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        for (int x = 0; x < width; ++x, source += 3, target += 3) {
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
        }
    }
    // The ICC profile is attached only when both the pointer and the size are non-zero, and it is
    // set on the image before encoding.
    if (picture->Icc && picture->IccSize)
        heif_image_set_raw_color_profile(image.get(), "prof", picture->Icc, picture->IccSize);

    heif_image_handle* rawHandle = nullptr;
    // Encoding must come first, because EXIF and XMP are attached to the handle it returns.
    error = heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &rawHandle);
    if (error.code != heif_error_Ok) return Fail(1, "the picture cannot be encoded: " + Explain(error));
    const Handle handle(rawHandle);
    // libheif puts the offset to the TIFF header in front of the block itself.
    if (picture->Exif && picture->ExifSize) {
        // The size is narrowed to int for libheif; a failure here abandons the whole file.
        error = heif_context_add_exif_metadata(context.get(), handle.get(), picture->Exif,
                                               static_cast<int>(picture->ExifSize));
        if (error.code != heif_error_Ok) return Fail(1, "the EXIF data cannot be written: " + Explain(error));
    }
    if (picture->Xmp && picture->XmpSize) {
        error = heif_context_add_XMP_metadata(context.get(), handle.get(), picture->Xmp,
                                              static_cast<int>(picture->XmpSize));
        if (error.code != heif_error_Ok) return Fail(1, "the XMP data cannot be written: " + Explain(error));
    }
    std::vector<std::uint8_t> output;
    // The zero-initialised writer gets API version 1 and the append callback. heif_context_write
    // passes &output back to that callback as `user`.
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = AppendToBuffer;
    error = heif_context_write(context.get(), &writer, &output);
    if (error.code != heif_error_Ok) return Fail(1, "the file cannot be written: " + Explain(error));
    // `output` is local to this call, so its bytes have to go out through HandOver before return.
    // Any status other than OK is reported as a memory failure.
    const std::int32_t status = codec_module::HandOver(output.data(), output.size(), bytes, size);
    return status == PICTORIX_PLUGIN_OK ? status : Fail(status, "not enough memory for the file");
}

// HEIF brands of still pictures and sequences; AVIF files carry "mif1" too and
// belong to the AVIF module.
std::int32_t Probe(const std::uint8_t* header, std::uint64_t length) {
    // The AVIF brands are checked first. For example, a header carrying both "avif" and "mif1"
    // returns 0, even though "mif1" is in the list below.
    if (!header || codec_module::HasFileTypeBrand(header, length, {"avif", "avis"})) return 0;
    return codec_module::HasFileTypeBrand(header, length,
                                          {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})
               ? 1
               : 0;
}

const char* Filter() { return kFilter; }
const char* FormatName() { return kFormat; }

}  // namespace

extern "C" {

PICTORIX_PLUGIN_EXPORT const PictorixPluginFunctions* PictorixPluginInterface(std::uint32_t version) {
    // The three file-based slots are null; this table offers the memory-based Probe, Decode and
    // Encode together with their matching free functions.
    static const PictorixPluginFunctions table = {
        2,       sizeof(PictorixPluginFunctions), nullptr, nullptr, nullptr, Filter, Filter, codec_module::LastErrorText,
        64,      Probe, Decode, codec_module::FreeDecodedStorage, Encode, codec_module::FreeEncodedBytes,
        FormatName};
    // Callers asking for a version below 2 get null; every version of 2 or more gets the same
    // static table.
    return version >= 2 ? &table : nullptr;
}

}  // extern "C"
