/*
 * Keeps one table tying each action kind to its keyword, the string a new action of that kind
 * carries, and two further texts, and answers lookups over that table. The default strings are
 * built once, by formatting each kind's default-constructed parameters, so a new action always
 * reads back through its parser as those defaults. Keywords are matched exactly and
 * case-sensitively against the text before the first ";".
 */
#include "actions/action_kinds.h"

#include "actions/action_parameters.h"

namespace pictorix {

const std::array<ActionKindInfo, 10>& ActionKinds() {
    // A new action carries what its kind's default parameters format as.
    static const std::array<std::string, 10> defaults = {
        FormatRotate({}),     FormatMirror({}),         FormatResize({}),        FormatCanvasSize({}),
        FormatCrop({}),       FormatTone("contrast", {}), FormatTone("brightness", {}), FormatBlur({}),
        FormatTextWatermark({}), FormatPictureWatermark({}),
    };
    // The default-string pointers stay valid for the whole run because `defaults` is a
    // function-local static that is built before this table and never changed afterwards.
    static const std::array<ActionKindInfo, 10> kinds = {{
        {ActionKind::Rotate, "rotate", defaults[0].c_str(), "sactions_rotate", "Rotate"},
        {ActionKind::Mirror, "mirror", defaults[1].c_str(), "sactions_mirror", "Mirror"},
        {ActionKind::Resize, "resize", defaults[2].c_str(), "sactions_resize", "Resize"},
        {ActionKind::CanvasSize, "canvassize", defaults[3].c_str(), "sactions_canvassize", "Canvas Size"},
        {ActionKind::Crop, "crop", defaults[4].c_str(), "sactions_crop", "Crop"},
        {ActionKind::Contrast, "contrast", defaults[5].c_str(), "sactions_contrast", "Contrast"},
        {ActionKind::Brightness, "brightness", defaults[6].c_str(), "sactions_brightness", "Brightness"},
        {ActionKind::Blur, "blur", defaults[7].c_str(), "sactions_blur", "Blur"},
        {ActionKind::TextWatermark, "textwatermark", defaults[8].c_str(), "sactions_textwm",
         "Text watermark"},
        {ActionKind::PictureWatermark, "picturewatermark", defaults[9].c_str(), "sactions_picturewm",
         "Picture watermark"},
    }};
    return kinds;
}

const ActionKindInfo& KindInfo(ActionKind kind) {
    for (const ActionKindInfo& info : ActionKinds())
        if (info.kind == kind) return info;
    // The fallback returns the rotate entry only so that the function has a return value on every
    // path.
    return ActionKinds()[0];  // not reached: every enumerator has its entry
}

std::optional<ActionKind> KindOfKeyword(std::string_view keyword) {
    for (const ActionKindInfo& info : ActionKinds())
        if (keyword == info.keyword) return info.kind;
    return std::nullopt;
}

std::optional<ActionKind> KindOfAction(std::string_view action) {
    // With no ";", find gives npos and substr takes the whole text, so "blur" matches, while
    // "Blur;5" and "" give nothing.
    return KindOfKeyword(action.substr(0, action.find(';')));
}

std::string DefaultActionString(ActionKind kind) { return KindInfo(kind).defaultString; }

}  // namespace pictorix
