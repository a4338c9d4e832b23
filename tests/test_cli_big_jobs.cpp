// pictorix-batch on folder trees and long lists: recursion, the mirrored output
// tree, lists of paths, the JSON Lines report, the dry run, shards, stopping on a
// signal and resuming.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <map>
#include <set>

#include "core/file_util.h"
#include "pictureio/picture_io.h"
#include "pictureio/picture_rows.h"
#include "test_util.h"

using namespace pictorix;
using namespace pictorix::test;
namespace fs = std::filesystem;

namespace {

// Runs pictorix-batch with its program folder in `home`, stdin from `input` (not a
// terminal) and no array job in the environment but the variables of `environment`.
std::string BatchCommand(const TempDir& home, const std::string& args, const std::string& environment = "",
                         const std::string& input = "/dev/null") {
    return "env -u SLURM_ARRAY_TASK_ID -u JOB_COMPLETION_INDEX -u AWS_BATCH_JOB_ARRAY_INDEX PICTORIX_HOME=" +
           Quote(home.path()) + " " + environment + " " + Quote(PICTORIX_BATCH_EXE) + " " + args +
                      " <" + Quote(input);
}

CommandResult Batch(const TempDir& home, const std::string& args, const std::string& environment = "") {
    return RunCommand(BatchCommand(home, args, environment));
}

// Every file under `root` by relative path, with its content.
std::map<std::string, std::string> TreeContents(const std::string& root) {
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ReadText(e.path().string());
    return files;
}

// Every entry under `root` with its kind, size and modification time.
std::set<std::string> TreeListing(const std::string& root) {
    std::set<std::string> listing;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string line = fs::relative(e.path(), root).string();
        if (e.is_regular_file())
            line += " " + std::to_string(e.file_size()) + " " +
                    std::to_string(e.last_write_time().time_since_epoch().count());
        listing.insert(line);
    }
    return listing;
}

std::set<std::string> KeysOf(const std::map<std::string, std::string>& files) {
    std::set<std::string> keys;
    for (const auto& [key, value] : files) keys.insert(key);
    return keys;
}

std::string ToFolder(const TempDir& out) {
    return "--set format.format=2 --set dest.dest=2 --set dest.folder=" + Quote(out.folder());
}

// A tree of 30 small pictures over nested folders, with a hidden folder, a hidden
// file, a text file and a picture without extension (found by its content).
// Returns the relative paths of the visible pictures.
std::vector<std::string> MakeTree(const TempDir& root) {
    std::vector<std::string> visible;
    const std::vector<std::string> folders = {"", "2024/", "2024/01/", "2024/02/", "scans/", "scans/b w/"};
    int seed = 0;
    for (const std::string& folder : folders) {
        fs::create_directories(root.file(folder));
        for (int i = 0; i < 5; ++i, ++seed) {
            const bool bmp = seed % 3 == 0;
            const std::string name = folder + "p" + std::to_string(i) + (bmp ? ".bmp" : ".png");
            FormatOptions format;
            format.format = bmp ? 0 : 2;
            SavePicture(root.file(name), Gradient(7 + seed % 5, 5 + seed % 4, seed), format);
            visible.push_back(name);
        }
    }
    FormatOptions png;
    png.format = 2;
    fs::create_directories(root.file(".cache"));
    SavePicture(root.file(".cache/thumb.png"), Gradient(4, 4, 90), png);
    SavePicture(root.file("2024/.hidden.png"), Gradient(4, 4, 91), png);
    SavePicture(root.file("scans/noextension"), Gradient(6, 6, 92), png);
    visible.push_back("scans/noextension");
    WriteText(root.file("scans/notes.txt"), "not a picture\n");
    return visible;
}

// The tree's outputs as a --keep-tree run to PNG names them.
std::set<std::string> PngNames(const std::vector<std::string>& sources) {
    std::set<std::string> names;
    for (const std::string& source : sources) names.insert(fs::path(source).replace_extension(".png").string());
    return names;
}

