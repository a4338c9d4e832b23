/*
 * Edits one text-watermark action string. The constructor builds the shared placement controls, a
 * Background and a Font button, and a text box that shows the text in the chosen font and colours.
 * fill spreads the action's fields over the controls and compose joins them back in the same
 * order: placement first, then background colour (field 9), font colour (10), font name (11), size
 * (12), style (13), and one field per line of text from 14 on. Each edit of a field, and each font
 * or colour picked in a dialog, goes through eb2Change to writeBack.
 */
#include "actions/panels/text_watermark_panel.h"

#include <QPalette>
#include <QScrollBar>
#include <algorithm>

Tfrmgb2textwm::Tfrmgb2textwm(ActionPanelHost& host, QWidget* parent)
    : ActionPanel(host, "textwatermark", QStringLiteral("Text Watermark"), QStringLiteral("frmgb2textwm"), parent) {
    QGroupBox* box = groupBox();
    // build returns the y at which the next row starts, so the two buttons sit just below the
    // placement controls.
    int row = placement_.build(box, "", QStringLiteral("Transparent background"), 26);
    btncolor_ = new QPushButton(QStringLiteral("Background"), box);
    btncolor_->setObjectName(QStringLiteral("btncolor"));
    btncolor_->adjustSize();
    btncolor_->move(16, row);
    btnfont_ = new QPushButton(QStringLiteral("Font"), box);
    btnfont_->setObjectName(QStringLiteral("btnfont"));
    btnfont_->adjustSize();
    // The font button is placed after adjustSize has given the colour button its width, 6 pixels
    // to its right.
    btnfont_->move(btncolor_->x() + btncolor_->width() + 6, row);
    row += btncolor_->height() + 6;
    eb2_ = new QPlainTextEdit(box);
    eb2_->setObjectName(QStringLiteral("eb2"));
    eb2_->setLineWrapMode(QPlainTextEdit::NoWrap);
    eb2_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    eb2_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    eb2_->setGeometry(16, row, 292, 80);
    // The box shows the default font and colours before any action is filled in.
    showLook();

    connect(eb2_, &QPlainTextEdit::textChanged, this, &Tfrmgb2textwm::eb2Change);
    connect(placement_.direction, &QComboBox::currentIndexChanged, this, &Tfrmgb2textwm::eb2Change);
    for (QComboBox* list : {placement_.xUnit, placement_.yUnit})
        connect(list, &QComboBox::currentIndexChanged, this, &Tfrmgb2textwm::eb2Change);
    // The rotation list is editable, so its line edit is followed and a typed angle also writes
    // back.
    for (QLineEdit* edit :
         {placement_.x.edit, placement_.y.edit, placement_.opacity.edit, placement_.rotation->lineEdit()})
        connect(edit, &QLineEdit::textChanged, this, &Tfrmgb2textwm::eb2Change);
    connect(placement_.transparent, &QCheckBox::clicked, this, &Tfrmgb2textwm::eb2Change);
    connect(btnfont_, &QPushButton::clicked, this, &Tfrmgb2textwm::btnfontClick);
    connect(btncolor_, &QPushButton::clicked, this, &Tfrmgb2textwm::btncolorClick);
}

void Tfrmgb2textwm::resizeEvent(QResizeEvent* event) {
    ActionPanel::resizeEvent(event);
    // The text box takes what the panel has left below the buttons.
    const QWidget* box = groupBox();
    // For a box 340 wide and 200 high with the text box at y 100, this gives 308 x 88; the floors
    // of 60 and 40 keep it usable in a small panel.
    eb2_->resize(std::max(60, box->width() - 32), std::max(40, box->height() - eb2_->y() - 12));
}

void Tfrmgb2textwm::fill(const pictorix::ActionFields& fields) {
    placement_.fill(fields);
    background_ = fields.colour(9);
    font_.colour = fields.colour(10);
    font_.name = QString::fromStdString(fields.text(11));
    font_.size = fields.integer(12);
    font_.style = pictorix::ParseFontStyle(fields.text(13));
    QStringList lines;
    // Fields 14 and 15 holding "Hello" and "World" give the box "Hello\nWorld".
    for (std::size_t i = 14; i < fields.size(); ++i) lines << QString::fromStdString(fields.text(i));
    eb2_->setPlainText(lines.join(QLatin1Char('\n')));
    showLook();
}

std::string Tfrmgb2textwm::compose() const {
    // The placement text is joined to the background colour without a separator, so it supplies
    // the one before field 9.
    std::string action = "textwatermark;" + placement_.compose() + pictorix::ColourField(background_) + ";" +
                         pictorix::ColourField(font_.colour) + ";" + font_.name.toStdString() + ";" +
                         std::to_string(font_.size) + ";" + pictorix::FormatFontStyle(font_.style);
    // One field per line of the box; an empty box has no lines.
    const QString text = eb2_->toPlainText();
    // With the box empty no text field is added; a box holding "a\n" splits into "a" and "", which
    // gives two fields, the last one empty.
    if (!text.isEmpty())
        for (const QString& line : text.split(QLatin1Char('\n'))) action += ";" + line.toStdString();
    return action;
}

void Tfrmgb2textwm::eb2Change() { writeBack(); }

void Tfrmgb2textwm::btnfontClick() {
    // chooseFont returns nothing when the dialog is cancelled, and the font is then left as it
    // was.
    const auto chosen = panelDialogs().chooseFont(this, font_);
    if (!chosen) return;
    font_ = *chosen;
    showLook();
    // The new font is part of the action, so it is written back like a typed change.
    eb2Change();
}

void Tfrmgb2textwm::btncolorClick() {
    const auto chosen = panelDialogs().chooseColour(this, background_);
    if (!chosen) return;
    background_ = *chosen;
    showLook();
    eb2Change();
}

void Tfrmgb2textwm::showLook() {
    eb2_->setFont(ScreenFont(font_));
    QPalette palette = eb2_->palette();
    palette.setColor(QPalette::Base, ScreenColour(background_));
    palette.setColor(QPalette::Text, ScreenColour(font_.colour));
    eb2_->setPalette(palette);
}

// Only the placement controls are relabelled here.
void Tfrmgb2textwm::DKLanguageController1LanguageChanged() { placement_.languageChanged(); }
