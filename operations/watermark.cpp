#include "operations/watermark.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

#include "core/error.h"
#include "core/rounding.h"
#include "operations/geometry.h"
#include "pictureio/picture_io.h"

namespace pictorix {

namespace {

// The placement in pixels, converted before anything happens.
struct Placement {
    int position;
    long long offsetX;
    long long offsetY;
    int opacity;
    int rotation;
    bool transparency;
};

// Percent offsets are a share of the picture's size before the watermark, truncated.
Placement PlacementInPixels(const WatermarkPlacement& placement, const Bitmap& bitmap) {
    Placement p{};
    p.position = placement.position;
    p.offsetX = InPixels(placement.offsetX, placement.offsetXUnit, bitmap.width());
    p.offsetY = InPixels(placement.offsetY, placement.offsetYUnit, bitmap.height());
    p.opacity = placement.opacity;
    p.rotation = placement.rotation;
    p.transparency = placement.transparency;
    return p;
}

// "No file exists" also covers folders, devices and pipes: only a regular file is read.

// t of GetMixedColor.
double MixFraction(int lowest, int highest, int position) {
    if (highest == lowest) return position >= highest ? 1.0 : 0.0;
    const double t = (static_cast<double>(position) - lowest) / (static_cast<double>(highest) - lowest);
    return std::clamp(t, 0.0, 1.0);
}

// One channel moved the fraction t of the way from a to b.
inline int MixChannel(int a, int b, double t) { return a + RoundToInt((b - a) * t); }

}  // namespace

bool IsWatermarkFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Color GetMixedColor(Color a, Color b, int lowest, int highest, int position) {
    const double t = MixFraction(lowest, highest, position);
    return RGB(unsigned(MixChannel(int(GetR(a)), int(GetR(b)), t)), unsigned(MixChannel(int(GetG(a)), int(GetG(b)), t)),
               unsigned(MixChannel(int(GetB(a)), int(GetB(b)), t)));
}

void BlendWatermark(Bitmap& bitmap, const Bitmap& watermark, long long left, long long top, int alpha,
                    bool transparency, Color transparentColour) {
    const long long x0 = std::max(0LL, -left), x1 = std::min<long long>(watermark.width(), bitmap.width() - left);
    const long long y0 = std::max(0LL, -top), y1 = std::min<long long>(watermark.height(), bitmap.height() - top);
    if (x0 >= x1 || y0 >= y1) return;

    // The alpha is the same for every pixel, so every channel difference b - a has one
    // answer: a table of them gives exactly GetMixedColor's result.
    const double t = MixFraction(-1, 256, alpha);
    std::array<int, 511> delta{};
    for (int d = -255; d <= 255; ++d) delta[std::size_t(d + 255)] = MixChannel(0, d, t);
    const auto mix = [&delta](int a, int b) { return a + delta[std::size_t(b - a + 255)]; };

    const bool direct = (bitmap.bitsPerPixel() == 24 || bitmap.bitsPerPixel() == 32) && watermark.bitsPerPixel() == 24;
    if (direct) {
        const std::size_t bytes = std::size_t(bitmap.bitsPerPixel() / 8);
        for (long long y = y0; y < y1; ++y) {
            const std::uint8_t* src = watermark.row(int(y)) + 3 * x0;
            std::uint8_t* dst = bitmap.row(int(top + y)) + bytes * std::size_t(left + x0);
            for (long long x = x0; x < x1; ++x, src += 3, dst += bytes) {
                if (transparency && RGB(src[2], src[1], src[0]) == transparentColour) continue;
                for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>(mix(dst[c], src[c]));
            }
        }
        return;
    }
    for (long long y = y0; y < y1; ++y) {
        for (long long x = x0; x < x1; ++x) {
            const Color w = watermark.pixel(int(x), int(y));
            if (transparency && w == transparentColour) continue;
            const int px = int(left + x), py = int(top + y);
            const Color p = bitmap.pixel(px, py);
            const auto channel = [&](unsigned (*get)(Color)) { return unsigned(mix(int(get(p)), int(get(w)))); };
            bitmap.setPixel(px, py, RGB(channel(GetR), channel(GetG), channel(GetB)));
        }
    }
}

void ApplyWatermark(Bitmap& bitmap, Bitmap watermark, long long offsetX, long long offsetY, int opacity,
                    int position, bool transparency, double rotation, Color transparentColour) {
    RotateBitmap(watermark, kWhite, rotation);
    const long long W = bitmap.width(), H = bitmap.height();
    const long long w = watermark.width(), h = watermark.height();
    long long left = 0, top = 0;
    switch (position) {
        case 0: left = offsetX, top = H - offsetY - h; break;
        case 1: left = W - offsetX - w, top = H - offsetY - h; break;
        case 2: left = offsetX, top = offsetY; break;
        case 3: left = W - offsetX - w, top = offsetY; break;
        case 4: left = W / 2 - w / 2, top = H / 2 - h / 2; break;
        default: return;  // no anchor is defined for it
    }
    // Beyond -1 and 256 the mixing fraction is clamped anyway.
    const long long alpha = std::clamp<long long>(static_cast<long long>(opacity) * 255 / 100, -1, 256);
    BlendWatermark(bitmap, watermark, left, top, int(alpha), transparency, transparentColour);
}

void ApplyWatermark(Bitmap& bitmap, const std::string& path, long long offsetX, long long offsetY, int opacity,
                    int position, bool transparency, double rotation, Color transparentColour) {
    Bitmap watermark;
    try {
        LoadPicture(path, watermark);
    } catch (const Error& e) {
        throw Error("the watermark picture " + path + " cannot be read: " + e.what());
    }
    ApplyWatermark(bitmap, std::move(watermark), offsetX, offsetY, opacity, position, transparency, rotation,
                   transparentColour);
}

void DrawPictureWatermark(Bitmap& bitmap, const WatermarkPlacement& placement, const std::string& path,
                          Color transparentColour) {
    if (!IsWatermarkFile(path)) return;
    const Placement p = PlacementInPixels(placement, bitmap);
    ApplyWatermark(bitmap, path, p.offsetX, p.offsetY, p.opacity, p.position, p.transparency, p.rotation,
                   transparentColour);
}

Bitmap TextPicture(const std::vector<std::string>& lines, const TextFont& font, Color colour, Color background) {
    long long width = 0;
    for (const std::string& line : lines) width = std::max<long long>(width, font.textWidth(line));
    // The height of "q": every text of one font has the same height.
    const long long lineHeight = font.textHeight();
    const long long height = lineHeight * static_cast<long long>(lines.size());
    if (width <= 0 || height <= 0) return Bitmap();
    CheckPictureSize(width, height, "Text watermark");

    Bitmap picture(int(width), int(height), 24);
    // The rectangle: filled with the background inside a one-pixel black outline.
    picture.fill(background);
    for (int x = 0; x < picture.width(); ++x) {
        picture.setPixel(x, 0, kBlack);
        picture.setPixel(x, picture.height() - 1, kBlack);
    }
    for (int y = 0; y < picture.height(); ++y) {
        picture.setPixel(0, y, kBlack);
        picture.setPixel(picture.width() - 1, y, kBlack);
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
        font.drawText(picture, 0, int(static_cast<long long>(i) * lineHeight), lines[i], colour, background);
    return picture;
}

void DrawTextWatermark(Bitmap& bitmap, const WatermarkPlacement& placement, const WatermarkText& text) {
    if (text.lines.empty()) return;
    const Placement p = PlacementInPixels(placement, bitmap);
    const TextFont font(text.fontName, text.points, text.style);
    Bitmap picture = TextPicture(text.lines, font, text.colour, text.background);
    if (picture.empty()) return;
    // The text picture stays in memory: it is 24 bits without alpha, so a trip through
    // a BMP file would give these very pixels back. White is the transparent colour whatever the background: only a white background,
    // and white letters, become transparent.
    ApplyWatermark(bitmap, std::move(picture), p.offsetX, p.offsetY, p.opacity, p.position, p.transparency,
                   p.rotation, kWhite);
}

}  // namespace pictorix
