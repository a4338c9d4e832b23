/*
 * Runs one action string on a bitmap. ApplyAction finds the kind from the keyword, and Dispatch
 * parses that kind's parameters and calls the matching operation. Any Error from either step is
 * rethrown naming the action. A resize or crop with an unknown mode, a resize of an empty picture
 * and a picture watermark whose file check fails leave the bitmap unchanged. The purpose matters
 * only for blur.
 */
#include "actions/apply_action.h"

#include <string_view>

#include "actions/action_kinds.h"
#include "actions/action_parameters.h"
#include "actions/action_string.h"
#include "core/error.h"
#include "operations/geometry.h"
#include "operations/resample.h"
#include "operations/tone.h"
#include "operations/watermark.h"

namespace pictorix {

namespace {

void Dispatch(ActionKind kind, const std::string& action, Bitmap& bitmap, ActionPurpose purpose) {
    switch (kind) {
        case ActionKind::Resize:
            // An empty picture is passed over before any field is read.
            if (bitmap.width() <= 0 || bitmap.height() <= 0) break;
            // The parse comes after the size check, so even a malformed resize of an empty picture
            // does not throw.
            if (const auto p = ParseResize(action)) ResizeBitmap(bitmap, p->target);
            break;
        case ActionKind::Crop:
            // The label quotes the action, so an error the crop raises with it already holds the
            // quoted action and ApplyAction rethrows it unchanged.
            if (const auto p = ParseCrop(action)) CropBitmap(bitmap, p->region, "The action \"" + action + "\"");
            break;
        case ActionKind::Rotate: {
            const RotateParameters p = ParseRotate(action);
            // Resolving here turns a system-colour value into the pixel colour that the rotation
            // fills with.
            RotateBitmap(bitmap, ResolveColour(p.background), p.angle);
            break;
        }
        case ActionKind::Mirror: {
            const MirrorParameters p = ParseMirror(action);
            // Both flips may apply, left-right before top-bottom.
            if (p.leftRight) MirrorBitmap(bitmap, MirrorDirection::LeftRight);
            if (p.topBottom) MirrorBitmap(bitmap, MirrorDirection::TopBottom);
            break;
        }
        case ActionKind::CanvasSize: {
            const CanvasSizeParameters p = ParseCanvasSize(action);
            CanvasSize(bitmap, p.width, p.height);
            break;
        }
        case ActionKind::Contrast:
            ChangeContrast(bitmap, ParseTone(action).amount);
            break;
        case ActionKind::Brightness:
            ChangeBrightness(bitmap, ParseTone(action).amount);
            break;
        case ActionKind::Blur: {
            const int tenths = ParseBlur(action).tenths;
            if (purpose == ActionPurpose::ConversionRun) {
                // The radius is in pixels: for example, 5 tenths gives 0.5.
                GaussianBlur(bitmap, tenths / 10.0);
            } else {
                // The loop runs tenths + 1 passes: 5 gives six quick blurs, 0 still gives one, and
                // a negative value gives none.
                for (int pass = 0; pass <= tenths; ++pass) QuickBlur(bitmap);
            }
            break;
        }
        case ActionKind::TextWatermark: {
            const TextWatermarkParameters p = ParseTextWatermark(action);
            const WatermarkText text{p.lines, p.fontName, p.points, p.style, ResolveColour(p.colour),
                                     ResolveColour(p.background)};
            DrawTextWatermark(bitmap, p.placement, text);
            break;
        }
        case ActionKind::PictureWatermark: {
            // Without its file the action does nothing, whatever its other fields hold.
            if (!IsWatermarkFile(ActionFields(action).text(9))) break;
            const PictureWatermarkParameters p = ParsePictureWatermark(action);
            DrawPictureWatermark(bitmap, p.placement, p.file, ResolveColour(p.transparentColour));
            break;
        }
    }
}

}  // namespace

void ApplyAction(const std::string& action, Bitmap& bitmap, ActionPurpose purpose) {
    const std::optional<ActionKind> kind = KindOfAction(action);
    // Unknown kinds (misspelt or capitalised keywords, empty lines of an action list
    // file) change nothing.
    if (!kind) return;
    try {
        Dispatch(*kind, action, bitmap, purpose);
    } catch (const Error& e) {
        // Every failure names the action it comes from; conversion errors already do.
        const std::string quoted = "\"" + action + "\"";
        // Errors from field conversion or from the crop already quote the action, so they are
        // rethrown as they are instead of naming it twice.
        if (std::string_view(e.what()).find(quoted) != std::string_view::npos) throw;
        // Any other operation error gets the action prefixed, for example "The action \"blur;5\"
        // failed: ...".
        throw Error("The action " + quoted + " failed: " + e.what());
    }
}

}  // namespace pictorix
