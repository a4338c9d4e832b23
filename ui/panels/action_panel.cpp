/*
 * Holds what the action panels share. It keeps a set of dialog functions that callers can replace,
 * and converts between stored colour integers and QColor. It builds fonts and colour swatches for
 * the screen. It has key filters that let line edits take only ASCII digits, and a minus sign for
 * signed boxes, with optional clamping to a range. It makes number boxes paired with UpDown arrows
 * and lines up label columns. The ActionPanel base writes its composed text over the selected
 * entry of the host's action list.
 */
#include "ui/panels/action_panel.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/panels/panel_dialogs.h"
#include "ui/widgets.h"

// --- Dialogs --------------------------------------------------------------------

namespace {

// In the colour dialog, cancelling gives an invalid QColor, which is returned as nullopt so the
// caller keeps its current colour.
PanelDialogs DefaultPanelDialogs() {
    PanelDialogs d;
    d.chooseColour = [](QWidget* parent, std::int32_t current) -> std::optional<std::int32_t> {
        const QColor chosen = QColorDialog::getColor(ScreenColour(current), parent);
        if (!chosen.isValid()) return std::nullopt;
        return ColourValue(chosen);
    };
    d.chooseFont = [](QWidget* parent, const WatermarkFont& current) { return ChooseWatermarkFont(parent, current); };
    d.openPicture = [](QWidget* parent) { return OpenWatermarkPicture(parent); };
    return d;
}

}  // namespace

PanelDialogs& panelDialogs() {
    // The set is built on the first call. Assigning to its members replaces a dialog for every
    // later caller, until ResetPanelDialogs restores the defaults.
    static PanelDialogs dialogs = DefaultPanelDialogs();
    return dialogs;
}

void ResetPanelDialogs() { panelDialogs() = DefaultPanelDialogs(); }

// --- Colours and fonts ----------------------------------------------------------

QColor ScreenColour(std::int32_t colour) {
    // The window-text value follows the application's current palette instead of a fixed RGB.
    // Every other value is resolved through ResolveColour.
    if (colour == pictorix::kWindowTextColour) return QApplication::palette().color(QPalette::WindowText);
    const pictorix::Color c = pictorix::ResolveColour(colour);
    return QColor(static_cast<int>(pictorix::GetR(c)), static_cast<int>(pictorix::GetG(c)),
                  static_cast<int>(pictorix::GetB(c)));
}

std::int32_t ColourValue(const QColor& colour) {
    // toRgb converts a colour given in another colour model before its red, green and blue parts
    // are read.
    const QColor rgb = colour.toRgb();
    return static_cast<std::int32_t>(pictorix::RGB(static_cast<unsigned>(rgb.red()), static_cast<unsigned>(rgb.green()),
                                                   static_cast<unsigned>(rgb.blue())));
}

QFont ScreenFont(const WatermarkFont& font) {
    QFont f(font.name);
    // A size the field holds but no font can take still shows the text.
    f.setPointSize(std::clamp(font.size, 1, 1638));
    f.setBold(font.style.bold);
    f.setItalic(font.style.italic);
    f.setUnderline(font.style.underline);
    f.setStrikeOut(font.style.strikeOut);
    return f;
}

void PaintSwatch(QLabel* swatch, std::int32_t colour) {
    // The square is filled with the colour, then framed by a one-pixel black border on pixels 0 to
    // 24. end() finishes the painting before the pixmap is handed to the label.
    QPixmap pixmap(25, 25);
    pixmap.fill(ScreenColour(colour));
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, 24, 24);
    painter.end();
    swatch->setPixmap(pixmap);
}

QLabel* MakeSwatch(QWidget* parent, const char* objectName) {
    auto* swatch = new QLabel(parent);
    swatch->setObjectName(QString::fromLatin1(objectName));
    // The fixed 25×25 size matches the pixmap that PaintSwatch draws.
    swatch->setFixedSize(25, 25);
    return swatch;
}

// --- Key filters ----------------------------------------------------------------

namespace {

class KeyFilter : public QObject {
   public:
    // The box is the filter's parent, so the filter is deleted together with the box.
    KeyFilter(QLineEdit* box, KeyFilterKind kind, bool limited, int minimum, int maximum)
        : QObject(box), box_(box), kind_(kind), limited_(limited), minimum_(minimum), maximum_(maximum) {}

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != box_ || event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Pasting would bypass the filter; the boxes take typed characters only.
        if (key->matches(QKeySequence::Paste)) return true;
        const bool backspace = key->key() == Qt::Key_Backspace;
        const QString text = key->text();
        // Keys without printable text, such as arrows, Delete, Tab or Enter, pass on untouched, so
        // editing and moving the caret still work.
        if (!backspace && (text.isEmpty() || !text.at(0).isPrint())) return false;  // not a character
        // The check below 128 rejects digits from other scripts that isDigit also accepts.
        const bool accepted = backspace || (text.size() == 1 && (text.at(0).isDigit() && text.at(0).unicode() < 128)) ||
                              (kind_ == KeyFilterKind::Signed && text == QLatin1String("-"));
        // The filter runs before the edit handles the key, so the clamp acts on the text as it was
        // before this key. It runs for rejected keys as well.
        if (limited_) clamp();
        // Returning true swallows the key, so rejected characters never reach the box.
        return !accepted;
    }

