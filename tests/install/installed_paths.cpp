// Prints where the program in this executable's folder finds its files. The install
// tests copy it beside the installed programs, where it answers as they do.
#include <cstdio>

#include "core/program_paths.h"

int main() {
    const pictorix::ProgramPaths paths = pictorix::ProgramPaths::OfRunningProgram();
    std::printf("installed=%d\n", paths.isInstalled() ? 1 : 0);
    std::printf("languages=%s\n", paths.languageFolder().c_str());
    std::printf("help=%s\n", paths.helpFilePath().c_str());
    std::printf("modules=%s\n", paths.moduleFolder().c_str());
    std::printf("settings=%s\n", paths.settingsFilePath().c_str());
    return 0;
}
