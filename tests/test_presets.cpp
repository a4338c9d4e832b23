// The preset store: a whole job kept by name under the user's data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "core/error.h"
#include "engine/presets.h"
#include "engine/settings.h"
#include "test_util.h"

using namespace pictorix;
using namespace pictorix::test;

namespace {

// Sets an environment variable (or unsets it, with nullopt) until the end of a scope.
class EnvironmentOverride {
public:
    // saved_ is filled in the initialiser list, before Apply runs in the body, so it holds the
    // value from before the override. nullopt records that the variable was unset, which is
    // different from set and empty.
    EnvironmentOverride(const char* name, std::optional<std::string> value)
        : name_(name), saved_(std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt) {
        Apply(name_, value);
    }
    // Restores the earlier value, or unsets the variable again if it had none, so nested overrides
    // undo themselves in reverse order.
    ~EnvironmentOverride() { Apply(name_, saved_); }
    // A copy would restore the saved value a second time when it is destroyed, and could undo a
    // later override of the same variable.
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    // setenv is called with overwrite set to 1, so an existing value is replaced. nullopt removes
    // the variable.
    static void Apply(const char* name, const std::optional<std::string>& value) {
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    // Only the pointer is kept, so the name's storage must outlive the override. The tests pass
    // string literals.
    const char* name_;
    std::optional<std::string> saved_;
};

}  // namespace

TEST(Presets, FolderFollowsXdgDataHome) {
    TempDir home, data;
    // HOME stays overridden for the whole test, and each block below sets XDG_DATA_HOME only
    // within its own braces.
    EnvironmentOverride homeVar("HOME", home.path());
    {
        EnvironmentOverride xdg("XDG_DATA_HOME", std::nullopt);
        // With XDG_DATA_HOME unset, the folder falls back to .local/share under HOME.
        EXPECT_EQ(PresetFolder(), home.folder() + ".local/share/pictorix/presets/");
    }
    {
        EnvironmentOverride xdg("XDG_DATA_HOME", data.path());
        EXPECT_EQ(PresetFolder(), data.folder() + "pictorix/presets/");
        // The preset name is used as the file name as it stands, spaces included, with .ini added.
        EXPECT_EQ(PresetFilePath("web photos"), data.folder() + "pictorix/presets/web photos.ini");
    }
    {
        EnvironmentOverride xdg("XDG_DATA_HOME", "relative/data");  // ignored, as the XDG rule says
        EXPECT_EQ(PresetFolder(), home.folder() + ".local/share/pictorix/presets/");
    }
}

TEST(Presets, JobRoundTripsWithItsActions) {
    TempDir data;
    EnvironmentOverride xdg("XDG_DATA_HOME", data.path());
    ConversionSettings job;
    job.format.format = 2;
    job.format.jpegQuality = 41;
    job.dest.dest = 2;
    job.dest.folder = "/tmp/out put/";
    job.filename.modify = true;
    job.filename.filename = "  <%filename>_small ";  // blanks a plain value would lose
    job.fileoptions.iffileexists = 3;
    job.fileoptions.keepgoing = true;
    job.colordepth.value = 8;
    job.thumb.enable = true;
    job.thumb.width = 64;
    job.thumb.folder = "/tmp/thumbs/";
    IniFile ini;
    job.toIni(ini);
    // The empty entry and the blanks around "c" must come back unchanged and in order, so actions
    // cannot be stored in a way that drops empty or padded values.
    const std::vector<std::string> actions = {"rotate;90", "", "textwm;a=b;  c  ", "resize;100;100"};

    SavePreset("Web", ini, actions);
    const std::string text = ReadText(data.file("pictorix/presets/Web.ini"));
    EXPECT_NE(text.find("[thumb]"), std::string::npos);
    EXPECT_NE(text.find("[actions]"), std::string::npos);

    Preset loaded = LoadPreset("Web");
    EXPECT_EQ(loaded.actions, actions);
    IniFile again;
    // Passing the loaded settings through FromIni and back to text must give the saved text
    // exactly, so every field set above survives a save and a load.
    ConversionSettings::FromIni(loaded.settings).toIni(again);
    EXPECT_EQ(again.text(), ini.text());

    // A shorter list replaces a longer one whole; an empty list stays empty.
    SavePreset("Web", ini, {"mirror;1"});
    EXPECT_EQ(LoadPreset("Web").actions, std::vector<std::string>{"mirror;1"});
    SavePreset("Web", ini, {});
    EXPECT_TRUE(LoadPreset("Web").actions.empty());

    // DeletePreset answers true when a preset was there. Loading a deleted preset then throws
    // Error.
    EXPECT_TRUE(DeletePreset("Web"));
    EXPECT_FALSE(PresetExists("Web"));
    EXPECT_THROW(LoadPreset("Web"), Error);
}

TEST(Presets, NamesAreCheckedAndListedInOrder) {
    TempDir data;
    EnvironmentOverride xdg("XDG_DATA_HOME", data.path());
    // A missing preset folder gives an empty list rather than an error.
    EXPECT_TRUE(ListPresets().empty()) << "no folder yet";
    // Empty, containing a slash, absolute, starting with a dot, the parent name, holding a line
    // break, and 201 characters long. The next loop accepts 200 characters, so the limit lies
    // between the two lengths.
    const std::vector<std::string> badNames = {"", "a/b", "/abs", ".hidden", "..", "line\nbreak", std::string(201, 'x')};
    for (const std::string& bad : badNames) {
        EXPECT_THROW(CheckPresetName(bad), Error) << bad;
        EXPECT_THROW(SavePreset(bad, IniFile(), {}), Error) << bad;
    }
    const std::string longest(200, 'y');
    for (const std::string& good : std::vector<std::string>{"b", "A", "c d", "Ä-ü", "a.b", longest}) {
        EXPECT_NO_THROW(SavePreset(good, IniFile(), {})) << good;
    }
    // Files that are no presets are passed over.
    WriteText(data.file("pictorix/presets/.backup.ini"), "");
    WriteText(data.file("pictorix/presets/notes.txt"), "");
    std::filesystem::create_directory(data.file("pictorix/presets/dir.ini"));
    // A hidden file, a file without the .ini ending and a folder named like a preset are all left
    // out. The order is plain byte order, with upper case before lower, not one that ignores case.
    EXPECT_EQ(ListPresets(), (std::vector<std::string>{"A", "a.b", "b", "c d", longest, "Ä-ü"}));
    // Nothing was written outside the folder.
    EXPECT_EQ(data.names(), std::vector<std::string>{"pictorix"});
}