// The lines of a JSON Lines text, each checked by Python's own JSON parser, as
// one compact object a line ("key": value, ...) for matching.
std::vector<std::string> ParsedJsonLines(const std::string& file) {
    CommandResult r = RunCommand("python3 -m json.tool --json-lines --compact --sort-keys " + Quote(file));
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < r.output.size()) {
        std::size_t end = r.output.find('\n', from);
        if (end == std::string::npos) end = r.output.size();
        lines.push_back(r.output.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

// The value text of `key` in one compact JSON line ("converted", 123, null).
std::string Field(const std::string& line, const std::string& key) {
    const std::string start = "\"" + key + "\":";
    std::size_t at = line.find(start);
    if (at == std::string::npos) return "<missing>";
    at += start.size();
    if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
    return line.substr(at, line.find_first_of(",}", at) - at);
}

}  // namespace

TEST(CliBigJobs, RecursiveKeepTreeMirrorsTheTreeAndSkipsHiddenUnlessAsked) {
    TempDir home, src, out, outHidden;
    const std::vector<std::string> visible = MakeTree(src);
    CommandResult r = Batch(home, ToFolder(out) + " --recursive --keep-tree " + Quote(src.path()));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(KeysOf(TreeContents(out.path())), PngNames(visible));
    // An output holds its own source's pixels, as ImageMagick reads both.
    if (HaveCommand("compare")) {
        for (const std::string& name : {std::string("2024/01/p2.bmp"), std::string("scans/b w/p4.png")})
            EXPECT_EQ(RunCommand("compare -metric AE " + Quote(src.file(name)) + " " +
                                 Quote(out.file(fs::path(name).replace_extension(".png").string())) + " null:")
                          .output,
                      "0")
                << name;
    }

    r = Batch(home, ToFolder(outHidden) + " --recursive --keep-tree --hidden " + Quote(src.path()));
    ASSERT_EQ(r.status, 0) << r.output;
    std::set<std::string> withHidden = PngNames(visible);
    withHidden.insert({".cache/thumb.png", "2024/.hidden.png"});
    EXPECT_EQ(KeysOf(TreeContents(outHidden.path())), withHidden);

    // Thumbnails mirror the tree in their own folder: p0 of each folder keeps its own.
    TempDir outThumbs, thumbs;
    r = Batch(home, ToFolder(outThumbs) + " --set thumb.enable=1 --set thumb.width=3 --set thumb.height=3" +
                        " --set thumb.folder=" + Quote(thumbs.folder()) + " --recursive --keep-tree " +
                        Quote(src.path()));
    ASSERT_EQ(r.status, 0) << r.output;
    std::set<std::string> thumbnailNames;
    for (const std::string& name : PngNames(visible)) {
        const fs::path path(name);
        thumbnailNames.insert((path.parent_path() / ("thumb_" + path.stem().string() + ".PNG")).string());
    }
    EXPECT_EQ(KeysOf(TreeContents(thumbs.path())), thumbnailNames);

    // Without a destination folder the tree cannot be kept; without --recursive the option is refused.
    EXPECT_EQ(Batch(home, "--recursive --keep-tree " + Quote(src.path())).status, 2);
    EXPECT_EQ(Batch(home, ToFolder(out) + " --keep-tree " + Quote(src.file("p0.bmp"))).status, 2);
}

TEST(CliBigJobs, FilesFromKeepsItsOrderWithLinesAndNulAndTheReportSaysWhatHappened) {
    TempDir home, src, out;
    MakeTree(src);
    const std::vector<std::string> order = {"scans/b w/p1.png", "2024/p3.png", "p0.bmp", "2024/01/p4.png"};
    std::string lines, nul;
    for (const std::string& name : order) {
        lines += src.file(name) + "\n\n";  // blank lines name no file
        nul += src.file(name) + '\0';
    }
    WriteText(home.file("lines.txt"), lines);
    WriteText(home.file("nul.bin"), nul);
    for (const std::string& args : {"--files-from " + Quote(home.file("lines.txt")), std::string("--null --files-from -")}) {
        fs::remove_all(out.path());
        fs::create_directories(out.path());
        // "--report -" keeps stdout for the report alone; progress goes to stderr.
        CommandResult r = RunCommand("(" + BatchCommand(home, ToFolder(out) + " --report - " + args, "", home.file("nul.bin")) +
                                     " >" + Quote(home.file("report.jsonl")) + " 2>" + Quote(home.file("stderr.txt")) + ")");
        ASSERT_EQ(r.status, 0) << args << r.output;
        EXPECT_NE(ReadText(home.file("stderr.txt")).find("Done: 4 written"), std::string::npos);
        const std::vector<std::string> report = ParsedJsonLines(home.file("report.jsonl"));
        ASSERT_EQ(report.size(), order.size() + 1) << args;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::string output = out.file(fs::path(order[i]).filename().replace_extension(".png").string());
            EXPECT_EQ(Field(report[i], "source"), src.file(order[i])) << args;
            EXPECT_EQ(Field(report[i], "output"), output);
            EXPECT_EQ(Field(report[i], "status"), "converted");
            EXPECT_EQ(Field(report[i], "error"), "null");
            EXPECT_EQ(Field(report[i], "input_bytes"), std::to_string(fs::file_size(src.file(order[i]))));
            EXPECT_EQ(Field(report[i], "output_bytes"), std::to_string(fs::file_size(output)));
            EXPECT_NE(Field(report[i], "milliseconds"), "<missing>");
        }
        EXPECT_EQ(Field(report.back(), "type"), "summary");
        EXPECT_EQ(Field(report.back(), "converted"), "4");
        EXPECT_EQ(Field(report.back(), "exit_status"), "0");
    }

    // A second run with "skip" leaves all alone; a damaged file stops the run and
    // the report names it as failed and the rest as never reached.
    CommandResult r = Batch(home, ToFolder(out) + " --set fileoptions.iffileexists=3 --report " +
                                      Quote(home.file("again.jsonl")) + " --files-from " + Quote(home.file("lines.txt")));
    EXPECT_EQ(r.status, 0) << r.output;
    const std::vector<std::string> again = ParsedJsonLines(home.file("again.jsonl"));
    ASSERT_EQ(again.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Field(again[i], "status"), "skipped");
    WriteText(src.file("2024/p3.png"), "\x89PNG\r\n\x1a\n damaged");
    fs::remove_all(out.path());
    fs::create_directories(out.path());
    r = Batch(home, ToFolder(out) + " --report " + Quote(home.file("failed.jsonl")) + " --files-from " +
                        Quote(home.file("lines.txt")));
    EXPECT_EQ(r.status, 1) << r.output;
    const std::vector<std::string> failed = ParsedJsonLines(home.file("failed.jsonl"));
    ASSERT_EQ(failed.size(), 3u);
    EXPECT_EQ(Field(failed[1], "status"), "failed");
    EXPECT_NE(Field(failed[1], "error"), "null");
    EXPECT_EQ(Field(failed[2], "failed"), "1");
    EXPECT_EQ(Field(failed[2], "not_reached"), "2");
    EXPECT_EQ(Field(failed[2], "exit_status"), "1");
}

