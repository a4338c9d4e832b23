#pragma once
// Which section of a language file holds the texts of each window and panel.
// The section names are part of the language files' format (lib/*.lng) and never
// change with the C++ classes; this table is the only place that spells them.
#include <QString>

enum class TranslatedWindow {
    MainWindow,
    AdditionalOptionsDialog,
    AboutDialog,
    ProgressWindow,
    RunSummaryDialog,
    FullScreenViewer,
    NoActionPanel,  // the panel shown when no action is selected
    BlurPanel,
    BrightnessPanel,
    CanvasSizePanel,
    ContrastPanel,
    CropPanel,
    MirrorPanel,
    PictureWatermarkPanel,
    ResizePanel,
    RotatePanel,
    TextWatermarkPanel,
};

// The language-file section of a window or panel, e.g. "TForm1" for the main window.
QString LanguageSection(TranslatedWindow window);

// A text of the dialogs the program opens (titles, the font dialog's colour row, the
// first row of the picture filters) in the current language: the key of the section
// "Dialogs", or `english` where the language does not translate it.
QString DialogText(const char* key, const char* english);
