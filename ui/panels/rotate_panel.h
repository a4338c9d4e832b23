#pragma once
// The rotate panel: the angle on a slider with a box of its own, and the colour of the
// area the rotation uncovers.
#include <QComboBox>
#include <QPushButton>
#include <QSlider>

#include "ui/panels/action_panel.h"

class RotatePanel : public ActionPanel {
    Q_OBJECT
   public:
    explicit RotatePanel(ActionPanelHost& host, QWidget* parent = nullptr);

    void fill(const pictorix::ActionFields& fields) override;
    std::string compose() const override;
    void languageChanged() override;

    // The write-back: the slider is the master of the angle.
    void onAngleSliderChanged();
    // The box moves the slider.
    void onAngleBoxChanged();
    void onAngleArrowsClicked();
    void onColourClicked();

   private:
    QSlider* angleSlider_;
    QComboBox* angleBox_;
    UpDown* angleArrows_;
    QLabel* colourLabel_;
    QLabel* backgroundSwatch_;
    QPushButton* colourButton_;
    std::int32_t colour_ = 0x00FFFFFF;
};