TEST(CliBigJobs, OutputNameClashesAreListedBeforeAnythingIsWritten) {
    TempDir home, src, out;
    MakeTree(src);
    // Without --keep-tree, p0..p4 of every folder meet in one destination folder.
    CommandResult r = Batch(home, ToFolder(out) + " --recursive " + Quote(src.path()));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(out.file("p0.png") + " <- " + src.file("2024/01/p0.png")), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(src.file("scans/b w/p0.png")), std::string::npos) << r.output;
    EXPECT_TRUE(out.names().empty());
}

TEST(CliBigJobs, DryRunSaysWhatWouldHappenAndWritesNothing) {
    TempDir home, src, out;
    MakeTree(src);
    WriteText(home.file("list.txt"), src.file("2024/01/p0.png") + "\n" + src.file("2024/01/p1.png") + "\n" +
                                         src.file("missing.png") + "\n");
    ASSERT_EQ(Batch(home, ToFolder(out) + " " + Quote(src.file("2024/01/p0.png"))).status, 0);
    const std::set<std::string> srcBefore = TreeListing(src.path()), outBefore = TreeListing(out.path());
    // Ask (2) without a terminal takes --answer, "no" unless given.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1", "replace"}, {"2", "skip"}, {"2 --answer yes-all", "replace"}, {"2 --answer no", "skip"}, {"3", "skip"}};
    for (const auto& [ifExists, existing] : cases) {
        CommandResult r = Batch(home, ToFolder(out) + " --set fileoptions.iffileexists=" + ifExists +
                                          " --dry-run --files-from " + Quote(home.file("list.txt")) +
                                          " </dev/null 2>/dev/null");
        EXPECT_EQ(r.status, 1) << "a missing file is an error";
        EXPECT_EQ(r.output, existing + "\t" + src.file("2024/01/p0.png") + "\t" + out.file("p0.png") + "\n" +
                                "write\t" + src.file("2024/01/p1.png") + "\t" + out.file("p1.png") + "\n" +
                                "error\t" + src.file("missing.png") + "\t" + out.file("missing.png") +
                                "\tno such file\n");
    }
    // On the tree, with clashes among the files, and with the tree kept.
    CommandResult r = Batch(home, ToFolder(out) + " --dry-run --recursive " + Quote(src.path()));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("error\t" + src.file("p0.bmp") + "\t" + out.file("p0.png") + "\tthe same output as "),
              std::string::npos)
        << r.output;
    r = Batch(home, ToFolder(out) + " --dry-run --recursive --keep-tree " + Quote(src.path()));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("write\t" + src.file("2024/01/p0.png") + "\t" + out.file("2024/01/p0.png")),
              std::string::npos)
        << r.output;
    EXPECT_EQ(TreeListing(src.path()), srcBefore);
    EXPECT_EQ(TreeListing(out.path()), outBefore);
}

