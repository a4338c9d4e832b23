#include "actions/action_parameters.h"

#include <charconv>

#include "core/error.h"

namespace pictorix {

namespace {

SizeUnit UnitOf(const ActionFields& fields, std::size_t index) {
    return fields.percents(index) ? SizeUnit::Percent : SizeUnit::Pixels;
}

// A field the action's mode does not use: kept when it converts, so that formatting
// writes it back, and never a failure.
int UnusedInteger(const ActionFields& fields, std::size_t index, int fallback) {
    try {
        return fields.integer(index);
    } catch (const Error&) {
        return fallback;
    }
}

SizeUnit UnusedUnit(const ActionFields& fields, std::size_t index) {
    return fields.has(index) ? UnitOf(fields, index) : SizeUnit::Pixels;
}

std::string UnitWord(SizeUnit unit) { return unit == SizeUnit::Percent ? "percents" : "pixels"; }

WatermarkPlacement ParsePlacement(const ActionFields& fields) {
    WatermarkPlacement p;
    p.position = fields.integer(1);
    p.offsetX = fields.integer(2);
    p.offsetY = fields.integer(3);
    p.offsetXUnit = UnitOf(fields, 4);
    p.offsetYUnit = UnitOf(fields, 5);
    p.opacity = fields.integer(6);
    p.rotation = fields.integer(7);
    p.transparency = fields.boolean(8);
    return p;
}

std::string FormatPlacement(const WatermarkPlacement& p) {
    return std::to_string(p.position) + ";" + std::to_string(p.offsetX) + ";" + std::to_string(p.offsetY) + ";" +
           UnitWord(p.offsetXUnit) + ";" + UnitWord(p.offsetYUnit) + ";" + std::to_string(p.opacity) + ";" +
           std::to_string(p.rotation) + ";" + BooleanField(p.transparency);
}

// The shortest text that reads back as the same number: 0, 90, 2.5.
std::string RealField(double value) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string();
}

constexpr const char* kResizeModes[] = {"both", "width", "height"};

constexpr const char* kFontStyleNames[4] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};

}  // namespace

RotateParameters ParseRotate(const std::string& action) {
    const ActionFields fields(action);
    RotateParameters p;
    p.angle = fields.real(1);
    p.background = fields.colour(2);
    return p;
}

std::string FormatRotate(const RotateParameters& p) {
    return "rotate;" + RealField(p.angle) + ";" + ColourField(p.background) + ";";
}

MirrorParameters ParseMirror(const std::string& action) {
    const ActionFields fields(action);
    MirrorParameters p;
    p.leftRight = fields.boolean(1);
    p.topBottom = fields.boolean(2);
    return p;
}

std::string FormatMirror(const MirrorParameters& p) {
    return "mirror;" + BooleanField(p.leftRight) + ";" + BooleanField(p.topBottom);
}

std::optional<ResizeParameters> ParseResize(const std::string& action) {
    const ActionFields fields(action);
    // The mode comes first: it decides which sides are read at all.
    const std::string& mode = fields.text(5);
    ResizeParameters p;
    ResizeTarget& t = p.target;
    if (mode == "both") {
        t.mode = ResizeMode::BothSides;
        t.width = fields.integer(1);
        t.widthUnit = UnitOf(fields, 3);
        t.height = fields.integer(2);
        t.heightUnit = UnitOf(fields, 4);
    } else if (mode == "width") {
        t.mode = ResizeMode::WidthKeepsAspect;
        t.width = fields.integer(1);
        t.widthUnit = UnitOf(fields, 3);
        t.height = UnusedInteger(fields, 2, t.height);
        t.heightUnit = UnusedUnit(fields, 4);
    } else if (mode == "height") {
        t.mode = ResizeMode::HeightKeepsAspect;
        t.height = fields.integer(2);
        t.heightUnit = UnitOf(fields, 4);
        t.width = UnusedInteger(fields, 1, t.width);
        t.widthUnit = UnusedUnit(fields, 3);
    } else {
        return std::nullopt;
    }
    return p;
}

std::string FormatResize(const ResizeParameters& p) {
    const ResizeTarget& t = p.target;
    return "resize;" + std::to_string(t.width) + ";" + std::to_string(t.height) + ";" + UnitWord(t.widthUnit) + ";" +
           UnitWord(t.heightUnit) + ";" + kResizeModes[static_cast<int>(t.mode)];
}

CanvasSizeParameters ParseCanvasSize(const std::string& action) {
    const ActionFields fields(action);
    CanvasSizeParameters p;
    p.width = fields.integer(1);
    p.height = fields.integer(2);
    return p;
}

