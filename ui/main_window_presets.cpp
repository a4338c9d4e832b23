// The main window's presets and its help window.
#include <QMenu>

#include "core/error.h"
#include "engine/presets.h"
#include "ui/application.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/additional_options_dialog.h"
#include "ui/dialogs/help_window.h"
#include "ui/language_sections.h"
#include "ui/main_window.h"
#include "ui/pages/actions_page.h"
#include "ui/pages/output_page.h"
#include "ui/paths.h"
#include "ui/widgets.h"

using pictorix::IniFile;

namespace {

// A menu caption showing the name as it is ("&" is no shortcut mark in it).
QString MenuCaption(const QString& name) {
    // Doubling each "&" makes Qt show it once, so a preset named "A&B" gets the caption "A&&B" and
    // shows as "A&B".
    QString caption = name;
    return caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

// Everything but the Save item goes, separators and the Delete submenu's own item included. The
// submenu itself is kept and added back at the end, so its item is only removed, never deleted.
void MainWindow::rebuildPresetsMenu() {
    // "Save as preset..." stays; the list and the submenu are added anew.
    for (QAction* item : presetsMenu_->actions()) {
        // Found by object name, so the Save item must keep "mnuSaveAsPreset".
        if (item->objectName() == QLatin1String("mnuSaveAsPreset")) continue;
        presetsMenu_->removeAction(item);
        // An item may be the one whose command is running.
        if (item != deletePresetMenu_->menuAction()) item->deleteLater();
    }
    for (QAction* item : deletePresetMenu_->actions()) {
        deletePresetMenu_->removeAction(item);
        item->deleteLater();
    }

    // Without presets no separator goes above the list, and the menu ends as Save, one separator
    // and the disabled Delete submenu.
    const std::vector<std::string> names = pictorix::ListPresets();
    if (!names.empty()) presetsMenu_->addSeparator();
    for (const std::string& stored : names) {
        const QString name = FromNativePath(stored);
        QAction* restore = presetsMenu_->addAction(MenuCaption(name));
        // The object names match "presetitem*" and "deletepresetitem*" in MainWindowIgnoredTexts,
        // so a change of language leaves the preset names as they are.
        restore->setObjectName(QStringLiteral("presetitem"));
        restore->setData(name);
        // The name is captured by value. A failing restore is reported by Guarded and does not
        // leave the slot.
        connect(restore, &QAction::triggered, this, [this, name] { Guarded([this, name] { restorePreset(name); }); });
        QAction* remove = deletePresetMenu_->addAction(MenuCaption(name));
        remove->setObjectName(QStringLiteral("deletepresetitem"));
        remove->setData(name);
        connect(remove, &QAction::triggered, this, [this, name] { Guarded([this, name] { deletePreset(name); }); });
    }
    presetsMenu_->addSeparator();
    presetsMenu_->addMenu(deletePresetMenu_);
    deletePresetMenu_->setEnabled(!names.empty());
}

// Starts empty, takes only the colour depth and the thumbnails from the settings file, then the
// output page's groups. The actions are not in it: SavePreset gets them on their own.
IniFile MainWindow::jobSettings() const {
    IniFile job;
    // The colour depth and the thumbnails as a run reads them: from the settings file.
    pictorix::ConversionSettings::FromIni(IniFile::Load(pictorix::SettingsFilePath())).toIni(job);
    outputPage_->saveSettings(job);
    return job;
}

void MainWindow::onSaveAsPresetChosen() {
    const QString name = dialogs_.presetName(this);
    if (name.isEmpty()) return;
    const std::string stored = ToNativePath(name);
    try {
        // A rejected name throws pictorix::Error; the message is shown and nothing is saved.
        pictorix::CheckPresetName(stored);
    } catch (const pictorix::Error&) {
        dialogs_.message(this, DialogText("presetname.text", "A preset name must not be empty, contain \"/\", "
                                                             "begin with \".\" or hold control characters."));
        return;
    }
    // The question comes only for an existing name; No leaves the stored preset untouched.
    if (pictorix::PresetExists(stored) &&
        !dialogs_.confirm(this, DialogText("presetexists.text", "The preset %1 exists already. Do you want to replace it?")
                                    .arg(name)))
        return;
    pictorix::SavePreset(stored, jobSettings(), actionsPage_->actionList().items());
    // Rebuilt so that the new name shows in both menus.
    rebuildPresetsMenu();
}

void MainWindow::restorePreset(const QString& name) {
    pictorix::Preset preset = pictorix::LoadPreset(ToNativePath(name));
    actionsPage_->replaceActions(std::move(preset.actions));
    outputPage_->loadSettings(preset.settings);
    // Called after loadSettings, so each of these handlers sees the loaded values.
    outputPage_->onDestinationChanged();
    outputPage_->onBackupToggled();
    outputPage_->onFormatChanged();

    // The additional options live in the settings file; the file then matches the pages.
    const std::string path = pictorix::SettingsFilePath();
    // Only the colour depth and the thumbnails come from the preset; every other additional option
    // keeps its value in the file. The output page's groups are then written too, and an open
    // options dialog reloads the result.
    IniFile settingsFile = IniFile::Load(path);
    pictorix::ConversionSettings additional = pictorix::ConversionSettings::FromIni(settingsFile);
    const pictorix::ConversionSettings restored = pictorix::ConversionSettings::FromIni(preset.settings);
    additional.colordepth = restored.colordepth;
    additional.thumb = restored.thumb;
    additional.toIni(settingsFile);
    outputPage_->saveSettings(settingsFile);
    settingsFile.save(path);
    if (additionalOptions_) additionalOptions_->load();
}

void MainWindow::deletePreset(const QString& name) {
    // No leaves the preset and the menus as they were.
    if (!dialogs_.confirm(this, DialogText("deletepreset.text", "Do you want to delete the preset %1?").arg(name)))
        return;
    pictorix::DeletePreset(ToNativePath(name));
    rebuildPresetsMenu();
}

void MainWindow::onHelpTopicsChosen() {
    // Created on first use; each later call loads the help page of the current language again and
    // brings the window to the front.
    if (!helpWindow_) helpWindow_ = new HelpWindow(this);
    helpWindow_->showPage(HelpFileUrl());
    helpWindow_->show();
    helpWindow_->raise();
    helpWindow_->activateWindow();
}