TEST(CliBigJobs, ShardsTogetherWriteExactlyTheOutputsOfOneRunWithItsCounters) {
    TempDir home, src, whole, parts, slurm;
    const std::vector<std::string> visible = MakeTree(src);
    // "#" in the names: each part must number its files as the whole run does.
    const std::string naming = " --recursive --keep-tree --set filename.modify=1 --set 'filename.filename=<%filename>_#' ";
    ASSERT_EQ(Batch(home, ToFolder(whole) + naming + Quote(src.path())).status, 0);
    const std::map<std::string, std::string> expected = TreeContents(whole.path());
    ASSERT_EQ(expected.size(), 31u);

    std::map<std::string, int> writtenBy;
    for (int k = 1; k <= 3; ++k) {
        TempDir part;
        CommandResult r = Batch(home, ToFolder(part) + naming + "--shard " + std::to_string(k) + "/3 " + Quote(src.path()));
        ASSERT_EQ(r.status, 0) << r.output;
        const std::map<std::string, std::string> files = TreeContents(part.path());
        EXPECT_GT(files.size(), 3u) << "part " << k << " of a 31-file tree";
        for (const auto& [name, bytes] : files) {
            ++writtenBy[name];
            fs::create_directories(fs::path(parts.file(name)).parent_path());
            WriteText(parts.file(name), bytes);
        }
    }
    for (const auto& [name, count] : writtenBy) EXPECT_EQ(count, 1) << name << " written by more than one part";
    EXPECT_EQ(TreeContents(parts.path()), expected);

    // The part is the one FNV-1a 64 of the path under the folder argument picks, as
    // Python computes it.
    std::string relatives;
    for (const std::string& name : visible) relatives += name + "\n";
    WriteText(home.file("relatives.txt"), relatives);
    const std::string fnv = "import sys\n"
                            "for line in open(sys.argv[1], 'rb').read().splitlines():\n"
                            "    h = 0xcbf29ce484222325\n"
                            "    for b in line: h = ((h ^ b) * 0x100000001b3) % 2**64\n"
                            "    if h % 3 == 1: print(sys.argv[2] + '/' + line.decode())\n";
    WriteText(home.file("fnv.py"), fnv);
    CommandResult python = RunCommand("python3 " + Quote(home.file("fnv.py")) + " " + Quote(home.file("relatives.txt")) +
                                      " " + Quote(src.path()) + " | sort");
    CommandResult dryRun = RunCommand(
        "(" + BatchCommand(home, ToFolder(whole) + naming + "--dry-run --shard 2/3 " + Quote(src.path())) + ") | cut -f2 | sort");
    EXPECT_EQ(dryRun.output, python.output);
    EXPECT_FALSE(python.output.empty());

    // The same parts from a Slurm array's environment, tasks numbered from 4.
    for (int task = 4; task <= 6; ++task) {
        CommandResult r = Batch(home, ToFolder(slurm) + naming + "--shard auto " + Quote(src.path()),
                                "SLURM_ARRAY_TASK_MIN=4 SLURM_ARRAY_TASK_MAX=6 SLURM_ARRAY_TASK_COUNT=3 SLURM_ARRAY_TASK_ID=" +
                                    std::to_string(task));
        ASSERT_EQ(r.status, 0) << r.output;
    }
    EXPECT_EQ(TreeContents(slurm.path()), expected);
}