std::string FormatCanvasSize(const CanvasSizeParameters& p) {
    return "canvassize;" + std::to_string(p.width) + ";" + std::to_string(p.height);
}

std::optional<CropParameters> ParseCrop(const std::string& action) {
    const ActionFields fields(action);
    const std::string& mode = fields.text(1);
    CropParameters p;
    CropRegion& r = p.region;
    if (mode == "edge") {
        r.mode = CropMode::FromEdges;
        r.left = fields.integer(4);
        r.right = fields.integer(5);
        r.top = fields.integer(2);
        r.bottom = fields.integer(3);
        r.width = UnusedInteger(fields, 6, r.width);
        r.height = UnusedInteger(fields, 7, r.height);
    } else if (mode == "center") {
        r.mode = CropMode::FromCentre;
        r.width = fields.integer(6);
        r.height = fields.integer(7);
        r.top = UnusedInteger(fields, 2, r.top);
        r.bottom = UnusedInteger(fields, 3, r.bottom);
        r.left = UnusedInteger(fields, 4, r.left);
        r.right = UnusedInteger(fields, 5, r.right);
    } else {
        return std::nullopt;
    }
    return p;
}

std::string FormatCrop(const CropParameters& p) {
    const CropRegion& r = p.region;
    return std::string("crop;") + (r.mode == CropMode::FromEdges ? "edge" : "center") + ";" + std::to_string(r.top) +
           ";" + std::to_string(r.bottom) + ";" + std::to_string(r.left) + ";" + std::to_string(r.right) + ";" +
           std::to_string(r.width) + ";" + std::to_string(r.height);
}

ToneParameters ParseTone(const std::string& action) {
    const ActionFields fields(action);
    return ToneParameters{fields.integer(1)};
}

std::string FormatTone(const char* keyword, const ToneParameters& p) {
    return std::string(keyword) + ";" + std::to_string(p.amount);
}

BlurParameters ParseBlur(const std::string& action) {
    const ActionFields fields(action);
    return BlurParameters{fields.integer(1)};
}

std::string FormatBlur(const BlurParameters& p) { return "blur;" + std::to_string(p.tenths); }

TextWatermarkParameters ParseTextWatermark(const std::string& action) {
    const ActionFields fields(action);
    TextWatermarkParameters p;
    p.placement = ParsePlacement(fields);
    p.background = fields.colour(9);
    p.colour = fields.colour(10);
    p.fontName = fields.text(11);
    p.points = fields.integer(12);
    p.style = ParseFontStyle(fields.text(13));
    p.lines.clear();
    for (std::size_t i = 14; i < fields.size(); ++i) p.lines.push_back(fields.text(i));
    return p;
}

std::string FormatTextWatermark(const TextWatermarkParameters& p) {
    std::string action = "textwatermark;" + FormatPlacement(p.placement) + ";" + ColourField(p.background) + ";" +
                         ColourField(p.colour) + ";" + p.fontName + ";" + std::to_string(p.points) + ";" +
                         FormatFontStyle(p.style);
    for (const std::string& line : p.lines) action += ";" + line;
    return action;
}

PictureWatermarkParameters ParsePictureWatermark(const std::string& action) {
    const ActionFields fields(action);
    PictureWatermarkParameters p;
    // The file comes first: ApplyAction passes over an action whose file does not exist.
    p.file = fields.text(9);
    p.placement = ParsePlacement(fields);
    p.transparentColour = fields.colour(10);
    return p;
}

std::string FormatPictureWatermark(const PictureWatermarkParameters& p) {
    return "picturewatermark;" + FormatPlacement(p.placement) + ";" + p.file + ";" + ColourField(p.transparentColour);
}

FontStyle ParseFontStyle(const std::string& text) {
    // The sixteen written forms are exactly the writer's outputs.
    for (unsigned bits = 1; bits < 16; ++bits) {
        FontStyle style;
        style.bold = bits & 1;
        style.italic = bits & 2;
        style.underline = bits & 4;
        style.strikeOut = bits & 8;
        if (text == FormatFontStyle(style)) return style;
    }
    return FontStyle{};
}

std::string FormatFontStyle(const FontStyle& style) {
    if (style.empty()) return "";
    const bool flags[4] = {style.bold, style.italic, style.underline, style.strikeOut};
    std::string text = "[";
    for (int i = 0; i < 4; ++i) {
        if (!flags[i]) continue;
        if (text.size() > 1) text += ",";
        text += kFontStyleNames[i];
    }
    return text + "]";
}

}  // namespace pictorix
