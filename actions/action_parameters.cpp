/*
 * Converts each action kind's string to its typed parameter struct and back, reading through
 * ActionFields and writing through ActionText. Parsers read fields in a fixed order, so the first
 * missing or unconvertible field is the one the Error names. Resize and crop read their mode first
 * and give nothing for an unknown mode word. Fields a mode ignores go through UnusedInteger and
 * UnusedUnit, which keep any convertible value and otherwise the struct default, so a later Format
 * writes them back. Both watermarks share fields 1-8 through ParsePlacement and SetPlacement.
 */
#include "actions/action_parameters.h"

#include <charconv>

#include "core/error.h"

namespace pictorix {

namespace {

// Goes through percents(), which calls text(), so a missing unit field throws here, unlike in
// UnusedUnit.
SizeUnit UnitOf(const ActionFields& fields, FieldName auto field) {
    return fields.percents(field) ? SizeUnit::Percent : SizeUnit::Pixels;
}

// A field the action's mode does not use: kept when it converts, so that formatting
// writes it back, and never a failure.
int UnusedInteger(const ActionFields& fields, FieldName auto field, int fallback) {
    try {
        return fields.integer(field);
    } catch (const Error&) {
        return fallback;
    }
}

// Checking has() first turns a missing unit field into pixels instead of an Error, and a present
// field of any word converts without failing.
SizeUnit UnusedUnit(const ActionFields& fields, FieldName auto field) {
    return fields.has(field) ? UnitOf(fields, field) : SizeUnit::Pixels;
}

std::string UnitWord(SizeUnit unit) { return unit == SizeUnit::Percent ? kPercentsWord : kPixelsWord; }

// Reads in the order position, offsets, units, opacity, rotation, transparency, so a bad offset is
// reported before a bad opacity.
WatermarkPlacement ParsePlacement(const ActionFields& fields) {
    using F = PlacementField;
    WatermarkPlacement p;
    p.position = fields.integer(F::Position);
    p.offsetX = fields.integer(F::OffsetX);
    p.offsetY = fields.integer(F::OffsetY);
    p.offsetXUnit = UnitOf(fields, F::OffsetXUnit);
    p.offsetYUnit = UnitOf(fields, F::OffsetYUnit);
    p.opacity = fields.integer(F::Opacity);
    p.rotation = fields.integer(F::Rotation);
    p.transparency = fields.boolean(F::Transparency);
    return p;
}

void SetPlacement(ActionText& action, const WatermarkPlacement& p) {
    using F = PlacementField;
    // All eight placement fields are set, so none of fields 1-8 is left as an empty gap in the
    // written string.
    action.set(F::Position, std::to_string(p.position))
        .set(F::OffsetX, std::to_string(p.offsetX))
        .set(F::OffsetY, std::to_string(p.offsetY))
        .set(F::OffsetXUnit, UnitWord(p.offsetXUnit))
        .set(F::OffsetYUnit, UnitWord(p.offsetYUnit))
        .set(F::Opacity, std::to_string(p.opacity))
        .set(F::Rotation, std::to_string(p.rotation))
        .set(F::Transparency, BooleanField(p.transparency));
}

// The shortest text that reads back as the same number: 0, 90, 2.5.
std::string RealField(double value) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    // On a conversion failure the field is written empty, which real() later rejects as not a
    // number.
    return ec == std::errc() ? std::string(text, end) : std::string();
}

// The order matches bits 1, 2, 4 and 8 in ParseFontStyle and the flags array in FormatFontStyle.
constexpr const char* kFontStyleNames[4] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};

}  // namespace

RotateParameters ParseRotate(const std::string& action) {
    const ActionFields fields(action);
    RotateParameters p;
    // Read with real(), which accepts "90" and "2.5" but rejects exponent forms.
    p.angle = fields.real(RotateField::Angle);
    p.background = fields.colour(RotateField::Background);
    return p;
}

std::string FormatRotate(const RotateParameters& p) {
    // The default formats as "rotate;0;16777215;": the empty Unused field keeps the trailing ";".
    return ActionText("rotate")
        .set(RotateField::Angle, RealField(p.angle))
        .set(RotateField::Background, ColourField(p.background))
        .set(RotateField::Unused, "")
        .format();
}

