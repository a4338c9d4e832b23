#include "core/program_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace pictorix {

namespace {

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string EnvOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
    std::string home = EnvOrEmpty("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    return home.empty() ? std::string("/") : home;
}

// <prefix>/ of an installed program (its folder is <prefix>/bin/), else empty.
std::string InstallPrefix() {
    if (!EnvOrEmpty("PICTORIX_HOME").empty()) return {};
    std::filesystem::path folder(ProgramFolder());
    folder = folder.parent_path();  // drop the final "/"
    if (folder.filename() != "bin") return {};
    std::filesystem::path prefix = folder.parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(prefix / "share" / "pictorix", ec)) return {};
    return WithSlash(prefix.string());
}

std::string UserConfigFolder() {
    // The XDG rule: a relative XDG_CONFIG_HOME is ignored.
    std::string config = EnvOrEmpty("XDG_CONFIG_HOME");
    if (config.empty() || config.front() != '/') config = WithSlash(HomeFolder()) + ".config";
    return WithSlash(config) + "pictorix/";
}

}  // namespace

std::string DefaultFolder() { return WithSlash(HomeFolder()); }

std::string ProgramFolder() {
    std::string home = EnvOrEmpty("PICTORIX_HOME");
    if (!home.empty()) return WithSlash(home);
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) return WithSlash(exe.parent_path().string());
    // Without /proc the working folder is the best remaining guess.
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::string("./") : WithSlash(cwd.string());
}

bool IsInstalledLayout() { return !InstallPrefix().empty(); }

std::string LanguageFolder() {
    const std::string prefix = InstallPrefix();
    return prefix.empty() ? ProgramFolder() + "lib/" : prefix + "share/pictorix/";
}

std::string HelpFilePath() {
    const std::string prefix = InstallPrefix();
    return (prefix.empty() ? ProgramFolder() : prefix + "share/pictorix/") + "help.html";
}

std::string ModuleFolder() {
    const std::string prefix = InstallPrefix();
    return prefix.empty() ? ProgramFolder() : prefix + "lib/pictorix/";
}

std::string SettingsFilePath() {
    if (!IsInstalledLayout()) {
        std::string program = ProgramFolder();
        if (::access(program.c_str(), W_OK) == 0) return program + "settings.ini";
    }
    std::string folder = UserConfigFolder();
    // Made here so that the first save finds its folder; a failure shows up there,
    // as "Unable to write to ...".
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder + "settings.ini";
}

}  // namespace pictorix