TEST(CliBigJobs, ShardArgumentsAndSchedulerEnvironmentsThatAreRefused) {
    TempDir home, src, out;
    FormatOptions png;
    png.format = 2;
    SavePicture(src.file("a.png"), Gradient(4, 4), png);
    const std::string file = " " + Quote(src.file("a.png"));
    // [environment, arguments, part of the message]
    const std::vector<std::array<std::string, 3>> cases = {
        {"", "--shard auto", "no array job"},
        {"SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_COUNT=2 SLURM_ARRAY_TASK_STEP=2", "--shard auto", "step"},
        {"SLURM_ARRAY_TASK_ID=5 SLURM_ARRAY_TASK_COUNT=2 SLURM_ARRAY_TASK_MAX=9", "--shard auto", "gaps"},
        {"JOB_COMPLETION_INDEX=0", "--shard auto", "needs --shard-count"},
        {"AWS_BATCH_JOB_ARRAY_INDEX=3", "--shard auto --shard-count 3", "part 4 is not between 1 and 3"},
        {"", "--shard 0/3", "part 0"},
        {"", "--shard 4/3", "part 4"},
        {"", "--shard 1", "expected K/N"},
        {"", "--shard 1/-2", "expected K/N"},
    };
    for (const auto& [environment, args, message] : cases) {
        CommandResult r = Batch(home, ToFolder(out) + " " + args + file, environment);
        EXPECT_EQ(r.status, 2) << environment << " " << args << ": " << r.output;
        EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
    }
    EXPECT_TRUE(out.names().empty());
    // Kubernetes and AWS Batch indices are 0-based; one of two parts of one file may be empty.
    for (const char* environment : {"JOB_COMPLETION_INDEX=0", "AWS_BATCH_JOB_ARRAY_INDEX=1"}) {
        CommandResult r = Batch(home, ToFolder(out) + " --shard auto --shard-count 2" + file, environment);
        EXPECT_EQ(r.status, 0) << r.output;
    }
    EXPECT_EQ(out.names().size(), 1u);
}

namespace {

// The outputs of the report's lines of one status ("converted", "skipped"), by name
// within the output folder.
std::set<std::string> OutputsWithStatus(const std::vector<std::string>& lines, const std::string& status,
                                        const std::string& root) {
    std::set<std::string> names;
    for (const std::string& line : lines)
        if (Field(line, "status") == status) names.insert(fs::path(Field(line, "output")).lexically_relative(root).string());
    return names;
}

bool StampsUnsupported(const CommandResult& r) {
    return r.output.find("keeps no extended attributes") != std::string::npos;
}

}  // namespace

