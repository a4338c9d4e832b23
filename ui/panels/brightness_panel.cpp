/*
 * Configures the shared tone panel for brightness: its language section, keyword, caption, control
 * names and the limits -255 to 255.
 */
#include "ui/panels/brightness_panel.h"

BrightnessPanel::BrightnessPanel(ActionPanelHost& host, QWidget* parent)
    : TonePanel(host,
                {TranslatedWindow::BrightnessPanel, "brightness", "Brightness", "frmgb2brightness", "Brightness value", "tb2brightness", "se2brightness",
                 -255, 255},
                parent) {}
