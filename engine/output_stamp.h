#pragma once
// The stamp an output keeps of what it was made from: a digest of its source (path,
// size, modification time), the settings and the actions, stored as an extended
// attribute of the output. A later run that would make the same output from the
// same source can leave it alone. Modification times alone would not tell: with
// "keep date and time" an output has its source's date.
#include <string>
#include <vector>

#include "engine/settings.h"

namespace pictorix {

// The digest (16 hex digits) of a source as it is now, with these settings and
// actions; empty when the source cannot be read (then nothing is up to date).
std::string OutputStampDigest(const std::string& sourcePath, const ConversionSettings& settings,
                              const std::vector<std::string>& actions);

// Whether `outputPath` exists and carries `digest`.
bool OutputHasStamp(const std::string& outputPath, const std::string& digest);

enum class StampWrite { Written, Unsupported, Failed };

// Stores `digest` with the output. Unsupported: the file system keeps no user
// extended attributes.
StampWrite WriteOutputStamp(const std::string& outputPath, const std::string& digest);

}  // namespace pictorix
