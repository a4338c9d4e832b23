/*
 * Builds the canvas size panel's two labelled number rows, width above height, and maps them to
 * the action's width and height fields by position through kRowFields. Filling copies each field's
 * text into its box, composing writes each box's text back unchanged, and every text change
 * rewrites the selected action through writeBack.
 */
#include "ui/panels/canvas_size_panel.h"

#include "ui/widgets.h"

CanvasSizePanel::CanvasSizePanel(ActionPanelHost& host, QWidget* parent)
    : ActionPanel(host, TranslatedWindow::CanvasSizePanel, "canvassize", QStringLiteral("Canvas size"), QStringLiteral("frmgb2canvassize"), parent) {
    QGroupBox* box = groupBox();
    const struct {
        const char* label;
        const char* box;
    } rows[] = {{"Width:", "se2canvaswidth"}, {"Height:", "se2canvasheight"}};
    int y = 32;
    for (const auto& row : rows) {
        QLabel* label = MakeLabel(box, QString::fromLatin1(row.label), 16, y + 4);
        // Five characters, limits 0 to 10000, starting at 100; the digits filter keeps out minus
        // signs. The x of 70 holds only until AlignColumn moves the box behind the widest label.
        NumberBox number = MakeNumberBox(box, row.box, 5, 0, 10000, 100);
        number.edit->setGeometry(70, y, 60, 24);
        InstallKeyFilter(number.edit, KeyFilterKind::Digits);
        // The unit label starts at x 0 because AlignColumn places it 5 pixels right of the arrows.
        rows_.push_back({label, number, MakeLabel(box, QStringLiteral("pixels"), 0, y + 4)});
        connect(number.edit, &QLineEdit::textChanged, this, &CanvasSizePanel::onSizeChanged);
        y += 32;
    }
    AlignColumn(rows_);
}

namespace {

// The field of each row, top down.
constexpr pictorix::CanvasSizeField kRowFields[] = {pictorix::CanvasSizeField::Width,
                                                    pictorix::CanvasSizeField::Height};

}  // namespace

// rows_ and kRowFields share their order, so row i shows field i. setText emits textChanged, which
// reaches writeBack, but that writes nothing while the window is filling.
void CanvasSizePanel::fill(const pictorix::ActionFields& fields) {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i].box.edit->setText(QString::fromStdString(fields.text(kRowFields[i])));
}

std::string CanvasSizePanel::compose() const {
    // The boxes' text as it stands, also when it is empty.
    pictorix::ActionText action(kind());
    for (std::size_t i = 0; i < rows_.size(); ++i) action.set(kRowFields[i], rows_[i].box.edit->text().toStdString());
    return action.format();
}

void CanvasSizePanel::onSizeChanged() { writeBack(); }

// Translated labels can be wider or narrower, so the boxes, arrows and units are lined up again.
void CanvasSizePanel::languageChanged() { AlignColumn(rows_); }
