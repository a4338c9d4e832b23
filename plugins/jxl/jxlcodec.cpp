// JPEG XL codec module on libjxl.
//
// Reads the first frame of a JPEG XL codestream or container as 24-bit blue, green,
// red, or with alpha blue, green, red, alpha. libjxl applies the codestream's
// orientation (the picture is reported upright) and delivers 8-bit samples itself,
// rounding value * 255 / max to the nearest. EXIF (the Exif box after its 4-byte
// offset, as a TIFF structure), XMP (the "xml " box) and the colour profile go to the
// metadata; the profile only when the file's colour space is not plain sRGB.
//
// Writes 24-bit pictures, in a container with Exif and "xml " boxes when given.
// Options "quality=Q;effort=E": quality 0-100 (90), 100 lossless (modular, distance 0),
// below it the distance cjxl uses for that quality; effort 1-9 (7). With a colour
// profile the samples are kept in that profile's space (no XYB), so they come back
// in it.
#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugins/codec_module_support.h"

namespace {

using codec_module::DecodedStorage;

constexpr const char* kFormat = "JXL";
const char kFilter[] = "JPEG XL (*.jxl)|*.jxl";

// EXIF and XMP boxes beyond this are left out rather than decompressed.
constexpr std::size_t kMaxBoxSize = 64u << 20;

// These deleters let std::unique_ptr release the libjxl objects on every return path of Decode and
// Encode, including each early Fail.
struct DecoderDeleter {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};
struct EncoderDeleter {
    void operator()(JxlEncoder* encoder) const { JxlEncoderDestroy(encoder); }
};
// libjxl returns the runner as an untyped pointer, so the Runner alias holds void and this deleter
// passes it back to the matching destroy call.
struct RunnerDeleter {
    void operator()(void* runner) const { JxlThreadParallelRunnerDestroy(runner); }
};
using Runner = std::unique_ptr<void, RunnerDeleter>;

// Each call gets its own runner, sized to the machine. hardware_concurrency may report 0 when
// unknown, which the clamp turns into 1 thread, and machines with more than 64 threads still get
// 64. Both callers check for a null result.
Runner NewRunner() {
    return Runner(JxlThreadParallelRunnerCreate(nullptr, std::clamp(std::thread::hardware_concurrency(), 1u, 64u)));
}

// Wraps the shared failure helper so every message carries this module's format name. The status
// passes through unchanged, so callers return it directly.
std::int32_t Fail(std::int32_t status, const std::string& text) { return codec_module::Fail(status, kFormat, text); }

// sRGB, or its grey counterpart (which has no primaries).
bool IsPlainSrgb(const JxlColorEncoding& colour) {
    // Both the D65 white point and the sRGB transfer curve are required first, so a linear picture
    // is never plain even with sRGB primaries.
    if (colour.white_point != JXL_WHITE_POINT_D65 || colour.transfer_function != JXL_TRANSFER_FUNCTION_SRGB)
        return false;
    // Grey is accepted without looking at the primaries, because a grey encoding carries none to
    // compare.
    return colour.color_space == JXL_COLOR_SPACE_GRAY ||
           (colour.color_space == JXL_COLOR_SPACE_RGB && colour.primaries == JXL_PRIMARIES_SRGB);
}

// The profile of the pixels the decoder delivers, unless they are plain sRGB.
std::vector<std::uint8_t> ColourProfile(const JxlDecoder* decoder) {
    // First asks for the original encoding as an enumerated description. When that call fails, for
    // instance because the file carries only an ICC profile, the sRGB test is skipped and the
    // profile is fetched anyway.
    JxlColorEncoding colour{};
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &colour) ==
            JXL_DEC_SUCCESS &&
        IsPlainSrgb(colour))
        return {};
    std::size_t size = 0;
    // The profile is taken for TARGET_DATA, the pixels as delivered, not for TARGET_ORIGINAL. A
    // zero size, a size above kMaxBoxSize or any failed call gives an empty vector, and the
    // picture is then treated as having no profile.
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS ||
        size == 0 || size > kMaxBoxSize)
        return {};
    std::vector<std::uint8_t> profile(size);
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(), size) !=
        JXL_DEC_SUCCESS)
        return {};
    return profile;
}

