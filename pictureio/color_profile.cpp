/*
 * Brings pixels that an embedded ICC profile describes to sRGB with Little CMS, and rebuilds a
 * JPEG's profile from its APP2 chunks. Every conversion goes through TransformFor. It looks up the
 * profile bytes and sample layout in one process-wide cache and builds a ProfileTransform only on
 * a miss. A grey profile is baked into a 256-entry table; other profiles keep a Little CMS handle.
 * ConvertToSrgb and CmykToSrgb share these transforms through shared_ptr, so an entry evicted from
 * the cache stays alive while anyone still holds it. PrepareColorForOutput uses the output
 * format's record and the setting to decide whether to convert and which profile the output keeps.
 */
#include "pictureio/color_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <mutex>

#include "pictureio/formats.h"

namespace pictorix {

// One profile's way to sRGB for one kind of samples. A grey profile becomes a table of
// the 256 levels; everything else is a Little CMS transform, which several threads may
// run at once.
struct ProfileTransform {
    // Owned by this object and deleted in the destructor. Copying is deleted, so no second object
    // can delete it again. Null for grey profiles and for unusable ones.
    cmsHTRANSFORM handle = nullptr;
    // For a grey profile, the new value of each level 0 to 255, applied in turn to each of B, G
    // and R.
    std::array<std::uint8_t, 256> greyLevels{};
    // False when the profile would not open, declares another colour space than the samples, or
    // yields no transform. Such objects are cached all the same, so callers test this before
    // converting.
    bool usable = false;

