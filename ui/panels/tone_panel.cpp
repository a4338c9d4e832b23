/*
 * Shared base of the contrast and brightness panels, where Names supplies each panel's window,
 * action kind, captions, object names and arrow range. The slider from -100 to 100 holds the value
 * and writes back, and the signed box only moves it. compose formats the slider's value alone.
 */
#include "ui/panels/tone_panel.h"

#include "ui/widgets.h"

TonePanel::TonePanel(ActionPanelHost& host, const Names& names, QWidget* parent)
    : ActionPanel(host, names.window, names.kind, QString::fromLatin1(names.caption), QString::fromLatin1(names.objectName), parent) {
    QGroupBox* box = groupBox();
    MakeLabel(box, QString::fromLatin1(names.sliderLabel), 16, 28);
    slider_ = new QSlider(Qt::Horizontal, box);
    slider_->setObjectName(QString::fromLatin1(names.slider));
    slider_->setRange(-100, 100);
    slider_->setGeometry(16, 48, 290, 26);
    slider_->setTickPosition(QSlider::TicksBelow);
    // Ticks every 100 mark -100, 0 and 100, which the three labels below sit under. The middle
    // label is centred at 16 + 145, and the right one ends at 306.
    slider_->setTickInterval(100);
    MakeLabel(box, QStringLiteral("-100%"), 16, 76);
    QLabel* middle = MakeLabel(box, QStringLiteral("0%"), 0, 76);
    middle->move(16 + 145 - middle->width() / 2, 76);
    QLabel* right = MakeLabel(box, QStringLiteral("100%"), 0, 76);
    right->move(16 + 290 - right->width(), 76);

    box_ = MakeNumberBox(box, names.box, 4, names.arrowsMinimum, names.arrowsMaximum, 0);
    box_.edit->setGeometry(16, 104, 60, 24);
    box_.arrows->setGeometry(box_.edit->x() + box_.edit->width(), 104, box_.arrows->width(), 24);
    InstallKeyFilter(box_.edit, KeyFilterKind::Signed, -100, 100);

    connect(slider_, &QSlider::valueChanged, this, &TonePanel::onSliderChanged);
    connect(box_.edit, &QLineEdit::textChanged, this, &TonePanel::onBoxChanged);
}

void TonePanel::fill(const pictorix::ActionFields& fields) {
    // The amount is parsed from the whole action text, and the slider clamps it into -100..100.
    slider_->setValue(pictorix::ParseTone(fields.action()).amount);
    box_.edit->setText(QString::number(slider_->value()));
}

std::string TonePanel::compose() const { return pictorix::FormatTone(kind().c_str(), {slider_->value()}); }

void TonePanel::onSliderChanged() {
    if (!writeBack()) return;
    const QString shown = QString::number(slider_->value());
    if (box_.edit->text() != shown) box_.edit->setText(shown);
}

void TonePanel::onBoxChanged() {
    const QString text = box_.edit->text();
    // A lone minus sign is a number still being typed, so it leaves the slider alone.
    if (text.isEmpty() || text == QLatin1String("-")) return;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok) slider_->setValue(value);
}
