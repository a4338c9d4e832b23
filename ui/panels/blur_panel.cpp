/*
 * Builds the blur panel: a slider holding the radius in tenths of a pixel, a label showing it in
 * pixels, and fixed scale marks under the slider. The slider's value is the only state; fill sets
 * it from the parsed action, compose formats it back, and each slider change writes the action
 * back and refreshes the label.
 */
#include "ui/panels/blur_panel.h"

#include <QLocale>
#include <cstdlib>

QString TenthsText(int tenths) {
    const QString whole = QString::number(tenths / 10);
    const int tenth = std::abs(tenths % 10);
    // Integer division drops the sign of values between -9 and -1: for -5, whole is "0" and tenth
    // 5, so the minus is added here, giving "-0.5"; for -15, whole is already "-1", giving "-1.5".
    QString text = (tenths < 0 && tenths > -10 ? QStringLiteral("-") : QString()) + whole;
    if (tenth != 0) text += QLocale().decimalPoint() + QString::number(tenth);
    return text;
}

BlurPanel::BlurPanel(ActionPanelHost& host, QWidget* parent)
    : ActionPanel(host, TranslatedWindow::BlurPanel, "blur", QStringLiteral("Blur"), QStringLiteral("frmgb2blur"), parent) {
    QGroupBox* box = groupBox();
    MakeLabel(box, QStringLiteral("Blur radius"), 16, 28);
    radiusLabel_ = MakeLabel(box, QString(), 110, 28, "lbl2blur");
    radiusSlider_ = new QSlider(Qt::Horizontal, box);
    radiusSlider_->setObjectName(QStringLiteral("tb2blur"));
    // 0 to 50 tenths is 0 to 5.0 pixels; the start value 5 is 0.5 pixels, and the marks below sit
    // at 0, 25 and 50.
    radiusSlider_->setRange(0, 50);
    radiusSlider_->setValue(5);
    radiusSlider_->setTickPosition(QSlider::TicksBelow);
    radiusSlider_->setTickInterval(5);
    radiusSlider_->setGeometry(16, 48, 290, 26);
    // Fixed marks: they are not the locale's numbers.
    MakeLabel(box, QStringLiteral("0"), 16, 76);
    QLabel* middle = MakeLabel(box, QStringLiteral("2.5"), 0, 76);
    // Centres the "2.5" mark on the slider's midpoint (x 16 + 145); the "5.0" mark below is
    // right-aligned to the slider's right edge at x 306.
    middle->move(16 + 145 - middle->width() / 2, 76);
    QLabel* right = MakeLabel(box, QStringLiteral("5.0"), 0, 76);
    right->move(16 + 290 - right->width(), 76);
    showRadius();
    connect(radiusSlider_, &QSlider::valueChanged, this, &BlurPanel::onRadiusChanged);
}

void BlurPanel::fill(const pictorix::ActionFields& fields) {
    // QSlider clamps a parsed value outside 0 to 50 to the nearest end. setValue emits
    // valueChanged, but writeBack returns false while filling, so the label is refreshed here
    // instead.
    radiusSlider_->setValue(pictorix::ParseBlur(fields.action()).tenths);
    showRadius();
}

std::string BlurPanel::compose() const { return pictorix::FormatBlur({radiusSlider_->value()}); }

void BlurPanel::onRadiusChanged() {
    // Stops before the label update when nothing is selected or the panel is filling; fill then
    // refreshes the label itself.
    if (!writeBack()) return;
    showRadius();
}

void BlurPanel::showRadius() {
    radiusLabel_->setText(TenthsText(radiusSlider_->value()));
    radiusLabel_->adjustSize();
}
