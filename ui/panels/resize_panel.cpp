/*
 * Edits a resize action: a width and a height, each a digits-only box with a pixels/percent list,
 * and a list saying whether both sides are set or only one with the aspect ratio kept. fill loads
 * these from an action's fields and compose writes them back as text. Any edit or list change
 * writes back at once through onSizeChanged.
 */
#include "ui/panels/resize_panel.h"


#include "ui/widgets.h"

ResizePanel::ResizePanel(ActionPanelHost& host, QWidget* parent)
    : ActionPanel(host, TranslatedWindow::ResizePanel, "resize", QStringLiteral("Resize"), QStringLiteral("frmgb2resize"), parent) {
    QGroupBox* box = groupBox();
    // Both unit lists share these two entries, and compose turns a list index back into its word
    // with UnitWord.
    const QStringList units = {QStringLiteral("pixels"), QStringLiteral("percent")};
    widthLabel_ = MakeLabel(box, QStringLiteral("Width:"), 16, 36);
    widthBox_ = MakeNumberBox(box, "sewidth", 5, 0, 10000, 100);
    widthBox_.edit->setGeometry(70, 32, 60, 24);
    widthUnitList_ = MakeList(box, QStringLiteral("lbwt"), units);
    widthUnitList_->setGeometry(0, 32, 90, 24);
    heightLabel_ = MakeLabel(box, QStringLiteral("Height:"), 16, 68);
    heightBox_ = MakeNumberBox(box, "seheight", 5, 0, 10000, 100);
    heightBox_.edit->setGeometry(70, 64, 60, 24);
    heightUnitList_ = MakeList(box, QStringLiteral("lbht"), units);
    heightUnitList_->setGeometry(0, 64, 90, 24);
    MakeLabel(box, QStringLiteral("Use:"), 16, 104, "Label3");
    // Entry i stands for kResizeModeWords[i] in fill and compose, so the order of these three
    // entries must match that table.
    modeList_ = MakeList(box, QStringLiteral("lbuse"),
                      {QStringLiteral("Both width and height"), QStringLiteral("Width (keep aspect ratio)"),
                       QStringLiteral("Height (keep aspect ratio)")});
    modeList_->setGeometry(16, 122, 200, 24);
    for (QLineEdit* edit : {widthBox_.edit, heightBox_.edit}) InstallKeyFilter(edit, KeyFilterKind::Digits);
    AlignColumn({{widthLabel_, widthBox_, widthUnitList_}, {heightLabel_, heightBox_, heightUnitList_}});
    // Stretches the mode list so its right edge meets the width unit list's. With that list at x
    // 140 and 90 wide, the mode list becomes 230 - 16 = 214 wide.
    modeList_->resize(widthUnitList_->x() + widthUnitList_->width() - modeList_->x(), modeList_->height());

    // These connections also fire when fill sets the boxes and lists, since textChanged and
    // currentIndexChanged follow programmatic changes too.
    for (QLineEdit* edit : {widthBox_.edit, heightBox_.edit})
        connect(edit, &QLineEdit::textChanged, this, &ResizePanel::onSizeChanged);
    for (QComboBox* list : {widthUnitList_, heightUnitList_, modeList_})
        connect(list, &QComboBox::currentIndexChanged, this, &ResizePanel::onSizeChanged);
}

void ResizePanel::fill(const pictorix::ActionFields& fields) {
    using pictorix::ResizeField;
    widthBox_.edit->setText(QString::fromStdString(fields.text(ResizeField::Width)));
    heightBox_.edit->setText(QString::fromStdString(fields.text(ResizeField::Height)));
    SelectUnit(widthUnitList_, fields.text(ResizeField::WidthUnit));
    SelectUnit(heightUnitList_, fields.text(ResizeField::HeightUnit));
    const std::string& mode = fields.text(ResizeField::Mode);
    // A mode word matching none of the three leaves the list on its previous entry.
    for (int i = 0; i < 3; ++i)
        if (mode == pictorix::kResizeModeWords[i]) modeList_->setCurrentIndex(i);
}

std::string ResizePanel::compose() const {
    using pictorix::ResizeField;
    // An index outside 0..2, such as -1 for a list with no current entry, writes mode word 0.
    const int mode = modeList_->currentIndex();
    // The boxes' text as it stands, also when it is empty.
    return pictorix::ActionText(kind())
        .set(ResizeField::Width, widthBox_.edit->text().toStdString())
        .set(ResizeField::Height, heightBox_.edit->text().toStdString())
        .set(ResizeField::WidthUnit, UnitWord(widthUnitList_->currentIndex()))
        .set(ResizeField::HeightUnit, UnitWord(heightUnitList_->currentIndex()))
        .set(ResizeField::Mode, pictorix::kResizeModeWords[mode >= 0 && mode < 3 ? mode : 0])
        .format();
}

void ResizePanel::onSizeChanged() { writeBack(); }

void ResizePanel::languageChanged() {
    // Translated labels change width, so the columns and the mode list's width are worked out
    // again as in the constructor.
    AlignColumn({{widthLabel_, widthBox_, widthUnitList_}, {heightLabel_, heightBox_, heightUnitList_}});
    modeList_->resize(widthUnitList_->x() + widthUnitList_->width() - modeList_->x(), modeList_->height());
    // The translated lists keep their choices: the panel still shows its action's values.
}
