// pictorix-batch as a user runs it: arguments, settings, answers, exit status, and
// outputs checked with an independent decoder.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/file_util.h"
#include "pictureio/picture_io.h"
#include "test_util.h"

using namespace pictorix;
using namespace pictorix::test;

namespace {

// Runs pictorix-batch with its program folder in `home` (so no settings file of the
// build leaks in) and stdin not a terminal.
CommandResult Batch(const TempDir& home, const std::string& args) {
    // The command runs through a shell, so each path is quoted. The redirect from /dev/null makes
    // stdin something other than a terminal, so the program never waits on a user for an answer.
    return RunCommand("PICTORIX_HOME=" + Quote(home.path()) + " " + Quote(PICTORIX_BATCH_EXE) + " " + args +
                      " </dev/null");
}

// Pixels differing between two files as ImageMagick decodes them.
std::string ImageMagickDifference(const std::string& a, const std::string& b) {
    // With the null: target the difference picture is thrown away and only the count of differing
    // pixels is printed. The callers expect the text "0" when both files decode to the same
    // pixels.
    return RunCommand("compare -metric AE " + Quote(a) + " " + Quote(b) + " null:").output;
}

}  // namespace

// Three formats are converted in one run into one destination folder. Each PNG output must match
// its own source pixel for pixel under ImageMagick's decoder.
TEST(Cli, ConvertsToAFolderPixelIdenticalToImageMagick) {
    if (!HaveCommand("convert") || !HaveCommand("compare")) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir home, src, out;
    // The fixed seed makes the plasma picture the same on every run. The sizes here are odd, so no
    // width is a multiple of 4 or 8.
    ASSERT_EQ(RunCommand("convert -size 37x23 plasma:fractal -seed 7 " + Quote(src.file("a.jpg"))).status, 0);
    ASSERT_EQ(RunCommand("convert -size 31x17 gradient:red-blue " + Quote(src.file("b.bmp"))).status, 0);
    ASSERT_EQ(RunCommand("convert -size 29x19 gradient:yellow-navy -colors 50 " + Quote(src.file("c.gif"))).status, 0);
    CommandResult r = Batch(home, "--set format.format=2 --set dest.dest=2 --set dest.folder=" + Quote(out.folder()) +
                                      " " + Quote(src.file("a.jpg")) + " " + Quote(src.file("b.bmp")) + " " +
                                      Quote(src.file("c.gif")));
    ASSERT_EQ(r.status, 0) << r.output;
    // Each output keeps its source's base name and takes format 2's .png extension. No other file
    // may appear in the folder.
    ASSERT_EQ(out.names(), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    for (const char* name : {"a", "b", "c"}) {
        // Recovers each source's extension from the first letter of its name, matching the three
        // files made above.
        std::string ext = name[0] == 'a' ? ".jpg" : name[0] == 'b' ? ".bmp" : ".gif";
        EXPECT_EQ(ImageMagickDifference(src.file(name + ext), out.file(std::string(name) + ".png")), "0") << name;
    }
    EXPECT_FALSE(FileExists(home.file("settings.ini"))) << "--set must not write the settings file";
}

// With no settings file and no --set, the defaults apply. A settings file in the program folder is
// then honoured, but --set overrides it, and the file itself must stay as written.
TEST(Cli, DefaultsWithoutSettingsFile) {
    TempDir home, dir;
    if (!HaveCommand("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    ASSERT_EQ(RunCommand("convert -size 8x8 xc:red " + Quote(dir.file("PHOTO.BMP"))).status, 0);
    ASSERT_EQ(RunCommand("convert -size 8x8 xc:blue " + Quote(dir.file("photo.jpeg"))).status, 0);
    CommandResult r = Batch(home, Quote(dir.file("PHOTO.BMP")) + " " + Quote(dir.file("photo.jpeg")));
    ASSERT_EQ(r.status, 0) << r.output;
    // JPG beside the source, quality 75.
    EXPECT_TRUE(FileExists(dir.file("PHOTO.jpg")));
    // The old extension is dropped whatever its case or length: PHOTO.BMP becomes PHOTO.jpg and
    // photo.jpeg becomes photo.jpg. The base name keeps its case.
    EXPECT_TRUE(FileExists(dir.file("photo.jpg")));
    // identify's %Q prints the JPEG quality that the file records.
    EXPECT_EQ(RunCommand("identify -format %Q " + Quote(dir.file("PHOTO.jpg"))).output, "75");
    r = Batch(home, "--set format.format=2 " + Quote(dir.file("PHOTO.BMP")));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(FileExists(dir.file("PHOTO.png")));

    // A settings file in the program's folder is used; --set wins over it.
    WriteText(home.file("settings.ini"), "[format]\r\nformat=0\r\n[other]\r\nkeep=1\r\n");
    r = Batch(home, Quote(dir.file("photo.jpeg")));
    ASSERT_EQ(r.status, 0) << r.output;
    // Format 0, read from the settings file, gives a BMP beside the source.
    EXPECT_TRUE(FileExists(dir.file("photo.bmp")));
    r = Batch(home, "--set format.format=2 " + Quote(dir.file("photo.jpeg")));
    EXPECT_TRUE(FileExists(dir.file("photo.png")));
    EXPECT_EQ(ReadText(home.file("settings.ini")), "[format]\r\nformat=0\r\n[other]\r\nkeep=1\r\n");
}

// With iffileexists=2 and no terminal, the reply comes from --answer. Both "yes" forms replace all
// three existing PNGs, and both "no" forms replace none.
TEST(Cli, AnswersToTheReplaceQuestion) {
    if (!HaveCommand("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const std::vector<std::pair<std::string, int>> cases = {{"yes-all", 3}, {"yes", 3}, {"no-all", 0}, {"no", 0}};
    for (const auto& [answer, expected] : cases) {
        TempDir home, dir;
        std::string files;
        for (int i = 0; i < 3; ++i) {
            std::string name = "p" + std::to_string(i);
            ASSERT_EQ(RunCommand("convert -size 4x4 xc:green " + Quote(dir.file(name + ".bmp"))).status, 0);
            // Each existing PNG holds the text "old", so a replaced file is recognised by its
            // content changing.
            WriteText(dir.file(name + ".png"), "old");
            files += " " + Quote(dir.file(name + ".bmp"));
        }
        CommandResult r =
            Batch(home, "--quiet --set format.format=2 --set fileoptions.iffileexists=2 --answer " + answer + files);
        ASSERT_EQ(r.status, 0) << r.output;
        int replaced = 0;
        // The bool from != adds 0 or 1 per file.
        for (int i = 0; i < 3; ++i) replaced += ReadText(dir.file("p" + std::to_string(i) + ".png")) != "old";
        EXPECT_EQ(replaced, expected) << answer;
    }
}

// A file that cannot be read stops the run with exit 1. Settings that cannot be used, or arguments
// the program cannot parse, exit 2 before anything is converted.
TEST(Cli, FailuresAndUsageErrors) {
    if (!HaveCommand("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir home, dir, out;
    std::string files;
    for (int i = 0; i < 5; ++i) {
        std::string name = dir.file("f" + std::to_string(i) + ".bmp");
        ASSERT_EQ(RunCommand("convert -size 4x4 xc:white " + Quote(name)).status, 0);
        files += " " + Quote(name);
    }
    // Overwrites the third of the five files with text. The run converts f0 and f1, then stops,
    // counting files from 1 in its message.
    WriteText(dir.file("f2.bmp"), "garbage");
    CommandResult r = Batch(home, "--set format.format=2 --set dest.dest=2 --set dest.folder=" + Quote(out.folder()) + files);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(dir.file("f2.bmp")), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\npictorix-batch: stopped at file 3 of 5; later files were not converted\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(out.names(), (std::vector<std::string>{"f0.png", "f1.png"}));
    // With iffileexists=3, the f0.png left by the run above is kept and only f3 is written. The
    // summary counts one written and one left alone, with exit 0.
    r = Batch(home, "--set format.format=2 --set dest.dest=2 --set fileoptions.iffileexists=3 --set dest.folder=" +
                        Quote(out.folder()) + " " + Quote(dir.file("f0.bmp")) + " " + Quote(dir.file("f3.bmp")));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\nDone: 1 written, 1 existing left alone\n"), std::string::npos) << r.output;

    // Every entry here must exit with 2, which keeps usage errors apart from failed files (exit
    // 1). The empty string passes no files at all.
    const std::vector<std::string> usage = {
        "",                                          // no files
        "--set nosuch.key=1 x.bmp",                  // unknown key
        "--set format.format x.bmp",                 // no value
        "--set format.jpegquality=high x.bmp",       // not a number
        "--answer maybe x.bmp",                      // bad answer
        "--bogus x.bmp",                             // unknown option
        "--actions " + Quote(dir.file("none.acf")) + " x.bmp",  // missing action list
    };
    for (const std::string& args : usage) {
        r = Batch(home, args);
        EXPECT_EQ(r.status, 2) << args << "\n" << r.output;
    }
    // --help counts as a successful run and exits 0.
    EXPECT_EQ(Batch(home, "--help").status, 0);
}

// Going on after failures can come from keepgoing=1 in the settings file or from --keep-going. The
// flag overrides keepgoing=0, and any failed file still makes the exit status 1.
TEST(Cli, KeepGoingConvertsTheRestAndExitsWithOne) {
    if (!HaveCommand("convert") || !HaveCommand("compare")) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir home, dir;
    std::string files;
    for (int i = 0; i < 4; ++i) {
        const std::string name = dir.file("f" + std::to_string(i) + ".bmp");
        ASSERT_EQ(RunCommand("convert -size 5x3 gradient:red-blue " + Quote(name)).status, 0);
        files += " " + Quote(name);
    }
    // The two broken files alternate with good ones. A run that keeps going must write exactly
    // f0.png and f2.png.
    WriteText(dir.file("f1.bmp"), "garbage");
    WriteText(dir.file("f3.bmp"), "more garbage");
    struct Case {
        std::string settings;  // the settings file's [fileoptions]
        std::string args;
        bool keepsGoing;
    };
    const Case cases[] = {
        {"", "--keep-going", true},
        {"keepgoing=1", "", true},
        {"keepgoing=0", "--keep-going", true},
        {"keepgoing=0", "", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings + " " + c.args);
        TempDir out;
        // The settings file is rewritten for each case. The empty settings text leaves
        // [fileoptions] with a blank line and no keepgoing key.
        WriteText(home.file("settings.ini"), "[fileoptions]\r\n" + c.settings + "\r\n");
        // The run uses two jobs, and the ordering checks below still apply to it.
        const CommandResult r = Batch(home, c.args + " --jobs 2 --set format.format=2 --set dest.dest=2 "
                                                     "--set dest.folder=" + Quote(out.folder()) + files);
        EXPECT_EQ(r.status, 1) << r.output;
        if (c.keepsGoing) {
            EXPECT_EQ(out.names(), (std::vector<std::string>{"f0.png", "f2.png"}));
            for (const char* name : {"f0", "f2"})
                EXPECT_EQ(ImageMagickDifference(dir.file(std::string(name) + ".bmp"), out.file(std::string(name) + ".png")),
                          "0");
            // Each failure as it happens (before the next file's line), then the list.
            const std::size_t f1 = r.output.find("pictorix-batch: " + dir.file("f1.bmp") + ": ");
            const std::size_t f2 = r.output.find("Done  " + dir.file("f2.bmp"));
            const std::size_t list = r.output.find("pictorix-batch: 2 of 4 files failed:\n");
            ASSERT_NE(f1, std::string::npos) << r.output;
            ASSERT_NE(list, std::string::npos) << r.output;
            EXPECT_LT(f1, f2) << r.output;
            // Both searches start at the list's position, so they match the list's
            // two-space-indented entries rather than the earlier messages.
            EXPECT_NE(r.output.find("\n  " + dir.file("f1.bmp") + ": ", list), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("\n  " + dir.file("f3.bmp") + ": ", list), std::string::npos) << r.output;
        } else {
            // Without going on, the run stops at f1, which is file 2 of 4, so only f0 is
            // converted.
            EXPECT_EQ(out.names(), std::vector<std::string>{"f0.png"});
            EXPECT_NE(r.output.find("stopped at file 2 of 4"), std::string::npos) << r.output;
        }
    }
    // Nothing failing: exit 0 with the flag too.
    TempDir out;
    // The same flag with only a good file must not change the exit status.
    const CommandResult r = Batch(home, "--keep-going --set format.format=2 --set dest.dest=2 --set dest.folder=" +
                                            Quote(out.folder()) + " " + Quote(dir.file("f0.bmp")));
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(Cli, InstalledProgramKeepsItsSettingsInTheUsersFolder) {
    // <prefix>/bin/pictorix-batch beside <prefix>/share/pictorix/ is an installed
    // program: it reads ~/.config/pictorix/settings.ini, never one in bin/.
    TempDir prefix, home, dir;
    std::filesystem::create_directories(prefix.file("bin"));
    std::filesystem::create_directories(prefix.file("share/pictorix"));
    std::filesystem::create_directories(home.file(".config/pictorix"));
    const std::string exe = prefix.file("bin/pictorix-batch");
    std::error_code ec;
    std::filesystem::create_hard_link(PICTORIX_BATCH_EXE, exe, ec);  // a symlink would resolve to the build
    // A hard link fails when the temporary folder is on a different file system from the build, so
    // a copy is used instead.
    if (ec) std::filesystem::copy_file(PICTORIX_BATCH_EXE, exe);
    // The two settings files ask for different formats, so the output's extension shows which file
    // was read.
    WriteText(prefix.file("bin/settings.ini"), "[format]\nformat=3\n");          // GIF
    WriteText(home.file(".config/pictorix/settings.ini"), "[format]\nformat=2\n");  // PNG
    FormatOptions bmp;
    bmp.format = 0;
    SavePicture(dir.file("a.bmp"), Gradient(5, 4), bmp);
    auto run = [&] {
        // Removing PICTORIX_HOME and XDG_CONFIG_HOME leaves HOME as the only way for the program
        // to find the user's folder, and HOME points at the temporary one.
        return RunCommand("env -u PICTORIX_HOME -u XDG_CONFIG_HOME HOME=" + Quote(home.path()) + " " + Quote(exe) +
                          " --quiet " + Quote(dir.file("a.bmp")) + " </dev/null");
    };

    CommandResult r = run();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bmp", "a.png"}));

    // Without share/pictorix/ the same folder is a build tree, whose settings sit beside it.
    std::filesystem::remove_all(prefix.file("share"));
    // Removes the first output so that the folder listing shows only what the second run writes.
    std::filesystem::remove(dir.file("a.png"));
    r = run();
    ASSERT_EQ(r.status, 0) << r.output;
    // The GIF output shows that the settings file beside the binary was read.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bmp", "a.gif"}));
}

// A damaged JPEG that libjpeg gets over is converted; its warning, and a file's other
// warnings, go to stderr with the file's name, with or without --quiet.
TEST(Cli, WarningsOfEveryFileAreShownEvenWhenQuiet) {
    TempDir home, src, out;
    Bitmap picture(200, 150, 24);  // busy: most of the file is image data
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) picture.setPixel(x, y, RGB(x * 31 ^ y * 17, x * y, x * 5 + y * 3));
    FormatOptions jpeg;
    jpeg.format = 1;
    ByteVector cut = EncodePicture(picture, jpeg);
    // Keeping only the first half cuts the file inside the scan data. libjpeg then warns about a
    // premature end but still decodes the picture.
    cut.resize(cut.size() / 2);
    WriteFileAtomically(src.file("cut.jpg"), cut);
    SavePicture(src.file("whole.jpg"), picture, jpeg);
    // Both runs, without and with --quiet, must print the same warning.
    for (const char* quiet : {"", "--quiet "}) {
        SCOPED_TRACE(quiet);
        const CommandResult r =
            Batch(home, std::string(quiet) + "--set format.format=2 --set dest.dest=2 --set dest.folder=" +
                            Quote(out.folder()) + " " + Quote(src.file("whole.jpg")) + " " + Quote(src.file("cut.jpg")));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("pictorix-batch: " + src.file("cut.jpg") + ": warning: JPEG: Premature end of JPEG file\n"),
                  std::string::npos)
            << r.output;
        // The intact file must produce no warning line at all.
        EXPECT_EQ(r.output.find(src.file("whole.jpg") + ": warning"), std::string::npos) << r.output;
        // The damaged JPEG still counts as converted and yields cut.png.
        EXPECT_EQ(out.names(), (std::vector<std::string>{"cut.png", "whole.png"}));
    }
}