// The Exif or "xml " box being read; its bytes go to `target`.
struct BoxReader {
    // Where Finish copies the box. It is null when no wanted box is open, and Finish then does
    // nothing.
    std::vector<std::uint8_t>* target = nullptr;
    // Memory lent to libjxl through JxlDecoderSetBoxBuffer. It must not be reallocated while lent,
    // which is why Grow releases it before resizing.
    std::vector<std::uint8_t> buffer;
    // Set once the box would need more than kMaxBoxSize. After that, bytes are still taken in but
    // are dropped at Finish.
    bool tooLarge = false;

    // Called for each Exif or xml box when its JXL_DEC_BOX event arrives, after Finish has closed
    // the previous box. The buffer starts at 4096 bytes.
    void Start(JxlDecoder* decoder, std::vector<std::uint8_t>* into) {
        target = into;
        tooLarge = false;
        buffer.assign(4096, 0);
        JxlDecoderSetBoxBuffer(decoder, buffer.data(), buffer.size());
    }
    // The box needs more room than given so far.
    void Grow(JxlDecoder* decoder) {
        // Releasing returns how many bytes of the lent buffer libjxl left unwritten, so used is
        // what it has filled. The new buffer is lent from that point on, so the earlier bytes stay
        // in place.
        const std::size_t unused = JxlDecoderReleaseBoxBuffer(decoder);
        const std::size_t used = buffer.size() - unused;
        // The buffer doubles while the result stays within kMaxBoxSize: 4096, 8192 and so on up to
        // 64 MiB. Past that it gains only 4096 bytes per call, so the decoder can keep reading the
        // box, and tooLarge makes Finish drop it.
        if (buffer.size() * 2 > kMaxBoxSize) {
            tooLarge = true;
            buffer.resize(used);
            buffer.resize(used + 4096);
        } else {
            buffer.resize(buffer.size() * 2);
        }
        JxlDecoderSetBoxBuffer(decoder, buffer.data() + used, buffer.size() - used);
    }
    void Finish(JxlDecoder* decoder) {
        if (!target) return;
        // Only the filled part is copied, that is, the buffer size minus what libjxl left unused.
        // A 10-byte box in the 4096-byte start buffer leaves 4086 unused, which gives 10 bytes.
        const std::size_t unused = JxlDecoderReleaseBoxBuffer(decoder);
        // A target that already holds data keeps it, so the first Exif box and the first xml box
        // win over any repeats.
        if (!tooLarge && target->empty()) target->assign(buffer.begin(), buffer.end() - static_cast<long>(unused));
        // Clearing target makes a second Finish a no-op, such as the one after the loop.
        target = nullptr;
        buffer.clear();
    }
};

