/*
 * Edits a text watermark action: the shared placement controls, a background colour, a font and
 * the watermark text, whose box showLook paints in that font and those colours. Every placement
 * control, the text box and both dialogs write back through onTextChanged as soon as they change,
 * typed text included. fill loads all of these from an action's fields, and compose writes them
 * back with the text as one field per line.
 */
#include "ui/panels/text_watermark_panel.h"

#include <QPalette>
#include <QScrollBar>
#include <algorithm>

TextWatermarkPanel::TextWatermarkPanel(ActionPanelHost& host, QWidget* parent)
    : ActionPanel(host, TranslatedWindow::TextWatermarkPanel, "textwatermark", QStringLiteral("Text Watermark"), QStringLiteral("frmgb2textwm"), parent) {
    QGroupBox* box = groupBox();
    // The prefix is empty here, so these controls keep their plain object names. build returns the
    // y under the transparency box, where the buttons go.
    int row = placement_.build(box, "", QStringLiteral("Transparent background"), 26);
    backgroundButton_ = new QPushButton(QStringLiteral("Background"), box);
    backgroundButton_->setObjectName(QStringLiteral("btncolor"));
    backgroundButton_->adjustSize();
    backgroundButton_->move(16, row);
    fontButton_ = new QPushButton(QStringLiteral("Font"), box);
    fontButton_->setObjectName(QStringLiteral("btnfont"));
    fontButton_->adjustSize();
    fontButton_->move(backgroundButton_->x() + backgroundButton_->width() + 6, row);
    // The text box starts 6 pixels under the buttons.
    row += backgroundButton_->height() + 6;
    textBox_ = new QPlainTextEdit(box);
    textBox_->setObjectName(QStringLiteral("eb2"));
    textBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
    textBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    textBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    textBox_->setGeometry(16, row, 292, 80);
    showLook();

    connect(textBox_, &QPlainTextEdit::textChanged, this, &TextWatermarkPanel::onTextChanged);
    // These lists use currentIndexChanged, which also fires when fill sets them.
    connect(placement_.direction, &QComboBox::currentIndexChanged, this, &TextWatermarkPanel::onTextChanged);
    for (QComboBox* list : {placement_.xUnit, placement_.yUnit})
        connect(list, &QComboBox::currentIndexChanged, this, &TextWatermarkPanel::onTextChanged);
    // The rotation is connected through its line edit's textChanged, so typed angles write back at
    // once.
    for (QLineEdit* edit :
         {placement_.x.edit, placement_.y.edit, placement_.opacity.edit, placement_.rotation->lineEdit()})
        connect(edit, &QLineEdit::textChanged, this, &TextWatermarkPanel::onTextChanged);
    // clicked, not toggled, so only a user's click writes back, and fill's setChecked does not.
    connect(placement_.transparent, &QCheckBox::clicked, this, &TextWatermarkPanel::onTextChanged);
    connect(fontButton_, &QPushButton::clicked, this, &TextWatermarkPanel::onFontClicked);
    connect(backgroundButton_, &QPushButton::clicked, this, &TextWatermarkPanel::onBackgroundClicked);
}

void TextWatermarkPanel::resizeEvent(QResizeEvent* event) {
    ActionPanel::resizeEvent(event);
    // The text box takes what the panel has left below the buttons.
    const QWidget* box = groupBox();
    // Keeps 16 pixels on each side and 12 below, never going under 60 by 40. A 324 by 300 box with
    // the text box at y 236 gives 292 by 52.
    textBox_->resize(std::max(60, box->width() - 32), std::max(40, box->height() - textBox_->y() - 12));
}

void TextWatermarkPanel::fill(const pictorix::ActionFields& fields) {
    using F = pictorix::TextWatermarkField;
    placement_.fill(fields);
    background_ = fields.colour(F::Background);
    font_.colour = fields.colour(F::Colour);
    font_.name = QString::fromStdString(fields.text(F::FontName));
    font_.size = fields.integer(F::Points);
    font_.style = pictorix::ParseFontStyle(fields.text(F::Style));
    QStringList lines;
    // Every field from FirstLine on is one line of the text, joined here with newlines.
    for (const std::string& line : fields.textsFrom(F::FirstLine)) lines << QString::fromStdString(line);
    textBox_->setPlainText(lines.join(QLatin1Char('\n')));
    // Repaints the box in the loaded font and colours.
    showLook();
}

std::string TextWatermarkPanel::compose() const {
    using F = pictorix::TextWatermarkField;
    pictorix::ActionText action(kind());
    placement_.compose(action);
    action.set(F::Background, pictorix::ColourField(background_))
        .set(F::Colour, pictorix::ColourField(font_.colour))
        .set(F::FontName, font_.name.toStdString())
        .set(F::Points, std::to_string(font_.size))
        .set(F::Style, pictorix::FormatFontStyle(font_.style));
    // One field per line of the box; an empty box has no lines.
    const QString text = textBox_->toPlainText();
    if (!text.isEmpty())
        for (const QString& line : text.split(QLatin1Char('\n'))) action.append(line.toStdString());
    return action.format();
}

void TextWatermarkPanel::onTextChanged() { writeBack(); }

void TextWatermarkPanel::onFontClicked() {
    const auto chosen = panelDialogs().chooseFont(this, font_);
    // A cancelled dialog changes nothing.
    if (!chosen) return;
    font_ = *chosen;
    showLook();
    onTextChanged();
}

void TextWatermarkPanel::onBackgroundClicked() {
    const auto chosen = panelDialogs().chooseColour(this, background_);
    if (!chosen) return;
    background_ = *chosen;
    showLook();
    onTextChanged();
}

void TextWatermarkPanel::showLook() {
    textBox_->setFont(ScreenFont(font_));
    QPalette palette = textBox_->palette();
    palette.setColor(QPalette::Base, ScreenColour(background_));
    palette.setColor(QPalette::Text, ScreenColour(font_.colour));
    textBox_->setPalette(palette);
}

void TextWatermarkPanel::languageChanged() { placement_.languageChanged(); }
