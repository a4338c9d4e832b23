#pragma once
// Presets: a whole job stored by name, the options of a run (the settings file's
// groups) and the action list, in one settings file per preset:
// $XDG_DATA_HOME/pictorix/presets/NAME.ini (~/.local/share/... without it). The action
// list stands in the section "actions": "count" and the entries "1".."count".
#include <string>
#include <vector>

#include "engine/ini_file.h"

namespace pictorix {

struct Preset {
    IniFile settings;                  // read by ConversionSettings::FromIni like a settings file
    std::vector<std::string> actions;  // the action strings in list order
};

// The folder of the presets, ending with "/" (not created).
std::string PresetFolder();

// Throws Error with a message for the user unless `name` can name a preset: not
// empty, no "/", no leading ".", no line break or other control character, at most
// 200 bytes.
void CheckPresetName(const std::string& name);

// The file of the preset; checks the name first.
std::string PresetFilePath(const std::string& name);

bool PresetExists(const std::string& name);

// The names of the stored presets, sorted without regard to letter case (then by bytes).
std::vector<std::string> ListPresets();

// Writes the preset (replacing one of the same name), creating its folder. The
// settings' own "actions" section is replaced by the actions. Throws Error when the
// name is not valid or the file cannot be written.
void SavePreset(const std::string& name, const IniFile& settings, const std::vector<std::string>& actions);

// Throws Error("No preset named ...") when it does not exist.
Preset LoadPreset(const std::string& name);

// Removes the preset's file; false when there was none.
bool DeletePreset(const std::string& name);

}  // namespace pictorix