// Drives libjxl's event loop over the whole input once. Basic info sets the channel count, the
// colour event fills the profile, the first frame is decoded into rgb, and later frames are
// skipped. Exif and xml boxes are gathered through BoxReader. The storage then passes to
// codec_module::Publish.
std::int32_t Decode(const std::uint8_t* data, std::uint64_t size, PictorixPicture* picture) {
    if (!data || !picture) return Fail(PICTORIX_PLUGIN_BAD_DATA, "nothing to read");
    std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    const Runner runner = NewRunner();
    if (!decoder || !runner) return Fail(1, "the decoder cannot be created");
    JxlDecoder* dec = decoder.get();
    // Box events arrive only if JXL_DEC_BOX is subscribed. Decompressing boxes makes compressed
    // Exif and xml boxes arrive as plain bytes. Unpremultiplying makes colour samples come back
    // independent of alpha.
    if (JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE | JXL_DEC_BOX) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(dec, JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec, data, size) != JXL_DEC_SUCCESS)
        return Fail(1, "the decoder cannot be set up");
    // Closing the input tells libjxl that data holds the whole file, so any later NEED_MORE_INPUT
    // means the bytes ran out, not that more may come.
    JxlDecoderCloseInput(dec);

    auto storage = std::make_unique<DecodedStorage>();
    BoxReader box;
    JxlBasicInfo info{};
    // Starts as 3 channels of 8-bit samples with no row alignment. The channel count is corrected
    // at the basic info event, which libjxl reports before it asks for an image buffer.
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    bool haveInfo = false;
    bool haveFrame = false;
    std::vector<std::uint8_t> rgb;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
        if (status == JXL_DEC_ERROR) return Fail(PICTORIX_PLUGIN_BAD_DATA, "the file is damaged");
        if (status == JXL_DEC_NEED_MORE_INPUT) {
            if (haveFrame) break;  // only boxes after the picture are missing
            return Fail(PICTORIX_PLUGIN_BAD_DATA, "the file ends too early");
        }
        if (status == JXL_DEC_SUCCESS) break;
        if (status == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS)
                return Fail(PICTORIX_PLUGIN_BAD_DATA, "the header cannot be read");
            // Dimensions are checked by the shared SizeRefusal before any buffer is sized from
            // them.
            if (const std::string refusal = codec_module::SizeRefusal(info.xsize, info.ysize); !refusal.empty())
                return Fail(PICTORIX_PLUGIN_BAD_DATA, refusal);
            // Alpha of any bit depth gives a fourth channel, delivered as 8 bits like the colour
            // samples.
            format.num_channels = info.alpha_bits > 0 ? 4 : 3;
            haveInfo = true;
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            storage->icc = ColourProfile(dec);
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            // The size product below needs info, so a buffer request before basic info is refused.
            if (!haveInfo) return Fail(PICTORIX_PLUGIN_BAD_DATA, "the header cannot be read");
            if (haveFrame) {
                // Later frames of an animation are not wanted.
                if (JxlDecoderSkipCurrentFrame(dec) != JXL_DEC_SUCCESS)
                    return Fail(PICTORIX_PLUGIN_BAD_DATA, "the file is damaged");
                // continue leaves the buffer branch so the loop keeps collecting boxes after the
                // skipped frame.
                continue;
            }
            std::size_t bufferSize = 0;
            // The expected size is width times height times channels with no padding; for example,
            // 100 x 50 with alpha gives 20000 bytes. Any other answer is refused, because the swap
            // loop and Publish assume that tight layout.
            if (JxlDecoderImageOutBufferSize(dec, &format, &bufferSize) != JXL_DEC_SUCCESS ||
                bufferSize != std::size_t{info.xsize} * info.ysize * format.num_channels)
                return Fail(PICTORIX_PLUGIN_BAD_DATA, "the picture's layout is not supported");
            rgb.resize(bufferSize);
            if (JxlDecoderSetImageOutBuffer(dec, &format, rgb.data(), rgb.size()) != JXL_DEC_SUCCESS)
                return Fail(PICTORIX_PLUGIN_BAD_DATA, "the picture's layout is not supported");
        } else if (status == JXL_DEC_FULL_IMAGE) {
            haveFrame = true;
        } else if (status == JXL_DEC_BOX) {
            // Each new box closes the one before it. Boxes of other types get no buffer, so libjxl
            // passes over their contents.
            box.Finish(dec);
            JxlBoxType type;
            // With JXL_TRUE a compressed box reports the type of its contents. A type that cannot
            // be read skips the box rather than failing the picture.
            if (JxlDecoderGetBoxType(dec, type, JXL_TRUE) != JXL_DEC_SUCCESS) continue;
            if (std::memcmp(type, "Exif", 4) == 0) box.Start(dec, &storage->exif);
            else if (std::memcmp(type, "xml ", 4) == 0) box.Start(dec, &storage->xmp);
        } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            box.Grow(dec);
        }
    }
    // Closes a box that was still open when the loop ended, such as an Exif box that came last.
    box.Finish(dec);
    if (!haveFrame) return Fail(PICTORIX_PLUGIN_BAD_DATA, "the file holds no picture");

    // The Exif box starts with the offset of the TIFF header.
    if (!storage->exif.empty()) storage->exif = codec_module::TiffStructureOfExif(storage->exif.data(), storage->exif.size());
    const std::size_t channels = format.num_channels;
    // Swaps the first and third byte of each pixel, turning red, green, blue into blue, green, red
    // with alpha left at the fourth byte. For example, 10, 20, 30, 255 becomes 30, 20, 10, 255.
    for (std::size_t at = 0; at + channels <= rgb.size(); at += channels) std::swap(rgb[at], rgb[at + 2]);
    storage->pixels = std::move(rgb);
    // storage is released to Publish, which ties it to picture. codec_module::FreeDecodedStorage
    // in the interface table is the matching release.
    codec_module::Publish(storage.release(), static_cast<std::int32_t>(info.xsize), static_cast<std::int32_t>(info.ysize),
                          static_cast<std::int32_t>(channels), picture);
    return PICTORIX_PLUGIN_OK;
}

