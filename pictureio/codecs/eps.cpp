#include "pictureio/codecs/eps.h"

#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "core/child_process.h"
#include "core/error.h"
#include "core/file_util.h"
#include "pictureio/codecs/pnm.h"
#include "pictureio/codecs/tiff.h"

namespace pictorix::eps {

namespace {

constexpr std::uint32_t kKey = 0xC6D3D0C5;

[[noreturn]] void Fail(const std::string& cause) { throw Error("EPS: " + cause); }

struct Box {
    double left, bottom, right, top;
};

// The numbers after `key` ("%%BoundingBox:") on the first line that starts with it and
// gives four of them ("(atend)" lines give none, so the trailer's line counts).
std::optional<Box> FindBox(std::string_view text, std::string_view key) {
    for (std::size_t at = 0; (at = text.find(key, at)) != std::string_view::npos; at += key.size()) {
        if (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r') continue;
        const std::size_t end = text.find_first_of("\r\n", at);
        std::istringstream line(std::string(text.substr(at + key.size(), end == std::string_view::npos
                                                                              ? std::string_view::npos
                                                                              : end - at - key.size())));
        line.imbue(std::locale::classic());
        Box box{};
        if (line >> box.left >> box.bottom >> box.right >> box.top && box.right > box.left && box.top > box.bottom)
            return box;
    }
    return std::nullopt;
}

// A folder of this process's own for Ghostscript's input and output, gone with it.
class PrivateFolder {
public:
    PrivateFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pictorix-eps-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) Fail("cannot make a temporary folder: " + LastSystemError());
        path_ = pattern;
    }
    ~PrivateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A number for PostScript, with a decimal point whatever the process's locale.
std::string Points(double v) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 4);
    return std::string(text, result.ptr);
}

// Draws the PostScript with Ghostscript at 72 dpi on a page of the bounding box's
// size, the box's lower-left corner moved to the page's.
void Render(ByteSpan postscript, Bitmap& out) {
    const std::string_view text(reinterpret_cast<const char*>(postscript.data()), postscript.size());
    std::optional<Box> box = FindBox(text, "%%HiResBoundingBox:");
    if (!box) box = FindBox(text, "%%BoundingBox:");
    if (!box) Fail("the PostScript has no bounding box");
    const double width = std::ceil(box->right - box->left - 1e-6);
    const double height = std::ceil(box->top - box->bottom - 1e-6);
    if (!(width >= 1 && height >= 1 && width <= 65535 && height <= 65535))
        Fail("the bounding box is not valid");
    CheckPictureSize(static_cast<long long>(width), static_cast<long long>(height), "EPS");

    const std::string gs = FindProgramOnPath("gs");
    if (gs.empty()) Fail("Ghostscript (gs) is needed to read EPS files without a preview; it is not installed");

    PrivateFolder folder;
    const std::string input = folder.file("input.eps");
    const std::string output = folder.file("page.ppm");
    WriteFileAtomically(input, postscript);
    // A file that never calls showpage still gives its page; one that does gives a
    // second, blank one, which is not read.
    const ProgramRun run = RunProgram(
        gs,
        {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dFIXEDMEDIA", "-sDEVICE=ppmraw", "-r72",
         "-g" + std::to_string(static_cast<long long>(width)) + "x" + std::to_string(static_cast<long long>(height)),
         "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sOutputFile=" + output, "-c",
         "<</Install {" + Points(-box->left) + " " + Points(-box->bottom) + " translate}>> setpagedevice", "-f",
         input, "-c", "showpage"},
        std::chrono::seconds(30));
    if (!run.started) Fail("Ghostscript (" + gs + ") could not be started");
    if (run.timedOut) Fail("Ghostscript took more than 30 seconds to draw the PostScript");
    if (!FileExists(output)) Fail("Ghostscript could not draw the PostScript (exit status " + std::to_string(run.exitStatus) + ")");
    const std::vector<std::uint8_t> page = ReadFileBytes(output);
    try {
        pnm::Read(page, out);
    } catch (const Error&) {
        Fail("Ghostscript could not draw the PostScript (exit status " + std::to_string(run.exitStatus) + ")");
    }
}

}  // namespace

bool Probe(ByteSpan header, std::uint64_t remaining) {
    if (header.size() < kProbeHeaderLength || remaining <= kProbeHeaderLength) return false;
    if (ReadLE32(header, 0) != kKey) return false;
    // Both compared as signed numbers: an offset or length with the top bit set is
    // negative and refused.
    const auto offset = static_cast<std::int32_t>(ReadLE32(header, 20));
    const auto length = static_cast<std::int32_t>(ReadLE32(header, 24));
    return offset > static_cast<std::int32_t>(kProbeHeaderLength) && length > 0;
}

void Read(ByteSpan file, Bitmap& out) {
    if (file.size() >= 2 && file[0] == '%' && file[1] == '!') {
        Render(file, out);
        return;
    }
    if (file.size() < kProbeHeaderLength) Fail("file is truncated");
    if (ReadLE32(file, 0) != kKey) Fail("no binary EPS header");
    const std::uint64_t offset = ReadLE32(file, 20);
    const std::uint64_t length = ReadLE32(file, 24);
    if (length == 0) {
        const std::uint64_t psOffset = ReadLE32(file, 4);
        const std::uint64_t psLength = ReadLE32(file, 8);
        if (psOffset < kProbeHeaderLength || psOffset > file.size() || psLength > file.size() - psOffset)
            Fail("the PostScript lies outside the file");
        Render(file.subspan(static_cast<std::size_t>(psOffset), static_cast<std::size_t>(psLength)), out);
        return;
    }
    if (offset < kProbeHeaderLength || offset > file.size() || length > file.size() - offset)
        Fail("the TIFF preview lies outside the file");
    try {
        tiff::Read(file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)), out);
    } catch (const Error& e) {
        throw Error(std::string("EPS: ") + e.what());
    }
}

}  // namespace pictorix::eps
