#pragma once
// The empty panel, shown while no action is selected.
#include "ui/panels/action_panel.h"

class NoActionPanel : public ActionPanel {
    Q_OBJECT
   public:
    explicit NoActionPanel(ActionPanelHost& host, QWidget* parent = nullptr);
};
