/*
 * Declares the contrast panel, a tone panel set up wholly by its constructor.
 */
#pragma once
// The contrast panel.
#include "ui/panels/tone_panel.h"

class ContrastPanel : public TonePanel {
    Q_OBJECT
   public:
    explicit ContrastPanel(ActionPanelHost& host, QWidget* parent = nullptr);
};
