#pragma once
// The one list of picture formats: what each is called, which file names and which
// first bytes lead to its reader, how that reader hands the picture over, its
// writer, the settings it reads, and its place among the output formats. The
// dispatch (picture_io.h), the output format lists, the open dialog's filters, the
// command line's help and the fuzz routes are all derived from it.
//
// Adding a format: write the codec under codecs/, add one record to the table in
// formats.cpp (and an option panel if it has options). A codec module loaded at
// start adds its formats with RegisterFormat.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "pictureio/codecs/codec.h"
#include "pictureio/picture_metadata.h"

namespace pictorix {

// How a reader reached by the file's extension hands over the picture. The route by
// content always assigns, also when it takes over a file that the extension's reader
// refused.
enum class Handover {
    Assign,         // the reader fills a fresh picture; the working bitmap takes it
                    // wholesale and keeps only its fill colour
    DrawOver,       // the reader draws onto the working bitmap as it is
    InPlace,        // the reader changes the working bitmap; what the file lacks keeps its pixels
    ReaderAssigns,  // the reader replaces the working bitmap itself, and only on success
};

// `path` is the file's name as the caller gave it (plug-in readers need its extension).
using FormatReader = std::function<void(const std::string& path, ByteSpan data, Bitmap& bitmap)>;
// A writer stores what of `metadata` its format can hold and ignores the rest.
using FormatWriter =
    std::function<ByteVector(const Bitmap& bitmap, const FormatOptions& options, const PictureMetadata& metadata)>;

// A row of the open dialog's filter list: "Windows Bitmap (*.bmp, *.rle, *.dib)" and
// its masks "*.bmp;*.rle;*.dib".
struct OpenFilter {
    std::string description;
    std::string masks;
};

struct PictureFormat {
    // Short name; in lower case it is the extension of the files written. Unique.
    std::string name;
    // Lower-case extensions with their dot that lead straight to `read` (the route by
    // extension). A file with any other extension is read by content.
    std::vector<std::string> extensions;
    Handover handover = Handover::Assign;

    // The route by content: probes are asked in ascending `probeRank` (-1: never
    // asked). A probe is asked only for files strictly longer than
    // `probeHeaderLength` and gets that many first bytes.
    int probeRank = -1;
    std::size_t probeHeaderLength = 0;
    bool (*probe)(ByteSpan header, std::uint64_t remaining) = nullptr;
    // Lower-case extensions with their dot of files that take the route by content;
    // when no probe claims such a file, `read` gets it all the same (for a reader
    // that takes more than its strict probe lets through).
    std::vector<std::string> lastResortExtensions;

    // Empty: the format is recognised (by probe) or offered (by the dialog) but never
    // decoded, or only written.
    FormatReader read;
    FormatWriter write;
    // The files written can carry an ICC colour profile (and the writer stores
    // metadata.icc). Formats without one get their pixels converted to sRGB before
    // writing a picture that has a profile.
    bool holdsColorProfile = false;

    // Keys of the settings' "format" section that the writer reads.
    std::vector<std::string> optionKeys;
    // The value of format.format that selects this writer; -1: not an output.
    int outputIndex = -1;

    // The open dialog's row for this format (empty description: none) and its
    // position among the rows; the masks of all rows in table order form the
    // "All supported image files" row.
    OpenFilter openFilter;
    int openFilterRow = -1;

    // The codec module file ("webpcodec.so") that reads and writes this format; empty
    // for a format the program reads itself. Without the module the format stays in
    // the table, its reader and writer failing with the reason (FormatProblem).
    std::string moduleFile;
};

// The output formats every build has, indices 0..16 (BMP ... PDF, then WEBP, AVIF,
// HEIC and JXL, written by codec modules), as the settings file stores them.
// Registered formats take the indices after them.
constexpr int kFormatCount = 17;

// The built-in formats, then the registered ones in registration order.
std::vector<PictureFormat> Formats();

// Adds a format at start (a codec module). Its name and extensions must be new; a
// writer without an output index gets the next free one. Throws Error otherwise.
void RegisterFormat(PictureFormat format);
// Back to the built-in formats (for tests).
void ForgetRegisteredFormats();

// The format whose route by extension takes `extension` (lower case, with its dot),
// or nullptr.
const PictureFormat* FindFormatByExtension(const std::vector<PictureFormat>& formats, const std::string& extension);
// The formats the route by content asks, in probing order.
std::vector<PictureFormat> ProbingFormats();

struct OutputFormat {
    int index;
    std::string name;
};
// Every output format in index order.
std::vector<OutputFormat> OutputFormats();
// The name of the output format `index` ("BMP", "JPG", ...); nullptr for an index
// without one. The text of a built-in format lives as long as the process.
const char* FormatName(int index);

// Why the format cannot be read or written now: its codec module is missing or could
// not be loaded ("module webpcodec.so not found in /opt/pictorix/"). Empty when it can.
std::string FormatProblem(const PictureFormat& format);

// The extensions of the format's files: those that lead to it, its last-resort ones,
// then those its open dialog row offers, each once (".tif", ".tiff", ".fax").
std::vector<std::string> FormatExtensions(const PictureFormat& format);

// The output format named by `nameOrExtension` ("webp", "JPG", ".jpeg", any case):
// a format's name or one of its extensions. -1 when no output format has it.
int FindOutputFormat(const std::string& nameOrExtension);

// The open dialog's filter rows: "All supported image files" first, one row per
// readable format family, "All Files (*.*)" last.
std::vector<OpenFilter> OpenFilters();

}  // namespace pictorix
