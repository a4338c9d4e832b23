/*
 * Provides the real dialogs the panels open: the watermark picture chooser with its filter list,
 * and a font dialog that embeds Qt's font chooser beside a colour swatch. Font names go through
 * three steps: FontDialogFamily picks the family the dialog opens on, RendererFontFamily supplies
 * the family the text renderer draws, and ChosenFontFamily turns the dialog's answer back into the
 * name to keep, so a family the user did not touch keeps the watermark's own name.
 */
#include "ui/panels/panel_dialogs.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <exception>

#include "operations/text_render.h"
#include "ui/language_sections.h"
#include "ui/previews.h"

namespace {

// The picture filters, each a description and its masks.
struct PictureFilter {
    const char* description;
    const char* masks;
};
// Descriptions show masks in parentheses with commas; the masks field holds the full semicolon
// list, including the long forms such as .jpeg and .tiff.
constexpr PictureFilter kPictureFilters[] = {
    {"All image files (*.bmp, *.jpg, *.png, *.gif, *.tif, *.pcx)", "*.bmp;*.jpg;*.jpeg;*.png;*.gif;*.tiff;*.tif;*.pcx"},
    {"Windows Bitmap (*.bmp)", "*.bmp"},
    {"JPEG Images (*.jpg)", "*.jpg;*.jpeg"},
    {"CompuServe GIF (*.gif)", "*.gif"},
    {"Portable Network Graphics (*.png)", "*.png"},
    {"TIFF Image (*.tif)", "*.tif;*.tiff"},
    {"PCX Images (*.pcx)", "*.pcx"},
    {"All Files (*.*)", "*.*"},
};

}  // namespace

QString WatermarkPictureFilters() {
    QStringList parts;
    for (const PictureFilter& filter : kPictureFilters) {
        // The file dialog takes its masks from the parentheses, space separated.
        QString description = QString::fromLatin1(filter.description);
        const qsizetype paren = description.indexOf(QLatin1String(" ("));
        // A description without " (" is kept whole.
        if (paren >= 0) description.truncate(paren);
        QStringList masks = QString::fromLatin1(filter.masks).split(QLatin1Char(';'));
        for (QString& mask : masks)
            if (mask == QLatin1String("*.*")) mask = QStringLiteral("*");
        parts << description + QStringLiteral(" (") + masks.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return parts.join(QStringLiteral(";;"));
}

QString OpenWatermarkPicture(QWidget* parent) {
    const QStringList files =
        ChoosePicturesWithPreview(parent, DialogText("open.title", "Open"), QString(), WatermarkPictureFilters(), false);
    // No chosen file (a cancel) gives the empty string; otherwise the first path is returned.
    return files.isEmpty() ? QString() : files.first();
}

QString FontDialogFamily(const QString& name, const QStringList& qtFamilies, const QString& rendererFamily) {
    // The match ignores case, so "arial" finds "Arial". With no renderer family known, the name
    // itself is used.
    if (qtFamilies.contains(name, Qt::CaseInsensitive) || rendererFamily.isEmpty()) return name;
    return rendererFamily;
}

QString RendererFontFamily(const QString& name) {
    try {
        // Size 12 and the empty style only build a font to ask for its family; any std::exception
        // leaves the name unchanged.
        return QString::fromStdString(pictorix::TextFont(name.toStdString(), 12, {}).family());
    } catch (const std::exception&) {
        return name;
    }
}

QString ChosenFontFamily(const QString& name, const QString& openedOn, const QString& chosen) {
    // With name "Arial" opened on "Liberation Sans", a chosen "liberation sans" gives back
    // "Arial", while "DejaVu Sans" is kept as chosen.
    return chosen.compare(openedOn, Qt::CaseInsensitive) == 0 ? name : chosen;
}

std::optional<WatermarkFont> ChooseWatermarkFont(QWidget* parent, const WatermarkFont& current) {
    // The dialog lives on the stack and owns every widget below, so fonts is still valid after
    // exec and all of it is freed on return.
    QDialog dialog(parent);
    dialog.setWindowTitle(DialogText("font.title", "Font"));
    auto* layout = new QVBoxLayout(&dialog);

    // The font part is Qt's own dialog shown inside this one; the colour is chosen beside it.
    QFont shown = ScreenFont(current);
    const QString openedOn = FontDialogFamily(current.name, QFontDatabase::families(), RendererFontFamily(current.name));
    shown.setFamilies({openedOn});
    auto* fonts = new QFontDialog(shown, &dialog);
    // NoButtons, because the outer button box answers for both parts; DontUseNativeDialog, because
    // a native dialog cannot be embedded.
    fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    // Qt::Widget turns the font dialog into a child widget drawn inside the layout instead of a
    // separate window.
    fonts->setWindowFlags(Qt::Widget);
    layout->addWidget(fonts);

    // The lambda below captures this copy by reference; it runs only during exec, while the copy
    // is alive.
    std::int32_t colour = current.colour;
    auto* colourRow = new QHBoxLayout;
    auto* colourLabel = new QLabel(DialogText("fontcolour.text", "Color:"), &dialog);
    auto* swatch = MakeSwatch(&dialog, "fontcolor");
    PaintSwatch(swatch, colour);
    auto* change = new QPushButton(DialogText("fontcolourchange.text", "Change..."), &dialog);
    colourRow->addWidget(colourLabel);
    colourRow->addWidget(swatch);
    colourRow->addWidget(change);
    colourRow->addStretch(1);
    layout->addLayout(colourRow);
    QObject::connect(change, &QPushButton::clicked, &dialog, [&] {
        const QColor chosen = QColorDialog::getColor(ScreenColour(colour), &dialog);
        // An invalid colour means the colour dialog was cancelled; the previous colour and swatch
        // stay.
        if (!chosen.isValid()) return;
        colour = ColourValue(chosen);
        PaintSwatch(swatch, colour);
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // A cancel discards everything, including a colour changed in the meantime.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QFont font = fonts->currentFont();
    WatermarkFont result;
    result.name = ChosenFontFamily(current.name, openedOn, font.family());
    // pointSize is -1 for a font sized in pixels, and then the current size is kept.
    result.size = font.pointSize() > 0 ? font.pointSize() : current.size;
    // An unchanged colour keeps its value, so the window-text colour stays that system colour.
    result.colour = colour;
    // Only the four style flags are read from the chosen QFont; the colour comes from the swatch.
    result.style.bold = font.bold();
    result.style.italic = font.italic();
    result.style.underline = font.underline();
    result.style.strikeOut = font.strikeOut();
    return result;
}
