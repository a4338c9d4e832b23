/*
 * Edits a rotate action: a whole-degree angle from 0 to 360 and the colour of the area the
 * rotation uncovers. The slider holds the angle. The editable box, with preset angles and arrows,
 * only moves the slider, and the slider's handler writes back and then puts its value into the
 * box. compose reads the angle from the slider alone, so text in the box counts only once the
 * slider has taken it.
 */
#include "ui/panels/rotate_panel.h"

#include "ui/widgets.h"

RotatePanel::RotatePanel(ActionPanelHost& host, QWidget* parent)
    : ActionPanel(host, TranslatedWindow::RotatePanel, "rotate", QStringLiteral("Rotate"), QStringLiteral("frmgb2rotate"), parent) {
    QGroupBox* box = groupBox();
    MakeLabel(box, QStringLiteral("Angle"), 16, 28);
    angleSlider_ = new QSlider(Qt::Horizontal, box);
    angleSlider_->setObjectName(QStringLiteral("tbrotateimg"));
    angleSlider_->setRange(0, 360);
    angleSlider_->setTickPosition(QSlider::NoTicks);
    angleSlider_->setGeometry(16, 48, 290, 26);

    angleBox_ = new QComboBox(box);
    angleBox_->setObjectName(QStringLiteral("serotateimg"));
    angleBox_->setEditable(true);
    // NoInsert keeps typed angles out of the preset list.
    angleBox_->setInsertPolicy(QComboBox::NoInsert);
    angleBox_->addItems({QStringLiteral("45"), QStringLiteral("90"), QStringLiteral("180"), QStringLiteral("270")});
    angleBox_->lineEdit()->setMaxLength(3);
    angleBox_->setEditText(QStringLiteral("0"));
    angleBox_->setGeometry(16, 84, 70, 24);
    angleArrows_ = new UpDown(box);
    angleArrows_->setObjectName(QStringLiteral("UpDown11"));
    angleArrows_->setRange(0, 360);
    // The arrows step the box's line edit, and their changing signal goes through the same parsing
    // as typed text.
    angleArrows_->setBuddy(angleBox_->lineEdit());
    angleArrows_->setGeometry(angleBox_->x() + angleBox_->width(), 84, angleArrows_->width(), 24);
    MakeLabel(box, QStringLiteral("degrees"), angleArrows_->x() + angleArrows_->width() + 5, 88);
    InstallKeyFilter(angleBox_->lineEdit(), KeyFilterKind::Digits, 0, 360);

    colourLabel_ = MakeLabel(box, QStringLiteral("Background color:"), 16, 130, "lblBackgroungcolor");
    backgroundSwatch_ = MakeSwatch(box, "imgrotatecolor");
    colourButton_ = new QPushButton(QStringLiteral("Change..."), box);
    colourButton_->setObjectName(QStringLiteral("Button8"));
    colourButton_->adjustSize();
    PaintSwatch(backgroundSwatch_, colour_);
    // languageChanged places the swatch and button beside the label, so the constructor reuses it
    // for the first layout.
    languageChanged();

    connect(angleSlider_, &QSlider::valueChanged, this, &RotatePanel::onAngleSliderChanged);
    connect(angleBox_->lineEdit(), &QLineEdit::textChanged, this, &RotatePanel::onAngleBoxChanged);
    connect(angleArrows_, &UpDown::changing, this, &RotatePanel::onAngleArrowsClicked);
    connect(colourButton_, &QPushButton::clicked, this, &RotatePanel::onColourClicked);
}

void RotatePanel::fill(const pictorix::ActionFields& fields) {
    // The panel takes whole degrees only.
    angleSlider_->setValue(fields.integer(pictorix::RotateField::Angle));
    colour_ = fields.colour(pictorix::RotateField::Background);
    PaintSwatch(backgroundSwatch_, colour_);
    // The slider clamps to 0..360 and emits nothing when its value is unchanged, so the box is set
    // here from the slider. An angle of 400 shows as 360.
    angleBox_->setEditText(QString::number(angleSlider_->value()));
}

std::string RotatePanel::compose() const {
    // Unlike a new action, the panel writes no empty third field.
    return pictorix::ActionText(kind())
        .set(pictorix::RotateField::Angle, std::to_string(angleSlider_->value()))
        .set(pictorix::RotateField::Background, pictorix::ColourField(colour_))
        .format();
}

void RotatePanel::onAngleSliderChanged() {
    // If writeBack fails, the box keeps its text.
    if (!writeBack()) return;
    const QString shown = QString::number(angleSlider_->value());
    // Comparing first avoids a needless textChanged, which would only parse the same text and set
    // the slider to its own value.
    if (angleBox_->currentText() != shown) angleBox_->setEditText(shown);
}

void RotatePanel::onAngleBoxChanged() {
    const QString text = angleBox_->currentText();
    // An empty box, as while retyping, leaves the slider alone. Text that is no number is ignored,
    // and a number beyond 0..360 is clamped by the slider.
    if (text.isEmpty()) return;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok) angleSlider_->setValue(value);
}

void RotatePanel::onAngleArrowsClicked() { onAngleBoxChanged(); }

void RotatePanel::onColourClicked() {
    if (const auto chosen = panelDialogs().chooseColour(this, colour_)) {
        colour_ = *chosen;
        PaintSwatch(backgroundSwatch_, colour_);
    }
    // Writes back even when the dialog was cancelled.
    writeBack();
}

void RotatePanel::languageChanged() {
    colourLabel_->adjustSize();
    // The swatch and button are centred on the label's middle. A label at y 130 and 16 high gives
    // 138, so a 24-high swatch goes to 126.
    const int y = colourLabel_->y() + colourLabel_->height() / 2;
    backgroundSwatch_->move(colourLabel_->x() + colourLabel_->width() + 5, y - backgroundSwatch_->height() / 2);
    colourButton_->move(backgroundSwatch_->x() + backgroundSwatch_->width() + 5, y - colourButton_->height() / 2);
}
