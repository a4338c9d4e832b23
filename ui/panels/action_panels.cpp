/*
 * Maps an action kind to a newly created panel of the matching class, given the host and parent.
 * The panel is returned unfilled; with a parent, Qt's parent chain deletes it, otherwise the
 * caller must.
 */
#include "ui/panels/action_panels.h"

#include "ui/panels/blur_panel.h"
#include "ui/panels/brightness_panel.h"
#include "ui/panels/canvas_size_panel.h"
#include "ui/panels/contrast_panel.h"
#include "ui/panels/crop_panel.h"
#include "ui/panels/mirror_panel.h"
#include "ui/panels/picture_watermark_panel.h"
#include "ui/panels/resize_panel.h"
#include "ui/panels/rotate_panel.h"
#include "ui/panels/text_watermark_panel.h"

ActionPanel* CreateActionPanel(pictorix::ActionKind kind, ActionPanelHost& host, QWidget* parent) {
    using pictorix::ActionKind;
    // One case per panel class; each constructor builds its controls at once, so this call is the
    // only setup before the first fill.
    switch (kind) {
        case ActionKind::Rotate: return new RotatePanel(host, parent);
        case ActionKind::Mirror: return new MirrorPanel(host, parent);
        case ActionKind::Resize: return new ResizePanel(host, parent);
        case ActionKind::CanvasSize: return new CanvasSizePanel(host, parent);
        case ActionKind::Crop: return new CropPanel(host, parent);
        case ActionKind::Contrast: return new ContrastPanel(host, parent);
        case ActionKind::Brightness: return new BrightnessPanel(host, parent);
        case ActionKind::Blur: return new BlurPanel(host, parent);
        case ActionKind::TextWatermark: return new TextWatermarkPanel(host, parent);
        case ActionKind::PictureWatermark: return new PictureWatermarkPanel(host, parent);
    }
    // Reached when the kind matches none of the cases above; the caller then gets null and must
    // check for it.
    return nullptr;
}
