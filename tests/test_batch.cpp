// The batch run: order of steps, progress, output names, existing targets, source
// deletion, backups, dates and failures.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "core/file_util.h"
#include "engine/batch.h"
#include "pictureio/picture_io.h"
#include "test_util.h"

using namespace pictorix;
using namespace pictorix::test;

namespace {

// Sets only the format index; every other output option keeps its default.
FormatOptions Format(int index) {
    FormatOptions f;
    f.format = index;
    return f;
}

// Writes a small picture in the format that the name's extension asks for.
void MakePicture(const std::string& path, int seed = 0, int width = 7, int height = 5) {
    // Format indices 0, 1 and 2 give .bmp, .jpg and .png, as the output-name cases show; any
    // extension other than .bmp or .png, .jpeg included, is written as format 1.
    std::string ext = AsciiLower(FileExtension(path));
    int format = ext == ".bmp" ? 0 : ext == ".png" ? 2 : 1;
    SavePicture(path, Gradient(width, height, seed), Format(format));
}

// PNG output with the default destination, which writes beside each source, as the
// ConvertsEveryFileInItsOwnFolder run checks.
ConversionSettings PngBeside() {
    ConversionSettings s;
    s.format.format = 2;
    return s;
}

std::vector<FileEntry> Entries(const std::vector<std::string>& paths) {
    std::vector<FileEntry> entries;
    for (const auto& p : paths) entries.push_back(FileEntry::FromPath(p));
    return entries;
}

// Runs with an empty action list, so each file is only converted.
BatchResult Convert(const std::vector<std::string>& paths, const ConversionSettings& s,
                const BatchCallbacks& callbacks = {}) {
    return RunBatch(Entries(paths), {}, s, callbacks);
}

// A failed stat leaves st zeroed, so a missing file reads as 0. The sum stays within int64:
// 1000000000 s gives 10^18 ns plus at most 999999999.
std::int64_t MTimeNs(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

// Each file takes four progress steps and the percent is rounded down. With 3 files there are 12
// steps: step 1 gives 100 / 12 = 8.33 → 8, step 2 gives 16.67 → 16 and step 5 gives 41.67 → 41.
// fileFinished is true once per file, so summing it counts files.
TEST(BatchProgress, FourStepsPerFileRoundedDown) {
    const std::vector<std::pair<int, std::vector<int>>> cases = {
        {1, {25, 50, 75, 100}},
        {3, {8, 16, 25, 33, 41, 50, 58, 66, 75, 83, 91, 100}},
    };
    for (const auto& [count, expected] : cases) {
        TempDir dir;
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            paths.push_back(dir.file("p" + std::to_string(i) + ".bmp"));
            MakePicture(paths.back(), i);
        }
        std::vector<int> seen;
        int finished = 0;
        BatchCallbacks cb;
        cb.progress = [&](const BatchProgress& p) {
            seen.push_back(p.percent);
            finished += p.fileFinished;
        };
        BatchResult r = Convert(paths, PngBeside(), cb);
        EXPECT_TRUE(r.completed) << r.message;
        EXPECT_EQ(seen, expected) << count << " files";
        EXPECT_EQ(finished, count);
    }
}

TEST(BatchOutputPath, ExtensionRuleAndDestination) {
    struct Case {
        std::string source;
        int format;
        int dest;
        std::string expected;
    };
    // The cases show how the output name is formed: the extension is replaced whatever its case
    // (.BMP → .png) and .jpeg becomes .jpg. Only the last extension is replaced (photo.final), and
    // a dot in a folder name is not taken as an extension, so scan gets .png appended. Destination
    // 2 sends the file to the given folder, and formats 12 and 11 give .pdf and .wbmp.
    const std::vector<Case> cases = {
        {"/pics/PHOTO.BMP", 2, 1, "/pics/PHOTO.png"},
        {"/pics/photo.jpeg", 1, 1, "/pics/photo.jpg"},
        {"/pics/photo.final.jpg", 0, 1, "/pics/photo.final.bmp"},
        {"/pics/photos.old/scan", 2, 1, "/pics/photos.old/scan.png"},
        {"/pics/a.gif", 12, 2, "/out/a.pdf"},
        {"/pics/a.gif", 11, 2, "/out/a.wbmp"},
    };
    for (const Case& c : cases) {
        ConversionSettings s;
        s.format.format = c.format;
        s.dest.dest = c.dest;
        s.dest.folder = "/out";  // the missing "/" is supplied
        EXPECT_EQ(MainOutputPath(FileEntry::FromPath(c.source), 0, s), c.expected) << c.source;
    }
    // FromPath resolves "..", keeps the extension with its dot in upper case as the type and ends
    // the folder with "/".
    FileEntry e = FileEntry::FromPath("/pics/sub/../photo.jpeg");
    EXPECT_EQ(e.name, "photo.jpeg");
    EXPECT_EQ(e.type, ".JPEG");
    EXPECT_EQ(e.folder, "/pics/");
}

TEST(BatchRun, ConvertsEveryFileInItsOwnFolder) {
    TempDir dir;
    MakePicture(dir.file("a.bmp"), 1);
    MakePicture(dir.file("b.jpg"), 2);
    BatchResult r = Convert({dir.file("a.bmp"), dir.file("b.jpg")}, PngBeside());
    ASSERT_TRUE(r.completed) << r.message;
    EXPECT_EQ(r.written, 2);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bmp", "a.png", "b.jpg", "b.png"}));
    // Only the PNG made from the BMP is compared pixel by pixel, since both formats are lossless
    // and must match the gradient exactly; b.jpg's output is checked only by name.
    Bitmap a;
    LoadPicture(dir.file("a.png"), a);
    Bitmap original = Gradient(7, 5, 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(a.pixel(x, y), original.pixel(x, y));
}

TEST(BatchRun, ExistingTargetsFollowTheRule) {
    struct Case {
        int iffileexists;
        std::vector<ReplaceAnswer> answers;  // given in turn to the questions
        int questions;
        int written;
    };
    // iffileexists 1 overwrites without asking, 3 skips without asking and 2 asks. YesToAll or
    // NoToAll settles the rest of the run with one question. No, Yes, YesToAll asks three times
    // and writes f1 and f2; Yes, NoToAll asks twice and writes only f0.
    const std::vector<Case> cases = {
        {1, {}, 0, 3},
        {3, {}, 0, 0},
        {2, {ReplaceAnswer::YesToAll}, 1, 3},
        {2, {ReplaceAnswer::NoToAll}, 1, 0},
        {2, {ReplaceAnswer::No, ReplaceAnswer::No, ReplaceAnswer::No}, 3, 0},
        {2, {ReplaceAnswer::No, ReplaceAnswer::Yes, ReplaceAnswer::YesToAll}, 3, 2},
        {2, {ReplaceAnswer::Yes, ReplaceAnswer::NoToAll}, 2, 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> paths;
        for (int i = 0; i < 3; ++i) {
            paths.push_back(dir.file("f" + std::to_string(i) + ".bmp"));
            MakePicture(paths.back(), i);
            WriteText(dir.file("f" + std::to_string(i) + ".png"), "old");
        }
        ConversionSettings s = PngBeside();
        s.fileoptions.iffileexists = c.iffileexists;
        int asked = 0;
        BatchCallbacks cb;
        // Questions must come in list order, one per existing target; at() throws if the batch
        // asks more questions than the case lists.
        cb.askReplace = [&](const std::string& output) {
            EXPECT_EQ(output, dir.file("f" + std::to_string(asked) + ".png")) << "asked about the wrong file";
            return c.answers.at(static_cast<std::size_t>(asked++));
        };
        BatchResult r = Convert(paths, s, cb);
        ASSERT_TRUE(r.completed) << r.message;
        EXPECT_EQ(asked, c.questions) << "rule " << c.iffileexists;
        EXPECT_EQ(r.written, c.written) << "rule " << c.iffileexists;
        int replaced = 0;
        // A target counts as replaced when its text is no longer "old", and that count must equal
        // the written count.
        for (int i = 0; i < 3; ++i) replaced += ReadText(dir.file("f" + std::to_string(i) + ".png")) != "old";
        EXPECT_EQ(replaced, c.written);
    }
}

TEST(BatchRun, DeletesOnlySourcesWhoseOutputIsAnotherWrittenFile) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_directory_symlink(dir.file("sub"), dir.file("link"));
    // MakePicture writes JPEG data for both .jpg and .jpeg names, so both sources are real
    // pictures.
    MakePicture(dir.file("photo.jpg"));
    MakePicture(dir.file("other.jpeg"));
    MakePicture(dir.file("sub/kept.jpg"));
    MakePicture(dir.file("skipped.bmp"));
    WriteText(dir.file("skipped.jpg"), "existing");

    ConversionSettings s;  // JPG beside the source
    s.fileoptions.deletesourcefiles = true;
    s.fileoptions.iffileexists = 3;  // Skip: the old skipped.jpg stays, so skipped.bmp must too
    // other.jpeg becomes other.jpg, a different file, so its source is deleted. skipped.bmp's
    // output is skipped, so nothing replaced the source and it stays.
    BatchResult r = Convert({dir.file("other.jpeg"), dir.file("skipped.bmp")}, s);
    ASSERT_TRUE(r.completed) << r.message;
    EXPECT_FALSE(FileExists(dir.file("other.jpeg")));
    EXPECT_TRUE(FileExists(dir.file("other.jpg")));
    EXPECT_TRUE(FileExists(dir.file("skipped.bmp")));
    EXPECT_EQ(ReadText(dir.file("skipped.jpg")), "existing");

    s.fileoptions.iffileexists = 1;
    // The same file under other spellings: "./" and a symlinked folder.
    s.dest.dest = 2;
    // link is a symlink to sub, so link/kept.jpg is sub/kept.jpg itself. That output overwrote its
    // own source, and deleting the source would remove the output. photo.jpg, given as
    // "./photo.jpg", lands in sub under a different real path, so its source is deleted.
    s.dest.folder = dir.file("link/");
    r = Convert({dir.file("./photo.jpg"), dir.file("sub/kept.jpg")}, s);
    ASSERT_TRUE(r.completed) << r.message;
    EXPECT_TRUE(FileExists(dir.file("sub/kept.jpg"))) << "output written over its own source was deleted";
    EXPECT_TRUE(FileExists(dir.file("link/photo.jpg")));
    EXPECT_FALSE(FileExists(dir.file("photo.jpg"))) << "a source converted into another folder must go";
}

TEST(BatchRun, FailureStopsAtTheFileAndLeavesNoPartialOutput) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
        paths.push_back(dir.file("p" + std::to_string(i) + ".bmp"));
        MakePicture(paths.back(), i);
    }
    // Starting with "BM" gives p2 a BMP signature with nothing valid after it.
    WriteText(paths[2], "BM this is not a bitmap");
    ConversionSettings s = PngBeside();
    s.dest.dest = 2;
    TempDir out;
    s.dest.folder = out.folder();
    BatchResult r = Convert(paths, s);
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.failedIndex, 2);
    EXPECT_NE(r.message.find(paths[2]), std::string::npos) << r.message;
    // Only the two files before the failure have outputs: p2 leaves no partial p2.png, and p3 and
    // p4 are not reached.
    EXPECT_EQ(out.names(), (std::vector<std::string>{"p0.png", "p1.png"}));

    // A missing output folder fails at the first write, with nothing left behind.
    s.dest.folder = dir.file("missing/");
    r = Convert({paths[0]}, s);
    EXPECT_FALSE(r.completed);
    EXPECT_NE(r.message.find("missing"), std::string::npos) << r.message;
}