// The Butteraugli distance cjxl gives a quality below 100.
float DistanceForQuality(int quality) {
    // From 30 upward the distance falls linearly, by 0.09 per step: 90 gives 0.1 + 10 * 0.09 =
    // 1.0, and 30 gives 6.4.
    if (quality >= 30) return 0.1f + static_cast<float>(100 - quality) * 0.09f;
    // Below 30 the distance grows exponentially from 6.4: 20 gives 6.4 + 2.5^2 / 6.25 = 7.4, and
    // 10 gives 6.4 + 2.5^4 / 6.25 = 12.65.
    return 6.4f + static_cast<float>(std::pow(2.5, (30 - quality) / 5.0) / 6.25);
}

// Checks the picture with EncodeInputProblem. It then sets basic info, colour encoding and
// metadata boxes before the frame, adds one 8-bit RGB frame, and drains the output into a growing
// buffer that HandOver passes to the caller.
std::int32_t Encode(const PictorixPicture* picture, const char* options, std::uint8_t** bytes, std::uint64_t* size) {
    if (const std::string problem = codec_module::EncodeInputProblem(picture, bytes, size); !problem.empty())
        return Fail(PICTORIX_PLUGIN_BAD_PIXEL_FORMAT, problem);
    const int quality = codec_module::OptionValue(options, "quality", 90, 0, 100);
    const int effort = codec_module::OptionValue(options, "effort", 7, 1, 9);
    const bool lossless = quality == 100;
    // A pointer with a zero size counts as absent, for the profile and the boxes alike.
    const bool withProfile = picture->Icc && picture->IccSize;
    const bool withBoxes = (picture->Exif && picture->ExifSize) || (picture->Xmp && picture->XmpSize);

    std::unique_ptr<JxlEncoder, EncoderDeleter> encoder(JxlEncoderCreate(nullptr));
    const Runner runner = NewRunner();
    if (!encoder || !runner) return Fail(1, "the encoder cannot be created");
    JxlEncoder* enc = encoder.get();
    if (JxlEncoderSetParallelRunner(enc, JxlThreadParallelRunner, runner.get()) != JXL_ENC_SUCCESS)
        return Fail(1, "the encoder cannot be set up");

    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<std::uint32_t>(picture->Width);
    info.ysize = static_cast<std::uint32_t>(picture->Height);
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    // Keeping the original profile avoids the XYB conversion, which lossless frames require.
    info.uses_original_profile = lossless || withProfile ? JXL_TRUE : JXL_FALSE;
    // The container and box use must be switched on before any box is added, and only when there
    // are boxes. Without boxes the output stays a bare codestream.
    if (withBoxes && (JxlEncoderUseContainer(enc, JXL_TRUE) != JXL_ENC_SUCCESS || JxlEncoderUseBoxes(enc) != JXL_ENC_SUCCESS))
        return Fail(1, "the encoder cannot be set up");
    if (JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS) return Fail(1, "the picture's header cannot be written");
    if (withProfile) {
        // With a profile the encoder tags the picture with it. Otherwise the samples are declared
        // as sRGB colour, where JXL_FALSE means not grey.
        if (JxlEncoderSetICCProfile(enc, picture->Icc, picture->IccSize) != JXL_ENC_SUCCESS)
            return Fail(1, "the colour profile cannot be written");
    } else {
        JxlColorEncoding colour;
        JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
        if (JxlEncoderSetColorEncoding(enc, &colour) != JXL_ENC_SUCCESS)
            return Fail(1, "the colour space cannot be written");
    }
    // The Exif box needs a 4-byte offset in front of the picture's TIFF structure, so 200 bytes of
    // EXIF give a 204-byte box.
    if (picture->Exif && picture->ExifSize) {
        std::vector<std::uint8_t> exifBox(4, 0);  // the TIFF header follows at offset 0
        exifBox.insert(exifBox.end(), picture->Exif, picture->Exif + picture->ExifSize);
        // JXL_FALSE stores the box uncompressed.
        if (JxlEncoderAddBox(enc, "Exif", exifBox.data(), exifBox.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
            return Fail(1, "the EXIF data cannot be written");
    }
    if (picture->Xmp && picture->XmpSize &&
        JxlEncoderAddBox(enc, "xml ", picture->Xmp, picture->XmpSize, JXL_FALSE) != JXL_ENC_SUCCESS)
        return Fail(1, "the XMP data cannot be written");
    // Closing the boxes tells the encoder that no more will come, which it needs before it can
    // finish the output.
    if (withBoxes) JxlEncoderCloseBoxes(enc);

    // The settings hold the effort and distance for the single frame added below.
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    if (!settings || JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, effort) != JXL_ENC_SUCCESS)
        return Fail(1, "the encoder cannot be set up");
    // Lossless selects distance 0 and modular coding through SetFrameLossless. Every other quality
    // goes through DistanceForQuality.
    const JxlEncoderStatus distanceSet = lossless ? JxlEncoderSetFrameLossless(settings, JXL_TRUE)
                                                  : JxlEncoderSetFrameDistance(settings, DistanceForQuality(quality));
    if (distanceSet != JXL_ENC_SUCCESS) return Fail(1, "the quality cannot be set");

    // The encoder takes red, green, blue rows without padding.
    const std::size_t rowBytes = static_cast<std::size_t>(picture->Width) * 3;
    std::vector<std::uint8_t> rgb(rowBytes * static_cast<std::size_t>(picture->Height));
    for (int y = 0; y < picture->Height; ++y) {
        // Rows are read at BytesPerLine, which may exceed Width * 3, and written tightly at
        // rowBytes.
        const std::uint8_t* source = picture->Pixels + static_cast<std::size_t>(y) * picture->BytesPerLine;
        std::uint8_t* target = rgb.data() + static_cast<std::size_t>(y) * rowBytes;
        for (std::size_t x = 0; x < rowBytes; x += 3) {
            // The source holds blue, green, red, so bytes 0 and 2 of each pixel change places.
            target[x] = source[x + 2];
            target[x + 1] = source[x + 1];
            target[x + 2] = source[x];
        }
    }
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()) != JXL_ENC_SUCCESS)
        return Fail(1, "the picture cannot be encoded");
    // Closing the input marks this frame as the last, so ProcessOutput can end with
    // JXL_ENC_SUCCESS.
    JxlEncoderCloseInput(enc);

    std::vector<std::uint8_t> output(64 * 1024);
    std::size_t used = 0;
    for (;;) {
        std::uint8_t* next = output.data() + used;
        std::size_t available = output.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &available);
        // The encoder has moved next past what it wrote. used is taken from next before resizing,
        // because resize may move the buffer and leave next dangling.
        used = static_cast<std::size_t>(next - output.data());
        if (status == JXL_ENC_SUCCESS) break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) return Fail(1, "the picture cannot be encoded");
        // The buffer doubles from 64 KiB to 128 KiB, 256 KiB and so on until the encoder reports
        // success. Each pass continues after the bytes already written.
        output.resize(output.size() * 2);
    }
    const std::int32_t status = codec_module::HandOver(output.data(), used, bytes, size);
    // A failed hand-over keeps HandOver's own status and is reported as lack of memory.
    return status == PICTORIX_PLUGIN_OK ? status : Fail(status, "not enough memory for the file");
}

