/*
 * Builds the panel shown while no action is selected: an empty kind, no controls to fill or
 * compose, and no connections, so it never writes anything.
 */
#include "ui/panels/no_action_panel.h"

#include <QLabel>
#include <QVBoxLayout>

NoActionPanel::NoActionPanel(ActionPanelHost& host, QWidget* parent)
    : ActionPanel(host, TranslatedWindow::NoActionPanel, std::string(), QStringLiteral("Action settings"),
                  QStringLiteral("frmgb2actionsettings"), parent) {
    // A newcomer sees where the settings come from.
    auto* layout = new QVBoxLayout(groupBox());
    auto* hint = new QLabel(QStringLiteral("Add an action with \"Add action\" or select one in the list: its "
                                           "settings appear here."),
                            groupBox());
    hint->setObjectName(QStringLiteral("lblnoactionhint"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    // Disabling the label draws its text greyed, marking it as a hint rather than a setting.
    hint->setEnabled(false);
    layout->addWidget(hint);
}
