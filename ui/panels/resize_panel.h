#pragma once
// The resize panel: the new width and height with their units, and which of them to set.
#include <QComboBox>

#include "ui/panels/action_panel.h"

class ResizePanel : public ActionPanel {
    Q_OBJECT
   public:
    explicit ResizePanel(ActionPanelHost& host, QWidget* parent = nullptr);

    void fill(const pictorix::ActionFields& fields) override;
    std::string compose() const override;
    void languageChanged() override;

    void onSizeChanged();

   private:
    QLabel* widthLabel_;
    QLabel* heightLabel_;
    NumberBox widthBox_;
    NumberBox heightBox_;
    QComboBox* widthUnitList_;
    QComboBox* heightUnitList_;
    QComboBox* modeList_;
};
