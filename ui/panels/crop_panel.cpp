/*
 * Builds the crop panel: two radio buttons choose cropping from the edges or from the centre, with
 * four margin rows under the first and width and height rows under the second. Rows map to fields
 * by position through kRowFields, while the mode goes to its own field as one of two words.
 * Filling sets the mode, then the boxes; composing writes the mode and every box's text; each box
 * edit or button click rewrites the selected action through writeBack.
 */
#include "ui/panels/crop_panel.h"

#include "ui/widgets.h"

namespace {

// The field of each row, top down.
using pictorix::CropField;
// The order must match the rows table in the constructor, since row i is written to and read from
// field i.
constexpr CropField kRowFields[] = {CropField::Top,   CropField::Bottom, CropField::Left,
                                    CropField::Right, CropField::Width,  CropField::Height};

}  // namespace

CropPanel::CropPanel(ActionPanelHost& host, QWidget* parent)
    : ActionPanel(host, TranslatedWindow::CropPanel, "crop", QStringLiteral("Crop"), QStringLiteral("frmgb2crop"), parent) {
    QGroupBox* box = groupBox();
    fromEdgesButton_ = new QRadioButton(QStringLiteral("Crop from edge"), box);
    fromEdgesButton_->setObjectName(QStringLiteral("se2cropedge"));
    // Starting with one button checked, and both buttons sharing the group box as parent (so Qt
    // makes them exclusive), means exactly one is checked from the start.
    fromEdgesButton_->setChecked(true);
    fromEdgesButton_->move(16, 28);
    fromEdgesButton_->adjustSize();
    fromCentreButton_ = new QRadioButton(QStringLiteral("Crop from center"), box);
    fromCentreButton_->setObjectName(QStringLiteral("se2cropcenter"));
    fromCentreButton_->adjustSize();

    const struct {
        const char* label;
        const char* box;
    } rows[] = {{"Top:", "se2croptop"},     {"Bottom:", "se2cropbottom"}, {"Left:", "se2cropleft"},
                {"Right:", "se2cropright"}, {"Width:", "se2cropwidth"},   {"Height:", "se2cropheight"}};
    int y = 54;
    for (int i = 0; i < 6; ++i) {
        // Puts the centre button between the margin and size rows. Rows 0 to 3 sit at y 54, 84,
        // 114 and 144; at i 4 the button goes to y 178, and width and height follow at 204 and
        // 234.
        if (i == 4) {
            // The centre rectangle's sizes stand under their own button.
            fromCentreButton_->move(16, y + 4);
            y += 30;
        }
        // x 32 indents the labels under their radio buttons at x 16.
        QLabel* label = MakeLabel(box, QString::fromLatin1(rows[i].label), 32, y + 4);
        // Five characters, limits 0 to 10000, starting at 100; AlignColumn later moves the box
        // from x 90.
        NumberBox number = MakeNumberBox(box, rows[i].box, 5, 0, 10000, 100);
        number.edit->setGeometry(90, y, 60, 24);
        InstallKeyFilter(number.edit, KeyFilterKind::Digits);
        rows_.push_back({label, number, MakeLabel(box, QStringLiteral("pixels"), 0, y + 4)});
        connect(number.edit, &QLineEdit::textChanged, this, &CropPanel::onCropChanged);
        y += 30;
    }
    AlignColumn(rows_);
    // clicked fires only on user clicks, not on setChecked, so fill's mode change does not reach
    // writeBack through the buttons.
    connect(fromEdgesButton_, &QRadioButton::clicked, this, &CropPanel::onCropChanged);
    connect(fromCentreButton_, &QRadioButton::clicked, this, &CropPanel::onCropChanged);
}

void CropPanel::fill(const pictorix::ActionFields& fields) {
    // A mode word that is neither known word leaves the buttons as they were, while the boxes are
    // still filled.
    const std::string& mode = fields.text(CropField::Mode);
    if (mode == pictorix::kCropFromEdgesWord)
        fromEdgesButton_->setChecked(true);
    else if (mode == pictorix::kCropFromCentreWord)
        fromCentreButton_->setChecked(true);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i].box.edit->setText(QString::fromStdString(fields.text(kRowFields[i])));
}

std::string CropPanel::compose() const {
    // The two buttons are exclusive and one of them always checked. The boxes' text is
    // written as it stands, also when it is empty.
    pictorix::ActionText action(kind());
    // The mode is set before the six rows.
    action.set(CropField::Mode,
               fromEdgesButton_->isChecked() ? pictorix::kCropFromEdgesWord : pictorix::kCropFromCentreWord);
    for (std::size_t i = 0; i < rows_.size(); ++i) action.set(kRowFields[i], rows_[i].box.edit->text().toStdString());
    return action.format();
}

// Shared by all six boxes and both buttons; every change recomposes the whole action.
void CropPanel::onCropChanged() { writeBack(); }

// Re-aligns the six rows after translated labels change width.
void CropPanel::languageChanged() { AlignColumn(rows_); }
