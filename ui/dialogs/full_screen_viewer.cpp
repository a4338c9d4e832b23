/*
 * Shows one picture in a top-level window whose toolbar switches between a fitted view and a fixed
 * zoom percentage. ZoomView paints the picture. FullScreenViewer holds it in a scroll area and
 * chooses the mode: in fit mode the scroll area resizes the view to its viewport, while in zoom
 * mode the view sizes itself to the picture times the scale, and scroll bars appear. Typing in the
 * zoom box or pressing its up-down runs onZoomEdited, which leaves fit mode. The fit path writes
 * its computed percentage back through setZoomText, whose flag stops that write from looping into
 * onZoomEdited. Resizing the window re-runs the current mode.
 */
#include "ui/dialogs/full_screen_viewer.h"
#include "ui/language.h"
#include "ui/language_sections.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/rounding.h"
#include "ui/application.h"
#include "ui/widgets.h"

int FitZoomPercent(QSize view, QSize picture) {
    if (picture.isEmpty()) return 100;
    // Never enlarges: a picture that already fits is shown at 100.
    if (view.width() >= picture.width() && view.height() >= picture.height()) return 100;
    // Example: a 1000 x 500 picture in an 800 x 600 view gives ratios 0.8 (width) and 1.2
    // (height). The smaller one wins, so the result is 80.
    double ratio = std::min(static_cast<double>(view.height()) / picture.height(),
                            static_cast<double>(view.width()) / picture.width());
    return pictorix::RoundToInt(ratio * 100.0);
}

ZoomView::ZoomView(QWidget* parent) : QWidget(parent) {}

void ZoomView::setPicture(const QImage& picture) {
    picture_ = picture;
    // In fixed mode the widget is resized to the new picture's dimensions at the current scale.
    if (!fit_) setScale(scale_);
    update();
}

void ZoomView::setFit() {
    fit_ = true;
    // Drops the minimum size so the scroll area can shrink the widget to its viewport.
    setMinimumSize(0, 0);
    update();
}

void ZoomView::setScale(double scale) {
    fit_ = false;
    // A zoom of 0 would make the picture vanish; the smallest zoom is 1 percent.
    scale_ = std::max(scale, 0.01);
    // Ceil rounding keeps partial pixels, and every side is at least 1. Example: a 333 x 200
    // picture at 0.5 becomes 167 x 100.
    QSize size(std::max(1, static_cast<int>(std::ceil(picture_.width() * scale_))),
               std::max(1, static_cast<int>(std::ceil(picture_.height() * scale_))));
    size = size.boundedTo(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    setMinimumSize(0, 0);
    resize(size);
    update();
}

void ZoomView::paintEvent(QPaintEvent* event) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    // With smoothing off, zoomed pixels show as hard-edged blocks.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (fit_) {
        QSize size = picture_.size();
        // Shrinks only when the picture is larger than the widget in some dimension. A smaller
        // picture is drawn at its own size, centred.
        if (size.width() > width() || size.height() > height())
            size = size.scaled(this->size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        painter.drawImage(target, picture_);
        return;
    }
    // Only the exposed part is drawn: at a high zoom the whole picture would be huge.
    const QRectF exposed = QRectF(event->rect()).intersected(QRectF(0, 0, picture_.width() * scale_,
                                                                    picture_.height() * scale_));
    if (exposed.isEmpty()) return;
    // Maps the exposed rectangle back to picture pixels. Floor on the left and top and ceil on the
    // right and bottom make partly visible pixels draw whole. Example: scale 4 with exposed x from
    // 10 to 30 gives source columns 2 to 8, drawn at x 8 to 32.
    const int left = static_cast<int>(std::floor(exposed.left() / scale_));
    const int top = static_cast<int>(std::floor(exposed.top() / scale_));
    const int right = std::min(picture_.width(), static_cast<int>(std::ceil(exposed.right() / scale_)));
    const int bottom = std::min(picture_.height(), static_cast<int>(std::ceil(exposed.bottom() / scale_)));
    const QRect source(left, top, std::max(1, right - left), std::max(1, bottom - top));
    const QRectF target(source.left() * scale_, source.top() * scale_, source.width() * scale_,
                        source.height() * scale_);
    painter.drawImage(target, picture_, source);
}

void ZoomView::mouseDoubleClickEvent(QMouseEvent* event) {
    emit doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}

