#pragma once
// The files of a pictorix-batch run, collected from its file arguments, a file-list
// document, a list of paths and folder trees.
#include <string>
#include <vector>

namespace pictorix::cli {

struct InputFile {
    std::string path;            // as given, or the folder argument joined with relativePath
    std::string shardKey;        // what --shard hashes: the path as given, or relativePath
    std::string relativeFolder;  // under its folder argument ("a/b/"); empty for a path as given
};

struct InputSources {
    std::string fileListDocument;  // --list: one path a line, blank lines passed over
    std::string pathsFile;         // --files-from: "-" for the standard input
    bool nullSeparated = false;    // --null: the paths of pathsFile end with NUL, not a line end
    bool recursive = false;        // folders among the paths are walked
    bool hidden = false;           // the walk takes names starting with "." too
    std::vector<std::string> arguments;
};

// The document's entries, then the paths file's, then the arguments, each in its own
// order; a folder, with `recursive`, in its place by the files under it that a
// reader recognises by extension or content, sorted by relative path byte by byte.
// Throws Error for a list that cannot be read or a folder that cannot be walked.
std::vector<InputFile> CollectInputs(const InputSources& sources);

// Whether a reader takes the file: by its extension, else by the probes of the
// route by content.
bool ReaderRecognises(const std::string& path);

}  // namespace pictorix::cli
