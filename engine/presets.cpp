/*
 * Maps a preset name to NAME.ini in the presets folder and keeps a job there as one IniFile: the
 * caller's settings plus an "actions" section of "count" and numbered entries. Saving, loading,
 * checking existence and deleting all go through PresetFilePath, so every name is checked first;
 * listing reads the folder and applies only the extension and hidden-file rules.
 */
#include "engine/presets.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/ascii.h"
#include "core/error.h"
#include "core/file_util.h"
#include "core/program_paths.h"

namespace pictorix {

namespace {

constexpr const char* kActionsSection = "actions";
constexpr const char* kExtension = ".ini";
constexpr std::size_t kLongestName = 200;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string PresetFolder() {
    // The XDG rule: a relative XDG_DATA_HOME is ignored.
    std::string data = Env("XDG_DATA_HOME");
    if (data.empty() || data.front() != '/') data = DefaultFolder() + ".local/share";
    return WithTrailingSlash(data) + "pictorix/presets/";
}

void CheckPresetName(const std::string& name) {
    if (name.empty()) throw Error("Please enter a name for the preset.");
    if (name.find('/') != std::string::npos) throw Error("A preset name cannot contain \"/\".");
    // A leading dot would make a hidden file that ListPresets skips, so such a preset could be
    // saved but never listed.
    if (name.front() == '.') throw Error("A preset name cannot begin with \".\".");
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) throw Error("A preset name cannot contain control characters.");
    // NAME.ini and the temporary name it is written under (".NAME.ini.pictorix-PID-N")
    // must fit in a file name of 255 bytes.
    if (name.size() > kLongestName) throw Error("The preset name is too long.");
}

std::string PresetFilePath(const std::string& name) {
    CheckPresetName(name);
    return PresetFolder() + name + kExtension;
}

bool PresetExists(const std::string& name) { return FileExists(PresetFilePath(name)); }

std::vector<std::string> ListPresets() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(PresetFolder(), error)) {
        const std::string file = entry.path().filename().string();
        // "<= 4" also rejects a bare ".ini", which would give an empty name.
        if (file.size() <= 4 || file.compare(file.size() - 4, 4, kExtension) != 0) continue;
        // The check follows symbolic links, so a link to a file counts; a failed check skips the
        // entry.
        if (!entry.is_regular_file(error)) continue;
        const std::string name = file.substr(0, file.size() - 4);
        if (name.front() == '.') continue;  // hidden files (editors' backups) are no presets
        names.push_back(name);
    }
    // Case-folded order first, bytes only to break ties, so "A" and "a" always come out as "A"
    // then "a".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string la = AsciiLower(a), lb = AsciiLower(b);
        return la != lb ? la < lb : a < b;
    });
    return names;
}

void SavePreset(const std::string& name, const IniFile& settings, const std::vector<std::string>& actions) {
    const std::string path = PresetFilePath(name);
    IniFile file = settings;
    // "count" decides how many entries are read; stale ones after it are passed over.
    file.setInt(kActionsSection, "count", static_cast<int>(actions.size()));
    for (std::size_t i = 0; i < actions.size(); ++i)
        file.setString(kActionsSection, std::to_string(i + 1), actions[i]);
    std::error_code error;
    std::filesystem::create_directories(PresetFolder(), error);
    file.save(path);
}

Preset LoadPreset(const std::string& name) {
    const std::string path = PresetFilePath(name);
    // Checked first because Load turns a missing file into an empty document, which would read as
    // a preset with no actions.
    if (!FileExists(path)) throw Error("No preset named \"" + name + "\"");
    Preset preset;
    preset.settings = IniFile::Load(path);
    // A missing, non-integer or negative count leaves the loop empty, giving no actions.
    const int count = preset.settings.getInt(kActionsSection, "count", 0);
    for (int i = 1; i <= count; ++i)
        preset.actions.push_back(preset.settings.value(kActionsSection, std::to_string(i)).value_or(""));
    return preset;
}

// The name is checked first, so an invalid name throws instead of returning false.
bool DeletePreset(const std::string& name) { return DeleteFile(PresetFilePath(name)); }

}  // namespace pictorix
