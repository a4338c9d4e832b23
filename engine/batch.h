#pragma once
// The batch conversion run: every listed file in list order is read, edited,
// written under its output name, and its file options carried out.
#include <functional>
#include <string>
#include <vector>

#include "core/file_util.h"
#include "engine/settings.h"

namespace pictorix {

// One file of the file list: Name (with extension), Type (".JPEG": the extension
// with its dot in upper case) and Folder (ending with "/").
struct FileEntry {
    std::string name;
    std::string type;
    std::string folder;
    // The file's position in the whole list when this run converts only part of it
    // (one shard), so "#" numbers it as a run of the whole list would; -1: its
    // position in this run.
    int counterPosition = -1;
    // With a destination folder: the folder under it ("a/b/") the output goes to,
    // created as needed; empty: the destination folder itself.
    std::string outputSubfolder;

    // The entry of a path; a relative path is made absolute first.
    static FileEntry FromPath(const std::string& path);
    std::string sourcePath() const;
};

enum class ReplaceAnswer { Yes, No, NoToAll, YesToAll };

struct BatchProgress {
    int position = 0;   // 0 .. maximum, four steps per file
    int maximum = 0;
    int percent = 0;    // position * 100 / maximum, rounded down
    int fileIndex = 0;  // the file the step belongs to
    std::string sourcePath;
    bool fileFinished = false;  // the last of the file's four steps
};

// What became of one listed file.
enum class FileOutcome {
    NotReached,  // the run stopped (a failure or a cancel) before this file
    Converted,   // its output was written
    Kept,        // an existing output was left alone (Skip, No, No to All)
    Failed,      // a step failed: `cause` says why. The run stopped there, unless the
                 // settings say keepgoing. The output exists only when the failing step
                 // came after it (the thumbnail).
};

// One file's result, the record every front end (progress window, pictorix-batch,
// reports) reads.
struct FileResult {
    std::string sourcePath;
    std::string outputPath;  // empty until the run decided it
    FileOutcome outcome = FileOutcome::NotReached;
    std::string cause;                  // the failure's message, for Failed
    // What went wrong without stopping the file, in the order met: the reader's
    // warnings (a damaged file read all the same), the output's date could not be set,
    // the source could not be deleted.
    std::vector<std::string> warnings;
};

struct BatchCallbacks {
    std::function<void(const BatchProgress&)> progress;
    // Asked when iffileexists is 2 and the output exists; not set means No.
    std::function<ReplaceAnswer(const std::string& outputPath)> askReplace;
    // Called on the calling thread when a file is finished (converted, kept or failed),
    // in list order.
    std::function<void(const FileResult&)> fileFinished;
    // Asked on the calling thread at the start of each file's turn, before its backup,
    // progress and output; true stops the run there: the files before it are complete,
    // it and the rest are NotReached. Workers that read ahead never cause an output.
    std::function<bool()> cancelRequested;
    // Give every output this run writes the stamp of its source, settings and actions
    // (engine/output_stamp.h), so a later run can tell it is up to date.
    bool stampOutputs = false;
    // Leave a file alone (Kept, nothing read or written) when its output carries the
    // stamp it would get now. Needs stampOutputs to have been on when it was written.
    bool skipUpToDate = false;
};

struct BatchResult {
    // false: a file failed (the run stopped there, or with keepgoing went on to the
    // next) or the run failed before its first file. A cancel is no failure.
    bool completed = true;
    int written = 0;           // outputs written
    int kept = 0;              // existing outputs left alone (Skip, No, No to All)
    int failed = 0;            // files that failed
    // The first failure: the file whose step failed, -1 for none or before the first file.
    int failedIndex = -1;
    std::string failedPath;
    std::string message;       // the first failure: "<file>: <cause>"
    bool cancelled = false;    // stopped by cancelRequested
    std::vector<FileResult> files;  // one per listed file, in list order
};

// The number "#" counts for the file at `fileIndex` of a run: its counterPosition
// when set, else `fileIndex`.
int CounterPosition(const FileEntry& entry, int fileIndex);

// The output path of a file (extension included) as the run builds it.
std::string MainOutputPath(const FileEntry& entry, int fileIndex, const ConversionSettings& settings);

// Replaces everything from the last "." of the file name part by `extension`, or
// appends it when the name has no ".".
std::string ReplaceExtension(const std::string& path, const std::string& extension);

// Runs the conversion. Never throws for a failure of a file: the run stops there and
// the result says which file and why; with settings.fileoptions.keepgoing it records
// the failure in the file's result, counts the file's progress steps as done and goes
// on with the next file. With more than one job, files are read
// and edited ahead on that many worker threads, while everything observable
// (callbacks, writes, deletions) happens on the calling thread in list order, so
// the outputs are the same as with one job. The workers share the picture memory
// budget (core/memory_policy.h, engine/memory_budget.h): a file waits until its
// estimated working memory fits beside the others', and one larger than the whole
// budget is read alone, with a warning in its result. An exception from fileFinished or
// cancelRequested leaves RunBatch after the workers have stopped.
BatchResult RunBatch(const std::vector<FileEntry>& files, const std::vector<std::string>& actions,
                     const ConversionSettings& settings, const BatchCallbacks& callbacks, int jobs = 1);

}  // namespace pictorix