// A bare codestream (FF 0A) or the container's signature box.
std::int32_t Probe(const std::uint8_t* header, std::uint64_t length) {
    // A null header never matches.
    if (!header) return 0;
    static const std::uint8_t kContainer[] = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    // Two bytes are enough for a bare codestream. The container form needs the whole 12-byte
    // signature box, so shorter headers return 0.
    if (length >= 2 && header[0] == 0xFF && header[1] == 0x0A) return 1;
    return length >= sizeof kContainer && std::memcmp(header, kContainer, sizeof kContainer) == 0 ? 1 : 0;
}

const char* Filter() { return kFilter; }
const char* FormatName() { return kFormat; }

}  // namespace

extern "C" {

// Interface versions below 2 get nullptr. The table is built once and stays valid while the module
// is loaded.
PICTORIX_PLUGIN_EXPORT const PictorixPluginFunctions* PictorixPluginInterface(std::uint32_t version) {
    static const PictorixPluginFunctions table = {
        2,       sizeof(PictorixPluginFunctions), nullptr, nullptr, nullptr, Filter, Filter, codec_module::LastErrorText,
        12,      Probe, Decode, codec_module::FreeDecodedStorage, Encode, codec_module::FreeEncodedBytes,
        FormatName};
    return version >= 2 ? &table : nullptr;
}

}  // extern "C"
