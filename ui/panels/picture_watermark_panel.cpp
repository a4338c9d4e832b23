/*
 * Edits a picture watermark action: the shared placement controls built by placement_, a read-only
 * image path filled from a file dialog, and a transparent colour shown on a swatch. fill loads the
 * controls from an action's fields, and compose turns them back into action text with the
 * placement fields set first. Changes reach the action through onPlacementChanged. It is wired to
 * the path's text, chosen list entries, the transparency box, a newly chosen colour and mouse
 * releases in the X, Y and opacity boxes, so typed digits wait for one of these.
 */
#include "ui/panels/picture_watermark_panel.h"

#include <QEvent>

PictureWatermarkPanel::PictureWatermarkPanel(ActionPanelHost& host, QWidget* parent)
    : ActionPanel(host, TranslatedWindow::PictureWatermarkPanel, "picturewatermark", QStringLiteral("Picture Watermark"), QStringLiteral("frmgb2picturewm"),
                  parent) {
    QGroupBox* box = groupBox();
    MakeLabel(box, QStringLiteral("Watermark image:"), 16, 26);
    fileBox_ = new QLineEdit(box);
    fileBox_->setObjectName(QStringLiteral("eb1"));
    fileBox_->setReadOnly(true);
    browseButton_ = new QPushButton(QStringLiteral("Browse..."), box);
    browseButton_->setObjectName(QStringLiteral("bb1"));
    browseButton_->adjustSize();
    // The browse button's right edge sits at 308, and the path box fills the row from x 16 to 4
    // pixels before the button. With an 80-wide button, the button lands at x 228 and the box is
    // 228 - 4 - 16 = 208 wide.
    const int right = 308;
    browseButton_->move(right - browseButton_->width(), 44);
    fileBox_->setGeometry(16, 44, browseButton_->x() - 4 - 16, browseButton_->height());

    // build returns the y below its last row, so the colour row starts right beneath the
    // transparency check box.
    int row = placement_.build(box, "p", QStringLiteral("Use transparency"), 80);
    colourLabel_ = MakeLabel(box, QStringLiteral("Color:"), 34, row + 6, "lbltrcolor");
    transparentSwatch_ = MakeSwatch(box, "imgtrcolor");
    transparentSwatch_->move(colourLabel_->x() + colourLabel_->width() + 5, row);
    colourButton_ = new QPushButton(QStringLiteral("Change..."), box);
    colourButton_->setObjectName(QStringLiteral("Button8"));
    colourButton_->adjustSize();
    // Centres the button on row + 12, so a 30-high button goes to row - 3.
    colourButton_->move(transparentSwatch_->x() + transparentSwatch_->width() + 5, row + 12 - colourButton_->height() / 2);
    PaintSwatch(transparentSwatch_, colour_);

    connect(fileBox_, &QLineEdit::textChanged, this, &PictureWatermarkPanel::onPlacementChanged);
    connect(browseButton_, &QPushButton::clicked, this, &PictureWatermarkPanel::onBrowseClicked);
    connect(colourButton_, &QPushButton::clicked, this, &PictureWatermarkPanel::onColourClicked);
    // activated fires only on a user's choice, so fill setting these lists does not write back.
    for (QComboBox* list : {placement_.direction, placement_.xUnit, placement_.yUnit, placement_.rotation})
        connect(list, &QComboBox::activated, this, &PictureWatermarkPanel::onPlacementChanged);
    // Checking or unchecking, also while the panel is filled, brings the colour's controls in step.
    connect(placement_.transparent, &QCheckBox::toggled, this, &PictureWatermarkPanel::onPlacementChanged);
    // Typed text in these boxes does not write back by itself; eventFilter catches the click that
    // does.
    for (QLineEdit* edit : {placement_.x.edit, placement_.y.edit, placement_.opacity.edit})
        edit->installEventFilter(this);
}

bool PictureWatermarkPanel::eventFilter(QObject* watched, QEvent* event) {
    // A click into the X, Y or opacity box writes what the boxes hold.
    if (event->type() == QEvent::MouseButtonRelease) onPlacementChanged();
    // The click is not consumed here, so the boxes still handle it as usual.
    return ActionPanel::eventFilter(watched, event);
}

void PictureWatermarkPanel::fill(const pictorix::ActionFields& fields) {
    placement_.fill(fields);
    // setText emits textChanged when the path differs, which runs onPlacementChanged during
    // filling.
    fileBox_->setText(QString::fromStdString(fields.text(pictorix::PictureWatermarkField::File)));
    colour_ = fields.colour(pictorix::PictureWatermarkField::TransparentColour);
    PaintSwatch(transparentSwatch_, colour_);
}

std::string PictureWatermarkPanel::compose() const {
    pictorix::ActionText action(kind());
    placement_.compose(action);
    return action.set(pictorix::PictureWatermarkField::File, fileBox_->text().toStdString())
        .set(pictorix::PictureWatermarkField::TransparentColour, pictorix::ColourField(colour_))
        .format();
}

void PictureWatermarkPanel::onPlacementChanged() {
    writeBack();
    const bool transparent = placement_.transparent->isChecked();
    for (QWidget* w :
         {static_cast<QWidget*>(colourLabel_), static_cast<QWidget*>(transparentSwatch_), static_cast<QWidget*>(colourButton_)})
        w->setEnabled(transparent);
}

void PictureWatermarkPanel::onBrowseClicked() {
    const QString path = panelDialogs().openPicture(this);
    // An empty path means the dialog was cancelled, and the old path stays. A new path reaches the
    // action through the textChanged connection.
    if (!path.isEmpty()) fileBox_->setText(path);
}

void PictureWatermarkPanel::onColourClicked() {
    const auto chosen = panelDialogs().chooseColour(this, colour_);
    // A cancelled dialog leaves the colour, the swatch and the action as they were.
    if (!chosen) return;
    colour_ = *chosen;
    PaintSwatch(transparentSwatch_, colour_);
    onPlacementChanged();
}

void PictureWatermarkPanel::languageChanged() {
    placement_.languageChanged();
    // The file box leaves the translated "Browse..." its width.
    const int right = browseButton_->x() + browseButton_->width();
    browseButton_->adjustSize();
    browseButton_->move(right - browseButton_->width(), browseButton_->y());
    fileBox_->resize(browseButton_->x() - 4 - fileBox_->x(), fileBox_->height());
    // The colour row follows its translated label.
    colourLabel_->adjustSize();
    transparentSwatch_->move(colourLabel_->x() + colourLabel_->width() + 5, transparentSwatch_->y());
    colourButton_->adjustSize();
    colourButton_->move(transparentSwatch_->x() + transparentSwatch_->width() + 5, colourButton_->y());
}
