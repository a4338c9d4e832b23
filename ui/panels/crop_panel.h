#pragma once
// The crop panel: cut margins from the edges, or keep a centred rectangle.
#include <QRadioButton>

#include "ui/panels/action_panel.h"

class CropPanel : public ActionPanel {
    Q_OBJECT
   public:
    explicit CropPanel(ActionPanelHost& host, QWidget* parent = nullptr);

    void fill(const pictorix::ActionFields& fields) override;
    std::string compose() const override;
    void languageChanged() override;

    void onCropChanged();

   private:
    QRadioButton* fromEdgesButton_;
    QRadioButton* fromCentreButton_;
    // Top, bottom, left, right, width, height: fields 2 to 7.
    std::vector<ColumnRow> rows_;
};
