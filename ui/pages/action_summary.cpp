/*
 * Turns an action string into a short text of its main values to follow its caption, such as "90°"
 * for a rotation or "+20" for brightness. ActionMainValues finds the action's kind, and Values
 * parses the action with that kind's parser and formats the result. An action of unknown kind, a
 * parse that gives nothing and a parser that throws all give an empty string.
 */
#include "ui/pages/action_summary.h"

#include <QFileInfo>
#include <QLocale>
#include <exception>

#include "actions/action_kinds.h"
#include "actions/action_parameters.h"

using pictorix::ActionKind;
using pictorix::SizeUnit;

namespace {

// The user's locale with six significant digits: 12.5 gives "12.5", or "12,5" where the comma is
// the decimal mark.
QString Number(double value) { return QLocale().toString(value, 'g', 6); }

// 50 in Percent gives "50 %"; every other unit shows as pixels, "50 px".
QString Measure(int value, SizeUnit unit) {
    return QString::number(value) + (unit == SizeUnit::Percent ? QStringLiteral(" %") : QStringLiteral(" px"));
}

// 20 gives "+20", -5 gives "-5", and 0 stays "0".
QString Signed(int value) { return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value); }

// A one-side mode shows its arrow and that side alone, "↔ 800 px". Both sides in one unit show the
// unit once, "800 × 600 px"; equal percentages collapse to "50 %"; mixed units give "50 % × 600
// px".
QString ResizeValues(const pictorix::ResizeTarget& t) {
    switch (t.mode) {
        case pictorix::ResizeMode::WidthKeepsAspect:
            return QStringLiteral("↔ ") + Measure(t.width, t.widthUnit);
        case pictorix::ResizeMode::HeightKeepsAspect:
            return QStringLiteral("↕ ") + Measure(t.height, t.heightUnit);
        case pictorix::ResizeMode::BothSides:
            break;
    }
    if (t.widthUnit == t.heightUnit) {
        if (t.widthUnit == SizeUnit::Percent && t.width == t.height) return Measure(t.width, t.widthUnit);
        return QStringLiteral("%1 × %2").arg(t.width).arg(Measure(t.height, t.heightUnit));
    }
    return Measure(t.width, t.widthUnit) + QStringLiteral(" × ") + Measure(t.height, t.heightUnit);
}

// From the centre shows the size kept; otherwise the four margins, in the order top, bottom, left,
// right.
QString CropValues(const pictorix::CropRegion& r) {
    if (r.mode == pictorix::CropMode::FromCentre) return QStringLiteral("%1 × %2 px").arg(r.width).arg(r.height);
    return QStringLiteral("↑%1 ↓%2 ←%3 →%4").arg(r.top).arg(r.bottom).arg(r.left).arg(r.right);
}

QString Values(ActionKind kind, const std::string& action) {
    switch (kind) {
        case ActionKind::Rotate:
            return Number(pictorix::ParseRotate(action).angle) + QStringLiteral("°");
        case ActionKind::Mirror: {
            const pictorix::MirrorParameters m = pictorix::ParseMirror(action);
            QStringList parts;
            if (m.leftRight) parts << QStringLiteral("↔");
            if (m.topBottom) parts << QStringLiteral("↕");
            // With neither flag set, the text is empty.
            return parts.join(QLatin1Char(' '));
        }
        case ActionKind::Resize:
            if (const auto resize = pictorix::ParseResize(action)) return ResizeValues(resize->target);
            return {};
        case ActionKind::CanvasSize: {
            const pictorix::CanvasSizeParameters c = pictorix::ParseCanvasSize(action);
            return QStringLiteral("%1 × %2 px").arg(c.width).arg(c.height);
        }
        case ActionKind::Crop:
            if (const auto crop = pictorix::ParseCrop(action)) return CropValues(crop->region);
            return {};
        case ActionKind::Contrast:
        case ActionKind::Brightness:
            return Signed(pictorix::ParseTone(action).amount);
        case ActionKind::Blur:
            // The value is stored in tenths, so 15 shows as "1.5 px".
            return Number(pictorix::ParseBlur(action).tenths / 10.0) + QStringLiteral(" px");
        case ActionKind::PictureWatermark:
            // Only the file's name; its folder is dropped.
            return QFileInfo(QString::fromStdString(pictorix::ParsePictureWatermark(action).file)).fileName();
        case ActionKind::TextWatermark: {
            const pictorix::TextWatermarkParameters t = pictorix::ParseTextWatermark(action);
            // Only the first line shows, in curly quotes.
            if (t.lines.empty()) return {};
            return QStringLiteral("“") + QString::fromStdString(t.lines.front()) + QStringLiteral("”");
        }
    }
    // Reached only for a kind value outside the listed cases.
    return {};
}

}  // namespace

QString ActionMainValues(const std::string& action) {
    const auto kind = pictorix::KindOfAction(action);
    if (!kind) return {};
    try {
        return Values(*kind, action);
    } catch (const std::exception&) {
        return {};  // a field that does not read: the caption alone
    }
}
