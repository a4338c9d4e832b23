#pragma once
// The blur panel: the radius in tenths of a pixel on a slider, shown in pixels.
#include <QSlider>

#include "ui/panels/action_panel.h"

class BlurPanel : public ActionPanel {
    Q_OBJECT
   public:
    explicit BlurPanel(ActionPanelHost& host, QWidget* parent = nullptr);

    void fill(const pictorix::ActionFields& fields) override;
    std::string compose() const override;

    void onRadiusChanged();

   private:
    void showRadius();

    QSlider* radiusSlider_;
    QLabel* radiusLabel_;
};

// Tenths as a plain decimal number with the locale's decimal separator and no trailing
// zeros: 0 "0", 5 "0.5", 27 "2.7", 50 "5".
QString TenthsText(int tenths);
