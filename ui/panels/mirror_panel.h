/*
 * Declares the mirror panel: two check boxes whose states are the action's left-right and
 * top-bottom fields, written back after each click.
 */
#pragma once
// The mirror panel: the two independent swaps.
#include <QCheckBox>

#include "ui/panels/action_panel.h"

class MirrorPanel : public ActionPanel {
    Q_OBJECT
   public:
    explicit MirrorPanel(ActionPanelHost& host, QWidget* parent = nullptr);

    void fill(const pictorix::ActionFields& fields) override;
    std::string compose() const override;

    void onSwapClicked();

   private:
    QCheckBox* leftRightBox_;
    QCheckBox* topBottomBox_;
};
