/*
 * Gathers the input files of a run. The list document and the paths file (or the standard input)
 * are read whole and split into paths, then the command-line arguments are added. With recursion,
 * each folder is replaced by a walk of its tree that keeps only regular, recognised files, sorted
 * and joined back to the folder. ReaderRecognises decides each file by extension first; failing
 * that, it reads one header long enough for every probe and lets the probes decide.
 */
#include "cli/input_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "core/ascii.h"
#include "core/error.h"
#include "core/file_util.h"
#include "core/text_lines.h"
#include "pictureio/formats.h"
#include "pictureio/picture_io.h"

namespace fs = std::filesystem;

namespace pictorix::cli {

namespace {

// NUL splitting: "a\0b\0" gives "a" and "b", with no entry after the last NUL; "a\0\0b" gives an
// empty entry that the erase below drops.
std::vector<std::string> PathsOf(const std::string& text, bool nullSeparated) {
    std::vector<std::string> paths;
    if (nullSeparated) {
        std::size_t from = 0;
        while (from < text.size()) {
            std::size_t end = text.find('\0', from);
            if (end == std::string::npos) end = text.size();
            paths.push_back(text.substr(from, end - from));
            from = end + 1;
        }
    } else {
        paths = SplitTextLines(text);
    }
    std::erase_if(paths, [](const std::string& path) { return path.empty(); });
    return paths;
}

std::string ReadPathsFile(const std::string& file) {
    // "-" reads the standard input to its end in one go.
    if (file == "-") return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    std::vector<std::uint8_t> bytes = ReadFileBytes(file);
    return std::string(bytes.begin(), bytes.end());
}

bool IsHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

// The recognised files under `folder`, sorted by their path relative to it.
std::vector<InputFile> WalkFolder(const std::string& folder, bool hidden) {
    std::vector<std::string> relatives;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec), end;
    if (ec) throw Error("cannot read the folder " + folder + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) throw Error("cannot read the folder " + folder + ": " + ec.message());
        if (!hidden && IsHidden(it->path())) {
            // Skipping a hidden folder also skips everything under it.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec) || !ReaderRecognises(it->path().string())) continue;
        relatives.push_back(it->path().lexically_relative(folder).string());
    }
    // An error in the last increment ends the loop without passing the check at the top, so it is
    // checked again here.
    if (ec) throw Error("cannot read the folder " + folder + ": " + ec.message());
    // std::string orders by unsigned byte, whatever order the file system returned.
    std::sort(relatives.begin(), relatives.end());
    std::vector<InputFile> files;
    files.reserve(relatives.size());
    for (const std::string& relative : relatives) {
        const std::string parent = fs::path(relative).parent_path().string();
        // For folder "pics" and relative "a/b.jpg", the path is "pics/" + "a/b.jpg" and the
        // relative folder is "a/"; a file at the top gets "".
        files.push_back({WithTrailingSlash(folder) + relative, relative, parent.empty() ? "" : parent + "/"});
    }
    return files;
}

}  // namespace

bool ReaderRecognises(const std::string& path) {
    const std::vector<PictureFormat> formats = Formats();
    // The extension is lowercased, so ".JPG" finds the same format as ".jpg".
    const PictureFormat* byExtension = FindFormatByExtension(formats, AsciiLower(FileExtension(path)));
    if (byExtension && byExtension->read) return true;

    const std::vector<PictureFormat> probing = ProbingFormats();
    std::size_t headerLength = 0;
    // One read of the longest header serves every probe.
    for (const PictureFormat& format : probing) headerLength = std::max(headerLength, format.probeHeaderLength);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return false;
    std::ifstream in(path, std::ios::binary);
    // The header is cut to the file size, so a 10-byte file gives a 10-byte header.
    std::vector<std::uint8_t> header(std::min<std::uintmax_t>(headerLength, size));
    // A file that cannot be opened or read counts as not recognised.
    if (!in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()))) return false;
    // The first probe that accepts decides, as when the file is read.
    for (const PictureFormat& format : probing) {
        // A probe is tried only on a file strictly longer than its header; a file exactly as long
        // as the header is passed over.
        if (size <= format.probeHeaderLength) continue;
        // A probe that accepts the file decides the answer even when its format has no reader, and
        // then the answer is false.
        if (format.probe(ByteSpan(header).first(format.probeHeaderLength), size)) return static_cast<bool>(format.read);
    }
    return false;
}

std::vector<InputFile> CollectInputs(const InputSources& sources) {
    std::vector<std::string> given;
    if (!sources.fileListDocument.empty())
        for (std::string& path : PathsOf(ReadPathsFile(sources.fileListDocument), false)) given.push_back(std::move(path));
    if (!sources.pathsFile.empty())
        for (std::string& path : PathsOf(ReadPathsFile(sources.pathsFile), sources.nullSeparated))
            given.push_back(std::move(path));
    given.insert(given.end(), sources.arguments.begin(), sources.arguments.end());

    std::vector<InputFile> files;
    for (const std::string& path : given) {
        std::error_code ec;
        // Without recursion, or when the folder test fails, the path goes in as a file as it was
        // given.
        if (sources.recursive && fs::is_directory(path, ec)) {
            std::vector<InputFile> found = WalkFolder(path, sources.hidden);
            files.insert(files.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        } else {
            // A path as given is its own shard key and has no relative folder.
            files.push_back({path, path, ""});
        }
    }
    return files;
}

}  // namespace pictorix::cli