MirrorParameters ParseMirror(const std::string& action) {
    const ActionFields fields(action);
    MirrorParameters p;
    p.leftRight = fields.boolean(MirrorField::LeftRight);
    p.topBottom = fields.boolean(MirrorField::TopBottom);
    return p;
}

std::string FormatMirror(const MirrorParameters& p) {
    // The default formats as "mirror;0;0", since BooleanField writes false as "0".
    return ActionText("mirror")
        .set(MirrorField::LeftRight, BooleanField(p.leftRight))
        .set(MirrorField::TopBottom, BooleanField(p.topBottom))
        .format();
}

std::optional<ResizeParameters> ParseResize(const std::string& action) {
    using F = ResizeField;
    const ActionFields fields(action);
    // The mode comes first: it decides which sides are read at all.
    const std::string& mode = fields.text(F::Mode);
    // Example: "resize;50;80;percents;pixels;width" gives WidthKeepsAspect with a width of 50
    // percent, and it keeps 80 pixels as the unused height.
    ResizeParameters p;
    ResizeTarget& t = p.target;
    if (mode == kResizeModeWords[0]) {
        t.mode = ResizeMode::BothSides;
        t.width = fields.integer(F::Width);
        t.widthUnit = UnitOf(fields, F::WidthUnit);
        t.height = fields.integer(F::Height);
        t.heightUnit = UnitOf(fields, F::HeightUnit);
    } else if (mode == kResizeModeWords[1]) {
        t.mode = ResizeMode::WidthKeepsAspect;
        t.width = fields.integer(F::Width);
        t.widthUnit = UnitOf(fields, F::WidthUnit);
        // The fallback is the struct default (100), so an unconvertible unused height becomes 100
        // instead of failing.
        t.height = UnusedInteger(fields, F::Height, t.height);
        t.heightUnit = UnusedUnit(fields, F::HeightUnit);
    } else if (mode == kResizeModeWords[2]) {
        t.mode = ResizeMode::HeightKeepsAspect;
        t.height = fields.integer(F::Height);
        t.heightUnit = UnitOf(fields, F::HeightUnit);
        t.width = UnusedInteger(fields, F::Width, t.width);
        t.widthUnit = UnusedUnit(fields, F::WidthUnit);
    } else {
        return std::nullopt;
    }
    return p;
}

std::string FormatResize(const ResizeParameters& p) {
    using F = ResizeField;
    const ResizeTarget& t = p.target;
    return ActionText("resize")
        .set(F::Width, std::to_string(t.width))
        .set(F::Height, std::to_string(t.height))
        .set(F::WidthUnit, UnitWord(t.widthUnit))
        .set(F::HeightUnit, UnitWord(t.heightUnit))
        .set(F::Mode, kResizeModeWords[static_cast<int>(t.mode)])
        .format();
}

CanvasSizeParameters ParseCanvasSize(const std::string& action) {
    const ActionFields fields(action);
    CanvasSizeParameters p;
    p.width = fields.integer(CanvasSizeField::Width);
    p.height = fields.integer(CanvasSizeField::Height);
    return p;
}

std::string FormatCanvasSize(const CanvasSizeParameters& p) {
    return ActionText("canvassize")
        .set(CanvasSizeField::Width, std::to_string(p.width))
        .set(CanvasSizeField::Height, std::to_string(p.height))
        .format();
}

std::optional<CropParameters> ParseCrop(const std::string& action) {
    using F = CropField;
    const ActionFields fields(action);
    const std::string& mode = fields.text(F::Mode);
    CropParameters p;
    CropRegion& r = p.region;
    // Mode words are compared exactly, so "Edge" or "centre" make ParseCrop give nothing.
    if (mode == kCropFromEdgesWord) {
        r.mode = CropMode::FromEdges;
        r.left = fields.integer(F::Left);
        r.right = fields.integer(F::Right);
        r.top = fields.integer(F::Top);
        r.bottom = fields.integer(F::Bottom);
        r.width = UnusedInteger(fields, F::Width, r.width);
        r.height = UnusedInteger(fields, F::Height, r.height);
    } else if (mode == kCropFromCentreWord) {
        r.mode = CropMode::FromCentre;
        r.width = fields.integer(F::Width);
        r.height = fields.integer(F::Height);
        r.top = UnusedInteger(fields, F::Top, r.top);
        r.bottom = UnusedInteger(fields, F::Bottom, r.bottom);
        r.left = UnusedInteger(fields, F::Left, r.left);
        r.right = UnusedInteger(fields, F::Right, r.right);
    } else {
        return std::nullopt;
    }
    return p;
}

