// pictorix-batch: the conversion run of the desktop program, without a window.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "actions/action_list.h"
#include "cli/dry_run.h"
#include "cli/input_list.h"
#include "cli/progress_line.h"
#include "cli/run_report.h"
#include "cli/shard.h"
#include "cli/stop_signals.h"
#include "core/ascii.h"
#include "core/error.h"
#include "core/file_util.h"
#include "core/memory_policy.h"
#include "engine/batch.h"
#include "engine/ini_file.h"
#include "engine/output_clashes.h"
#include "engine/presets.h"
#include "engine/settings.h"
#include "pictureio/formats.h"
#include "pictureio/plugins.h"

using namespace pictorix;

namespace {

// Exit status 0 is success; 1 means a run, dry run or clash check found failures; 2 means a usage
// or setup error before any conversion.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The replace question on a terminal: Yes is the default, end of input is No.
ReplaceAnswer AskOnTerminal(const std::string& output) {
    for (;;) {
        std::fprintf(stderr,
                     "\nFile %s already exists. Do you want to replace this file?\n"
                     "  [y]es, [n]o, n[o] to all, yes to [a]ll (default yes): ",
                     output.c_str());
        std::fflush(stderr);
        std::string line;
        // End of input answers No, so a closed standard input cannot keep the question looping.
        if (!std::getline(std::cin, line)) return ReplaceAnswer::No;
        // An empty line takes the default, Yes; any unlisted answer repeats the question.
        if (line.empty() || line == "y" || line == "Y" || line == "yes") return ReplaceAnswer::Yes;
        if (line == "n" || line == "N" || line == "no") return ReplaceAnswer::No;
        if (line == "o" || line == "O" || line == "no to all") return ReplaceAnswer::NoToAll;
        if (line == "a" || line == "A" || line == "yes to all") return ReplaceAnswer::YesToAll;
    }
}

// The format's extensions, separated by spaces; a format without any is written
// under its name.
std::string ExtensionsOf(const PictureFormat& format) {
    std::string text;
    for (const std::string& extension : FormatExtensions(format)) text += (text.empty() ? "" : " ") + extension;
    // A format named "Abc" with no extensions is listed as ".abc".
    return text.empty() ? "." + AsciiLower(format.name) : text;
}

// One line per format: its name, whether it is read and written, its extensions, and
// the codec module that provides it or why that module is missing.
void ListFormats(std::FILE* out) {
    const std::vector<std::string> pluginExtensions = PluginLoader::Instance().LoadExtensions();
    for (const PictureFormat& format : Formats()) {
        const bool reads = static_cast<bool>(format.read);
        // A writer without an output index cannot be chosen through format.format, so it is not
        // listed as written.
        const bool writes = format.write && format.outputIndex >= 0;
        const char* ways = reads && writes ? "read/write" : reads ? "read" : writes ? "write" : "recognised";
        std::string source = "built in";
        for (const std::string& extension : format.extensions)
            for (const std::string& plugged : pluginExtensions)
                if ("." + AsciiLower(plugged) == extension) source = "codec plug-in";
        // A format that names a module file is described by that module instead, or by the problem
        // that makes it unavailable.
        if (!format.moduleFile.empty()) {
            const std::string problem = FormatProblem(format);
            source = problem.empty() ? "module " + format.moduleFile : "unavailable: " + problem;
        }
        std::string output = writes ? "format.format=" + std::to_string(format.outputIndex) : "";
        std::fprintf(out, "%-5s %-10s %-17s %-40s %s\n", format.name.c_str(), ways, output.c_str(),
                     ExtensionsOf(format).c_str(), source.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    pictorix::KeepPictureMemory();
    // Month names of the date placeholders come from the user's locale.
    std::setlocale(LC_TIME, "");
    CLI::App app{"Converts and edits pictures in one run, with the options of the Pictorix settings file.",
                 "pictorix-batch"};
    // PICTORIX_VERSION is supplied by the build.
    app.set_version_flag("--version", std::string("pictorix-batch ") + PICTORIX_VERSION);
    // Codec modules beside the program add their formats before anything lists or routes one.
    RegisterPluginFormats(PluginLoader::Instance());
    std::string outputFormats = "Output formats (format.format=INDEX):";
    for (const OutputFormat& format : OutputFormats())
        outputFormats += " " + std::to_string(format.index) + " " + format.name + ",";
    // The last comma becomes the full stop; with no output formats, the colon is replaced instead.
    outputFormats.back() = '.';
    app.footer(outputFormats +
               "\nMetadata (--set metadata.KEY=VALUE): autorotate 1 turns pictures upright by their EXIF "
               "orientation (default), 0 keeps the pixels and the tag;\n"
               "keep 1 everything (default), 2 everything but location and personal data (GPS, serial "
               "numbers, owner and artist names), 0 nothing;\n"
               "colorprofile 0 keeps the picture's colour profile (default), 1 converts to sRGB.");

    std::string settingsFile;
    std::string presetName;
    std::vector<std::string> overrides;
    std::string actionsFile;
    std::string listFile;
    std::string answerText = "no";
    bool quiet = false;
    bool keepGoing = false;
    // hardware_concurrency may return 0, so there is always at least one worker.
    int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::string> files;
    cli::InputSources inputSources;
    bool keepTree = false;
    std::string reportFile;
    std::string shardText;
    std::optional<int> shardCount;
    bool dryRun = false;
    bool skipUpToDate = false;
    // The budget is in bytes and the option is in MiB: an 8 GiB default shows as 8192.
    std::uint64_t memoryMiB = DefaultMemoryBudget() >> 20;
    bool listFormats = false;
    std::string outputFormatName;

    app.add_option("--settings", settingsFile, "take the options from this settings file (default: the program's own)");
    app.add_option("--preset", presetName, "take the options and the actions from this preset of the desktop program\n"
                                           "instead of the settings file (--set and --actions still override it)")
        ->type_name("NAME")
        ->excludes("--settings");
    app.add_option("--format", outputFormatName,
                   "write this output format: its name or extension, any case (--format webp, --format .JPG);\n"
                   "short for --set format.format=INDEX (a --set of format.format comes after it)")
        ->type_name("NAME");
    app.add_flag("--list-formats", listFormats,
                 "list the picture formats: name, read and/or write, output index, extensions, and the codec\n"
                 "module that provides the format or why it is unavailable; then exit");
    app.add_option("--set", overrides, "override one settings key, as the settings file names it (repeatable),\n"
                                       "e.g. --set format.format=2 --set dest.dest=2 --set dest.folder=/tmp/out/")
        ->type_name("SECTION.KEY=VALUE")
        ->allow_extra_args(false);
    app.add_option("--actions", actionsFile, "apply this action list file (.acf) to every picture");
    app.add_option("--list", listFile, "add the entries of this file-list document (.pfl) before FILE...");
    app.add_option("--answer", answerText,
                   "the answer to \"replace?\" when iffileexists is 2 (Ask) and stdin is not a terminal")
        ->check(CLI::IsMember({"yes", "no", "yes-all", "no-all"}))
        ->default_str("no");
    app.add_flag("--quiet", quiet, "no progress output");
    app.add_flag("--keep-going", keepGoing,
                 "go on with the next picture after a failed one (without it, [fileoptions] keepgoing decides);\n"
                 "each failure is printed as it happens and again in a list at the end");
    app.add_option("--jobs", jobs, "worker threads that read and edit pictures ahead (default: one per core);\n"
                                   "the outputs are the same for any number")
        ->check(CLI::Range(1, 256));
    app.add_option("--memory", memoryMiB,
                   "the memory in MiB the workers share (default: a quarter of the machine's memory);\n"
                   "a picture that does not fit beside the others waits, one larger than all of it is\n"
                   "converted alone with a warning, and a file whose decoding alone needs more fails")
        ->type_name("MiB")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // Only digits are accepted, so signs, spaces and units are refused.
                if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
                    return "the memory must be a whole number of MiB, not " + text;
                // "0" and "000" are refused, and so is any number over 12 digits; 999999999999 MiB
                // is about 1.05e18 bytes once shifted left by 20, which still fits in 64 bits.
                if (text.find_first_not_of('0') == std::string::npos || text.size() > 12)
                    return "the memory must be 1 MiB or more, up to 999999999999, not " + text;
                return {};
            },
            "", "MiB"));
    app.add_option("--files-from", inputSources.pathsFile, "add the paths in this file (- for stdin), one a line, after --list")
        ->type_name("FILE");
    app.add_flag("--null", inputSources.nullSeparated, "the paths of --files-from end with a NUL byte, not a line end");
    app.add_flag("--recursive", inputSources.recursive,
                 "convert the pictures in folders named as FILE or in --files-from, and in\n"
                 "the folders under them, sorted by path");
    app.add_flag("--hidden", inputSources.hidden, "with --recursive, take files and folders whose names start with \".\"");
    app.add_flag("--keep-tree", keepTree,
                 "with --recursive and a destination folder, write each output under the folder its source has\n"
                 "under the folder argument (thumbnails likewise under thumb.folder)")
        ->needs("--recursive");
    app.add_option("--report", reportFile, "write a JSON Lines report, a line per file and a summary (- for stdout)")
        ->type_name("FILE");
    app.add_option("--shard", shardText,
                   "convert only the K-th of N parts of the files (K from 1 to N), split by a hash of their paths;\n"
                   "auto takes K and N from a Slurm, Kubernetes Indexed Job or AWS Batch array job")
        ->type_name("K/N|auto");
    app.add_option("--shard-count", shardCount, "the number of parts for --shard auto under Kubernetes or AWS Batch")
        ->type_name("N")
        ->check(CLI::Range(1, 1000000))
        ->needs("--shard");
    app.add_flag("--dry-run", dryRun, "print what would happen to each file (write, replace, ask, skip, error)\n"
                                      "and its output path; write nothing (without a terminal, ask is what\n"
                                      "--answer does: replace or skip)")
        ->excludes("--report");
    app.add_flag("--skip-up-to-date", skipUpToDate,
                 "leave a file alone when its output was written from the same source (size and date)\n"
                 "with the same settings and actions, as recorded with the output");
    app.add_option("FILE", files, "pictures to convert");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, the version or the parse error; help and version return 0.
        int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }
    // The formats can be listed without reading any settings, and no list of files is needed.
    if (listFormats) {
        ListFormats(stdout);
        return kExitOk;
    }

    // The budget in MiB is turned back into bytes.
    SetPictureMemoryBudget(memoryMiB << 20);

    ConversionSettings settings;
    ActionList actions;
    std::vector<FileEntry> allEntries;  // every listed file
    std::vector<FileEntry> entries;     // the files of this run: all, or those of its shard
    std::optional<cli::Shard> shard;
    try {
        // A settings file named on the command line must exist; the program's own
        // may be missing (then the defaults hold).
        if (!settingsFile.empty() && !FileExists(settingsFile))
            throw Error("cannot open the settings file " + settingsFile + ": no such file");
        if (!presetName.empty()) {
            Preset preset = LoadPreset(presetName);
            // A preset replaces the settings file completely and also supplies the actions.
            settings = ConversionSettings::FromIni(preset.settings);
            actions.load(std::move(preset.actions));
        } else {
            IniFile ini = IniFile::Load(settingsFile.empty() ? SettingsFilePath() : settingsFile);
            settings = ConversionSettings::FromIni(ini);
        }
        if (!outputFormatName.empty()) {
            const int index = FindOutputFormat(outputFormatName);
            if (index < 0)
                throw Error("--format " + outputFormatName + ": no output format has this name or extension" +
                            " (see --list-formats)");
            // --format is applied before every --set, so a --set of format.format overrides it.
            settings.applyOverride("format.format=" + std::to_string(index));
        }
        for (const std::string& assignment : overrides) settings.applyOverride(assignment);
        // A format whose codec module is missing fails here, before anything is written.
        for (const PictureFormat& format : Formats()) {
            // Only the writer of the chosen output index is checked.
            if (format.outputIndex != settings.format.format || !format.write) continue;
            if (const std::string problem = FormatProblem(format); !problem.empty())
                throw Error("Cannot write " + format.name + " pictures: " + problem);
        }
        // --keep-going can only turn the option on; without the flag, the settings decide.
        if (keepGoing) settings.fileoptions.keepgoing = true;
        // The --actions file is loaded after any preset's actions, which lets it override them, as
        // the --preset help says.
        if (!actionsFile.empty()) actions.loadFile(actionsFile);
        // Checked after the overrides, so --set dest.dest=2 satisfies it.
        if (keepTree && settings.dest.dest != 2)
            throw Error("--keep-tree needs a destination folder (dest.dest=2)");
        if (!shardText.empty())
            shard = cli::ParseShard(shardText, shardCount, [](const char* name) { return std::getenv(name); });
        // These two sources are filled here; the others were bound straight to their options.
        inputSources.fileListDocument = listFile;
        inputSources.arguments = files;
        std::vector<cli::InputFile> inputs = cli::CollectInputs(inputSources);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            FileEntry entry = FileEntry::FromPath(inputs[i].path);
            if (keepTree) entry.outputSubfolder = inputs[i].relativeFolder;
            // "#" counts positions in the whole list, so each part names its files as one run would.
            if (shard) entry.counterPosition = static_cast<int>(i);
            allEntries.push_back(std::move(entry));
            // Every file stays in allEntries for the clash search; only this shard's files go into
            // entries.
            if (!shard || shard->takes(inputs[i].shardKey)) entries.push_back(allEntries.back());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pictorix-batch: %s\n", e.what());
        return kExitUsage;
    }

    // Files from folder trees may meet under one output name, also in another
    // shard's part; that is found before anything is written.
    std::vector<OutputClash> clashes;
    // Clashes are sought only for recursive runs. Because the search covers the whole list, a
    // clash that belongs to another shard stops this one too.
    if (inputSources.recursive) clashes = FindOutputClashes(allEntries, settings);
    if (dryRun) {
        // Without a terminal to ask on, the run takes --answer for every question.
        std::optional<bool> replaceWhenAsked;
        // On a terminal replaceWhenAsked stays empty, so the dry run prints "ask"; otherwise
        // --answer yes or yes-all prints "replace", and no or no-all prints "skip".
        if (!::isatty(STDIN_FILENO)) replaceWhenAsked = answerText == "yes" || answerText == "yes-all";
        // Any file with an error makes the dry run exit with 1.
        return cli::PrintDryRun(entries, settings, clashes, replaceWhenAsked, stdout) > 0 ? kExitFailed : kExitOk;
    }
    if (!clashes.empty()) {
        std::fprintf(stderr, "pictorix-batch: %zu output names are shared by several files; nothing was written:\n",
                     clashes.size());
        for (const OutputClash& clash : clashes) {
            std::fprintf(stderr, "  %s <-", clash.outputPath.c_str());
            for (const std::string& source : clash.sourcePaths) std::fprintf(stderr, " %s", source.c_str());
            std::fprintf(stderr, "\n");
        }
        // One clash is enough to write nothing at all.
        return kExitFailed;
    }

    // A shard that receives no files still succeeds, and its report holds only a summary for zero
    // files.
    if (entries.empty() && !allEntries.empty()) {
        // Other shards took every file: there is nothing to do here.
        if (!reportFile.empty()) {
            try {
                cli::RunReport(reportFile).summary(0, kExitOk);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "pictorix-batch: %s\n", e.what());
                return kExitUsage;
            }
        }
        return kExitOk;
    }
    // Reached only when the inputs gave no files at all.
    if (entries.empty()) {
        std::fprintf(stderr, "pictorix-batch: Please select at least one file to start the conversion.\n");
        return kExitUsage;
    }

    std::optional<cli::RunReport> report;
    std::vector<std::uint64_t> inputBytes;
    if (!reportFile.empty()) {
        try {
            report.emplace(reportFile);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "pictorix-batch: %s\n", e.what());
            return kExitUsage;
        }
        // Taken before the run: a source may be deleted once converted.
        for (const FileEntry& entry : entries) {
            std::error_code ec;
            const std::uintmax_t size = std::filesystem::file_size(entry.sourcePath(), ec);
            // A source whose size cannot be read is reported with 0 bytes.
            inputBytes.push_back(ec ? 0 : size);
        }
    }

    const bool stderrIsTerminal = ::isatty(STDERR_FILENO);
    const bool stdinIsTerminal = ::isatty(STDIN_FILENO);
    // Any --answer other than the three listed, including the default "no", answers No.
    ReplaceAnswer fixedAnswer = answerText == "yes"       ? ReplaceAnswer::Yes
                                : answerText == "yes-all" ? ReplaceAnswer::YesToAll
                                : answerText == "no-all"  ? ReplaceAnswer::NoToAll
                                                          : ReplaceAnswer::No;
    cli::TerminalProgressLine progressLine(static_cast<int>(entries.size()));

    BatchCallbacks callbacks;
    callbacks.stampOutputs = true;
    callbacks.skipUpToDate = skipUpToDate;
    callbacks.progress = [&](const BatchProgress& p) {
        // The third step of a file's turn is its output: from the step before it to
        // the end of the turn, a second stop signal waits for the writes.
        if (p.position - p.fileIndex * 4 == 2) cli::BeginFileWrites();
        if (quiet) return;
        if (stderrIsTerminal) {
            progressLine.show(p);
        } else if (p.fileFinished) {
            std::fprintf(stderr, "%3d%% Done  %s\n", p.percent, p.sourcePath.c_str());
        }
    };
    // Warnings always print (--quiet hides only the progress). A run that keeps going
    // names each failure at once; one that stops names it at its end.
    const bool keepsGoing = settings.fileoptions.keepgoing;
    callbacks.fileFinished = [&](const FileResult& file) {
        for (const std::string& warning : file.warnings) {
            // The progress line is ended first, so the message starts on a line of its own.
            progressLine.finish();
            std::fprintf(stderr, "pictorix-batch: %s: warning: %s\n", file.sourcePath.c_str(), warning.c_str());
        }
        // A run that stops at its first failure reports it once, through result.message after the
        // run.
        if (keepsGoing && file.outcome == FileOutcome::Failed) {
            progressLine.finish();
            std::fprintf(stderr, "pictorix-batch: %s: %s\n", file.sourcePath.c_str(), file.cause.c_str());
        }
    };
    const bool backsUp = settings.backup.backup;
    callbacks.cancelRequested = [&] {
        // This is checked before each turn, so a stop request halts the run between files.
        if (cli::StopRequested()) return true;
        // The backup, the first thing of a turn, is a write too.
        if (backsUp) cli::BeginFileWrites();
        return false;
    };
    callbacks.askReplace = [&](const std::string& output) {
        // Without a terminal, every question gets the same fixed answer.
        return stdinIsTerminal ? AskOnTerminal(output) : fixedAnswer;
    };

    if (report) {
        // Files finish in list order, each once. The count lives in the lambda: the
        // run calls it long after this block.
        callbacks.fileFinished = [&, earlier = callbacks.fileFinished, finished = std::size_t{0}](
                                     const FileResult& file) mutable {
            if (earlier) earlier(file);
            // finished counts the calls, so it indexes inputBytes in list order; that holds only
            // because each file finishes once and in order.
            report->fileFinished(file, inputBytes[finished++]);
        };
    }

    // Outermost, so the turn counts as over only when its report line is out.
    callbacks.fileFinished = [earlier = callbacks.fileFinished](const FileResult& file) {
        earlier(file);
        cli::EndFileWrites();
    };

    // The signals are installed just before the run, so a signal during setup is handled as usual.
    cli::InstallStopSignals();
    BatchResult result = RunBatch(entries, actions.items(), settings, callbacks, jobs);
    progressLine.finish();
    // A stop takes precedence over the outcome of the run: the report summary gets the stop
    // status, and so does the exit.
    if (const int stopStatus = cli::StopExitStatus(); stopStatus != 0) {
        if (report) report->summary(entries.size(), stopStatus);
        int finished = 0;
        for (const FileResult& file : result.files)
            if (file.outcome != FileOutcome::NotReached) ++finished;
        std::fprintf(stderr, "pictorix-batch: stopped by a signal after %d of %zu files\n", finished,
                     entries.size());
        return stopStatus;
    }
    // A run that stopped early counts as failed even when no file has a failure.
    const bool anyFailed = !result.completed || result.failed > 0;
    if (report) report->summary(entries.size(), anyFailed ? kExitFailed : kExitOk);
    // A run that kept going lists every failure again, prints its totals unless --quiet is set,
    // and exits with 1.
    if (keepsGoing && result.failed > 0) {
        std::fprintf(stderr, "pictorix-batch: %d of %zu files failed:\n", result.failed, entries.size());
        for (const FileResult& file : result.files)
            if (file.outcome == FileOutcome::Failed)
                std::fprintf(stderr, "  %s: %s\n", file.sourcePath.c_str(), file.cause.c_str());
        if (!quiet)
            std::fprintf(stderr, "Done: %d written, %d existing left alone\n", result.written, result.kept);
        return kExitFailed;
    }
    if (!result.completed) {
        std::fprintf(stderr, "pictorix-batch: %s\n", result.message.c_str());
        // failedIndex starts at 0, so the number shown starts at 1; the line is printed only when
        // files after the failed one were left unconverted.
        if (result.failedIndex >= 0 && result.failedIndex + 1 < static_cast<int>(entries.size()))
            std::fprintf(stderr, "pictorix-batch: stopped at file %d of %zu; later files were not converted\n",
                         result.failedIndex + 1, entries.size());
        return kExitFailed;
    }
    // A successful run prints its totals unless --quiet is set.
    if (!quiet)
        std::fprintf(stderr, "Done: %d written, %d existing left alone\n", result.written, result.kept);
    return kExitOk;
}
