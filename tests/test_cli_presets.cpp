// pictorix-batch --preset: a preset of the desktop program in place of the settings file.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/file_util.h"
#include "test_util.h"

using namespace pictorix;
using namespace pictorix::test;

namespace {

// Runs pictorix-batch with PICTORIX_HOME and XDG_DATA_HOME set to the test's own folders, so only
// what each test writes there is seen, and with stdin from /dev/null so the program cannot wait
// for input.
CommandResult Batch(const TempDir& home, const TempDir& data, const std::string& args) {
    return RunCommand("PICTORIX_HOME=" + Quote(home.path()) + " XDG_DATA_HOME=" + Quote(data.path()) + " " +
                      Quote(PICTORIX_BATCH_EXE) + " " + args + " </dev/null");
}

}  // namespace

TEST(CliPresets, PresetRunsLikeItsSettingsAndActions) {
    if (!HaveCommand("convert") || !HaveCommand("identify")) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir home, data, src, byFiles, byPreset, overridden;
    // A fixed seed gives a 37x23 source whose size is checked again after each run.
    ASSERT_EQ(RunCommand("convert -size 37x23 plasma:fractal -seed 3 " + Quote(src.file("a.bmp"))).status, 0);
    // Both runs share these settings, and only the folder line that follows differs; it is
    // appended after [dest], so it falls in that section.
    const std::string settings = "[format]\nformat=2\ninterlacedpng=1\n[filename]\nmodify=1\nfilename=<%filename>_x\n"
                                 "[dest]\ndest=2\n";
    // The resize to 20x10 pixels is what turns the 37x23 source into the 20x10 output checked
    // below.
    const std::vector<std::string> actions = {"rotate;90;0", "resize;20;10;pixels;pixels;both"};
    WriteText(src.file("settings.ini"), settings + "folder=" + byFiles.folder() + "\n");
    WriteText(src.file("list.acf"), actions[0] + "\r\n" + actions[1] + "\r\n");
    // A preset as the desktop program writes it: the settings file with the action list in it.
    std::filesystem::create_directories(data.file("pictorix/presets"));
    // The preset name has a space in it, so it is quoted in the command line.
    WriteText(data.file("pictorix/presets/small png.ini"), settings + "folder=" + byPreset.folder() +
                                                               "\n[actions]\ncount=2\n1=" + actions[0] + "\n2=" +
                                                               actions[1] + "\n");
    CommandResult r = Batch(home, data, "--settings " + Quote(src.file("settings.ini")) + " --actions " +
                                            Quote(src.file("list.acf")) + " " + Quote(src.file("a.bmp")));
    ASSERT_EQ(r.status, 0) << r.output;
    r = Batch(home, data, "--preset 'small png' " + Quote(src.file("a.bmp")));
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(byPreset.names(), std::vector<std::string>{"a_x.png"});
    // Identical bytes from both routes show that the preset carries the same settings and actions
    // as the two separate files.
    EXPECT_EQ(ReadFileBytes(byPreset.file("a_x.png")), ReadFileBytes(byFiles.file("a_x.png")));
    EXPECT_EQ(RunCommand("identify -format %wx%h " + Quote(byPreset.file("a_x.png"))).output, "20x10");

    // --set and --actions win over the preset.
    WriteText(src.file("mirror.acf"), "mirror;-1;0\r\n");
    // The mirror list replaces the preset's rotate and resize, so the output keeps 37x23; the
    // filename pattern still comes from the preset, giving a_x with a .bmp extension from format
    // 0.
    r = Batch(home, data, "--preset 'small png' --set format.format=0 --set dest.folder=" + Quote(overridden.folder()) +
                              " --actions " + Quote(src.file("mirror.acf")) + " " + Quote(src.file("a.bmp")));
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(overridden.names(), std::vector<std::string>{"a_x.bmp"});
    EXPECT_EQ(RunCommand("identify -format %wx%h " + Quote(overridden.file("a_x.bmp"))).output, "37x23");
    // Neither run writes a settings.ini into the home folder.
    EXPECT_FALSE(FileExists(home.file("settings.ini")));
}

TEST(CliPresets, RefusedUses) {
    TempDir home, data, src;
    WriteText(src.file("settings.ini"), "");
    struct Case {
        std::string args;
        std::string message;
    };
    // Each case must exit with status 2, and its expected text is matched anywhere in the output.
    const std::vector<Case> cases = {
        {"--preset web --settings " + Quote(src.file("settings.ini")) + " x.bmp", "excludes"},
        {"--preset missing x.bmp", "No preset named \"missing\""},
        {"--preset ../escape x.bmp", "cannot contain \"/\""},
    };
    for (const Case& c : cases) {
        CommandResult r = Batch(home, data, c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    }
}
