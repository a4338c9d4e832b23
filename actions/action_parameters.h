#pragma once
// The parameters of each action kind as a typed struct, with the functions that read
// them from an action string and write them back.
//
// Parse functions convert the fields in the order the action has always read them, so
// the first field that is missing or does not convert is the one the Error names (with
// the whole action). Fields a kind does not use in its mode are not converted. The
// field 0 keyword is not checked: ApplyAction has dispatched on it already.
// Format functions write every field; a default-constructed struct formats as the
// string a newly added action of the kind carries.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "actions/action_string.h"
#include "operations/geometry.h"
#include "operations/resample.h"
#include "operations/text_render.h"
#include "operations/watermark.h"

namespace pictorix {

// The positions of each kind's fields, by name; field 0 is the keyword. The panels
// read and write an action's fields by these names too.
enum class RotateField { Angle = 1, Background, Unused };
enum class MirrorField { LeftRight = 1, TopBottom };
enum class ResizeField { Width = 1, Height, WidthUnit, HeightUnit, Mode };
enum class CanvasSizeField { Width = 1, Height };
enum class CropField { Mode = 1, Top, Bottom, Left, Right, Width, Height };
enum class ToneField { Amount = 1 };
enum class BlurField { Tenths = 1 };
// Fields 1-8 of both watermarks.
enum class PlacementField { Position = 1, OffsetX, OffsetY, OffsetXUnit, OffsetYUnit, Opacity, Rotation, Transparency };
// The text watermark's fields after its placement; FirstLine and every field after it
// is one line of text.
enum class TextWatermarkField { Background = 9, Colour, FontName, Points, Style, FirstLine };
enum class PictureWatermarkField { File = 9, TransparentColour };

// The words of the unit fields, the resize modes (in ResizeMode order) and the crop modes.
inline constexpr const char* kPixelsWord = "pixels";
inline constexpr const char* kPercentsWord = "percents";
inline constexpr const char* kResizeModeWords[] = {"both", "width", "height"};
inline constexpr const char* kCropFromEdgesWord = "edge";
inline constexpr const char* kCropFromCentreWord = "center";

// rotate;ANGLE;BACKGROUND;  the angle in degrees (a real number), the colour of the area
// the rotation uncovers; field 3 is unused and a new action carries it empty.
struct RotateParameters {
    double angle = 0;
    std::int32_t background = 0xFFFFFF;
};

// mirror;LEFT-RIGHT;TOP-BOTTOM  two booleans, applied in that order.
struct MirrorParameters {
    bool leftRight = false;
    bool topBottom = false;
};

// resize;WIDTH;HEIGHT;WIDTH-UNIT;HEIGHT-UNIT;MODE  units "pixels" or "percents" (any
// word but "percents" means pixels), modes "both", "width", "height".
struct ResizeParameters {
    ResizeTarget target{100, SizeUnit::Pixels, 100, SizeUnit::Pixels, ResizeMode::BothSides};
};

// canvassize;WIDTH;HEIGHT
struct CanvasSizeParameters {
    int width = 100;
    int height = 100;
};

// crop;MODE;TOP;BOTTOM;LEFT;RIGHT;WIDTH;HEIGHT  mode "edge" uses the four margins,
// "center" the width and height.
struct CropParameters {
    CropRegion region{CropMode::FromEdges, 10, 10, 10, 10, 100, 100};
};

// contrast;AMOUNT and brightness;AMOUNT
struct ToneParameters {
    int amount = 0;
};

// blur;TENTHS  the radius in tenths of a pixel.
struct BlurParameters {
    int tenths = 5;
};

// Fields 1-8 of both watermarks: POSITION;X;Y;X-UNIT;Y-UNIT;OPACITY;ROTATION;TRANSPARENCY
inline constexpr WatermarkPlacement kDefaultWatermarkPlacement{4, 5, SizeUnit::Pixels, 5, SizeUnit::Pixels, 50,
                                                               0, true};

// textwatermark;PLACEMENT;BACKGROUND;COLOUR;FONT;POINTS;STYLE;LINE;LINE...  every field
// from 14 on is one line of text.
struct TextWatermarkParameters {
    WatermarkPlacement placement = kDefaultWatermarkPlacement;
    std::int32_t background = 0xFFFFFF;
    std::int32_t colour = kWindowTextColour;
    std::string fontName = "Arial";
    int points = 12;
    FontStyle style;
    std::vector<std::string> lines{"Your Text"};
};

// picturewatermark;PLACEMENT;FILE;TRANSPARENT-COLOUR
struct PictureWatermarkParameters {
    WatermarkPlacement placement = kDefaultWatermarkPlacement;
    std::string file;
    std::int32_t transparentColour = 0xFFFFFF;
};

RotateParameters ParseRotate(const std::string& action);
MirrorParameters ParseMirror(const std::string& action);
// Nothing for a mode word that is not written ("Both", "", ...): such a resize does nothing.
std::optional<ResizeParameters> ParseResize(const std::string& action);
CanvasSizeParameters ParseCanvasSize(const std::string& action);
// Nothing for a mode other than "edge" and "center": such a crop does nothing.
std::optional<CropParameters> ParseCrop(const std::string& action);
ToneParameters ParseTone(const std::string& action);
BlurParameters ParseBlur(const std::string& action);
TextWatermarkParameters ParseTextWatermark(const std::string& action);
PictureWatermarkParameters ParsePictureWatermark(const std::string& action);

std::string FormatRotate(const RotateParameters& parameters);
std::string FormatMirror(const MirrorParameters& parameters);
std::string FormatResize(const ResizeParameters& parameters);
std::string FormatCanvasSize(const CanvasSizeParameters& parameters);
std::string FormatCrop(const CropParameters& parameters);
// `keyword` is "contrast" or "brightness".
std::string FormatTone(const char* keyword, const ToneParameters& parameters);
std::string FormatBlur(const BlurParameters& parameters);
std::string FormatTextWatermark(const TextWatermarkParameters& parameters);
std::string FormatPictureWatermark(const PictureWatermarkParameters& parameters);

// The font-style field of a text watermark: one of the sixteen written forms, compared
// exactly and case-sensitively ("", "[fsBold]", ..., "[fsBold,fsItalic,fsUnderline,
// fsStrikeOut]"); any other text, a set in another order or "[]" included, gives the
// empty style. Never fails.
FontStyle ParseFontStyle(const std::string& text);
// "[" + the names of the set flags in the order bold, italic, underline, strike-out
// joined by "," + "]"; the empty style is the empty text, not "[]".
std::string FormatFontStyle(const FontStyle& style);

}  // namespace pictorix
