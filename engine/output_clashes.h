#pragma once
// Outputs that two or more files of a list would write under the same name, found
// before a run writes anything.
#include <string>
#include <vector>

#include "engine/batch.h"
#include "engine/settings.h"

namespace pictorix {

struct OutputClash {
    std::string outputPath;
    std::vector<std::string> sourcePaths;  // in list order, two or more
};

// Every output path that more than one file of `files` gets, in the order of its
// first file. Files whose output name cannot be built are left to the run.
std::vector<OutputClash> FindOutputClashes(const std::vector<FileEntry>& files, const ConversionSettings& settings);

}  // namespace pictorix
