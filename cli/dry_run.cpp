/*
 * Lists what a run would do with each file, without converting anything. First it builds a map
 * from each source in a clash to the other sources that share its output. Then, for each file in
 * list order, it forms the output path, keeps the first error cause it finds, and picks the action
 * from that cause and from whether the output already exists on disk or was claimed by an earlier
 * file.
 */
#include "cli/dry_run.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "cli/input_list.h"
#include "core/file_util.h"

namespace pictorix::cli {

namespace {

// Value 2 asks, with the answer given or left open; value 3 skips; any other value replaces. For
// example, 2 with false gives "skip".
const char* ExistingOutputAction(int ifFileExists, std::optional<bool> replaceWhenAsked) {
    switch (ifFileExists) {
        case 2: return !replaceWhenAsked ? "ask" : *replaceWhenAsked ? "replace" : "skip";
        case 3: return "skip";
        default: return "replace";
    }
}

}  // namespace

int PrintDryRun(const std::vector<FileEntry>& files, const ConversionSettings& settings,
                const std::vector<OutputClash>& clashes, std::optional<bool> replaceWhenAsked, std::FILE* out) {
    // Clash sources {a, b, c} map a to "b, c", b to "a, c" and c to "a, b".
    std::map<std::string, std::string> clashingWith;  // source -> the other sources of its output
    for (const OutputClash& clash : clashes)
        for (const std::string& source : clash.sourcePaths) {
            std::string others;
            for (const std::string& other : clash.sourcePaths)
                if (other != source) others += (others.empty() ? "" : ", ") + other;
            // A source found in two clashes keeps the list from the later clash.
            clashingWith[source] = others;
        }
    std::set<std::string> written;
    int errors = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string source = files[i].sourcePath();
        std::string output, cause;
        try {
            // If the output name cannot be formed, the exception text becomes the cause and output
            // stays empty.
            output = MainOutputPath(files[i], static_cast<int>(i), settings);
        } catch (const std::exception& e) {
            cause = e.what();
        }
        std::error_code ec;
        // The checks run in order and only the first failing one sets the cause.
        if (cause.empty() && !std::filesystem::is_regular_file(source, ec))
            cause = "no such file";
        else if (cause.empty() && !ReaderRecognises(source))
            cause = "not a picture that Pictorix can read";
        else if (cause.empty() && clashingWith.count(source))
            cause = "the same output as " + clashingWith[source];

        // In normal form, "out/./x.jpg" and "out/x.jpg" count as one output.
        const std::string key = std::filesystem::path(output).lexically_normal().string();
        const char* action = !cause.empty()                               ? "error"
                             : written.count(key) || FileExists(output) ? ExistingOutputAction(settings.fileoptions.iffileexists, replaceWhenAsked)
                                                                          : "write";
        // Only a file without an error claims its output, so a failed file cannot turn a later one
        // into a replace.
        if (cause.empty()) written.insert(key);
        std::fprintf(out, "%s\t%s\t%s%s%s\n", action, source.c_str(), output.c_str(), cause.empty() ? "" : "\t",
                     cause.c_str());
        if (!cause.empty()) ++errors;
    }
    std::fflush(out);
    return errors;
}

}  // namespace pictorix::cli