TEST(CliBigJobs, SkipUpToDateLeavesOutputsOfTheSameSourceAndSettingsAlone) {
    TempDir home, src, out, reports;
    const std::vector<std::string> visible = MakeTree(src);
    const std::string tree = " --recursive --keep-tree " + Quote(src.path());
    auto run = [&](const std::string& options) {
        CommandResult r = Batch(home, ToFolder(out) + " --quiet --skip-up-to-date --report " +
                                          Quote(reports.file("r.jsonl")) + options + tree);
        EXPECT_EQ(r.status, 0) << r.output;
        if (StampsUnsupported(r)) return std::vector<std::string>{"unsupported"};
        std::vector<std::string> lines = ParsedJsonLines(reports.file("r.jsonl"));
        if (!lines.empty()) lines.pop_back();  // the summary
        return lines;
    };
    std::vector<std::string> lines = run("");
    if (lines == std::vector<std::string>{"unsupported"}) GTEST_SKIP() << "no user extended attributes here";
    EXPECT_EQ(OutputsWithStatus(lines, "converted", out.path()).size(), visible.size());

    // Again: every file skipped, no output touched.
    const std::set<std::string> before = TreeListing(out.path());
    lines = run("");
    EXPECT_EQ(OutputsWithStatus(lines, "skipped", out.path()).size(), visible.size());
    EXPECT_TRUE(OutputsWithStatus(lines, "converted", out.path()).empty());
    EXPECT_EQ(TreeListing(out.path()), before);
    // Settings that shape no output (going on after failures) redo nothing.
    lines = run(" --keep-going");
    EXPECT_EQ(OutputsWithStatus(lines, "skipped", out.path()).size(), visible.size());

    // A source with a new date is redone, the others are not.
    const fs::path touched = src.file("2024/01/p2.bmp");
    fs::last_write_time(touched, fs::last_write_time(touched) + std::chrono::seconds(5));
    lines = run("");
    EXPECT_EQ(OutputsWithStatus(lines, "converted", out.path()), std::set<std::string>{"2024/01/p2.png"});
    EXPECT_EQ(OutputsWithStatus(lines, "skipped", out.path()).size(), visible.size() - 1);

    // Changed settings redo everything; with "keep date and time" (outputs dated as
    // their sources) a touched source is still told apart.
    lines = run(" --set fileoptions.keepdatetime=1");
    EXPECT_EQ(OutputsWithStatus(lines, "converted", out.path()).size(), visible.size());
    lines = run(" --set fileoptions.keepdatetime=1");
    EXPECT_EQ(OutputsWithStatus(lines, "skipped", out.path()).size(), visible.size());
    fs::last_write_time(touched, fs::last_write_time(touched) + std::chrono::seconds(5));
    lines = run(" --set fileoptions.keepdatetime=1");
    EXPECT_EQ(OutputsWithStatus(lines, "converted", out.path()), std::set<std::string>{"2024/01/p2.png"});
}

// A signal during a run of larger pictures: the run ends with 128 + the signal, what
// it wrote is complete, no temporary file stays, and a run started again with
// --skip-up-to-date does the rest only.
TEST(CliBigJobs, StopSignalsLeaveCompleteOutputsAReportSummaryAndAResumableRun) {
    if (!HaveCommand("identify")) GTEST_SKIP() << "ImageMagick's identify is missing";
    TempDir home, src;
    constexpr int kPictures = 30;
    std::vector<std::string> sources;
    FormatOptions png;
    png.format = 2;
    for (int i = 0; i < kPictures; ++i) {
        sources.push_back(src.file("p" + std::to_string(i) + ".png"));
        SavePicture(sources.back(), Gradient(1200, 900, i), png);
    }
    std::string sourceList;
    for (const std::string& source : sources) sourceList += " " + Quote(source);
    struct Case {
        int signal;
        int signalCount;
        int expectedStatus;
    };
    for (const Case& c : {Case{SIGTERM, 1, 143}, Case{SIGINT, 1, 130}, Case{SIGTERM, 2, 143}}) {
        SCOPED_TRACE("signal " + std::to_string(c.signal) + " sent " + std::to_string(c.signalCount) + " times");
        TempDir out, reports;
        const std::string args =
            ToFolder(out) + " --quiet --jobs 2 --report " + Quote(reports.file("r.jsonl")) + sourceList;
        const std::string command = "exec " + BatchCommand(home, args);
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
        auto firstOutput = [&] {
            for (const auto& e : fs::directory_iterator(out.path()))
                if (e.path().filename().string()[0] != '.') return true;
            return false;
        };
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!firstOutput() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        for (int i = 0; i < c.signalCount; ++i) ::kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.expectedStatus);

        int complete = 0;
        for (const auto& e : fs::directory_iterator(out.path())) {
            const std::string name = e.path().filename().string();
            EXPECT_NE(name[0], '.') << "a temporary file stayed: " << name;
            EXPECT_EQ(RunCommand("identify -regard-warnings " + Quote(e.path().string())).status, 0) << name;
            ++complete;
        }
        EXPECT_GE(complete, 1);
        EXPECT_LT(complete, kPictures) << "the run was not stopped";
        if (c.signalCount == 1) {
            const std::vector<std::string> lines = ParsedJsonLines(reports.file("r.jsonl"));
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(Field(lines.back(), "type"), "summary");
            EXPECT_EQ(Field(lines.back(), "exit_status"), std::to_string(c.expectedStatus));
            EXPECT_EQ(Field(lines.back(), "converted"), std::to_string(complete));
        }

        // Started again, the run finishes the rest without redoing the done ones.
        CommandResult again = Batch(home, ToFolder(out) + " --quiet --skip-up-to-date --report " +
                                              Quote(reports.file("again.jsonl")) + sourceList);
        ASSERT_EQ(again.status, 0) << again.output;
        if (StampsUnsupported(again)) continue;
        const std::vector<std::string> lines = ParsedJsonLines(reports.file("again.jsonl"));
        EXPECT_EQ(OutputsWithStatus(lines, "skipped", out.path()).size(), static_cast<std::size_t>(complete));
        EXPECT_EQ(OutputsWithStatus(lines, "converted", out.path()).size(), static_cast<std::size_t>(kPictures - complete));
    }
}