   private:
    void clamp() {
        const QString current = box_->text();
        // An empty signed box, or one holding just "-", is left as it is.
        if (kind_ == KeyFilterKind::Signed && (current.isEmpty() || current == QLatin1String("-"))) return;
        bool ok = false;
        const long long value = current.toLongLong(&ok);
        // Text that does not parse as a whole number, e.g. "1-2", is left unchanged.
        if (!ok) return;
        if (value <= maximum_ && value >= minimum_) return;
        // The caret stays where it was, so the typed character lands where the user aimed.
        const int caret = box_->cursorPosition();
        // For example, with a range of 1 to 1638, "2000" becomes "1638" and "0" becomes "1".
        box_->setText(QString::number(value > maximum_ ? maximum_ : minimum_));
        // The new text can be shorter than the old, so the caret is limited to the new text's
        // length.
        box_->setCursorPosition(std::min(caret, static_cast<int>(box_->text().size())));
    }

    QLineEdit* box_;
    KeyFilterKind kind_;
    bool limited_;
    int minimum_;
    int maximum_;
};

}  // namespace

void InstallKeyFilter(QLineEdit* box, KeyFilterKind kind) {
    // This filter has no range: the 0, 0 bounds are never read, because limited is false.
    box->installEventFilter(new KeyFilter(box, kind, false, 0, 0));
}

void InstallKeyFilter(QLineEdit* box, KeyFilterKind kind, int minimum, int maximum) {
    box->installEventFilter(new KeyFilter(box, kind, true, minimum, maximum));
}

// --- Number boxes ---------------------------------------------------------------

NumberBox MakeNumberBox(QWidget* parent, const char* objectName, int maxLength, int minimum, int maximum, int initial) {
    NumberBox box;
    box.edit = new QLineEdit(QString::number(initial), parent);
    box.edit->setObjectName(QString::fromLatin1(objectName));
    box.edit->setMaxLength(maxLength);
    box.arrows = new UpDown(parent);
    box.arrows->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("updown"));
    box.arrows->setRange(minimum, maximum);
    // The starting value is set both as the edit's text and as the arrows' position, so the two
    // start in step.
    box.arrows->setPosition(initial);
    box.arrows->setBuddy(box.edit);
    return box;
}

void AlignColumn(const std::vector<ColumnRow>& rows) {
    int right = 0;
    for (const ColumnRow& row : rows) {
        row.label->adjustSize();
        // right is the furthest right edge of any label after resizing. For example, labels ending
        // at x 60 and 85 put every edit at x 90.
        right = std::max(right, row.label->x() + row.label->width());
    }
    for (const ColumnRow& row : rows) {
        QLineEdit* edit = row.box.edit;
        edit->move(right + 5, edit->y());
        if (row.box.arrows)
            row.box.arrows->setGeometry(edit->x() + edit->width(), edit->y(), row.box.arrows->width(), edit->height());
        // The unit label goes 5 pixels after the arrows, or after the edit when there are no
        // arrows.
        if (row.unit) {
            const int after =
                row.box.arrows ? row.box.arrows->x() + row.box.arrows->width() : edit->x() + edit->width();
            row.unit->move(after + 5, row.unit->y());
        }
    }
}

// --- The panel ------------------------------------------------------------------

ActionPanel::ActionPanel(ActionPanelHost& host, TranslatedWindow window, std::string kind, const QString& caption,
                         const QString& objectName, QWidget* parent)
    : QWidget(parent), host_(host), kind_(std::move(kind)), languageSection_(LanguageSection(window)) {
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    box_ = new QGroupBox(caption, this);
    box_->setObjectName(QStringLiteral("GroupBox1"));
    layout->addWidget(box_);
}

// The base fill ignores its fields, and the base compose returns only the panel's keyword.
void ActionPanel::fill(const pictorix::ActionFields&) {}

std::string ActionPanel::compose() const { return kind_; }

bool ActionPanel::writeBack() {
    const int selected = host_.selectedAction();
    // Nothing is written while no action is selected or while the host is filling the controls.
    if (selected < 0 || host_.filling()) return false;
    pictorix::ActionList& list = host_.actionList();
    if (static_cast<std::size_t>(selected) >= list.size()) return false;
    const pictorix::ActionFields current(list.at(static_cast<std::size_t>(selected)));
    // An action of another kind is left unchanged, yet the call still returns true. False means
    // only no selection, filling, or an index past the list's end.
    if (current.keyword() != kind_) return true;
    list.replace(static_cast<std::size_t>(selected), compose());
    return true;
}

// --- Small helpers --------------------------------------------------------------

QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, const char* objectName) {
    auto* label = new QLabel(text, parent);
    if (objectName) label->setObjectName(QString::fromLatin1(objectName));
    label->move(x, y);
    label->adjustSize();
    return label;
}

QComboBox* MakeList(QWidget* parent, const QString& objectName, const QStringList& entries) {
    auto* list = new QComboBox(parent);
    list->setObjectName(objectName);
    list->addItems(entries);
    return list;
}

// Index 1 gives percents. Every other index, including -1 for no selection, gives pixels.
std::string UnitWord(int index) { return index == 1 ? pictorix::kPercentsWord : pictorix::kPixelsWord; }

// Uses the same order as UnitWord: 0 for pixels, 1 for percents. Any other word leaves the
// selection as it was.
void SelectUnit(QComboBox* list, const std::string& word) {
    if (word == pictorix::kPixelsWord)
        list->setCurrentIndex(0);
    else if (word == pictorix::kPercentsWord)
        list->setCurrentIndex(1);
}
