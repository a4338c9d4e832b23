#pragma once
// Where the program finds its own files. Two layouts exist:
//   the build tree (and a portable folder named by PICTORIX_HOME): everything sits in
//     the program's folder: the programs, the codec modules, lib/*.lng, help.html,
//     settings.ini (unless the folder is not writable);
//   an installed program (cmake --install): <prefix>/bin/ holds the programs,
//     <prefix>/lib/pictorix/ the codec modules, <prefix>/share/pictorix/ the language
//     files and the help, and the settings live in ~/.config/pictorix/settings.ini.
// The layout is decided by where the executable sits, never by what may be written.
#include <string>

namespace pictorix {

// The user's home folder followed by "/" (the default output, backup and thumbnail folder).
std::string DefaultFolder();

// The files of a program whose executable lies in a given folder. The free functions
// below answer for the running program, reading the environment anew on each call;
// this class lets a test ask about any folder.
class ProgramPaths {
public:
    // PICTORIX_HOME, when set, names the program's folder instead of `executableFolder`.
    explicit ProgramPaths(const std::string& executableFolder);
    // The paths of the running executable (/proc/self/exe, else the working folder).
    static ProgramPaths OfRunningProgram();

    // Ends with "/".
    const std::string& programFolder() const { return programFolder_; }
    // The program's folder is <prefix>/bin/ and <prefix>/share/pictorix/ exists;
    // never with PICTORIX_HOME.
    bool isInstalled() const { return !installPrefix_.empty(); }
    std::string languageFolder() const;
    std::string helpFilePath() const;
    std::string moduleFolder() const;
    std::string settingsFilePath() const;

private:
    std::string programFolder_;
    std::string installPrefix_;  // "<prefix>/" of an installed program, else empty
};

// The program's folder: PICTORIX_HOME when set, else the running executable's folder;
// always ends with "/".
std::string ProgramFolder();

// True when the program runs from an installed layout: its folder is <prefix>/bin/ and
// <prefix>/share/pictorix/ exists. PICTORIX_HOME always means the build-tree layout.
bool IsInstalledLayout();

// The folder of the language files (*.lng), ending with "/".
std::string LanguageFolder();

// The help page the Help menu opens.
std::string HelpFilePath();

// The folder scanned for codec modules (*.so), ending with "/".
std::string ModuleFolder();

// The settings file. Build tree: settings.ini in the program's folder, or
// $XDG_CONFIG_HOME/pictorix/settings.ini (~/.config/...) when that folder is not
// writable; installed: always the latter. Creates the pictorix folder of the second
// case when it is missing, so that the first save finds it.
std::string SettingsFilePath();

}  // namespace pictorix
