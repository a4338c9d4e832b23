#include "engine/settings.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <type_traits>

#include "core/ascii.h"
#include "core/error.h"

namespace pictorix {

namespace {

// How a whole number is taken from the file: as the window's control would take it.
enum class NumberRule {
    AsRead,      // kept as read and judged where it is used
    Clamped,     // an up-down control: moved into low..high
    OnlyWithin,  // radio buttons: a value outside low..high selects none, the default stays
};

struct SettingKey {
    const char* section;
    const char* key;
    NumberRule rule = NumberRule::AsRead;
    int low = 0;
    int high = 0;
};

// Every key of the groups, as the settings file names it, in the order the window
// writes them, with the member that holds it: its group in ConversionSettings and the
// field in the group. Reading, writing and overrides all go through this one list.
template <typename Visit>
void ForEachSettingKey(Visit&& visit) {
    using S = ConversionSettings;
    using F = FormatOptions;
    visit(SettingKey{"dest", "dest", NumberRule::OnlyWithin, 1, 2}, &S::dest, &S::Dest::dest);
    visit(SettingKey{"dest", "folder"}, &S::dest, &S::Dest::folder);
    visit(SettingKey{"format", "format"}, &S::format, &F::format);
    visit(SettingKey{"format", "pdfcompression"}, &S::format, &F::pdfCompression);
    visit(SettingKey{"format", "gifcompression"}, &S::format, &F::gifCompression);
    visit(SettingKey{"format", "jpegquality", NumberRule::Clamped, 0, 100}, &S::format, &F::jpegQuality);
    visit(SettingKey{"format", "progressivejpeg"}, &S::format, &F::progressiveJpeg);
    visit(SettingKey{"format", "pngquality", NumberRule::Clamped, 1, 9}, &S::format, &F::pngLevel);
    visit(SettingKey{"format", "interlacedpng"}, &S::format, &F::interlacedPng);
    visit(SettingKey{"format", "jp2quality", NumberRule::Clamped, 0, 100}, &S::format, &F::jp2Quality);
    visit(SettingKey{"format", "webpquality", NumberRule::Clamped, 1, 100}, &S::format, &F::webpQuality);
    visit(SettingKey{"format", "webplossless"}, &S::format, &F::webpLossless);
    visit(SettingKey{"format", "webpeffort", NumberRule::Clamped, 0, 6}, &S::format, &F::webpEffort);
    visit(SettingKey{"format", "avifquality", NumberRule::Clamped, 0, 100}, &S::format, &F::avifQuality);
    visit(SettingKey{"format", "avifspeed", NumberRule::Clamped, 0, 10}, &S::format, &F::avifSpeed);
    visit(SettingKey{"format", "heicquality", NumberRule::Clamped, 0, 100}, &S::format, &F::heicQuality);
    visit(SettingKey{"format", "jxlquality", NumberRule::Clamped, 0, 100}, &S::format, &F::jxlQuality);
    visit(SettingKey{"format", "jxleffort", NumberRule::Clamped, 1, 9}, &S::format, &F::jxlEffort);
    visit(SettingKey{"filename", "modify"}, &S::filename, &S::FileName::modify);
    visit(SettingKey{"filename", "counterstart", NumberRule::Clamped, 0, 32767}, &S::filename,
          &S::FileName::counterstart);
    visit(SettingKey{"filename", "filename"}, &S::filename, &S::FileName::filename);
    visit(SettingKey{"fileoptions", "iffileexists", NumberRule::OnlyWithin, 1, 3}, &S::fileoptions,
          &S::FileOptions::iffileexists);
    visit(SettingKey{"fileoptions", "keepdatetime"}, &S::fileoptions, &S::FileOptions::keepdatetime);
    visit(SettingKey{"fileoptions", "deletesourcefiles"}, &S::fileoptions, &S::FileOptions::deletesourcefiles);
    visit(SettingKey{"fileoptions", "keepgoing"}, &S::fileoptions, &S::FileOptions::keepgoing);
    visit(SettingKey{"backup", "backup"}, &S::backup, &S::Backup::backup);
    visit(SettingKey{"backup", "folder"}, &S::backup, &S::Backup::folder);
    visit(SettingKey{"colordepth", "value"}, &S::colordepth, &S::ColorDepth::value);
    // The run reads these straight from the file, without the dialog's controls.
    visit(SettingKey{"thumb", "enable"}, &S::thumb, &S::Thumb::enable);
    visit(SettingKey{"thumb", "width"}, &S::thumb, &S::Thumb::width);
    visit(SettingKey{"thumb", "height"}, &S::thumb, &S::Thumb::height);
    visit(SettingKey{"thumb", "wt"}, &S::thumb, &S::Thumb::wt);
    visit(SettingKey{"thumb", "ht"}, &S::thumb, &S::Thumb::ht);
    visit(SettingKey{"thumb", "use"}, &S::thumb, &S::Thumb::use);
    visit(SettingKey{"thumb", "folder"}, &S::thumb, &S::Thumb::folder);
    visit(SettingKey{"thumb", "filename"}, &S::thumb, &S::Thumb::filename);
    visit(SettingKey{"metadata", "autorotate"}, &S::metadata, &S::Metadata::autorotate);
    visit(SettingKey{"metadata", "keep", NumberRule::OnlyWithin, 0, 2}, &S::metadata, &S::Metadata::keep);
    visit(SettingKey{"metadata", "colorprofile", NumberRule::OnlyWithin, 0, 1}, &S::metadata,
          &S::Metadata::colorprofile);
}

// A missing or unreadable value keeps `value`, the state before reading.
void ReadValue(const IniFile& ini, const SettingKey& k, std::string& value) {
    value = ini.getString(k.section, k.key, value);
}

void ReadValue(const IniFile& ini, const SettingKey& k, bool& value) { value = ini.getBool(k.section, k.key, value); }

void ReadValue(const IniFile& ini, const SettingKey& k, int& value) {
    const int read = ini.getInt(k.section, k.key, value);
    switch (k.rule) {
        case NumberRule::AsRead:
            value = read;
            break;
        case NumberRule::Clamped:
            value = std::clamp(read, k.low, k.high);
            break;
        case NumberRule::OnlyWithin:
            if (read >= k.low && read <= k.high) value = read;
            break;
    }
}

void WriteValue(IniFile& ini, const SettingKey& k, const std::string& value) { ini.setString(k.section, k.key, value); }
void WriteValue(IniFile& ini, const SettingKey& k, bool value) { ini.setBool(k.section, k.key, value); }
void WriteValue(IniFile& ini, const SettingKey& k, int value) { ini.setInt(k.section, k.key, value); }

bool SameName(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

bool SameKey(const SettingKey& a, const SettingKey& b) {
    return std::string_view(a.section) == b.section && std::string_view(a.key) == b.key;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

ConversionSettings::ConversionSettings() {
    dest.folder = DefaultFolder();
    backup.folder = DefaultFolder();
    thumb.folder = DefaultFolder();
}

ConversionSettings ConversionSettings::FromIni(const IniFile& ini) {
    // Reading starts from the state of a machine without a settings file; a missing or
    // non-integer value keeps that state. Values that the window puts into an up-down
    // control are clamped to the control's range, as the control itself does; values
    // that select a radio button change nothing when no button has that value. The rest
    // is kept as read and judged where it is used (a format index outside 0-12 stops
    // the run; a colour depth other than the listed ones acts as 0; folder texts get
    // their final "/" where a path is built).
    ConversionSettings s;
    ForEachSettingKey([&](const SettingKey& k, auto group, auto field) { ReadValue(ini, k, s.*group.*field); });
    s.counterPosition = s.filename.counterstart;
    return s;
}

void ConversionSettings::toIni(IniFile& ini) const {
    ForEachSettingKey([&](const SettingKey& k, auto group, auto field) { WriteValue(ini, k, this->*group.*field); });
}

void ConversionSettings::applyOverride(const std::string& assignment) {
    std::size_t eq = assignment.find('=');
    std::size_t dot = assignment.find('.');
    if (eq == std::string::npos || dot == std::string::npos || dot > eq ||
        assignment.find_first_of("\r\n") != std::string::npos)
        throw Error("Malformed setting: " + assignment);
    std::string_view name = Trim(std::string_view(assignment).substr(0, eq));
    std::size_t nameDot = name.find('.');
    std::string_view section = Trim(name.substr(0, nameDot));
    std::string_view key = Trim(name.substr(nameDot + 1));
    if (section.empty() || key.empty()) throw Error("Malformed setting: " + assignment);

    std::optional<SettingKey> known;
    bool text = false;
    ForEachSettingKey([&](const SettingKey& k, auto group, auto field) {
        if (!SameName(k.section, section) || !SameName(k.key, key)) return;
        known = k;
        text = std::is_same_v<std::remove_cvref_t<decltype(this->*group.*field)>, std::string>;
    });
    if (!known) throw Error("Unknown setting: " + std::string(name));

    // The text after "=" is what a line of the settings file would hold, so it is read
    // with the file's own rules (blanks around it dropped, one pair of quotes removed).
    std::string value = IniFile::Parse("[s]\nk=" + assignment.substr(eq + 1)).value("s", "k").value_or("");

    IniFile ini;
    toIni(ini);
    ini.setString(known->section, known->key, value);
    // A file may hold anything and reads it as the default; a value typed on the
    // command line that is no number is a mistake the user should hear about.
    if (!text && ini.getInt(known->section, known->key, 0) == 0 && ini.getInt(known->section, known->key, 1) == 1)
        throw Error("Invalid setting: " + std::string(name) + "=" + value + " (a whole number is expected)");
    ConversionSettings read = FromIni(ini);

    // Only the group of the key is taken over; the others stay exactly as they are.
    ForEachSettingKey([&](const SettingKey& k, auto group, auto) {
        if (SameKey(k, *known)) this->*group = read.*group;
    });
    // The counter's position belongs to the file name group.
    if (std::string_view(known->section) == "filename") counterPosition = read.counterPosition;
}

}  // namespace pictorix
