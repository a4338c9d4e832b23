/*
 * Finds the program's own files from one folder: PICTORIX_HOME, else the folder of the running
 * executable. A folder <prefix>/bin/ beside <prefix>/share/pictorix/ counts as installed, and each
 * path accessor picks the installed or the build-tree place from that. The free functions build a
 * fresh ProgramPaths on every call, so each rereads the environment and /proc.
 */
#include "core/program_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/file_util.h"

namespace pictorix {

namespace {

std::string EnvOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
    std::string home = EnvOrEmpty("HOME");
    // An empty HOME falls back to the password entry of the effective user, and then to "/".
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    return home.empty() ? std::string("/") : home;
}

std::string RunningExecutableFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // /proc/self/exe names the executable's own file; its parent is the folder, for example
    // "/usr/bin".
    if (!ec && exe.has_parent_path()) return exe.parent_path().string();
    // Without /proc the working folder is the best remaining guess.
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::string("./") : cwd.string();
}

// <prefix>/ when `programFolder` is <prefix>/bin/ beside <prefix>/share/pictorix/, else empty.
std::string InstallPrefixOf(const std::string& programFolder) {
    std::filesystem::path folder(programFolder);
    // The folder given always ends in "/", so parent_path only drops that slash. "/usr/bin/" gives
    // "/usr/bin", filename "bin" and prefix "/usr", and the result is "/usr/" when
    // "/usr/share/pictorix" is a folder.
    folder = folder.parent_path();  // drop the final "/"
    if (folder.filename() != "bin") return {};
    std::filesystem::path prefix = folder.parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(prefix / "share" / "pictorix", ec)) return {};
    return WithTrailingSlash(prefix.string());
}

std::string UserConfigFolder() {
    // The XDG rule: a relative XDG_CONFIG_HOME is ignored.
    std::string config = EnvOrEmpty("XDG_CONFIG_HOME");
    // With XDG_CONFIG_HOME unset and HOME "/home/u", the result is "/home/u/.config/pictorix/".
    if (config.empty() || config.front() != '/') config = WithTrailingSlash(HomeFolder()) + ".config";
    return WithTrailingSlash(config) + "pictorix/";
}

}  // namespace

std::string DefaultFolder() { return WithTrailingSlash(HomeFolder()); }

ProgramPaths::ProgramPaths(const std::string& executableFolder) {
    const std::string home = EnvOrEmpty("PICTORIX_HOME");
    // The slash is added before InstallPrefixOf, which relies on it. Only the executable's folder
    // is checked for the installed layout, so PICTORIX_HOME never counts as installed.
    programFolder_ = WithTrailingSlash(home.empty() ? executableFolder : home);
    if (home.empty()) installPrefix_ = InstallPrefixOf(programFolder_);
}

ProgramPaths ProgramPaths::OfRunningProgram() { return ProgramPaths(RunningExecutableFolder()); }

std::string ProgramPaths::languageFolder() const {
    // A build tree at "/opt/p/" gives "/opt/p/lib/", while an installed prefix "/usr/" gives
    // "/usr/share/pictorix/".
    return isInstalled() ? installPrefix_ + "share/pictorix/" : programFolder_ + "lib/";
}

std::string ProgramPaths::helpFilePath() const {
    return (isInstalled() ? installPrefix_ + "share/pictorix/" : programFolder_) + "help.html";
}

std::string ProgramPaths::moduleFolder() const {
    return isInstalled() ? installPrefix_ + "lib/pictorix/" : programFolder_;
}

std::string ProgramPaths::settingsFilePath() const {
    // Only the build tree may keep its settings beside the program, and only when that folder is
    // writable. Otherwise the user's config folder is used.
    if (!isInstalled() && ::access(programFolder_.c_str(), W_OK) == 0) return programFolder_ + "settings.ini";
    std::string folder = UserConfigFolder();
    // Made here so that the first save finds its folder; a failure shows up there,
    // as "Unable to write to ...".
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder + "settings.ini";
}

// Each call resolves the executable and the environment anew, so a changed PICTORIX_HOME takes
// effect at the next call.
std::string ProgramFolder() { return ProgramPaths::OfRunningProgram().programFolder(); }
bool IsInstalledLayout() { return ProgramPaths::OfRunningProgram().isInstalled(); }
std::string LanguageFolder() { return ProgramPaths::OfRunningProgram().languageFolder(); }
std::string HelpFilePath() { return ProgramPaths::OfRunningProgram().helpFilePath(); }
std::string ModuleFolder() { return ProgramPaths::OfRunningProgram().moduleFolder(); }
std::string SettingsFilePath() { return ProgramPaths::OfRunningProgram().settingsFilePath(); }

}  // namespace pictorix
