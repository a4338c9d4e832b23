#pragma once
// The canvas size panel: the new width and height of the picture area.
#include "ui/panels/action_panel.h"

class CanvasSizePanel : public ActionPanel {
    Q_OBJECT
   public:
    explicit CanvasSizePanel(ActionPanelHost& host, QWidget* parent = nullptr);

    void fill(const pictorix::ActionFields& fields) override;
    std::string compose() const override;
    void languageChanged() override;

    void onSizeChanged();

   private:
    std::vector<ColumnRow> rows_;
};
