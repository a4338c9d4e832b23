/*
 * Configures the shared tone panel for contrast with its keyword, caption, control names and the
 * limits -100 to 100.
 */
#include "ui/panels/contrast_panel.h"

ContrastPanel::ContrastPanel(ActionPanelHost& host, QWidget* parent)
    : TonePanel(host,
                {TranslatedWindow::ContrastPanel, "contrast", "Contrast", "frmgb2contrast", "Contrast value", "tb2contrast", "se2contrast", -100, 100},
                parent) {}
