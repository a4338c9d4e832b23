/*
 * Builds and runs the placement controls both watermark panels share: position, X and Y offsets
 * with units, opacity, rotation and transparency. build must run first, since fill, compose and
 * languageChanged use the widgets it creates. It lays them out in rows 30 pixels apart and tells
 * the panel where its own controls may start. fill and compose move the placement fields between
 * an action and these controls, leaving the write-back to the owning panel.
 */
#include "ui/panels/watermark_placement.h"

#include "ui/widgets.h"

namespace {

// Joins prefix and name, so "p" and "cbdirection" give "pcbdirection", and an empty prefix leaves
// the name as it is.
QString Prefixed(const char* prefix, const char* name) { return QString::fromLatin1(prefix) + QLatin1String(name); }

}  // namespace

int WatermarkPlacementControls::build(QWidget* box, const char* prefix, const QString& transparencyCaption, int top) {
    int row = top;
    // Labels are placed 4 pixels lower than the control in their row.
    MakeLabel(box, QStringLiteral("Position:"), 16, row + 4);
    direction = MakeList(box, Prefixed(prefix, "cbdirection"),
                         {QStringLiteral("Bottom-Left"), QStringLiteral("Bottom-Right"), QStringLiteral("Top-Left"),
                          QStringLiteral("Top-Right"), QStringLiteral("Center")});
    // A new watermark starts at index 4, Center.
    direction->setCurrentIndex(4);
    direction->setGeometry(90, row, 140, 24);
    row += 30;

    const QStringList units = {QStringLiteral("pixels"), QStringLiteral("percent")};
    xLabel = MakeLabel(box, QStringLiteral("X offset:"), 16, row + 4);
    x = MakeNumberBox(box, qPrintable(Prefixed(prefix, "sewmx")), 5, 0, 10000, 5);
    x.edit->setGeometry(90, row, 60, 24);
    xUnit = MakeList(box, Prefixed(prefix, "lbwmxt"), units);
    xUnit->setGeometry(0, row, 90, 24);
    row += 30;
    yLabel = MakeLabel(box, QStringLiteral("Y offset:"), 16, row + 4);
    y = MakeNumberBox(box, qPrintable(Prefixed(prefix, "sewmy")), 5, 0, 10000, 5);
    y.edit->setGeometry(90, row, 60, 24);
    yUnit = MakeList(box, Prefixed(prefix, "lbwmyt"), units);
    yUnit->setGeometry(0, row, 90, 24);
    AlignColumn({{xLabel, x, xUnit}, {yLabel, y, yUnit}});
    row += 30;

    opacityLabel = MakeLabel(box, QStringLiteral("Opacity:"), 16, row + 4);
    opacity = MakeNumberBox(box, qPrintable(Prefixed(prefix, "sewmopacity")), 3, 0, 100, 0);
    // The opacity box sits 5 pixels behind its label, its arrows right after it, and the % label 5
    // pixels further on.
    opacity.edit->setGeometry(opacityLabel->x() + opacityLabel->width() + 5, row, 45, 24);
    opacity.arrows->setGeometry(opacity.edit->x() + opacity.edit->width(), row, opacity.arrows->width(), 24);
    percentLabel = MakeLabel(box, QStringLiteral("%"), opacity.arrows->x() + opacity.arrows->width() + 5, row + 4);
    row += 30;

    rotationLabel = MakeLabel(box, QStringLiteral("Rotate Watermark:"), 16, row + 4);
    rotation = new QComboBox(box);
    rotation->setObjectName(Prefixed(prefix, "serotatewm"));
    rotation->setEditable(true);
    // NoInsert keeps typed angles out of the preset list. The three-character limit and the 0..360
    // key filter bound what can be typed.
    rotation->setInsertPolicy(QComboBox::NoInsert);
    rotation->addItems({QStringLiteral("45"), QStringLiteral("90"), QStringLiteral("180"), QStringLiteral("270")});
    rotation->lineEdit()->setMaxLength(3);
    rotation->setEditText(QStringLiteral("0"));
    rotation->setGeometry(rotationLabel->x() + rotationLabel->width() + 5, row, 60, 24);
    rotationArrows = new UpDown(box);
    rotationArrows->setObjectName(Prefixed(prefix, "serotatewmupdown"));
    rotationArrows->setRange(0, 360);
    // The arrows step the rotation box's own line edit, within 0..360.
    rotationArrows->setBuddy(rotation->lineEdit());
    rotationArrows->setGeometry(rotation->x() + rotation->width(), row, rotationArrows->width(), 24);
    degreesLabel =
        MakeLabel(box, QStringLiteral("degrees"), rotationArrows->x() + rotationArrows->width() + 5, row + 4);
    row += 30;

    transparent = new QCheckBox(transparencyCaption, box);
    transparent->setObjectName(Prefixed(prefix, "cbtransparent"));
    // Transparency starts on for a new watermark.
    transparent->setChecked(true);
    transparent->move(16, row);
    transparent->adjustSize();
    // From a top of 80, the rows sit at 80, 110, 140, 170 and 200, the check box at 230, and 256
    // is returned.
    row += 26;

    for (QLineEdit* edit : {x.edit, y.edit}) InstallKeyFilter(edit, KeyFilterKind::Digits);
    InstallKeyFilter(opacity.edit, KeyFilterKind::Digits, 0, 100);
    InstallKeyFilter(rotation->lineEdit(), KeyFilterKind::Digits, 0, 360);
    return row;
}