TEST(BatchRun, ImpossibleSettingsStopBeforeTheFirstFile) {
    TempDir dir;
    MakePicture(dir.file("a.bmp"));
    // failedIndex -1 means the run stopped before any file; afterwards the folder holds only the
    // source.
    for (int format : {17, -1, 99}) {  // 13 to 16 are the formats of the codec modules
        ConversionSettings s;
        s.format.format = format;
        BatchResult r = Convert({dir.file("a.bmp")}, s);
        EXPECT_FALSE(r.completed);
        EXPECT_EQ(r.failedIndex, -1);
        EXPECT_NE(r.message.find("does not exist"), std::string::npos) << r.message;
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a.bmp"});
}

TEST(BatchRun, BackupsAndDates) {
    TempDir dir, backups;
    std::filesystem::create_directory(dir.file("one"));
    std::filesystem::create_directory(dir.file("two"));
    MakePicture(dir.file("one/photo.bmp"), 1);
    MakePicture(dir.file("two/photo.bmp"), 2);
    // utimensat takes the access time, then the modification time. The second source's
    // modification time becomes 10^9 s plus 123456789 ns, so a date rounded to whole seconds would
    // not match.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 123456789}};
    ::utimensat(AT_FDCWD, dir.file("two/photo.bmp").c_str(), old, 0);

    ConversionSettings s = PngBeside();
    s.backup.backup = true;
    s.backup.folder = backups.path();
    s.fileoptions.keepdatetime = true;
    BatchResult r = Convert({dir.file("one/photo.bmp"), dir.file("two/photo.bmp")}, s);
    ASSERT_TRUE(r.completed) << r.message;
    // Both backups have one name: the later copy wins, byte for byte and with its date.
    EXPECT_EQ(ReadText(backups.file("photo.bmp")), ReadText(dir.file("two/photo.bmp")));
    EXPECT_EQ(MTimeNs(backups.file("photo.bmp")), MTimeNs(dir.file("two/photo.bmp")));
    // keepdatetime gives the PNG output its source's modification time to the nanosecond: 10^9 s
    // is 10^18 ns, plus 123456789.
    EXPECT_EQ(MTimeNs(dir.file("two/photo.png")), 1000000000LL * 1000000000 + 123456789);

    // A missing backup folder is a failure before the file is read.
    s.backup.folder = dir.file("nowhere/");
    r = Convert({dir.file("one/photo.bmp")}, s);
    EXPECT_FALSE(r.completed);
}

TEST(BatchRun, EveryFileStartsOnAFreshBitmap) {
    // A transparent PNG after an opaque picture shows white, not the previous picture.
    TempDir dir;
    // The opaque 8 × 8 picture is converted first and is larger than the 4 × 4 PNG, so any of its
    // pixels carried over would differ from white.
    MakePicture(dir.file("a.bmp"), 5, 8, 8);
    // Bitmaps carry no alpha, so the transparent PNG comes from ImageMagick.
    if (!HaveCommand("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
    // xc:none makes every pixel fully transparent.
    ASSERT_EQ(RunCommand("convert -size 4x4 xc:none " + Quote(dir.file("b.png"))).status, 0);
    ConversionSettings s;
    // BMP output has no alpha, so the transparent pixels must come out as white.
    s.format.format = 0;
    BatchResult r = Convert({dir.file("a.bmp"), dir.file("b.png")}, s);
    ASSERT_TRUE(r.completed) << r.message;
    Bitmap b;
    LoadPicture(dir.file("b.bmp"), b);
    ASSERT_EQ(b.width(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(b.pixel(x, y), kWhite);
}

TEST(BatchRun, AnyNumberOfJobsGivesTheSameRun) {
    // A mixed list: several formats, actions, thumbnails, Ask with answers, a file
    // listed twice, an output that a later entry reads as its source, and a failure.
    TempDir src;
    std::vector<std::string> paths;
    for (int i = 0; i < 9; ++i) {
        // The nine sources cycle through .bmp, .jpg and .png, and each has its own size, 17 + i by
        // 11 + i.
        std::string name = "p" + std::to_string(i) + (i % 3 == 0 ? ".bmp" : i % 3 == 1 ? ".jpg" : ".png");
        paths.push_back(src.file(name));
        MakePicture(paths.back(), i, 17 + i, 11 + i);
    }
    paths.push_back(paths[2]);           // the same file again
    paths.push_back(src.file("p0.gif"));  // written by the first entry's turn (GIF output)
    const std::vector<std::string> actions = {"resize;50;50;percents;percents;both", "rotate;30;255", "blur;8",
                                              "contrast;15"};
    // Runs the same list into separate output and thumbnail folders with the given number of jobs,
    // collecting every progress percent and every question so two runs can be compared.
    auto run = [&](int jobs, const std::string& out, const std::string& thumbs, std::vector<int>& percents,
                   std::vector<std::string>& questions) {
        ConversionSettings s;
        s.format.format = 3;  // GIF
        s.dest.dest = 2;
        s.dest.folder = out;
        s.fileoptions.iffileexists = 2;
        s.thumb.enable = true;
        s.thumb.folder = thumbs;
        s.colordepth.value = 8;
        // p0.gif is read from the output folder, so it exists only after p0's turn.
        std::vector<FileEntry> entries = Entries(paths);
        // The last entry reads out + "p0.gif", which exists only once p0's GIF output is written.
        // With several jobs it must not be read ahead of that write. It is also its own output, so
        // it meets an existing target.
        entries.back() = FileEntry::FromPath(out + "p0.gif");
        BatchCallbacks cb;
        cb.progress = [&](const BatchProgress& p) { percents.push_back(p.percent); };
        int asked = 0;
        cb.askReplace = [&](const std::string& output) {
            questions.push_back(output.substr(output.rfind('/')));
            // The first question gets No and every later one Yes, so which file is kept depends on
            // question order. Equal question lists and equal output files show that both runs
            // asked in the same order.
            return ++asked == 1 ? ReplaceAnswer::No : ReplaceAnswer::Yes;
        };
        return RunBatch(entries, actions, s, cb, jobs);
    };
    TempDir out1, thumbs1, out4, thumbs4;
    std::vector<int> percents1, percents4;
    std::vector<std::string> questions1, questions4;
    // An existing p4.gif in each output folder gives Ask a target besides the repeated p2 and the
    // p0.gif entry.
    WriteText(out1.file("p4.gif"), "old");
    WriteText(out4.file("p4.gif"), "old");
    BatchResult r1 = run(1, out1.folder(), thumbs1.folder(), percents1, questions1);
    BatchResult r4 = run(4, out4.folder(), thumbs4.folder(), percents4, questions4);
    ASSERT_TRUE(r1.completed) << r1.message;
    ASSERT_TRUE(r4.completed) << r4.message;
    EXPECT_EQ(percents1, percents4);
    EXPECT_EQ(questions1, questions4);
    EXPECT_EQ(r1.written, r4.written);
    ASSERT_EQ(out1.names(), out4.names());
    for (const std::string& name : out1.names())
        EXPECT_EQ(ReadText(out1.file(name)), ReadText(out4.file(name))) << name;
    ASSERT_EQ(thumbs1.names(), thumbs4.names());
    for (const std::string& name : thumbs1.names())
        EXPECT_EQ(ReadText(thumbs1.file(name)), ReadText(thumbs4.file(name))) << name;

    // A failure stops both at the same file with the same outputs.
    WriteText(paths[5], "garbage");
    TempDir out1b, thumbs1b, out4b, thumbs4b;
    percents1.clear();
    percents4.clear();
    // Fresh folders keep the second pair of runs apart from the first; questions1 and questions4
    // keep growing but are not compared again.
    r1 = run(1, out1b.folder(), thumbs1b.folder(), percents1, questions1);
    r4 = run(4, out4b.folder(), thumbs4b.folder(), percents4, questions4);
    EXPECT_FALSE(r1.completed);
    EXPECT_EQ(r1.failedIndex, 5);
    EXPECT_EQ(r4.failedIndex, 5);
    EXPECT_EQ(r1.message, r4.message);
    EXPECT_EQ(percents1, percents4);
    EXPECT_EQ(out1b.names(), out4b.names());
}

// ---------------------------------------------------------------------------------
// One result per file, fileFinished and the cancel

TEST(BatchResults, OneResultPerFileInListOrderForAnyNumberOfJobs) {
    // a converts, b meets its existing b.png under Skip and is Kept, and c converts but loses its
    // source. d fails, and e is NotReached because keepgoing is off.
    for (int jobs : {1, 4}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        TempDir dir;
        const std::vector<std::string> paths = {dir.file("a.bmp"), dir.file("b.bmp"), dir.file("c.jpg"),
                                                dir.file("d.bmp"), dir.file("e.bmp")};
        MakePicture(paths[0], 1);
        MakePicture(paths[1], 2);
        MakePicture(paths[2], 3);
        WriteText(paths[3], "BM this is not a bitmap");
        MakePicture(paths[4], 5);
        WriteText(dir.file("b.png"), "old");  // kept: Skip
        ConversionSettings s = PngBeside();
        s.fileoptions.iffileexists = 3;
        s.fileoptions.deletesourcefiles = true;

        std::vector<std::string> finished;
        BatchCallbacks cb;
        const std::thread::id caller = std::this_thread::get_id();
        // fileFinished must run on the calling thread even with 4 jobs, and only for the four
        // files that were reached, in list order.
        cb.fileFinished = [&](const FileResult& f) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            finished.push_back(f.sourcePath);
        };
        // c.jpg's source vanishes after its output is written: the file is converted,
        // with a warning that its source could not be deleted.
        cb.progress = [&](const BatchProgress& p) {
            // position % 4 == 3 picks one of c.jpg's four steps. Removing its source there makes
            // only the later source deletion fail, which is reported as a warning while the
            // outcome stays Converted.
            if (p.fileIndex == 2 && p.position % 4 == 3) std::filesystem::remove(paths[2]);
        };
        BatchResult r = RunBatch(Entries(paths), {}, s, cb, jobs);

        EXPECT_FALSE(r.completed);
        EXPECT_FALSE(r.cancelled);
        ASSERT_EQ(r.files.size(), paths.size());
        const FileOutcome expected[] = {FileOutcome::Converted, FileOutcome::Kept, FileOutcome::Converted,
                                        FileOutcome::Failed, FileOutcome::NotReached};
        // The empty last output belongs to e, which was never reached.
        const std::string outputs[] = {dir.file("a.png"), dir.file("b.png"), dir.file("c.png"), dir.file("d.png"), ""};
        for (std::size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i]);
            EXPECT_EQ(r.files[i].sourcePath, paths[i]);
            EXPECT_EQ(r.files[i].outcome, expected[i]);
            EXPECT_EQ(r.files[i].outputPath, i == 3 ? "" : outputs[i]) << "the failure comes before the name is made";
            EXPECT_EQ(r.files[i].cause.empty(), i != 3);
        }
        // The batch message is the failed file's path, ": " and that file's cause.
        EXPECT_EQ(r.message, paths[3] + ": " + r.files[3].cause);
        EXPECT_TRUE(r.files[0].warnings.empty());
        ASSERT_EQ(r.files[2].warnings.size(), 1u);
        EXPECT_NE(r.files[2].warnings[0].find("cannot delete " + paths[2]), std::string::npos) << r.files[2].warnings[0];
        EXPECT_EQ(finished, std::vector<std::string>(paths.begin(), paths.begin() + 4));
        EXPECT_EQ(ReadText(dir.file("b.png")), "old");
        EXPECT_FALSE(FileExists(dir.file("e.png")));
    }
}

TEST(BatchResults, ASettingsFailureLeavesEveryFileNotReached) {
    TempDir dir;
    MakePicture(dir.file("a.bmp"));
    ConversionSettings s;
    // 17 is not a format, so the run fails on its settings. Both files, including b.bmp, which was
    // never created, are listed as NotReached with their paths, and fileFinished is never called.
    s.format.format = 17;
    int finished = 0;
    BatchCallbacks cb;
    cb.fileFinished = [&](const FileResult&) { ++finished; };
    BatchResult r = Convert({dir.file("a.bmp"), dir.file("b.bmp")}, s, cb);
    EXPECT_FALSE(r.completed);
    ASSERT_EQ(r.files.size(), 2u);
    for (const FileResult& f : r.files) EXPECT_EQ(f.outcome, FileOutcome::NotReached);
    EXPECT_EQ(r.files[1].sourcePath, dir.file("b.bmp"));
    EXPECT_EQ(finished, 0);
}

TEST(BatchCancel, StopsAfterTheFilesDoneWithNothingOfTheNext) {
    // The cancel arrives when the N-th file is finished; workers reading ahead must
    // not add an output, a backup or a thumbnail of a later file.
    constexpr int kFiles = 8;
    struct Case {
        int jobs;
        int cancelAfter;
    };
    // Cancelling after 0 files stops before anything is written. cancelAfter 8 with 2 jobs equals
    // kFiles, so the run ends normally and is not counted as cancelled.
    for (const Case c : {Case{1, 0}, Case{1, 3}, Case{4, 0}, Case{4, 3}, Case{4, 7}, Case{2, kFiles}}) {
        SCOPED_TRACE("jobs " + std::to_string(c.jobs) + ", cancel after " + std::to_string(c.cancelAfter));
        TempDir src, out, backups, thumbs;
        std::vector<std::string> paths;
        for (int i = 0; i < kFiles; ++i) {
            paths.push_back(src.file("p" + std::to_string(i) + ".bmp"));
            MakePicture(paths.back(), i);
        }
        ConversionSettings s = PngBeside();
        s.dest.dest = 2;
        s.dest.folder = out.folder();
        s.backup.backup = true;
        s.backup.folder = backups.folder();
        s.thumb.enable = true;
        s.thumb.folder = thumbs.folder();

        int finished = 0;
        int steps = 0;
        const std::thread::id caller = std::this_thread::get_id();
        BatchCallbacks cb;
        cb.progress = [&](const BatchProgress&) { ++steps; };
        cb.fileFinished = [&](const FileResult& f) {
            EXPECT_EQ(f.sourcePath, paths[static_cast<std::size_t>(finished)]) << "out of list order";
            ++finished;
        };
        // The cancel check runs on the calling thread and turns true once cancelAfter files have
        // finished.
        cb.cancelRequested = [&] {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            return finished >= c.cancelAfter;
        };
        BatchResult r = RunBatch(Entries(paths), {}, s, cb, c.jobs);

        const int done = std::min(c.cancelAfter, kFiles);
        // A cancelled run still counts as completed. Exactly done files have four progress steps,
        // an output, a backup and a thumbnail, so work done ahead by other jobs must leave no
        // trace.
        EXPECT_TRUE(r.completed);
        EXPECT_EQ(r.cancelled, c.cancelAfter < kFiles);
        EXPECT_EQ(finished, done);
        EXPECT_EQ(steps, done * 4);
        EXPECT_EQ(r.written, done);
        EXPECT_EQ(static_cast<int>(out.names().size()), done);
        EXPECT_EQ(static_cast<int>(backups.names().size()), done);
        EXPECT_EQ(static_cast<int>(thumbs.names().size()), done);
        // Each file below done is Converted and has its PNG; every other file is NotReached and
        // has none.
        for (int i = 0; i < kFiles; ++i) {
            const FileResult& f = r.files[static_cast<std::size_t>(i)];
            EXPECT_EQ(f.outcome, i < done ? FileOutcome::Converted : FileOutcome::NotReached) << i;
            EXPECT_EQ(FileExists(out.file("p" + std::to_string(i) + ".png")), i < done) << i;
        }
    }
}

TEST(BatchKeepGoing, ConvertsEveryFileItCanAndRecordsEachFailure) {
    // Failures at different steps: an unreadable source, a missing one and a backup
    // that cannot be made (its folder is a file) for one file only.
    for (int jobs : {1, 3}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        TempDir src, out;
        std::vector<std::string> paths;
        for (int i = 0; i < 6; ++i) {
            paths.push_back(src.file("p" + std::to_string(i) + ".bmp"));
            MakePicture(paths.back(), i);
        }
        // p1 cannot be read and p3 does not exist, two failures at different steps; with keepgoing
        // the other four are still converted.
        WriteText(paths[1], "BM this is not a bitmap");
        std::filesystem::remove(paths[3]);
        ConversionSettings s = PngBeside();
        s.dest.dest = 2;
        s.dest.folder = out.folder();
        s.fileoptions.keepgoing = true;

        std::vector<std::string> finished;
        BatchProgress last;
        BatchCallbacks cb;
        cb.fileFinished = [&](const FileResult& f) { finished.push_back(f.sourcePath); };
        cb.progress = [&](const BatchProgress& p) { last = p; };
        const BatchResult r = RunBatch(Entries(paths), {}, s, cb, jobs);

        EXPECT_FALSE(r.completed);
        EXPECT_FALSE(r.cancelled);
        EXPECT_EQ(r.written, 4);
        EXPECT_EQ(r.failed, 2);
        // With keepgoing the run is still not completed: failedIndex points at the first failure,
        // and failed counts both.
        EXPECT_EQ(r.failedIndex, 1);  // the first failure
        EXPECT_EQ(out.names(), (std::vector<std::string>{"p0.png", "p2.png", "p4.png", "p5.png"}));
        // Every file, failed or not, gets fileFinished in list order.
        EXPECT_EQ(finished, paths);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const bool bad = i == 1 || i == 3;
            EXPECT_EQ(r.files[i].outcome, bad ? FileOutcome::Failed : FileOutcome::Converted) << i;
            EXPECT_EQ(r.files[i].cause.empty(), !bad) << i;
        }
        // The bar ends full although two files did not get through their steps.
        EXPECT_EQ(last.position, last.maximum);
        EXPECT_EQ(last.percent, 100);
        EXPECT_TRUE(last.fileFinished);
    }

    // Without the setting the same list stops at its first failure.
    TempDir src;
    std::vector<std::string> paths = {src.file("a.bmp"), src.file("b.bmp"), src.file("c.bmp")};
    MakePicture(paths[0]);
    WriteText(paths[1], "BM this is not a bitmap");
    MakePicture(paths[2]);
    // Without keepgoing the failure at b stops the run: c is not reached and gets no output.
    const BatchResult r = Convert(paths, PngBeside());
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(r.files[2].outcome, FileOutcome::NotReached);
    EXPECT_FALSE(FileExists(src.file("c.png")));
}

TEST(BatchKeepGoing, AFailedBackupPassesTheFileOverAndACancelStillStops) {
    TempDir src, out, backups;
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(src.file("p" + std::to_string(i) + ".bmp"));
        MakePicture(paths.back(), i);
    }
    // A folder where p1's backup should go: its copy fails, the others' do not.
    std::filesystem::create_directory(backups.file("p1.bmp"));
    ConversionSettings s = PngBeside();
    s.dest.dest = 2;
    s.dest.folder = out.folder();
    s.backup.backup = true;
    s.backup.folder = backups.folder();
    s.fileoptions.keepgoing = true;
    for (int jobs : {1, 2}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        // The output folder is emptied before each run but the backup folder is not, so the second
        // run meets the backups of p0 and p2 left by the first and must end the same way.
        std::filesystem::remove_all(out.path());
        std::filesystem::create_directory(out.path());
        int finished = 0;
        BatchCallbacks cb;
        cb.fileFinished = [&](const FileResult&) { ++finished; };
        // The run is cancelled after three files have finished: p0, p1 (failed) and p2. This
        // leaves p3 NotReached.
        cb.cancelRequested = [&] { return finished >= 3; };
        const BatchResult r = RunBatch(Entries(paths), {}, s, cb, jobs);
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(r.files[1].outcome, FileOutcome::Failed);
        EXPECT_EQ(r.files[3].outcome, FileOutcome::NotReached);
        // p1's failed backup leaves it without an output, even with keepgoing.
        EXPECT_EQ(out.names(), (std::vector<std::string>{"p0.png", "p2.png"}));
    }
}
