#include "engine/output_stamp.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "engine/ini_file.h"

namespace pictorix {

namespace {

constexpr const char* kStampAttribute = "user.pictorix.source";

// FNV-1a, 64 bits; a field separator byte keeps "ab"+"c" apart from "a"+"bc".
void Mix(std::uint64_t& hash, const std::string& field) {
    for (char c : field) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    hash ^= 0xffu;
    hash *= 0x100000001b3ULL;
}

}  // namespace

std::string OutputStampDigest(const std::string& sourcePath, const ConversionSettings& settings,
                              const std::vector<std::string>& actions) {
    struct stat st {};
    if (::stat(sourcePath.c_str(), &st) != 0) return {};
    // Only what shapes the output counts: how a run treats failures, existing files,
    // sources and backups changes no output's bytes, so changing it redoes nothing.
    // Everything else counts, [metadata] among it: what is kept and how the picture
    // is turned changes the output.
    ConversionSettings shaping = settings;
    shaping.fileoptions.iffileexists = ConversionSettings{}.fileoptions.iffileexists;
    shaping.fileoptions.deletesourcefiles = false;
    shaping.fileoptions.keepgoing = false;
    shaping.backup = ConversionSettings{}.backup;
    IniFile ini;
    shaping.toIni(ini);
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    Mix(hash, sourcePath);
    Mix(hash, std::to_string(st.st_size));
    Mix(hash, std::to_string(static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec));
    Mix(hash, ini.text());
    for (const std::string& action : actions) Mix(hash, action);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

bool OutputHasStamp(const std::string& outputPath, const std::string& digest) {
    if (digest.empty()) return false;
    char stored[64];
    const ssize_t length = ::getxattr(outputPath.c_str(), kStampAttribute, stored, sizeof stored);
    return length >= 0 && std::string(stored, static_cast<std::size_t>(length)) == digest;
}

StampWrite WriteOutputStamp(const std::string& outputPath, const std::string& digest) {
    if (::setxattr(outputPath.c_str(), kStampAttribute, digest.data(), digest.size(), 0) == 0)
        return StampWrite::Written;
    return errno == ENOTSUP ? StampWrite::Unsupported : StampWrite::Failed;
}

}  // namespace pictorix
