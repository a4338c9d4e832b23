#pragma once
// The real dialogs behind PanelDialogs.
#include <QString>
#include <QStringList>
#include <optional>

#include "ui/panels/action_panel.h"

// The family the font dialog opens on: the watermark font's own name when Qt lists a
// family of that name, otherwise the family the text renderer draws the name in (with
// fontconfig, "Arial" is drawn in Liberation Sans), so the dialog shows what is drawn.
QString FontDialogFamily(const QString& name, const QStringList& qtFamilies, const QString& rendererFamily);
// The family the text renderer draws a name in; the name itself when no font is usable.
QString RendererFontFamily(const QString& name);
// The family kept after the dialog: the watermark font's own name while the user left
// the family the dialog opened on, otherwise the chosen one.
QString ChosenFontFamily(const QString& name, const QString& openedOn, const QString& chosen);

// A font dialog that also chooses the font's colour; nothing when cancelled.
std::optional<WatermarkFont> ChooseWatermarkFont(QWidget* parent, const WatermarkFont& current);

// The watermark picture to place: a full path, or empty when cancelled.
QString OpenWatermarkPicture(QWidget* parent);

// The filters of the watermark picture dialog, in the file dialog's form.
QString WatermarkPictureFilters();
