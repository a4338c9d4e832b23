#include "ui/panels/no_action_panel.h"

NoActionPanel::NoActionPanel(ActionPanelHost& host, QWidget* parent)
    : ActionPanel(host, TranslatedWindow::NoActionPanel, std::string(), QStringLiteral("Action settings"), QStringLiteral("frmgb2actionsettings"),
                  parent) {}