FullScreenViewer::FullScreenViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Tfrmfullscreen"));
    setWindowTitle(QStringLiteral("Preview"));
    setMinimumSize(230, 230);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(3);

    shrinkToFitButton_ = new QToolButton(bar);
    shrinkToFitButton_->setObjectName(QStringLiteral("btnstf"));
    shrinkToFitButton_->setText(QStringLiteral("Shrink to fit"));
    shrinkToFitButton_->setCheckable(true);
    shrinkToFitButton_->setChecked(true);

    zoomCombo_ = new QComboBox(bar);
    zoomCombo_->setObjectName(QStringLiteral("ComboBox1"));
    zoomCombo_->setEditable(true);
    // NoInsert: a typed value is not added to the list as a new entry.
    zoomCombo_->setInsertPolicy(QComboBox::NoInsert);
    zoomCombo_->addItems({"25", "50", "75", "100", "150", "200", "500", "1000"});
    zoomCombo_->lineEdit()->setMaxLength(4);
    // Pasted text cannot bring letters in either.
    zoomCombo_->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), zoomCombo_));
    // Set before the connections below exist, so no handler runs for it.
    zoomCombo_->setEditText(QStringLiteral("100"));
    zoomCombo_->setFixedWidth(70);
    zoomCombo_->lineEdit()->installEventFilter(this);

    zoomUpDown_ = new UpDown(bar);
    zoomUpDown_->setObjectName(QStringLiteral("UpDown1"));
    zoomUpDown_->setRange(1, 10000);
    zoomUpDown_->setPosition(100);
    zoomUpDown_->setBuddy(zoomCombo_->lineEdit());
    // Makes the up-down as tall as the combo box next to it.
    zoomUpDown_->setFixedHeight(zoomCombo_->sizeHint().height());

    percent_ = new QLabel(QStringLiteral("%"), bar);

    closeButton_ = new QToolButton(bar);
    closeButton_->setObjectName(QStringLiteral("ToolButton6"));
    closeButton_->setText(QStringLiteral("Close"));

    row->addWidget(shrinkToFitButton_);
    row->addSpacing(6);
    row->addWidget(zoomCombo_);
    row->addWidget(zoomUpDown_);
    row->addWidget(percent_);
    row->addSpacing(6);
    row->addWidget(closeButton_);
    row->addStretch(1);
    layout->addWidget(bar);

    image_ = new QScrollArea(this);
    image_->setObjectName(QStringLiteral("image"));
    image_->setAlignment(Qt::AlignCenter);
    image_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    image_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Resizable at start, because the viewer starts in fit mode with the button checked.
    image_->setWidgetResizable(true);
    view_ = new ZoomView;
    image_->setWidget(view_);
    layout->addWidget(image_, 1);

    connect(shrinkToFitButton_, &QToolButton::clicked, this, [this] { Guarded([this] { onShrinkToFitClicked(); }); });
    connect(zoomCombo_, &QComboBox::editTextChanged, this, [this] {
        // Edits made through setZoomText are skipped here, so showing the fit percentage doesn't
        // uncheck "Shrink to fit".
        if (!settingZoomText_) Guarded([this] { onZoomEdited(); });
    });
    connect(zoomUpDown_, &UpDown::changing, this, [this] { Guarded([this] { onZoomArrowPressed(); }); });
    connect(closeButton_, &QToolButton::clicked, this, [this] { onCloseClicked(); });
    connect(view_, &ZoomView::doubleClicked, this, [this] { onPictureDoubleClicked(); });

    resize(800, 600);
    // Starts at 800 x 600, limited to nine tenths of the primary screen's available area and
    // centred on it. Without a screen it keeps 800 x 600.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect desk = screen->availableGeometry();
        resize(size().boundedTo(desk.size() * 9 / 10));
        move(desk.center() - QPoint(width() / 2, height() / 2));
    }
    LanguageController::instance().attach(this, LanguageSection(TranslatedWindow::FullScreenViewer),
                                          {QStringLiteral("zoom*")});
}

QSize FullScreenViewer::viewSize() const { return image_->viewport()->size(); }

void FullScreenViewer::setPicture(const QImage& picture) {
    view_->setPicture(picture);
    onShrinkToFitClicked();
}

void FullScreenViewer::setZoomText(const QString& text) {
    settingZoomText_ = true;
    zoomCombo_->setEditText(text);
    settingZoomText_ = false;
}

void FullScreenViewer::onShrinkToFitClicked() {
    if (shrinkToFitButton_->isChecked()) {
        // With no picture nothing changes, not even the zoom text.
        if (view_->picture().isNull()) return;
        image_->setWidgetResizable(true);
        view_->setFit();
        // The percentage shown is computed for the scroll area's viewport, not for the whole
        // window.
        setZoomText(QString::number(FitZoomPercent(viewSize(), view_->picture().size())));
        return;
    }
    image_->setWidgetResizable(false);
    // Unchecking applies the zoom box's percentage. Text that doesn't parse gives 0, which
    // setScale raises to 1 percent.
    view_->setScale(zoomCombo_->currentText().toInt() / 100.0);
}

void FullScreenViewer::onZoomEdited() {
    shrinkToFitButton_->setChecked(false);
    // An emptied box silently becomes 100 through setZoomText, without re-entering this handler.
    if (zoomCombo_->currentText().isEmpty()) setZoomText(QStringLiteral("100"));
    image_->setWidgetResizable(false);
    // Example: "250" gives a scale of 2.5.
    view_->setScale(zoomCombo_->currentText().toInt() / 100.0);
}

// The up-down takes the same path as typing.
void FullScreenViewer::onZoomArrowPressed() { onZoomEdited(); }

void FullScreenViewer::onCloseClicked() { close(); }

void FullScreenViewer::onPictureDoubleClicked() { close(); }

void FullScreenViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // In fit mode this keeps the shown percentage in step with the new viewport size. In zoom mode
    // it re-applies the current scale.
    Guarded([this] { onShrinkToFitClicked(); });
}

bool FullScreenViewer::eventFilter(QObject* watched, QEvent* event) {
    // Only digits and backspace may be typed into the zoom box; editing keys that
    // type nothing (arrows, Delete) keep working.
    if (watched == zoomCombo_->lineEdit() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Backspace is checked by key code. Ctrl combinations pass, so shortcuts such as copy and
        // paste keep working, and the validator still filters what is pasted.
        if (!text.isEmpty() && key->key() != Qt::Key_Backspace && !(text.size() == 1 && text[0].isDigit()) &&
            !(key->modifiers() & Qt::ControlModifier))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
