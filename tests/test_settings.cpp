// The settings file layer: INI reading and writing rules, ConversionSettings from and
// to the file, --set overrides, and where the settings file lives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "engine/ini_file.h"
#include "engine/settings.h"

namespace pictorix {
namespace {

namespace fs = std::filesystem;

// Sets (or unsets, with nullopt) an environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is saved before the variable is changed; a null from getenv means it was
    // unset, and old_ stays empty.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Restores the saved value, or unsets the variable if it had none before.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Copying is disabled so the restore happens exactly once.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name's storage must outlive the object; the tests pass
    // string literals.
    const char* name_;
    std::optional<std::string> old_;
};

// A fresh folder under the temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "pictorix-settings-XXXXXX").string();
        // mkdtemp replaces the X's in place, which is why the pattern is a writable string and why
        // its result becomes the path.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // Tests make folders read-only, and remove_all could not delete inside them, so owner rights
    // are given back to every folder first. The error_code overloads keep the destructor from
    // throwing.
    ~TempFolder() {
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(path_, ec))
            if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    std::string path() const { return path_.string(); }
    // Joins a name below the folder and returns it as a string, so tests can write tmp / "file".
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

std::string ReadAll(const std::string& path) {
    // Binary mode keeps CR LF bytes exactly as saved, so line-end tests compare the real bytes.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& text) {
    // Binary mode writes the text with no line-end translation.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Root ignores folder permissions, so tests that rely on a read-only folder skip when running as
// root.
bool RunningAsRoot() { return ::geteuid() == 0; }

// ---------------------------------------------------------------------------------
// Reading rules

struct ReadCase {
    const char* name;
    std::optional<std::string> raw;  // text after "key=" in the file; nullopt: no such key
    std::string asString;            // getString with default "DEF"
    int asInt;                       // getInt with default 42
    bool asBoolDefaultFalse;
    bool asBoolDefaultTrue;
};

// getInt takes only an optional sign and decimal digits, trimmed of spaces and tabs and within int
// range; anything else gives the default. getBool gives true for a nonzero whole number and false
// for 0, for example "2" is true and "abc" the default. After trimming, one enclosing pair of
// quotes is removed and the spaces inside it kept.
const ReadCase kReadCases[] = {
    {"missing", std::nullopt, "DEF", 42, false, true},
    {"empty", "", "", 42, false, true},
    {"letters", "abc", "abc", 42, false, true},
    {"digits then letters", "12abc", "12abc", 42, false, true},
    {"surrounding spaces", " 7 ", "7", 7, true, true},
    {"surrounding tabs", "\t8\t", "8", 8, true, true},
    {"negative", "-3", "-3", -3, true, true},
    {"plus sign", "+5", "+5", 5, true, true},
    {"two signs", "+-3", "+-3", 42, false, true},
    {"sign and space", "- 3", "- 3", 42, false, true},
    {"largest", "2147483647", "2147483647", INT_MAX, true, true},
    {"smallest", "-2147483648", "-2147483648", INT_MIN, true, true},
    {"overflow", "2147483648", "2147483648", 42, false, true},
    {"underflow", "-2147483649", "-2147483649", 42, false, true},
    {"far overflow", "99999999999999999999", "99999999999999999999", 42, false, true},
    {"hexadecimal", "0x10", "0x10", 42, false, true},
    {"decimal point", "1.5", "1.5", 42, false, true},
    {"bool two", "2", "2", 2, true, true},
    {"bool zero", "0", "0", 0, false, false},
    {"bool minus one", "-1", "-1", -1, true, true},
    {"quoted", "\"quoted value\"", "quoted value", 42, false, true},
    {"quoted keeps inner spaces", "  \"  spaced  \"  ", "  spaced  ", 42, false, true},
    {"quoted number", "\"7\"", "7", 7, true, true},
    {"quoted empty", "\"\"", "", 42, false, true},
    {"lone quote kept", "\"x", "\"x", 42, false, true},
    {"one pair only", "\"\"x\"\"", "\"x\"", 42, false, true},
    {"inner equals sign", "a=b", "a=b", 42, false, true},
};

class IniReadRules : public testing::TestWithParam<ReadCase> {};

TEST_P(IniReadRules, GivesValueOrDefault) {
    const ReadCase& c = GetParam();
    // A different key comes first in the section, so the lookup must find the key by name rather
    // than take the first one.
    std::string text = "[s]\nother=1\n";
    if (c.raw) text += "key=" + *c.raw + "\n";
    IniFile ini = IniFile::Parse(text);
    // An empty value still counts as a present key.
    EXPECT_EQ(ini.hasKey("s", "key"), c.raw.has_value());
    EXPECT_EQ(ini.getString("s", "key", "DEF"), c.asString);
    EXPECT_EQ(ini.getInt("s", "key", 42), c.asInt);
    EXPECT_EQ(ini.getBool("s", "key", false), c.asBoolDefaultFalse);
    EXPECT_EQ(ini.getBool("s", "key", true), c.asBoolDefaultTrue);
}

INSTANTIATE_TEST_SUITE_P(Values, IniReadRules, testing::ValuesIn(kReadCases), [](const auto& p) {
    std::string n;
    // gtest test names allow only letters, digits and underscores, so "plus sign" becomes
    // "plus_sign".
    for (char ch : std::string(p.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
});

TEST(IniFile, LongValueIsCutAt2047Characters) {
    IniFile ini = IniFile::Parse("[s]\nkey=" + std::string(3000, 'x') + "\n");
    // getString cuts the value at 2047 characters, while value() still returns all 3000.
    EXPECT_EQ(ini.getString("s", "key", ""), std::string(2047, 'x'));
    EXPECT_EQ(ini.value("s", "key")->size(), 3000u);  // the document itself keeps it whole
}

TEST(IniFile, CutNeverSplitsAUtf8Character) {
    // "é" is two bytes and would straddle the cut at 2047.
    IniFile ini = IniFile::Parse("[s]\nkey=" + std::string(2046, 'a') + "\xC3\xA9" + "zzz\n");
    EXPECT_EQ(ini.getString("s", "key", ""), std::string(2046, 'a'));
}

TEST(IniFile, LongDefaultIsCutToo) {
    IniFile ini;
    // The default is cut to the same limit as a stored value.
    EXPECT_EQ(ini.getString("s", "key", std::string(2100, 'd')).size(), 2047u);
}

TEST(IniFile, NamesCompareWithoutLetterCase) {
    // Section and key names are trimmed of spaces and compared without letter case; keys stay
    // bound to their own section.
    IniFile ini = IniFile::Parse("[DeSt]\nFolder=/a/\n[  Format  ]\n  JpegQuality  = 90\n");
    EXPECT_EQ(ini.getString("dest", "folder", ""), "/a/");
    EXPECT_EQ(ini.getString("DEST", "FOLDER", ""), "/a/");
    EXPECT_EQ(ini.getInt("format", "jpegquality", 0), 90);
    EXPECT_FALSE(ini.hasKey("dest", "jpegquality"));
    EXPECT_FALSE(ini.hasKey("format", "folder"));
}

TEST(IniFile, FirstOfDuplicateKeysCounts) {
    IniFile ini = IniFile::Parse("[s]\nkey=first\nKEY=second\n");
    // A lookup takes the first of two keys that differ only in case, and setString replaces that
    // same line, leaving the second one as it was.
    EXPECT_EQ(ini.getString("s", "key", ""), "first");
    ini.setString("s", "key", "new");
    EXPECT_EQ(ini.text(), "[s]\nkey=new\nKEY=second\n");
}

TEST(IniFile, DuplicateSectionsAreSearchedInFileOrder) {
    // [a] and [A] are one section for lookups, searched in file order, so z is found in the later
    // [A]. [b] has no z and gives the default.
    IniFile ini = IniFile::Parse("[a]\nx=1\n[b]\ny=2\n[A]\nz=3\n");
    EXPECT_EQ(ini.getInt("a", "x", 0), 1);
    EXPECT_EQ(ini.getInt("a", "z", 0), 3);
    EXPECT_EQ(ini.getInt("b", "z", 0), 0);
}

TEST(IniFile, CommentsAndOtherLinesAreNoKeys) {
    // Lines starting with ";" or "#", even after spaces, are comments. Lines without "=" and lines
    // with nothing before "=" give no key.
    IniFile ini = IniFile::Parse("[s]\n;a=1\n#b=2\n  ; c=3\njust text\n=nokey\n");
    EXPECT_FALSE(ini.hasKey("s", ";a"));
    EXPECT_FALSE(ini.hasKey("s", "a"));
    EXPECT_FALSE(ini.hasKey("s", "#b"));
    EXPECT_FALSE(ini.hasKey("s", "c"));
    EXPECT_FALSE(ini.hasKey("s", "just text"));
    EXPECT_FALSE(ini.hasKey("s", ""));
}

TEST(IniFile, KeysBeforeTheFirstSectionBelongToTheUnnamedOne) {
    IniFile ini = IniFile::Parse("loose=1\n[s]\nkey=2\n");
    EXPECT_EQ(ini.getInt("", "loose", 0), 1);
    EXPECT_FALSE(ini.hasKey("s", "loose"));
}

// ---------------------------------------------------------------------------------
// Line ends

TEST(IniFile, ReadsLfCrLfAndCrAlike) {
    // Each line-end style is tried with an empty line in the middle and a last line that has no
    // line end.
    for (std::string eol : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(eol == "\n" ? "LF" : eol == "\r\n" ? "CR LF" : "CR");
        IniFile ini = IniFile::Parse("[a]" + eol + "x=1" + eol + eol + "[b]" + eol + "y= two " + eol + "z=3");
        EXPECT_EQ(ini.getInt("a", "x", 0), 1);
        EXPECT_EQ(ini.getString("b", "y", ""), "two");
        EXPECT_EQ(ini.getInt("b", "z", 0), 3);  // a last line without a line end counts
    }
}

TEST(IniFile, WritingKeepsCrLfAndUsesLfOtherwise) {
    // New lines follow a CR LF file's line ends. A file using lone CR is written back with LF, and
    // a missing final line end is added.
    IniFile crlf = IniFile::Parse("[a]\r\nx=1\r\n");
    crlf.setInt("a", "y", 2);
    EXPECT_EQ(crlf.text(), "[a]\r\nx=1\r\ny=2\r\n");

    IniFile cr = IniFile::Parse("[a]\rx=1\r");
    cr.setInt("a", "y", 2);
    EXPECT_EQ(cr.text(), "[a]\nx=1\ny=2\n");

    IniFile lf = IniFile::Parse("[a]\nx=1");  // no line end at the very end
    EXPECT_EQ(lf.text(), "[a]\nx=1\n");
}

TEST(IniFile, ByteOrderMarkIsSkippedAndKept) {
    // The byte order mark is not part of the first section name, and text() writes it back.
    IniFile ini = IniFile::Parse("\xEF\xBB\xBF[a]\nx=1\n");
    EXPECT_EQ(ini.getInt("a", "x", 0), 1);
    EXPECT_EQ(ini.text(), "\xEF\xBB\xBF[a]\nx=1\n");
}

// ---------------------------------------------------------------------------------
// Writing

TEST(IniFile, SetKeepsEveryOtherLineAsItWas) {
    // Parsing and writing back without changes must give the original bytes, including spacing,
    // comments, odd lines and blank lines.
    const std::string original =
        "; Pictorix settings\n"
        "[main]\n"
        "lang=1031\n"
        "unknownkey = kept as is  \n"
        "\n"
        "[Format]\n"
        "# a comment inside\n"
        "  JpegQuality = 75\n"
        "odd line without equals\n"
        "pngquality=8\n"
        "\n"
        "\n"
        "[other]\n"
        "a=\"quoted\"\n";
    IniFile ini = IniFile::Parse(original);
    EXPECT_EQ(ini.text(), original);

    ini.setInt("format", "jpegquality", 90);       // replaced in place, spacing kept
    ini.setBool("FORMAT", "progressivejpeg", true);  // added after the section's last line
    ini.setString("dest", "folder", "/out/");      // a new section at the end
    ini.setString("", "top", "1");                 // the unnamed section before [main]
    // A new key goes after the section's last non-blank line, before its trailing blank lines. A
    // new section follows one blank line at the end. A key for the unnamed section goes after the
    // leading comment, before [main].
    EXPECT_EQ(ini.text(),
              "; Pictorix settings\n"
              "top=1\n"
              "[main]\n"
              "lang=1031\n"
              "unknownkey = kept as is  \n"
              "\n"
              "[Format]\n"
              "# a comment inside\n"
              "  JpegQuality = 90\n"
              "odd line without equals\n"
              "pngquality=8\n"
              "progressivejpeg=1\n"
              "\n"
              "\n"
              "[other]\n"
              "a=\"quoted\"\n"
              "\n"
              "[dest]\n"
              "folder=/out/\n");
    EXPECT_EQ(ini.getInt("format", "jpegquality", 0), 90);
    EXPECT_TRUE(ini.getBool("format", "progressivejpeg", false));
    EXPECT_EQ(ini.getString("dest", "folder", ""), "/out/");
}

TEST(IniFile, FirstWriteToAnEmptyDocument) {
    IniFile ini;
    ini.setInt("dest", "dest", 2);
    ini.setString("dest", "folder", "/x/");
    ini.setBool("backup", "backup", false);
    // Sections are created in first-use order and separated by one blank line; booleans are
    // written as 0 and 1.
    EXPECT_EQ(ini.text(), "[dest]\ndest=2\nfolder=/x/\n\n[backup]\nbackup=0\n");
}

TEST(IniFile, ValuesThatReadingWouldChangeAreWrittenInQuotes) {
    // Each value must read back unchanged. Values that trimming or quote removal would alter are
    // written in quotes; " lead" becomes "\" lead\"", while "plain" is written bare.
    const std::vector<std::string> values = {" lead", "trail ", "\tboth\t", "\"q\"", "\"", "plain", "", "a \"b\" c"};
    IniFile ini;
    for (const std::string& v : values) {
        ini.setString("s", "key", v);
        EXPECT_EQ(IniFile::Parse(ini.text()).getString("s", "key", "DEF"), v);
    }
    ini.setString("s", "key", " lead");
    EXPECT_EQ(ini.text(), "[s]\nkey=\" lead\"\n");
    ini.setString("s", "key", "plain");
    EXPECT_EQ(ini.text(), "[s]\nkey=plain\n");
}

TEST(IniFile, RefusesWhatTheFileCannotHold) {
    IniFile ini;
    // Line breaks in a value, "=" in a key, an empty key, a key starting with ";" and "]" in a
    // section name each throw Error.
    EXPECT_THROW(ini.setString("s", "key", "two\nlines"), Error);
    EXPECT_THROW(ini.setString("s", "key", "two\rlines"), Error);
    EXPECT_THROW(ini.setString("s", "a=b", "x"), Error);
    EXPECT_THROW(ini.setString("s", "", "x"), Error);
    EXPECT_THROW(ini.setString("s", ";key", "x"), Error);
    EXPECT_THROW(ini.setString("s]", "key", "x"), Error);
    // None of the refused calls leaves anything in the document.
    EXPECT_EQ(ini.text(), "");
}

// ---------------------------------------------------------------------------------
// Files

TEST(IniFile, MissingOrUnreadableFileIsAnEmptyDocument) {
    // A missing file and a path that is a folder both load as an empty document, so defaults apply
    // and no error is raised.
    TempFolder tmp;
    EXPECT_EQ(IniFile::Load(tmp / "missing.ini").text(), "");
    EXPECT_EQ(IniFile::Load(tmp.path()).text(), "");  // a folder
    EXPECT_EQ(IniFile::Load(tmp / "missing.ini").getInt("dest", "dest", 1), 1);
}

TEST(IniFile, SaveCreatesAndReplacesTheFileWhole) {
    TempFolder tmp;
    const std::string path = tmp / "settings.ini";
    IniFile ini;
    ini.setInt("dest", "dest", 2);
    ini.save(path);
    EXPECT_EQ(ReadAll(path), "[dest]\ndest=2\n");

    // A file's CR LF line ends survive a load, an edit and a save.
    WriteAll(path, "[dest]\r\ndest=1\r\n[main]\r\nlang=1031\r\n");
    IniFile loaded = IniFile::Load(path);
    loaded.setInt("dest", "dest", 2);
    loaded.save(path);
    EXPECT_EQ(ReadAll(path), "[dest]\r\ndest=2\r\n[main]\r\nlang=1031\r\n");

    // Nothing but the settings file is left in the folder.
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(tmp.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.ini"});
}

TEST(IniFile, SaveThroughASymbolicLinkReplacesItsTarget) {
    // Saving through a link must keep it a link and replace the target's contents.
    TempFolder tmp;
    WriteAll(tmp / "real.ini", "[a]\nx=1\n");
    fs::create_symlink(tmp / "real.ini", tmp / "settings.ini");
    IniFile ini = IniFile::Load(tmp / "settings.ini");
    ini.setInt("a", "x", 2);
    ini.save(tmp / "settings.ini");
    EXPECT_TRUE(fs::is_symlink(tmp / "settings.ini"));
    EXPECT_EQ(ReadAll(tmp / "real.ini"), "[a]\nx=2\n");
}

TEST(IniFile, SaveIntoAMissingFolderFails) {
    // The error text is "Unable to write to " followed by the path exactly as given.
    TempFolder tmp;
    const std::string path = tmp / "no/such/folder/settings.ini";
    IniFile ini;
    ini.setInt("dest", "dest", 2);
    try {
        ini.save(path);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
    }
}

TEST(IniFile, SaveBelowAPlainFileFails) {
    // Fails for every user, root included: a file cannot hold a folder.
    TempFolder tmp;
    WriteAll(tmp / "file", "x");
    const std::string path = tmp / "file/settings.ini";
    try {
        IniFile().save(path);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
    }
}

// With the folder read-only, the save must fail and the earlier contents must remain.
TEST(IniFile, SaveIntoAFolderWithoutWriteAccessFailsAndKeepsTheOldFile) {
    if (RunningAsRoot()) GTEST_SKIP() << "root can write into any folder";
    TempFolder tmp;
    const std::string folder = tmp / "locked";
    fs::create_directory(folder);
    const std::string path = folder + "/settings.ini";
    WriteAll(path, "[dest]\ndest=1\n");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    IniFile ini = IniFile::Load(path);
    ini.setInt("dest", "dest", 2);
    try {
        ini.save(path);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
    }
    EXPECT_EQ(ReadAll(path), "[dest]\ndest=1\n");
}

// ---------------------------------------------------------------------------------
// ConversionSettings

// Compares every field, naming the one that differs.
void ExpectSameSettings(const ConversionSettings& a, const ConversionSettings& b) {
    // One expectation per field, so a failure names the field that differs.
    EXPECT_EQ(a.dest.dest, b.dest.dest);
    EXPECT_EQ(a.dest.folder, b.dest.folder);
    EXPECT_EQ(a.format.format, b.format.format);
    EXPECT_EQ(a.format.jpegQuality, b.format.jpegQuality);
    EXPECT_EQ(a.format.progressiveJpeg, b.format.progressiveJpeg);
    EXPECT_EQ(a.format.pngLevel, b.format.pngLevel);
    EXPECT_EQ(a.format.interlacedPng, b.format.interlacedPng);
    EXPECT_EQ(a.format.gifCompression, b.format.gifCompression);
    EXPECT_EQ(a.format.jp2Quality, b.format.jp2Quality);
    EXPECT_EQ(a.format.pdfCompression, b.format.pdfCompression);
    EXPECT_EQ(a.filename.modify, b.filename.modify);
    EXPECT_EQ(a.filename.filename, b.filename.filename);
    EXPECT_EQ(a.filename.counterstart, b.filename.counterstart);
    EXPECT_EQ(a.fileoptions.iffileexists, b.fileoptions.iffileexists);
    EXPECT_EQ(a.fileoptions.keepdatetime, b.fileoptions.keepdatetime);
    EXPECT_EQ(a.fileoptions.deletesourcefiles, b.fileoptions.deletesourcefiles);
    EXPECT_EQ(a.fileoptions.keepgoing, b.fileoptions.keepgoing);
    EXPECT_EQ(a.backup.backup, b.backup.backup);
    EXPECT_EQ(a.backup.folder, b.backup.folder);
    EXPECT_EQ(a.colordepth.value, b.colordepth.value);
    EXPECT_EQ(a.thumb.enable, b.thumb.enable);
    EXPECT_EQ(a.thumb.width, b.thumb.width);
    EXPECT_EQ(a.thumb.height, b.thumb.height);
    EXPECT_EQ(a.thumb.wt, b.thumb.wt);
    EXPECT_EQ(a.thumb.ht, b.thumb.ht);
    EXPECT_EQ(a.thumb.use, b.thumb.use);
    EXPECT_EQ(a.thumb.folder, b.thumb.folder);
    EXPECT_EQ(a.thumb.filename, b.thumb.filename);
    EXPECT_EQ(a.counterPosition, b.counterPosition);
}

// A settings record with no field at its default.
ConversionSettings Unusual() {
    // thumb.filename has leading and trailing spaces so writing must quote it. counterPosition
    // equals counterstart (17), because loading copies counterstart into counterPosition.
    ConversionSettings s;
    s.dest = {2, "/out/"};
    s.format.format = 12;
    s.format.jpegQuality = 33;
    s.format.progressiveJpeg = true;
    s.format.pngLevel = 3;
    s.format.interlacedPng = true;
    s.format.gifCompression = 1;
    s.format.jp2Quality = 44;
    s.format.pdfCompression = 0;
    s.filename = {true, "<%filename>_#", 17};
    s.fileoptions = {3, true, true, true};
    s.backup = {true, "/backups/"};
    s.colordepth.value = 8;
    s.thumb = {true, 50, 60, 1, 1, 2, "/thumbs", " thumb <%filename> "};
    s.counterPosition = 17;
    return s;
}

TEST(ConversionSettings, MissingFileGivesTheDefaultsOfAMachineWithoutSettings) {
    // HOME is fixed so that the folder defaults, which come from it with a trailing slash, are
    // predictable.
    ScopedEnv home("HOME", "/home/tester");
    ConversionSettings s = ConversionSettings::FromIni(IniFile());
    EXPECT_EQ(s.dest.dest, 1);  // beside the source
    EXPECT_EQ(s.dest.folder, "/home/tester/");
    EXPECT_EQ(s.format.format, 1);  // JPG
    EXPECT_EQ(s.format.jpegQuality, 75);
    EXPECT_FALSE(s.format.progressiveJpeg);
    EXPECT_EQ(s.format.pngLevel, 8);
    EXPECT_FALSE(s.format.interlacedPng);
    EXPECT_EQ(s.format.gifCompression, 0);
    EXPECT_EQ(s.format.jp2Quality, 75);
    EXPECT_EQ(s.format.pdfCompression, 1);
    EXPECT_FALSE(s.filename.modify);
    EXPECT_EQ(s.filename.filename, "<%filename>");
    EXPECT_EQ(s.filename.counterstart, 0);
    EXPECT_EQ(s.counterPosition, 0);
    EXPECT_EQ(s.fileoptions.iffileexists, 1);  // Replace, although the page is designed with Ask
    EXPECT_FALSE(s.fileoptions.keepdatetime);
    EXPECT_FALSE(s.fileoptions.deletesourcefiles);
    EXPECT_FALSE(s.backup.backup);
    EXPECT_EQ(s.backup.folder, "/home/tester/");
    EXPECT_EQ(s.colordepth.value, 0);
    EXPECT_FALSE(s.thumb.enable);
    EXPECT_EQ(s.thumb.width, 100);
    EXPECT_EQ(s.thumb.height, 100);
    EXPECT_EQ(s.thumb.wt, 0);
    EXPECT_EQ(s.thumb.ht, 0);
    EXPECT_EQ(s.thumb.use, 0);
    EXPECT_EQ(s.thumb.folder, "/home/tester/");
    EXPECT_EQ(s.thumb.filename, "thumb_<%filename>");

    // A default-constructed record must equal one read from an empty document, field by field.
    ExpectSameSettings(ConversionSettings(), s);
}

TEST(ConversionSettings, ReadsEveryKeyOfEveryGroup) {
    // The thumb file name is quoted in the file so that its leading and trailing spaces survive
    // reading.
    IniFile ini = IniFile::Parse(
        "[dest]\ndest=2\nfolder=/out/\n"
        "[format]\nformat=12\njpegquality=33\nprogressivejpeg=1\npngquality=3\ninterlacedpng=1\n"
        "gifcompression=1\njp2quality=44\npdfcompression=0\n"
        "[filename]\nmodify=1\nfilename=<%filename>_#\ncounterstart=17\n"
        "[fileoptions]\niffileexists=3\nkeepdatetime=1\ndeletesourcefiles=1\nkeepgoing=1\n"
        "[backup]\nbackup=1\nfolder=/backups/\n"
        "[colordepth]\nvalue=8\n"
        "[thumb]\nenable=1\nwidth=50\nheight=60\nwt=1\nht=1\nuse=2\nfolder=/thumbs\n"
        "filename=\" thumb <%filename> \"\n");
    ExpectSameSettings(ConversionSettings::FromIni(ini), Unusual());
}

struct LoadCase {
    const char* line;  // "section/key=value"
    const char* field;
    int expected;
};

// Maps a case's field name to the value read. An unknown name fails the test and gives 0.
int Field(const ConversionSettings& s, const std::string& field) {
    if (field == "dest") return s.dest.dest;
    if (field == "format") return s.format.format;
    if (field == "jpegquality") return s.format.jpegQuality;
    if (field == "pngquality") return s.format.pngLevel;
    if (field == "jp2quality") return s.format.jp2Quality;
    if (field == "gifcompression") return s.format.gifCompression;
    if (field == "pdfcompression") return s.format.pdfCompression;
    if (field == "counterstart") return s.filename.counterstart;
    if (field == "counterposition") return s.counterPosition;
    if (field == "iffileexists") return s.fileoptions.iffileexists;
    if (field == "colordepth") return s.colordepth.value;
    if (field == "width") return s.thumb.width;
    if (field == "use") return s.thumb.use;
    ADD_FAILURE() << "unknown field " << field;
    return 0;
}

// How the window's controls take a stored value: radio buttons ignore values they do
// not have, up-down controls clamp to their range, lists keep the index as read.
const LoadCase kLoadCases[] = {
    {"[dest]\ndest=2", "dest", 2},
    {"[dest]\ndest=3", "dest", 1},
    {"[dest]\ndest=0", "dest", 1},
    {"[dest]\ndest=abc", "dest", 1},
    {"[format]\nformat=99", "format", 99},
    {"[format]\nformat=-1", "format", -1},
    {"[format]\nformat=x", "format", 1},
    {"[format]\njpegquality=150", "jpegquality", 100},
    {"[format]\njpegquality=-5", "jpegquality", 0},
    {"[format]\njpegquality=0", "jpegquality", 0},
    {"[format]\njpegquality=12abc", "jpegquality", 75},
    {"[format]\npngquality=0", "pngquality", 1},
    {"[format]\npngquality=12", "pngquality", 9},
    {"[format]\npngquality=5", "pngquality", 5},
    {"[format]\njp2quality=101", "jp2quality", 100},
    {"[format]\njp2quality=-1", "jp2quality", 0},
    {"[format]\ngifcompression=7", "gifcompression", 7},
    {"[format]\npdfcompression=5", "pdfcompression", 5},
    {"[filename]\ncounterstart=40000", "counterstart", 32767},
    {"[filename]\ncounterstart=40000", "counterposition", 32767},
    {"[filename]\ncounterstart=-1", "counterstart", 0},
    {"[filename]\ncounterstart=123", "counterposition", 123},
    {"[fileoptions]\niffileexists=2", "iffileexists", 2},
    {"[fileoptions]\niffileexists=3", "iffileexists", 3},
    {"[fileoptions]\niffileexists=0", "iffileexists", 1},
    {"[fileoptions]\niffileexists=4", "iffileexists", 1},
    {"[colordepth]\nvalue=7", "colordepth", 7},
    {"[thumb]\nwidth=20000", "width", 20000},
    {"[thumb]\nuse=5", "use", 5},
};

class SettingsLoadRules : public testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoadRules, TakesTheValueAsTheControlWould) {
    const LoadCase& c = GetParam();
    // The trace names the file text of the failing case.
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Field(ConversionSettings::FromIni(IniFile::Parse(c.line)), c.field), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Values, SettingsLoadRules, testing::ValuesIn(kLoadCases));

TEST(ConversionSettings, FolderTextsAreKeptAsRead) {
    // Folder texts are not given a trailing slash when read, and an empty one stays empty.
    ConversionSettings s =
        ConversionSettings::FromIni(IniFile::Parse("[dest]\nfolder=/no/slash\n[backup]\nfolder=\n[thumb]\nfolder=t"));
    EXPECT_EQ(s.dest.folder, "/no/slash");
    EXPECT_EQ(s.backup.folder, "");
    EXPECT_EQ(s.thumb.folder, "t");
}

TEST(ConversionSettings, RoundTripThroughTheFile) {
    ConversionSettings s = Unusual();
    IniFile ini;
    s.toIni(ini);
    // The written text is parsed anew, so quoting and number formatting are part of the round
    // trip.
    ExpectSameSettings(ConversionSettings::FromIni(IniFile::Parse(ini.text())), s);

    ConversionSettings d;
    IniFile fresh;
    d.toIni(fresh);
    // Defaults written to a fresh document must read back as defaults too.
    ExpectSameSettings(ConversionSettings::FromIni(fresh), d);
}

TEST(ConversionSettings, WritesEveryKeyInItsFixedOrder) {
    ScopedEnv home("HOME", "/home/tester");
    IniFile ini;
    ConversionSettings().toIni(ini);
    // Every group and key is written in a fixed order, including keys that ExpectSameSettings does
    // not compare (webp, avif, heic, jxl and metadata). Each group is followed by a blank line
    // except the last.
    EXPECT_EQ(ini.text(),
              "[dest]\ndest=1\nfolder=/home/tester/\n\n"
              "[format]\nformat=1\npdfcompression=1\ngifcompression=0\njpegquality=75\nprogressivejpeg=0\n"
              "pngquality=8\ninterlacedpng=0\njp2quality=75\nwebpquality=80\nwebplossless=0\nwebpeffort=4\n"
              "avifquality=60\navifspeed=6\nheicquality=60\njxlquality=90\njxleffort=7\n\n"
              "[filename]\nmodify=0\ncounterstart=0\nfilename=<%filename>\n\n"
              "[fileoptions]\niffileexists=1\nkeepdatetime=0\ndeletesourcefiles=0\nkeepgoing=0\n\n"
              "[backup]\nbackup=0\nfolder=/home/tester/\n\n"
              "[colordepth]\nvalue=0\n\n"
              "[thumb]\nenable=0\nwidth=100\nheight=100\nwt=0\nht=0\nuse=0\nfolder=/home/tester/\n"
              "filename=thumb_<%filename>\n\n"
              "[metadata]\nautorotate=1\nkeep=1\ncolorprofile=0\n");
}

TEST(ConversionSettings, WritingKeepsTheFilesOtherKeys) {
    IniFile ini = IniFile::Parse(
        "; kept\n[main]\nlang=1031\n[FORMAT]\nJpegQuality=10\nmystery=yes\n[pos_main]\nform_top=5\n");
    Unusual().toIni(ini);
    std::string text = ini.text();
    // rfind with position 0 checks for a prefix. JpegQuality keeps its spelling and its place
    // under [FORMAT] but takes the new value 33, while the comment, [main] and the unknown key
    // stay as they were.
    EXPECT_EQ(text.rfind("; kept\n[main]\nlang=1031\n[FORMAT]\nJpegQuality=33\nmystery=yes\n", 0), 0u) << text;
    EXPECT_NE(text.find("[pos_main]\nform_top=5\n"), std::string::npos) << text;
    EXPECT_EQ(ini.getInt("main", "lang", 0), 1031);
    EXPECT_EQ(ini.getString("format", "mystery", ""), "yes");
}

TEST(ConversionSettings, SettingsFileOnDisk) {
    TempFolder tmp;
    const std::string path = tmp / "settings.ini";
    // Loading the missing file gives an empty document, and saving creates the file.
    IniFile ini = IniFile::Load(path);
    Unusual().toIni(ini);
    ini.save(path);
    ExpectSameSettings(ConversionSettings::FromIni(IniFile::Load(path)), Unusual());
}

// ---------------------------------------------------------------------------------
// --set overrides

TEST(ConversionSettings, OverrideSetsTheKeyAsTheFileWouldHoldIt) {
    // An override is "section.key=value" with names compared without letter case and spaces
    // trimmed; the value is taken as loading would take it.
    ConversionSettings s;
    s.applyOverride("format.format=2");
    EXPECT_EQ(s.format.format, 2);
    s.applyOverride("DEST.Dest=2");
    EXPECT_EQ(s.dest.dest, 2);
    s.applyOverride("dest.folder=/tmp/out/");
    EXPECT_EQ(s.dest.folder, "/tmp/out/");
    // Here dest was 2 before, so an invalid value resets it to the default instead of keeping the
    // previous value.
    s.applyOverride("dest.dest=3");  // as the radio buttons: the default stays
    EXPECT_EQ(s.dest.dest, 1);
    s.applyOverride("format.jpegquality=150");
    EXPECT_EQ(s.format.jpegQuality, 100);
    s.applyOverride(" thumb . width = 50 ");
    EXPECT_EQ(s.thumb.width, 50);
    s.applyOverride("filename.filename=\" a=b \"");
    EXPECT_EQ(s.filename.filename, " a=b ");
    // Clamped to 32767 as when loading, and counterPosition is set with it.
    s.applyOverride("filename.counterstart=40000");
    EXPECT_EQ(s.filename.counterstart, 32767);
    EXPECT_EQ(s.counterPosition, 32767);
    s.applyOverride("backup.folder=");
    EXPECT_EQ(s.backup.folder, "");
    s.applyOverride("fileoptions.keepdatetime=1");
    EXPECT_TRUE(s.fileoptions.keepdatetime);
}

TEST(ConversionSettings, OverrideChangesOnlyItsGroup) {
    // Only the named key changes: the same group's width and another group's out-of-range value
    // are not re-read or clamped.
    ConversionSettings s;
    s.format.jpegQuality = 500;  // out of range, set directly
    s.thumb.width = 7;
    s.applyOverride("thumb.height=9");
    EXPECT_EQ(s.format.jpegQuality, 500);
    EXPECT_EQ(s.thumb.width, 7);
    EXPECT_EQ(s.thumb.height, 9);
}

TEST(ConversionSettings, OverrideAcceptsEveryKeyOfTheFile) {
    const char* keys[] = {"dest.dest", "dest.folder", "format.format", "format.jpegquality",
                          "format.progressivejpeg", "format.pngquality", "format.interlacedpng",
                          "format.gifcompression", "format.jp2quality", "format.pdfcompression",
                          "filename.modify", "filename.filename", "filename.counterstart",
                          "fileoptions.iffileexists", "fileoptions.keepdatetime", "fileoptions.deletesourcefiles",
                          "fileoptions.keepgoing",
                          "backup.backup", "backup.folder", "colordepth.value", "thumb.enable",
                          "thumb.width", "thumb.height", "thumb.wt", "thumb.ht", "thumb.use",
                          "thumb.folder", "thumb.filename"};
    for (const char* key : keys) {
        ConversionSettings s;
        // Every key the file holds for these groups must accept 2 without throwing, whatever the
        // key's type.
        EXPECT_NO_THROW(s.applyOverride(std::string(key) + "=2")) << key;
    }
}

TEST(ConversionSettings, OverrideRefusesUnknownAndMalformedSettings) {
    struct Bad {
        const char* assignment;
        const char* message;
    };
    // Names that are well formed but not settings give "Unknown", including three-part names and
    // keys the file holds outside these groups. A missing "=", a missing dot or an empty part
    // gives "Malformed". A non-number for a numeric or boolean key, the empty value included,
    // gives "Invalid".
    const Bad cases[] = {
        {"foo.bar=1", "Unknown setting: foo.bar"},
        {"dest.nothing=1", "Unknown setting: dest.nothing"},
        {"main.lang=1031", "Unknown setting: main.lang"},
        {"format.format.x=1", "Unknown setting: format.format.x"},
        {"format.format", "Malformed setting: format.format"},
        {"formatformat=2", "Malformed setting: formatformat=2"},
        {"format=a.b", "Malformed setting: format=a.b"},
        {".format=2", "Malformed setting: .format=2"},
        {"format.=2", "Malformed setting: format.=2"},
        {"", "Malformed setting: "},
        {"format.jpegquality=abc", "Invalid setting: format.jpegquality=abc (a whole number is expected)"},
        {"fileoptions.keepdatetime=yes", "Invalid setting: fileoptions.keepdatetime=yes (a whole number is expected)"},
        {"format.format=", "Invalid setting: format.format= (a whole number is expected)"},
    };
    for (const Bad& c : cases) {
        ConversionSettings s;
        try {
            s.applyOverride(c.assignment);
            ADD_FAILURE() << "no error for " << c.assignment;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // A refused override leaves every field at its default.
        ExpectSameSettings(s, ConversionSettings());
    }
}

// ---------------------------------------------------------------------------------
// Folders

std::string ExecutableFolder() { return fs::read_symlink("/proc/self/exe").parent_path().string() + "/"; }

TEST(Folders, DefaultFolderIsTheHomeFolder) {
    {
        ScopedEnv home("HOME", "/home/tester");
        EXPECT_EQ(DefaultFolder(), "/home/tester/");
    }
    {
        ScopedEnv home("HOME", "/home/tester/");
        EXPECT_EQ(DefaultFolder(), "/home/tester/");
    }
    {
        ScopedEnv home("HOME", std::nullopt);
        std::string folder = DefaultFolder();
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.back(), '/');
    }
}

// An empty PICTORIX_HOME counts as unset, and the folder of the running executable (read from
// /proc/self/exe) is used.
TEST(Folders, ProgramFolderFollowsPictorixHome) {
    {
        ScopedEnv env("PICTORIX_HOME", "/opt/pictorix");
        EXPECT_EQ(ProgramFolder(), "/opt/pictorix/");
    }
    {
        ScopedEnv env("PICTORIX_HOME", "/opt/pictorix/");
        EXPECT_EQ(ProgramFolder(), "/opt/pictorix/");
    }
    {
        ScopedEnv env("PICTORIX_HOME", "");
        EXPECT_EQ(ProgramFolder(), ExecutableFolder());
    }
    {
        ScopedEnv env("PICTORIX_HOME", std::nullopt);
        EXPECT_EQ(ProgramFolder(), ExecutableFolder());
    }
}

TEST(Folders, SettingsFileInAWritableProgramFolder) {
    TempFolder tmp;
    ScopedEnv env("PICTORIX_HOME", tmp.path());
    // A writable program folder holds the settings file directly.
    EXPECT_EQ(SettingsFilePath(), tmp.path() + "/settings.ini");
}

TEST(Folders, SettingsFileFallsBackToXdgConfigHome) {
    TempFolder tmp;
    // A program folder that does not exist makes the settings file fall back to the user's
    // configuration folder.
    ScopedEnv env("PICTORIX_HOME", tmp / "missing-program-folder");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", tmp / "config");
        // The pictorix folder under XDG_CONFIG_HOME is created when the path is asked for.
        EXPECT_EQ(SettingsFilePath(), tmp / "config/pictorix/settings.ini");
        EXPECT_TRUE(fs::is_directory(tmp / "config/pictorix"));
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv home("HOME", tmp / "home");
        // With no XDG_CONFIG_HOME, HOME/.config is used instead.
        EXPECT_EQ(SettingsFilePath(), tmp / "home/.config/pictorix/settings.ini");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/config");  // ignored, as XDG asks
        ScopedEnv home("HOME", tmp / "home");
        EXPECT_EQ(SettingsFilePath(), tmp / "home/.config/pictorix/settings.ini");
    }
}

// The two layouts, asked about a made-up executable folder: an installed program's
// <prefix>/bin/ with <prefix>/share/pictorix/ beside it, and anything else.
TEST(Folders, LayoutFollowsWhereTheExecutableSits) {
    // ProgramPaths is given a made-up executable folder. Layout and settings folder are judged
    // from it and the environment, not from where the test binary runs.
    TempFolder tmp;
    fs::create_directories(tmp / "bin");
    fs::create_directories(tmp / "share/pictorix");
    fs::create_directories(tmp / "opt/programs");
    ScopedEnv env("PICTORIX_HOME", std::nullopt);
    // XDG_CONFIG_HOME points into the temporary folder, so the installed layout creates its
    // settings folder there.
    ScopedEnv xdg("XDG_CONFIG_HOME", tmp / "config");
    const std::string prefix = tmp.path() + "/";

    // Installed: settings in the user's folder although bin/ is writable.
    for (const std::string& folder : {tmp / "bin", tmp / "bin/"}) {
        ProgramPaths installed(folder);
        EXPECT_TRUE(installed.isInstalled()) << folder;
        // Both spellings, with and without a trailing slash, must give the same folders. Languages
        // and help sit in share/pictorix, and modules in lib/pictorix under the prefix.
        EXPECT_EQ(installed.programFolder(), prefix + "bin/");
        EXPECT_EQ(installed.languageFolder(), prefix + "share/pictorix/");
        EXPECT_EQ(installed.helpFilePath(), prefix + "share/pictorix/help.html");
        EXPECT_EQ(installed.moduleFolder(), prefix + "lib/pictorix/");
        EXPECT_EQ(installed.settingsFilePath(), prefix + "config/pictorix/settings.ini");
        EXPECT_TRUE(fs::is_directory(tmp / "config/pictorix"));
    }

    // A folder that is not <prefix>/bin/ with share/pictorix/ is a build tree.
    fs::create_directories(tmp / "opt/bin");
    for (const std::string& folder : {tmp / "opt/programs", tmp / "opt/bin"}) {
        ProgramPaths build(folder);
        const std::string program = folder + "/";
        EXPECT_FALSE(build.isInstalled()) << folder;
        EXPECT_EQ(build.programFolder(), program);
        // In a build tree everything is relative to the program folder: languages in lib/, and
        // modules in the folder itself.
        EXPECT_EQ(build.languageFolder(), program + "lib/");
        EXPECT_EQ(build.helpFilePath(), program + "help.html");
        EXPECT_EQ(build.moduleFolder(), program);
        EXPECT_EQ(build.settingsFilePath(), program + "settings.ini");
    }

    // PICTORIX_HOME makes any folder a build tree, even an installed prefix's bin/.
    {
        // PICTORIX_HOME replaces the folder passed in, so every path comes from bin/ although
        // opt/programs was given.
        ScopedEnv home("PICTORIX_HOME", tmp / "bin");
        ProgramPaths portable(tmp / "opt/programs");
        EXPECT_FALSE(portable.isInstalled());
        EXPECT_EQ(portable.programFolder(), prefix + "bin/");
        EXPECT_EQ(portable.languageFolder(), prefix + "bin/lib/");
        EXPECT_EQ(portable.settingsFilePath(), prefix + "bin/settings.ini");
    }

    // The free functions answer for the running test program, a build tree.
    EXPECT_FALSE(IsInstalledLayout());
    EXPECT_EQ(LanguageFolder(), ExecutableFolder() + "lib/");
    EXPECT_EQ(ModuleFolder(), ExecutableFolder());
    EXPECT_EQ(HelpFilePath(), ExecutableFolder() + "help.html");
}

TEST(Folders, SettingsFileFallsBackWhenTheProgramFolderIsReadOnly) {
    if (RunningAsRoot()) GTEST_SKIP() << "root can write into any folder";
    TempFolder tmp;
    const std::string program = tmp / "program";
    fs::create_directory(program);
    // The program folder exists but cannot be written, so the settings file goes to
    // XDG_CONFIG_HOME instead.
    fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);
    ScopedEnv env("PICTORIX_HOME", program);
    ScopedEnv xdg("XDG_CONFIG_HOME", tmp / "config");
    EXPECT_EQ(SettingsFilePath(), tmp / "config/pictorix/settings.ini");
}

}  // namespace
}  // namespace pictorix
