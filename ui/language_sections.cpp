/*
 * Maps each TranslatedWindow value to the section name that holds its texts in the language files.
 * It also reads single texts of the shared "Dialogs" section through the language controller. In
 * both lookups, a missing entry yields a result the caller can still use: an empty section name
 * from LanguageSection, or the caller's English text from DialogText.
 */
#include "ui/language_sections.h"

#include <array>

#include "ui/language.h"
#include <utility>

namespace {

// A TranslatedWindow value with no pair here makes LanguageSection return an empty string, so each
// new enum value needs its own pair in this table.
constexpr std::array<std::pair<TranslatedWindow, const char*>, 17> kSections = {{
    {TranslatedWindow::MainWindow, "TForm1"},
    {TranslatedWindow::AdditionalOptionsDialog, "Tfrmadtopt"},
    {TranslatedWindow::AboutDialog, "Tfrmabout"},
    {TranslatedWindow::ProgressWindow, "Tfrmconv"},
    {TranslatedWindow::RunSummaryDialog, "Tfrmsummary"},
    {TranslatedWindow::FullScreenViewer, "Tfrmfullscreen"},
    {TranslatedWindow::NoActionPanel, "Tfrmgb2actionsettings"},
    {TranslatedWindow::BlurPanel, "Tfrmgb2blur"},
    {TranslatedWindow::BrightnessPanel, "Tfrmgb2brightness"},
    {TranslatedWindow::CanvasSizePanel, "Tfrmgb2canvassize"},
    {TranslatedWindow::ContrastPanel, "Tfrmgb2contrast"},
    {TranslatedWindow::CropPanel, "Tfrmgb2crop"},
    {TranslatedWindow::MirrorPanel, "Tfrmgb2mirror"},
    {TranslatedWindow::PictureWatermarkPanel, "Tfrmgb2picturewm"},
    {TranslatedWindow::ResizePanel, "Tfrmgb2resize"},
    {TranslatedWindow::RotatePanel, "Tfrmgb2rotate"},
    {TranslatedWindow::TextWatermarkPanel, "Tfrmgb2textwm"},
}};

}  // namespace

// Scans the pairs in order and returns the first match. The names are read as Latin-1, which
// covers the plain ASCII names listed above.
QString LanguageSection(TranslatedWindow window) {
    for (const auto& [which, section] : kSections)
        if (which == window) return QString::fromLatin1(section);
    return {};
}

// The key is read as Latin-1 and the English fallback as UTF-8, so only the fallback may carry
// non-ASCII characters. The lookup happens on each call, so the result follows the language that
// is current at that moment.
QString DialogText(const char* key, const char* english) {
    return LanguageController::instance().text(QStringLiteral("Dialogs"), QString::fromLatin1(key),
                                               QString::fromUtf8(english));
}
