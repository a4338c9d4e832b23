#pragma once
// The text watermark panel: the placement, the background colour, the font and the text,
// which its box shows in that font on that background.
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/panels/watermark_placement.h"

class TextWatermarkPanel : public ActionPanel {
    Q_OBJECT
   public:
    explicit TextWatermarkPanel(ActionPanelHost& host, QWidget* parent = nullptr);

    void fill(const pictorix::ActionFields& fields) override;
    std::string compose() const override;
    void languageChanged() override;

    void onTextChanged();
    void onFontClicked();
    void onBackgroundClicked();

   protected:
    void resizeEvent(QResizeEvent* event) override;

   private:
    // The text box takes the font and the background colour.
    void showLook();

    WatermarkPlacementControls placement_;
    QPushButton* backgroundButton_;
    QPushButton* fontButton_;
    QPlainTextEdit* textBox_;
    std::int32_t background_ = 0x00FFFFFF;
    WatermarkFont font_;
};
