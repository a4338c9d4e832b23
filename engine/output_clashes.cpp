/*
 * Groups the files by the main output path each would get, compared after lexical normalisation,
 * and returns the groups of two or more in order of their first file.
 */
#include "engine/output_clashes.h"

#include <filesystem>
#include <map>

namespace pictorix {

std::vector<OutputClash> FindOutputClashes(const std::vector<FileEntry>& files, const ConversionSettings& settings) {
    std::vector<OutputClash> all;
    std::map<std::string, std::size_t> byOutput;  // normalised output path -> index in `all`
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string output;
        try {
            output = MainOutputPath(files[i], static_cast<int>(i), settings);
        } catch (const std::exception&) {
            continue;
        }
        // Lexical only: "out/./a.jpg" and "out/a.jpg" meet, but paths that differ by a link or by
        // letter case stay apart.
        const std::string key = std::filesystem::path(output).lexically_normal().string();
        // A repeated key keeps the first index, so later sources join the group their first file
        // opened.
        auto [it, added] = byOutput.emplace(key, all.size());
        if (added) all.push_back({output, {}});
        all[it->second].sourcePaths.push_back(files[i].sourcePath());
    }
    std::vector<OutputClash> clashes;
    for (OutputClash& output : all)
        if (output.sourcePaths.size() > 1) clashes.push_back(std::move(output));
    return clashes;
}

}  // namespace pictorix