void WatermarkPlacementControls::fill(const pictorix::ActionFields& fields) {
    using F = pictorix::PlacementField;
    // The position field is taken as the list index, the same number compose writes.
    direction->setCurrentIndex(fields.integer(F::Position));
    x.edit->setText(QString::fromStdString(fields.text(F::OffsetX)));
    y.edit->setText(QString::fromStdString(fields.text(F::OffsetY)));
    SelectUnit(xUnit, fields.text(F::OffsetXUnit));
    SelectUnit(yUnit, fields.text(F::OffsetYUnit));
    opacity.edit->setText(QString::fromStdString(fields.text(F::Opacity)));
    // The rotation text is set as written, also when it is none of the preset entries.
    rotation->setEditText(QString::fromStdString(fields.text(F::Rotation)));
    transparent->setChecked(fields.boolean(F::Transparency));
}

void WatermarkPlacementControls::compose(pictorix::ActionText& action) const {
    using F = pictorix::PlacementField;
    // The position goes out as the list index, matching fill, and the units go through UnitWord
    // from their list indexes.
    action.set(F::Position, std::to_string(direction->currentIndex()))
        .set(F::OffsetX, x.edit->text().toStdString())
        .set(F::OffsetY, y.edit->text().toStdString())
        .set(F::OffsetXUnit, UnitWord(xUnit->currentIndex()))
        .set(F::OffsetYUnit, UnitWord(yUnit->currentIndex()))
        .set(F::Opacity, opacity.edit->text().toStdString())
        .set(F::Rotation, rotation->currentText().toStdString())
        .set(F::Transparency, pictorix::BooleanField(transparent->isChecked()));
}

void WatermarkPlacementControls::languageChanged() {
    AlignColumn({{xLabel, x, xUnit}, {yLabel, y, yUnit}});
    // Only x positions change: each box and label keeps its row and moves behind its translated
    // label.
    opacity.edit->move(opacityLabel->x() + opacityLabel->width() + 5, opacity.edit->y());
    opacity.arrows->move(opacity.edit->x() + opacity.edit->width(), opacity.arrows->y());
    percentLabel->move(opacity.arrows->x() + opacity.arrows->width() + 5, percentLabel->y());
    rotation->move(rotationLabel->x() + rotationLabel->width() + 5, rotation->y());
    rotationArrows->move(rotation->x() + rotation->width(), rotationArrows->y());
    degreesLabel->move(rotationArrows->x() + rotationArrows->width() + 5, degreesLabel->y());
    // The lists keep their choices: the panel still shows its action's values.
}
