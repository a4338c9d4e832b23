#pragma once
// Colour management with Little CMS: pixels described by an embedded ICC profile are
// brought to sRGB, CMYK samples are turned into sRGB through their profile, and the
// output's colour is settled just before it is encoded.
//
// Transforms are kept per profile for the whole process (a batch converts thousands
// of files that carry the same camera profile) and are shared by the worker threads.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "pictureio/codecs/codec.h"
#include "pictureio/picture_metadata.h"

namespace pictorix {

// The colour space an ICC profile describes, from its header.
enum class ProfileColorSpace { Unknown, Grey, Rgb, Cmyk, Other };
ProfileColorSpace ColorSpaceOfProfile(ByteSpan icc);

// A small sRGB profile (Little CMS's own, a few hundred bytes), made once.
const std::vector<std::uint8_t>& CompactSrgbProfile();

// Converts the pixels of `bitmap` from the colours `icc` describes to sRGB, in place:
// perceptual intent, relative colorimetric for a profile without a perceptual table.
// 16, 24 and 32-bit pixels are converted, palette bitmaps convert their palette; the
// transparent colour follows. An RGB profile converts the three channels together, a
// grey one each channel by its tone curve. False, and nothing changed, when the
// profile is damaged or of another colour space.
bool ConvertToSrgb(Bitmap& bitmap, ByteSpan icc);

// Settles the colour of a picture about to be written in output format
// `outputFormat` (settings value format.format); `colorProfileChoice` is the setting
// metadata.colorprofile (0 keep the profile, 1 convert to sRGB). A picture without a
// profile is left as it is. With 0 a format that holds a profile gets it unchanged;
// any other format gets its pixels converted to sRGB and the profile dropped. With 1
// every output is converted to sRGB and formats that hold a profile get the compact
// sRGB profile. A CMYK profile no longer describes the pixels (the reader has turned
// them into sRGB through it) and is dropped whatever the format; one that cannot be
// used is dropped too, and the returned text says so (empty otherwise). Calling it
// again on its own result changes nothing.
std::string PrepareColorForOutput(Bitmap& bitmap, PictureMetadata& metadata, int outputFormat,
                                  int colorProfileChoice);

// How CMYK samples are stored.
enum class CmykSamples {
    Ink8,          // 8 bits, 0 no ink, 255 full ink
    InvertedInk8,  // 8 bits, 255 no ink (Adobe's JPEGs, with an APP14 marker)
    Ink16,         // 16 bits in the machine's byte order, 0 no ink
};

struct ProfileTransform;

// Turns rows of CMYK samples into B, G, R through a CMYK profile, to sRGB with the
// perceptual intent. Readers make one before decoding and ask convertRow for each row.
class CmykToSrgb {
public:
    // Without a usable CMYK profile the converter is empty (false).
    CmykToSrgb(ByteSpan icc, CmykSamples samples);

    explicit operator bool() const { return transform_ != nullptr; }
    // `cmyk` holds `width` pixels of four samples; `bgr` receives 3 * width bytes.
    // Never throws (it runs inside libjpeg's guarded decoding).
    void convertRow(const void* cmyk, std::uint8_t* bgr, int width) const noexcept;

private:
    std::shared_ptr<const ProfileTransform> transform_;  // shared with the process's cache
};

// The ICC profile of a JPEG file, put together from its APP2 "ICC_PROFILE\0" chunks in
// the order of their sequence numbers; empty when there is none or the chunks do not
// make a whole profile. `IccProfileOfJpegChunks` takes the APP2 payloads as libjpeg's
// saved markers hold them (after the marker's length).
std::vector<std::uint8_t> IccProfileOfJpeg(ByteSpan file);
std::vector<std::uint8_t> IccProfileOfJpegChunks(const std::vector<ByteSpan>& app2Payloads);

}  // namespace pictorix