std::string FormatCrop(const CropParameters& p) {
    using F = CropField;
    const CropRegion& r = p.region;
    return ActionText("crop")
        .set(F::Mode, r.mode == CropMode::FromEdges ? kCropFromEdgesWord : kCropFromCentreWord)
        .set(F::Top, std::to_string(r.top))
        .set(F::Bottom, std::to_string(r.bottom))
        .set(F::Left, std::to_string(r.left))
        .set(F::Right, std::to_string(r.right))
        .set(F::Width, std::to_string(r.width))
        .set(F::Height, std::to_string(r.height))
        .format();
}

ToneParameters ParseTone(const std::string& action) {
    const ActionFields fields(action);
    // Contrast and brightness share one layout, so one parser serves both; only the keyword
    // differs.
    return ToneParameters{fields.integer(ToneField::Amount)};
}

std::string FormatTone(const char* keyword, const ToneParameters& p) {
    // The default formats as "contrast;0" or "brightness;0".
    return ActionText(keyword).set(ToneField::Amount, std::to_string(p.amount)).format();
}

BlurParameters ParseBlur(const std::string& action) {
    const ActionFields fields(action);
    // The default of 5 tenths formats as "blur;5".
    return BlurParameters{fields.integer(BlurField::Tenths)};
}

std::string FormatBlur(const BlurParameters& p) {
    return ActionText("blur").set(BlurField::Tenths, std::to_string(p.tenths)).format();
}

TextWatermarkParameters ParseTextWatermark(const std::string& action) {
    using F = TextWatermarkField;
    const ActionFields fields(action);
    TextWatermarkParameters p;
    p.placement = ParsePlacement(fields);
    p.background = fields.colour(F::Background);
    p.colour = fields.colour(F::Colour);
    p.fontName = fields.text(F::FontName);
    p.points = fields.integer(F::Points);
    // A style field that matches none of the written forms gives the empty style rather than an
    // Error.
    p.style = ParseFontStyle(fields.text(F::Style));
    // Every field from 14 to the end becomes a line, empty ones included; an action that stops at
    // field 13 has no lines.
    p.lines = fields.textsFrom(F::FirstLine);
    return p;
}

std::string FormatTextWatermark(const TextWatermarkParameters& p) {
    using F = TextWatermarkField;
    ActionText action("textwatermark");
    SetPlacement(action, p.placement);
    // Fields 9-13 follow the placement, so after this call the last field set is 13.
    action.set(F::Background, ColourField(p.background))
        .set(F::Colour, ColourField(p.colour))
        .set(F::FontName, p.fontName)
        .set(F::Points, std::to_string(p.points))
        .set(F::Style, FormatFontStyle(p.style));
    // Appending after field 13 puts the first line at 14; with no lines, the string ends at the
    // style field.
    for (const std::string& line : p.lines) action.append(line);
    return action.format();
}

PictureWatermarkParameters ParsePictureWatermark(const std::string& action) {
    const ActionFields fields(action);
    PictureWatermarkParameters p;
    // The file comes first: ApplyAction passes over an action whose file does not exist.
    p.file = fields.text(PictureWatermarkField::File);
    p.placement = ParsePlacement(fields);
    p.transparentColour = fields.colour(PictureWatermarkField::TransparentColour);
    return p;
}

std::string FormatPictureWatermark(const PictureWatermarkParameters& p) {
    ActionText action("picturewatermark");
    SetPlacement(action, p.placement);
    // set() places by index, so setting the placement first still writes the file at field 9 after
    // it.
    return action.set(PictureWatermarkField::File, p.file)
        .set(PictureWatermarkField::TransparentColour, ColourField(p.transparentColour))
        .format();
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
        // The text is just "[" until a first name is added, so the comma goes only between names.
        if (text.size() > 1) text += ",";
        text += kFontStyleNames[i];
    }
    return text + "]";
}

}  // namespace pictorix
