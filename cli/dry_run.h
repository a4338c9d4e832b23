#pragma once
// --dry-run: what a run would do with every file, without writing anything.
#include <cstdio>
#include <optional>
#include <vector>

#include "engine/batch.h"
#include "engine/output_clashes.h"
#include "engine/settings.h"

namespace pictorix::cli {

// Prints one line per file, tab-separated: what would happen (write, replace, ask,
// skip or error), the source, the output path, and for an error its cause. An
// output that an earlier file of the list writes counts as existing; a file among
// the sources of `clashes` is an error. Where the run would ask whether to replace,
// `replaceWhenAsked` is the answer it would take without asking (no terminal to
// ask on), or nothing when it would ask. Returns the number of errors.
int PrintDryRun(const std::vector<FileEntry>& files, const ConversionSettings& settings,
                const std::vector<OutputClash>& clashes, std::optional<bool> replaceWhenAsked, std::FILE* out);

}  // namespace pictorix::cli