    ProfileTransform() = default;
    ~ProfileTransform() {
        if (handle) cmsDeleteTransform(handle);
    }
    ProfileTransform(const ProfileTransform&) = delete;
    ProfileTransform& operator=(const ProfileTransform&) = delete;
};

namespace {

// The sample layouts a transform is built for. The cache keys on this together with the profile
// bytes, so one profile may have several transforms.
enum class Samples { Bgr24, Bgrx32, Grey, CmykInk8, CmykInvertedInk8, CmykInk16 };

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

// Maps a sample layout to the Little CMS input format. CmykInvertedInk8 uses the reversed format,
// so 255 reads as no ink.
cmsUInt32Number PixelType(Samples samples) {
    switch (samples) {
        case Samples::Bgr24: return TYPE_BGR_8;
        case Samples::Bgrx32: return TYPE_BGRA_8;
        case Samples::Grey: return TYPE_GRAY_8;
        case Samples::CmykInk8: return TYPE_CMYK_8;
        case Samples::CmykInvertedInk8: return TYPE_CMYK_8_REV;
        case Samples::CmykInk16: return TYPE_CMYK_16;
    }
    return 0;
}

// The colour space a profile must declare to be used with these samples; all three CMYK layouts
// fall to the default.
cmsColorSpaceSignature SpaceOf(Samples samples) {
    switch (samples) {
        case Samples::Bgr24:
        case Samples::Bgrx32: return cmsSigRgbData;
        case Samples::Grey: return cmsSigGrayData;
        default: return cmsSigCmykData;
    }
}

// Builds the transform for one profile and layout. On any failure it returns an object with usable
// false rather than null, so the cache can keep that result too.
std::shared_ptr<const ProfileTransform> MakeTransform(ByteSpan icc, Samples samples) {
    auto made = std::make_shared<ProfileTransform>();
    ProfileHandle source(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    ProfileHandle srgb(cmsCreate_sRGBProfile());
    // A profile whose space differs from the samples' is refused here, before any transform is
    // made.
    if (!source || !srgb || cmsGetColorSpace(source.get()) != SpaceOf(samples)) return made;
    // Profiles without a perceptual table go by their colorimetric one.
    const cmsUInt32Number intent = cmsIsIntentSupported(source.get(), INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT)
                                       ? INTENT_PERCEPTUAL
                                       : INTENT_RELATIVE_COLORIMETRIC;
    const cmsUInt32Number in = PixelType(samples);
    // 32-bit pixels stay four bytes, with cmsFLAGS_COPY_ALPHA carrying the fourth byte over. Grey
    // levels become RGB triples for the table below. 24-bit RGB and every CMYK layout become three
    // bytes B, G, R, matching the 3 * width bytes convertRow writes.
    const cmsUInt32Number out = samples == Samples::Bgrx32 ? TYPE_BGRA_8
                                : samples == Samples::Grey ? TYPE_RGB_8
                                                           : TYPE_BGR_8;
    // cmsFLAGS_NOCACHE turns off the transform's one-pixel cache, which lets the same handle run
    // in several threads at once.
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE | (samples == Samples::Bgrx32 ? cmsFLAGS_COPY_ALPHA : 0);
    cmsHTRANSFORM handle = cmsCreateTransform(source.get(), in, srgb.get(), out, intent, flags);
    if (!handle) return made;
    // A grey transform is run once over all 256 levels and then deleted; only the table is kept.
    if (samples == Samples::Grey) {
        std::array<std::uint8_t, 256> levels;
        std::array<std::uint8_t, 256 * 3> rgb;
        for (int v = 0; v < 256; ++v) levels[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
        cmsDoTransform(handle, levels.data(), rgb.data(), 256);
        cmsDeleteTransform(handle);
        // Level v comes back as the triple at 3v, and its middle byte (green) becomes the level's
        // new value; level 128, for example, takes rgb[385].
        for (std::size_t v = 0; v < 256; ++v) made->greyLevels[v] = rgb[3 * v + 1];
    } else {
        made->handle = handle;
    }
    made->usable = true;
    return made;
}

// The transforms of the process, the most recently made last. Damaged profiles are
// remembered too, so that a batch does not parse the same one for every file.
class TransformCache {
public:
    // Searches linearly under the lock, matching layout and byte-for-byte equal profile. On a miss
    // the transform is built while the lock is still held, so other threads wait rather than build
    // the same one twice.
    std::shared_ptr<const ProfileTransform> find(ByteSpan icc, Samples samples) {
        std::lock_guard lock(mutex_);
        for (const Entry& e : entries_)
            if (e.samples == samples && e.profile.size() == icc.size() &&
                std::equal(icc.begin(), icc.end(), e.profile.begin()))
                return e.transform;
        // At 16 entries the oldest goes; holders of its shared_ptr keep using it.
        if (entries_.size() == kKept) entries_.pop_front();
        entries_.push_back({samples, {icc.begin(), icc.end()}, MakeTransform(icc, samples)});
        return entries_.back().transform;
    }

private:
    static constexpr std::size_t kKept = 16;
    struct Entry {
        Samples samples;
        std::vector<std::uint8_t> profile;
        std::shared_ptr<const ProfileTransform> transform;
    };
    std::mutex mutex_;
    std::deque<Entry> entries_;
};

std::shared_ptr<const ProfileTransform> TransformFor(ByteSpan icc, Samples samples) {
    // One cache for the process, constructed on first use; the language makes that construction
    // happen once even with several threads.
    static TransformCache cache;
    return cache.find(icc, samples);
}

// Writes a Color in the B, G, R byte order the transforms are made for; TakeColor reads it back.
void PutColor(std::uint8_t* bgr, Color c) {
    bgr[0] = static_cast<std::uint8_t>(GetB(c));
    bgr[1] = static_cast<std::uint8_t>(GetG(c));
    bgr[2] = static_cast<std::uint8_t>(GetR(c));
}

Color TakeColor(const std::uint8_t* bgr) { return RGB(bgr[2], bgr[1], bgr[0]); }

// Converts `count` pixels of B, G, R (and an unused byte when `step` is 4) through an
// RGB profile's transform, made for that step, or a grey profile's levels.
void ConvertPixels(const ProfileTransform& t, std::uint8_t* pixels, std::size_t count, std::size_t step = 3) {
    // The handle's pixel format already fixes the pixel size, so step matters only on the table
    // path below. There, the fourth byte of a 4-byte pixel is left untouched.
    if (t.handle) {
        cmsDoTransform(t.handle, pixels, pixels, static_cast<cmsUInt32Number>(count));
        return;
    }
    for (std::size_t i = 0; i < count; ++i, pixels += step)
        for (std::size_t c = 0; c < 3; ++c) pixels[c] = t.greyLevels[pixels[c]];
}

}  // namespace

// Reads only the header: at least 132 bytes, the "acsp" signature, then the 4-byte space signature
// at offset 16. Any other space signature gives Other.
ProfileColorSpace ColorSpaceOfProfile(ByteSpan icc) {
    // The header is 128 bytes; "acsp" at 36 marks a profile, the space is at 16.
    if (icc.size() < 132 || std::memcmp(icc.data() + 36, "acsp", 4) != 0) return ProfileColorSpace::Unknown;
    const char* space = reinterpret_cast<const char*>(icc.data() + 16);
    if (std::memcmp(space, "RGB ", 4) == 0) return ProfileColorSpace::Rgb;
    if (std::memcmp(space, "GRAY", 4) == 0) return ProfileColorSpace::Grey;
    if (std::memcmp(space, "CMYK", 4) == 0) return ProfileColorSpace::Cmyk;
    return ProfileColorSpace::Other;
}

const std::vector<std::uint8_t>& CompactSrgbProfile() {
    static const std::vector<std::uint8_t> profile = [] {
        std::vector<std::uint8_t> bytes;
        ProfileHandle srgb(cmsCreate_sRGBProfile());
        cmsUInt32Number size = 0;
        // Asked first with a null buffer to learn the size, then again to fill the bytes; any
        // failure leaves the vector empty.
        if (srgb && cmsSaveProfileToMem(srgb.get(), nullptr, &size) && size > 0) {
            bytes.resize(size);
            if (!cmsSaveProfileToMem(srgb.get(), bytes.data(), &size)) bytes.clear();
        }
        return bytes;
    }();
    return profile;
}

bool ConvertToSrgb(Bitmap& bitmap, ByteSpan icc) {
    const ProfileColorSpace space = ColorSpaceOfProfile(icc);
    // Only RGB and grey profiles are handled here; CMYK pixels go through CmykToSrgb while they
    // are read.
    if (space != ProfileColorSpace::Rgb && space != ProfileColorSpace::Grey) return false;
    const bool grey = space == ProfileColorSpace::Grey;
    const int bpp = bitmap.bitsPerPixel();
    // A grey profile uses the level table at any pixel depth. An RGB profile needs a transform
    // whose layout matches 32-bit pixels, or else three-byte triples.
    const Samples samples = grey ? Samples::Grey : bpp == 32 ? Samples::Bgrx32 : Samples::Bgr24;
    const std::shared_ptr<const ProfileTransform> t = TransformFor(icc, samples);
    // Checked before any pixel is touched, so a false return leaves the bitmap unchanged.
    if (!t->usable) return false;

    if (bpp == 24 || bpp == 32) {
        for (int y = 0; y < bitmap.height(); ++y)
            ConvertPixels(*t, bitmap.row(y), static_cast<std::size_t>(bitmap.width()), static_cast<std::size_t>(bpp / 8));
    } else if (bpp == 16) {
        // 16-bit pixels are widened to B, G, R one row at a time, converted, and written back
        // through setPixel.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(bitmap.width()) * 3);
        for (int y = 0; y < bitmap.height(); ++y) {
            for (int x = 0; x < bitmap.width(); ++x) PutColor(&row[3 * static_cast<std::size_t>(x)], bitmap.pixel(x, y));
            ConvertPixels(*t, row.data(), static_cast<std::size_t>(bitmap.width()));
            for (int x = 0; x < bitmap.width(); ++x) bitmap.setPixel(x, y, TakeColor(&row[3 * static_cast<std::size_t>(x)]));
        }
    } else {
        // Any other depth converts the palette's entries instead of the pixels.
        Palette palette = bitmap.palette();
        std::vector<std::uint8_t> entries(palette.size() * 3);
        for (std::size_t i = 0; i < palette.size(); ++i) PutColor(&entries[3 * i], palette[i]);
        ConvertPixels(*t, entries.data(), palette.size());
        for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = TakeColor(&entries[3 * i]);
        bitmap.setPalette(std::move(palette));
    }
    // The colour marked transparent is converted as the pixels that carry it were.
    if (bitmap.transparent()) {
        std::uint8_t marked[3];
        PutColor(marked, bitmap.transparentColor());
        // The marked colour is a single three-byte triple, while a Bgrx32 transform expects four
        // bytes per pixel. So the triple goes through the same profile's Bgr24 transform, and
        // stays as it was if that one is unusable.
        if (samples == Samples::Bgrx32) {
            const std::shared_ptr<const ProfileTransform> triples = TransformFor(icc, Samples::Bgr24);
            if (triples->usable) ConvertPixels(*triples, marked, 1);
        } else {
            ConvertPixels(*t, marked, 1);
        }
        Color converted = TakeColor(marked);
        if (bpp == 16) {  // as the pixels of that colour are stored
            // A 1x1 16-bit bitmap rounds the converted colour the same way setPixel rounded the
            // converted pixels, so the marked colour still equals them.
            Bitmap pixel(1, 1, 16);
            pixel.setPixel(0, 0, converted);
            converted = pixel.pixel(0, 0);
        }
        bitmap.setTransparent(true, converted);
    }
    return true;
}

std::string PrepareColorForOutput(Bitmap& bitmap, PictureMetadata& metadata, int outputFormat,
                                  int colorProfileChoice) {
    if (metadata.icc.empty()) return {};
    bool holdsProfile = false;
    // The last record with this output index decides; when none has it, the profile counts as not
    // held.
    for (const PictureFormat& format : Formats())
        if (format.outputIndex == outputFormat) holdsProfile = format.holdsColorProfile;
    const bool toSrgb = colorProfileChoice == 1;
    // A CMYK profile no longer describes the pixels: the reader went through it to sRGB.
    const bool cmyk = ColorSpaceOfProfile(metadata.icc) == ProfileColorSpace::Cmyk;
    // A non-CMYK profile kept in a format that holds one needs no work: pixels and profile go out
    // unchanged.
    if (holdsProfile && !toSrgb && !cmyk) return {};

    std::string warning;
    // A profile equal to the compact sRGB one already describes sRGB pixels, so they are left
    // alone; this is what makes a second call change nothing.
    if (metadata.icc != CompactSrgbProfile()) {
        switch (ColorSpaceOfProfile(metadata.icc)) {
            case ProfileColorSpace::Cmyk:
                break;  // the pixels are sRGB already
            case ProfileColorSpace::Rgb:
            case ProfileColorSpace::Grey:
                // A failed conversion falls through to the warning, and the profile is then
                // dropped below like any other.
                if (ConvertToSrgb(bitmap, metadata.icc)) break;
                [[fallthrough]];
            default:
                warning = "the colour profile cannot be used: it is dropped and the colours are written unconverted";
                break;
        }
    }
    // Only a format that holds a profile, with setting 1, keeps one, and it is the compact sRGB
    // profile; every other path here removes the profile.
    if (holdsProfile && toSrgb)
        metadata.icc = CompactSrgbProfile();
    else
        metadata.icc.clear();
    return warning;
}

// A non-CMYK profile leaves transform_ null, so the converter tests false.
CmykToSrgb::CmykToSrgb(ByteSpan icc, CmykSamples samples) {
    if (ColorSpaceOfProfile(icc) != ProfileColorSpace::Cmyk) return;
    const Samples kind = samples == CmykSamples::Ink8           ? Samples::CmykInk8
                         : samples == CmykSamples::InvertedInk8 ? Samples::CmykInvertedInk8
                                                                : Samples::CmykInk16;
    // An unusable transform is not kept, which also leaves the converter false.
    std::shared_ptr<const ProfileTransform> t = TransformFor(icc, kind);
    if (t->usable) transform_ = std::move(t);
}

void CmykToSrgb::convertRow(const void* cmyk, std::uint8_t* bgr, int width) const noexcept {
    // Dereferences transform_ unchecked, so it may only be called on a converter that tests true.
    // Writes width B, G, R triples, the output layout MakeTransform chose.
    cmsDoTransform(transform_->handle, cmyk, bgr, static_cast<cmsUInt32Number>(width));
}

std::vector<std::uint8_t> IccProfileOfJpegChunks(const std::vector<ByteSpan>& app2Payloads) {
    static constexpr char kTag[] = "ICC_PROFILE";  // with its final zero byte: 12 bytes
    // kHeader is 14: the 12-byte tag, then a one-byte sequence number and a one-byte total.
    constexpr std::size_t kHeader = sizeof kTag + 2;  // then the sequence number and the count
    std::vector<ByteSpan> chunks;
    std::size_t count = 0;
    for (ByteSpan payload : app2Payloads) {
        if (payload.size() < kHeader || std::memcmp(payload.data(), kTag, sizeof kTag) != 0) continue;
        // For example, bytes 12 and 13 holding 2 and 3 make this the second chunk of three, with
        // its data from byte 14.
        const std::size_t sequence = payload[sizeof kTag], total = payload[sizeof kTag + 1];
        // Any chunk that disagrees with the first chunk's total, or numbers itself outside 1 to
        // total, makes the whole result empty.
        if (total == 0 || sequence == 0 || sequence > total || (count && total != count)) return {};
        count = total;
        // Sizes the slot list on the first chunk; later chunks carry the same total, so the call
        // leaves it unchanged.
        chunks.resize(count);
        if (!chunks[sequence - 1].empty()) return {};  // the same chunk twice
        chunks[sequence - 1] = payload.subspan(kHeader);
        // A chunk without data is refused, because an empty slot is how missing and duplicate
        // chunks are detected.
        if (chunks[sequence - 1].empty()) return {};
    }
    std::vector<std::uint8_t> profile;
    // Slots are joined in sequence order; any gap means the profile is not whole.
    for (ByteSpan chunk : chunks) {
        if (chunk.empty()) return {};  // a chunk is missing
        profile.insert(profile.end(), chunk.begin(), chunk.end());
    }
    return profile;
}

std::vector<std::uint8_t> IccProfileOfJpeg(ByteSpan file) {
    std::vector<ByteSpan> app2;
    // Needs the two start bytes FF D8 and room for at least one marker.
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return {};
    std::size_t pos = 2;
    // The markers before the scan; the profile always comes before it.
    while (pos + 4 <= file.size()) {
        if (file[pos] != 0xFF) break;
        const std::uint8_t marker = file[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
            pos += 2;
            continue;
        }
        // The segment length is big-endian and counts its own two bytes, so the payload starts at
        // pos + 4 and has length - 2 bytes. A length that runs past the file ends the walk.
        const std::size_t length = std::size_t{file[pos + 2]} << 8 | file[pos + 3];
        if (length < 2 || pos + 2 + length > file.size()) break;
        // APP2 payloads are collected in file order; IccProfileOfJpegChunks then places them by
        // their sequence numbers.
        if (marker == 0xE2) app2.push_back(file.subspan(pos + 4, length - 2));
        pos += 2 + length;
    }
    return IccProfileOfJpegChunks(app2);
}

}  // namespace pictorix
