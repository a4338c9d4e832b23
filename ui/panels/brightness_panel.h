#pragma once
// The brightness panel. Its arrows step further than the slider goes; the slider
// clamps what they set.
#include "ui/panels/tone_panel.h"

class BrightnessPanel : public TonePanel {
    Q_OBJECT
   public:
    explicit BrightnessPanel(ActionPanelHost& host, QWidget* parent = nullptr);
};