// A resize as the first action takes the rows as the JPEG decoder gives them (a few
// rows held instead of the picture). Outputs and warnings are those of a run that
// reads each picture whole first (an empty line before the resize): baseline,
// progressive and 4:4:4 files, a cut one, a grey one, one to be turned upright, and a
// PNG under a JPEG name, which all take the whole route where they must.
TEST(CliBigJobs, ResizingWhileReadingChangesNoByte) {
    if (!HaveCommand("convert")) GTEST_SKIP() << "ImageMagick is missing";
    TempDir home, src, rowsOut, wholeOut;
    const auto make = [&](const std::string& options, const std::string& name) {
        ASSERT_EQ(RunCommand("convert -size 161x97 plasma:fractal -seed 4 " + options + " " + Quote(src.file(name))).status,
                  0);
    };
    make("-quality 90", "baseline.jpg");
    make("-quality 85 -interlace JPEG", "progressive.jpg");
    make("-quality 92 -sampling-factor 1x1", "full.jpeg");
    make("-colorspace Gray -quality 90", "grey.jpg");
    ASSERT_EQ(RunCommand("convert -size 20x10 xc:orange PNG:" + Quote(src.file("png.jpg"))).status, 0);
    const std::string baseline = ReadText(src.file("baseline.jpg"));
    WriteText(src.file("cut.jpg"), baseline.substr(0, baseline.size() / 2));
    if (HaveCommand("exiftool")) {
        WriteText(src.file("turned.jpg"), baseline);
        ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Orientation#=6 " + Quote(src.file("turned.jpg"))).status, 0);
    }
    // The rows are read where LoadPicture would use the JPEG reader for a 24-bit picture.
    WriteText(home.file("baseline.png"), baseline);
    for (const auto& [file, streams] : std::vector<std::pair<std::string, bool>>{
             {src.file("baseline.jpg"), true}, {src.file("progressive.jpg"), true}, {src.file("cut.jpg"), true},
             {src.file("grey.jpg"), false}, {src.file("png.jpg"), false}, {home.file("baseline.png"), false},
             {src.file("missing.jpg"), false}})
        EXPECT_EQ(PictureRowReader::Open(file) != nullptr, streams) << file;

    for (const std::string resize : {"resize;50;50;percents;percents;both", "resize;130;0;pixels;pixels;width"}) {
        SCOPED_TRACE(resize);
        WriteText(home.file("rows.acf"), resize + "\nrotate;90;0\n");
        WriteText(home.file("whole.acf"), "\n" + resize + "\nrotate;90;0\n");
        const std::string common = "--keep-going --quiet --set format.format=2 --set dest.dest=2 --recursive ";
        CommandResult rows = Batch(home, common + "--set dest.folder=" + Quote(rowsOut.folder()) + " --actions " +
                                             Quote(home.file("rows.acf")) + " " + Quote(src.path()) + " 2>&1");
        CommandResult whole = Batch(home, common + "--set dest.folder=" + Quote(wholeOut.folder()) + " --actions " +
                                              Quote(home.file("whole.acf")) + " " + Quote(src.path()) + " 2>&1");
        EXPECT_EQ(rows.status, 0) << rows.output;
        EXPECT_NE(rows.output.find("cut.jpg: warning: JPEG:"), std::string::npos) << rows.output;
        EXPECT_EQ(rows.output, whole.output);
        const auto made = TreeContents(rowsOut.path());
        EXPECT_EQ(made.size(), HaveCommand("exiftool") ? 7u : 6u);
        EXPECT_EQ(made, TreeContents(wholeOut.path()));
    }
}
