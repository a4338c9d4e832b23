#pragma once
// The picture watermark panel. Unlike the other panels it writes back on a few events
// only (a chosen list entry, a click into a box, the transparency box, a new file or
// colour); what is typed in a box reaches the action at the next of them.
#include <QPushButton>

#include "ui/panels/watermark_placement.h"

class PictureWatermarkPanel : public ActionPanel {
    Q_OBJECT
   public:
    explicit PictureWatermarkPanel(ActionPanelHost& host, QWidget* parent = nullptr);

    void fill(const pictorix::ActionFields& fields) override;
    std::string compose() const override;
    void languageChanged() override;

    // The write-back; every run, written or not, enables the transparent colour's
    // controls exactly when transparency is used.
    void onPlacementChanged();
    void onBrowseClicked();
    void onColourClicked();

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

   private:
    WatermarkPlacementControls placement_;
    QLineEdit* fileBox_;
    QPushButton* browseButton_;
    QLabel* colourLabel_;
    QLabel* transparentSwatch_;
    QPushButton* colourButton_;
    std::int32_t colour_ = 0x00FFFFFF;
};
