/*
 * Holds the process's table of picture formats: the built-in records first, then those
 * RegisterFormat appends, all guarded by one shared_mutex. Formats hands out a copy of the table.
 * ProbingFormats, OutputFormats, FindOutputFormat and OpenFilters each derive their view from such
 * a copy, sorted by probe rank, output index or dialog row. Readers and writers of the codec
 * modules call PluginLoader, by module file and format name, only when they run.
 * ForgetRegisteredFormats truncates the table back to the built-in records.
 */
#include "pictureio/formats.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <shared_mutex>
#include <string_view>

#include "core/ascii.h"
#include "core/error.h"
#include "pictureio/codecs/autodesk.h"
#include "pictureio/codecs/bmp.h"
#include "pictureio/codecs/drhalo.h"
#include "pictureio/codecs/eps.h"
#include "pictureio/codecs/gif.h"
#include "pictureio/codecs/ico.h"
#include "pictureio/codecs/jpeg.h"
#include "pictureio/codecs/metafile.h"
#include "pictureio/codecs/pcd.h"
#include "pictureio/codecs/pcx.h"
#include "pictureio/codecs/pdf.h"
#include "pictureio/codecs/png.h"
#include "pictureio/codecs/pnm.h"
#include "pictureio/codecs/psd.h"
#include "pictureio/codecs/psp.h"
#include "pictureio/codecs/rla.h"
#include "pictureio/codecs/sgi.h"
#include "pictureio/codecs/tga.h"
#include "pictureio/codecs/tiff.h"
#include "pictureio/codecs/wbmp.h"
#include "pictureio/plugins.h"

namespace pictorix {

namespace {

// A codec reader that needs no file name.
template <void (*Read)(ByteSpan, Bitmap&)>
void ReadBytes(const std::string&, ByteSpan data, Bitmap& bitmap) {
    // The file name is dropped; the codec sees only the bytes.
    Read(data, bitmap);
}

// A writer without options.
template <ByteVector (*Write)(const Bitmap&)>
ByteVector WritePlain(const Bitmap& bitmap, const FormatOptions&, const PictureMetadata&) {
    // Options and metadata are ignored; the codec sees only the bitmap.
    return Write(bitmap);
}

// --- Formats of the codec modules --------------------------------------------------

std::uint32_t BigEndian32(ByteSpan bytes, std::size_t at) {
    // Reads the ISO media box size at the start of a header.
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

// False when the header is too short. Characters are compared as unsigned bytes, so "\xFF" matches
// the byte 0xFF.
bool HasBytes(ByteSpan header, std::size_t at, std::string_view bytes) {
    return header.size() >= at + bytes.size() && std::equal(bytes.begin(), bytes.end(), header.begin() + at,
                                                            [](char a, std::uint8_t b) {
                                                                return static_cast<std::uint8_t>(a) == b;
                                                            });
}

// How many leading bytes each probe is given. The ISO media probes get 64, so that compatible
// brands past the major one can be seen.
constexpr std::size_t kWebpProbeLength = 12;
constexpr std::size_t kIsoMediaProbeLength = 64;
constexpr std::size_t kJxlProbeLength = 12;

// "RIFF", the size, "WEBP".
bool ProbeWebp(ByteSpan header, std::uint64_t) { return HasBytes(header, 0, "RIFF") && HasBytes(header, 8, "WEBP"); }

// Whether the ISO media file's leading "ftyp" box names one of `brands` as its major
// brand or, as far as the header reaches, among its compatible brands.
bool HasIsoBrand(ByteSpan header, std::initializer_list<std::string_view> brands) {
    // The box's 32-bit big-endian size comes first, then "ftyp". The brand list ends at the box's
    // end or the header's, whichever comes first; sizes below 16 are refused.
    if (header.size() < 16 || !HasBytes(header, 4, "ftyp")) return false;
    const std::size_t boxEnd = std::min<std::size_t>(BigEndian32(header, 0), header.size());
    if (boxEnd < 16) return false;
    // Brands are 4 bytes each from offset 8, where the major one sits; offset 12 is skipped. For a
    // 24-byte box the checks fall at 8, 16 and 20.
    for (std::size_t at = 8; at + 4 <= boxEnd; at += 4) {
        if (at == 12) continue;  // the minor version
        for (std::string_view brand : brands)
            if (HasBytes(header, at, brand)) return true;
    }
    return false;
}

// Either brand, major or compatible, makes the file AVIF.
bool ProbeAvif(ByteSpan header, std::uint64_t) { return HasIsoBrand(header, {"avif", "avis"}); }

// The AVIF brands win: such a file is AVIF although it names HEIF brands too.
bool ProbeHeif(ByteSpan header, std::uint64_t remaining) {
    return !ProbeAvif(header, remaining) &&
           HasIsoBrand(header, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"});
}

// The bare codestream (FF 0A) or the container's signature box.
bool ProbeJxl(ByteSpan header, std::uint64_t) {
    // The container form is built with an explicit length of 12 because it contains zero bytes, at
    // which the literal alone would end.
    return HasBytes(header, 0, "\xFF\x0A") || HasBytes(header, 0, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12));
}

FormatReader ModuleReader(const char* moduleFile, const char* formatName) {
    // The path is ignored. The captured pointers must outlive the reader, as string literals do.
    return [moduleFile, formatName](const std::string&, ByteSpan data, Bitmap& bitmap) {
        PluginLoader::Instance().DecodeWithModule(moduleFile, formatName, data, bitmap);
    };
}

FormatWriter ModuleWriter(const char* moduleFile, const char* formatName,
                          std::string (*optionText)(const FormatOptions&)) {
    return [moduleFile, formatName, optionText](const Bitmap& bitmap, const FormatOptions& options,
                                                const PictureMetadata& metadata) {
        // The options become text on each call, through the format's own formatter.
        return PluginLoader::Instance().EncodeWithModule(moduleFile, formatName, bitmap, optionText(options),
                                                         metadata);
    };
}

std::string WebpOptionText(const FormatOptions& o) {
    // For quality 80, lossless off and effort 4 this gives "quality=80;lossless=0;effort=4".
    return "quality=" + std::to_string(o.webpQuality) + ";lossless=" + (o.webpLossless ? "1" : "0") +
           ";effort=" + std::to_string(o.webpEffort);
}
std::string AvifOptionText(const FormatOptions& o) {
    return "quality=" + std::to_string(o.avifQuality) + ";speed=" + std::to_string(o.avifSpeed);
}
std::string HeicOptionText(const FormatOptions& o) { return "quality=" + std::to_string(o.heicQuality); }
std::string JxlOptionText(const FormatOptions& o) {
    return "quality=" + std::to_string(o.jxlQuality) + ";effort=" + std::to_string(o.jxlEffort);
}

// The built-in formats. The order of the records is the order of the masks in the
// open dialog's "All supported image files" row; output indices, probing ranks and
// dialog rows are given in each record.
//
// Probing order: the first probe that accepts the file's first bytes decides. Strong
// signatures do not come first on purpose: the order decides which reader wins when
// two would accept, and files written by other programs rely on it. The signatures of
// JPEG, GIF, BMP and icons (ranks 13 to 16) come after all others, so that they take
// only files that no probe took before they were added: files named for another
// format, or with an extension no format has. The strong signatures of the module
// formats (ranks 17 to 20) come last: they cannot claim what was read before them.
// Each record names only what its format has; the other members keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
std::deque<PictureFormat> BuiltinFormats() {
    // Records go into the deque in the order of the add calls. The dialog's combined masks follow
    // that order, while dialog rows and probing follow their own numbers.
    std::deque<PictureFormat> formats;
    auto add = [&](PictureFormat format) { formats.push_back(std::move(format)); };

    add({.name = "BMP",
         .extensions = {".bmp", ".dib", ".rle"},
         .probeRank = 15,
         .probeHeaderLength = bmp::kProbeHeaderLength,
         .probe = bmp::Probe,
         .read = ReadBytes<bmp::Read>,
         .write = WritePlain<bmp::Write>,
         .outputIndex = 0,
         .openFilter = {"Windows Bitmap (*.bmp, *.rle, *.dib)", "*.bmp;*.rle;*.dib"},
         .openFilterRow = 0});
    // The lambda picks this format's options out of FormatOptions. holdsColorProfile lets
    // PrepareColorForOutput keep or replace the profile instead of dropping it.
    add({.name = "JPG",
         .extensions = {".jpg", ".jpeg"},
         .probeRank = 13,
         .probeHeaderLength = jpeg::kProbeHeaderLength,
         .probe = jpeg::Probe,
         .read = ReadBytes<jpeg::Read>,
         .write = [](const Bitmap& b, const FormatOptions& o, const PictureMetadata& m) { return jpeg::Write(b, o.jpegQuality, o.progressiveJpeg, m); },
         .holdsColorProfile = true,
         .optionKeys = {"jpegquality", "progressivejpeg"},
         .outputIndex = 1,
         .openFilter = {"JPEG Images (*.jpg, *.jpeg)", "*.jpg;*.jpeg"},
         .openFilterRow = 1});
    add({.name = "GIF",
         .extensions = {".gif"},
         .probeRank = 14,
         .probeHeaderLength = gif::kProbeHeaderLength,
         .probe = gif::Probe,
         .read = ReadBytes<gif::Read>,
         .write = [](const Bitmap& b, const FormatOptions& o, const PictureMetadata&) { return gif::Write(b, o.gifCompression != 0); },
         .optionKeys = {"gifcompression"},
         .outputIndex = 3,
         .openFilter = {"CompuServe GIF (*.gif)", "*.gif"},
         .openFilterRow = 2});
    // Rank 12 puts PNG's probe before those of JPG, GIF, BMP and ICO (ranks 13 to 16); the probe
    // is given 8 bytes.
    add({.name = "PNG",
         .extensions = {".png"},
         .handover = Handover::DrawOver,
         .probeRank = 12,
         .probeHeaderLength = 8,
         .probe = png::Probe,
         .read = ReadBytes<png::Read>,
         .write = [](const Bitmap& b, const FormatOptions& o, const PictureMetadata& m) { return png::Write(b, o.pngLevel, o.interlacedPng, m); },
         .holdsColorProfile = true,
         .optionKeys = {"pngquality", "interlacedpng"},
         .outputIndex = 2,
         .openFilter = {"Portable Network Graphics (*.png)", "*.png"},
         .openFilterRow = 3});
    // With no writer and no output index, PSD can only be read, and OutputFormats leaves it out.
    add({.name = "PSD",
         .probeRank = 6,
         .probeHeaderLength = psd::kProbeHeaderLength,
         .probe = psd::Probe,
         .read = ReadBytes<psd::Read>,
         .openFilter = {"Photoshop images (*.psd, *.pdd)", "*.psd;*.pdd"},
         .openFilterRow = 4});
    add({.name = "TIF",
         .probeRank = 1,
         .probeHeaderLength = tiff::kProbeHeaderLength,
         .probe = tiff::Probe,
         .read = ReadBytes<tiff::Read>,
         .write = [](const Bitmap& b, const FormatOptions&, const PictureMetadata& m) { return tiff::Write(b, m); },
         .holdsColorProfile = true,
         .outputIndex = 4,
         .openFilter = {"TIFF Image (*.tif, *.tiff, *.fax)", "*.tif;*.tiff;*.fax"},
         .openFilterRow = 5});
    // Rank 0 makes TGA's probe the first one asked. Its extensions are last-resort ones:
    // FormatExtensions lists them, but FindFormatByExtension does not.
    add({.name = "TGA",
         .probeRank = 0,
         .probeHeaderLength = tga::kProbeHeaderLength,
         .probe = tga::Probe,
         .lastResortExtensions = {".tga", ".vst", ".icb", ".vda", ".win"},
         .read = ReadBytes<tga::Read>,
         .write = WritePlain<tga::Write>,
         .outputIndex = 6,
         .openFilter = {"Truevision images (*.tga, *.vst, *.icb, *.vda, *.win)", "*.tga;*.vst;*.icb;*.vda;*.win"},
         .openFilterRow = 7});
    add({.name = "PCX",
         .probeRank = 3,
         .probeHeaderLength = pcx::kProbeHeaderLength,
         .probe = pcx::Probe,
         .read = ReadBytes<pcx::Read>,
         .write = WritePlain<pcx::Write>,
         .outputIndex = 5,
         .openFilter = {"ZSoft Paintbrush images (*.pcx, *.pcc)", "*.pcx;*.pcc"},
         .openFilterRow = 8});
    // WMF and EMF share one reader. EMF has no filter of its own, so the dialog reaches .emf
    // through the WMF row.
    add({.name = "WMF",
         .extensions = {".wmf"},
         .handover = Handover::DrawOver,
         .read = ReadBytes<metafile::Read>,
         .write = WritePlain<metafile::WriteWmf>,
         .outputIndex = 7,
         .openFilter = {"MetaFiles (*.wmf, *.emf)", "*.wmf;*.emf"},
         .openFilterRow = 9});
    add({.name = "EMF",  // in the dialog under the WMF row
         .extensions = {".emf"},
         .handover = Handover::DrawOver,
         .read = ReadBytes<metafile::Read>,
         .write = WritePlain<metafile::WriteEmf>,
         .outputIndex = 8});
    add({.name = "ICO",
         .extensions = {".ico", ".cur"},
         .handover = Handover::ReaderAssigns,
         .probeRank = 16,
         .probeHeaderLength = ico::kProbeHeaderLength,
         .probe = ico::Probe,
         .read = ReadBytes<ico::Read>,
         .write = WritePlain<ico::Write>,
         .outputIndex = 9,
         .openFilter = {"Icons (*.ico, *.cur)", "*.ico;*.cur"},
         .openFilterRow = 10});
    add({.name = "PSP",
         .probeRank = 11,
         .probeHeaderLength = psp::kProbeHeaderLength,
         .probe = psp::Probe,
         .read = ReadBytes<psp::Read>,
         .openFilter = {"Paintshop Pro images (*.psp)", "*.psp"},
         .openFilterRow = 11});
    add({.name = "SGI",
         .probeRank = 5,
         .probeHeaderLength = sgi::kProbeHeaderLength,
         .probe = sgi::Probe,
         .read = ReadBytes<sgi::Read>,
         .openFilter = {"SGI images (*.bw, *.rgb, *.rgba, *.sgi)", "*.bw;*.rgb;*.rgba;*.sgi"},
         .openFilterRow = 12});
    add({.name = "RLA",
         .probeRank = 4,
         .probeHeaderLength = rla::kProbeHeaderLength,
         .probe = rla::Probe,
         .read = ReadBytes<rla::Read>,
         .openFilter = {"SGI Wavefront images (*.rla, *.rpf)", "*.rla;*.rpf"},
         .openFilterRow = 13});
    add({.name = "PNM",
         .probeRank = 7,
         .probeHeaderLength = pnm::kProbeHeaderLength,
         .probe = pnm::Probe,
         .read = ReadBytes<pnm::Read>,
         .openFilter = {"Portable pixel/gray map images (*.ppm, *.pgm, *.pbm)", "*.ppm;*.pgm;*.pbm"},
         .openFilterRow = 14});
    add({.name = "CEL",
         .probeRank = 8,
         .probeHeaderLength = autodesk::kProbeHeaderLength,
         .probe = autodesk::Probe,
         .read = ReadBytes<autodesk::Read>,
         .openFilter = {"Autodesk images files (*.cel, *.pic)", "*.cel;*.pic"},
         .openFilterRow = 15});
    add({.name = "PCD",
         .probeRank = 9,
         .probeHeaderLength = pcd::kProbeHeaderLength,
         .probe = pcd::Probe,
         .read = ReadBytes<pcd::Read>,
         .openFilter = {"Kodak Photo-CD images (*.pcd)", "*.pcd"},
         .openFilterRow = 16});
    // Offered by the dialog; such files take the route by content.
    add({.name = "SCR",
         .openFilter = {"Word 5.x screen capture files (*.scr)", "*.scr"},
         .openFilterRow = 17});
    // Recognised so that no later probe claims such a file, never decoded.
    add({.name = "CUT",
         .probeRank = 10,
         .probeHeaderLength = drhalo::kProbeHeaderLength,
         .probe = drhalo::Probe,
         .openFilter = {"Dr. Halo images (*.cut, *.pal)", "*.cut;*.pal"},
         .openFilterRow = 18});
    // Read and written by the JPEG 2000 codec module; without it both fail with the
    // module's message, and the output index stays taken.
    add({.name = "JP2",
         .extensions = {".jp2", ".jpc", ".j2k", ".j2c"},
         .handover = Handover::ReaderAssigns,
         .read = [](const std::string& path, ByteSpan data,
                    Bitmap& bitmap) { PluginLoader::Instance().Decode(path, data, bitmap); },
         .write = [](const Bitmap& b, const FormatOptions& o,
                     const PictureMetadata&) { return PluginLoader::Instance().Encode(b, "jp2", Jp2OptionText(o.jp2Quality)); },
         .optionKeys = {"jp2quality"},
         .outputIndex = 10,
         .openFilter = {"JPEG 2000 (*.jp2, *.j2k, *.jpc, *.j2c)", "*.jp2;*.j2k;*.jpc;*.j2c"},
         .openFilterRow = 6});
    // WBMP has no probe, so ProbingFormats never offers it.
    add({.name = "WBMP",
         .extensions = {".wbmp"},
         .handover = Handover::InPlace,
         .read = ReadBytes<wbmp::Read>,
         .write = WritePlain<wbmp::Write>,
         .outputIndex = 11,
         .openFilter = {"Wireless Bitmap (*.wbmp)", "*.wbmp"},
         .openFilterRow = 19});
    // PDF is output only: no reader and no dialog row.
    add({.name = "PDF",
         .write = [](const Bitmap& b, const FormatOptions& o, const PictureMetadata&) { return WritePdf(b, o.pdfCompression); },
         .optionKeys = {"pdfcompression"},
         .outputIndex = 12});
    // EPS is probed and read, but with no openFilter and no writer it appears in no dialog row and
    // no output list.
    add({.name = "EPS",
         .probeRank = 2,
         .probeHeaderLength = eps::kProbeHeaderLength,
         .probe = eps::Probe,
         .lastResortExtensions = {".eps", ".epsf", ".epsi"},
         .read = ReadBytes<eps::Read>});
    // The module formats name their shared library in moduleFile, which FormatProblem passes to
    // PluginLoader to learn why the module cannot be used.
    add({.name = "WEBP",
         .extensions = {".webp"},
         .handover = Handover::ReaderAssigns,
         .probeRank = 17,
         .probeHeaderLength = kWebpProbeLength,
         .probe = ProbeWebp,
         .read = ModuleReader("webpcodec.so", "WEBP"),
         .write = ModuleWriter("webpcodec.so", "WEBP", WebpOptionText),
         .holdsColorProfile = true,
         .optionKeys = {"webpquality", "webplossless", "webpeffort"},
         .outputIndex = 13,
         .openFilter = {"WebP pictures (*.webp)", "*.webp"},
         .openFilterRow = 20,
         .moduleFile = "webpcodec.so"});
    add({.name = "AVIF",
         .extensions = {".avif"},
         .handover = Handover::ReaderAssigns,
         .probeRank = 18,
         .probeHeaderLength = kIsoMediaProbeLength,
         .probe = ProbeAvif,
         .read = ModuleReader("avifcodec.so", "AVIF"),
         .write = ModuleWriter("avifcodec.so", "AVIF", AvifOptionText),
         .holdsColorProfile = true,
         .optionKeys = {"avifquality", "avifspeed"},
         .outputIndex = 14,
         .openFilter = {"AVIF pictures (*.avif)", "*.avif"},
         .openFilterRow = 21,
         .moduleFile = "avifcodec.so"});
    add({.name = "HEIC",
         .extensions = {".heic", ".heif", ".hif"},
         .handover = Handover::ReaderAssigns,
         .probeRank = 19,
         .probeHeaderLength = kIsoMediaProbeLength,
         .probe = ProbeHeif,
         .read = ModuleReader("heifcodec.so", "HEIC"),
         .write = ModuleWriter("heifcodec.so", "HEIC", HeicOptionText),
         .holdsColorProfile = true,
         .optionKeys = {"heicquality"},
         .outputIndex = 15,
         .openFilter = {"HEIF pictures (*.heic, *.heif, *.hif)", "*.heic;*.heif;*.hif"},
         .openFilterRow = 22,
         .moduleFile = "heifcodec.so"});
    add({.name = "JXL",
         .extensions = {".jxl"},
         .handover = Handover::ReaderAssigns,
         .probeRank = 20,
         .probeHeaderLength = kJxlProbeLength,
         .probe = ProbeJxl,
         .read = ModuleReader("jxlcodec.so", "JXL"),
         .write = ModuleWriter("jxlcodec.so", "JXL", JxlOptionText),
         .holdsColorProfile = true,
         .optionKeys = {"jxlquality", "jxleffort"},
         .outputIndex = 16,
         .openFilter = {"JPEG XL pictures (*.jxl)", "*.jxl"},
         .openFilterRow = 23,
         .moduleFile = "jxlcodec.so"});
    return formats;
}
#pragma GCC diagnostic pop

// The table of the process. A deque, so that registering never moves a record and
// FormatName's texts stay where they are.
struct FormatTable {
    std::shared_mutex mutex;
    std::deque<PictureFormat> formats = BuiltinFormats();
    // Taken right after the built-ins are made, before anything can register, so it counts only
    // built-in records.
    std::size_t builtinCount = formats.size();
};

FormatTable& Table() {
    // Built on first use; the language makes that construction happen once across threads.
    static FormatTable table;
    return table;
}

}  // namespace

std::vector<PictureFormat> Formats() {
    FormatTable& table = Table();
    // Copies under the shared lock, so callers hold a snapshot that later registrations do not
    // change.
    std::shared_lock lock(table.mutex);
    return {table.formats.begin(), table.formats.end()};
}

void RegisterFormat(PictureFormat format) {
    FormatTable& table = Table();
    std::unique_lock lock(table.mutex);
    // nextOutput starts at kFormatCount and rises past every known output index; nextRow rises
    // past every known dialog row. With the built-ins alone, the next row is 24.
    int nextOutput = kFormatCount;
    int nextRow = 0;
    for (const PictureFormat& known : table.formats) {
        // Names are compared case-insensitively and extensions exactly. Extensions are checked
        // only against other formats' extensions, not their last-resort ones or masks. Any clash
        // throws before the table changes.
        if (AsciiLower(known.name) == AsciiLower(format.name))
            throw Error("The picture format " + format.name + " is already known");
        for (const std::string& ext : format.extensions)
            if (std::find(known.extensions.begin(), known.extensions.end(), ext) != known.extensions.end())
                throw Error("The extension " + ext + " already belongs to the format " + known.name);
        if (format.outputIndex >= 0 && known.outputIndex == format.outputIndex)
            throw Error("The output index " + std::to_string(format.outputIndex) + " already belongs to the format " +
                        known.name);
        nextOutput = std::max(nextOutput, known.outputIndex + 1);
        nextRow = std::max(nextRow, known.openFilterRow + 1);
    }
    // An output index is given only to a writer that has none, and a row only to a dialog entry
    // that has none.
    if (format.write && format.outputIndex < 0) format.outputIndex = nextOutput;
    if (!format.openFilter.description.empty() && format.openFilterRow < 0) format.openFilterRow = nextRow;
    table.formats.push_back(std::move(format));
}

void ForgetRegisteredFormats() {
    FormatTable& table = Table();
    std::unique_lock lock(table.mutex);
    // Drops every registered record and keeps the built-ins.
    table.formats.resize(table.builtinCount);
}

// Matches exactly against extensions only. The first record in list order wins, and the pointer
// lives only as long as the caller's vector.
const PictureFormat* FindFormatByExtension(const std::vector<PictureFormat>& formats, const std::string& extension) {
    for (const PictureFormat& format : formats)
        if (std::find(format.extensions.begin(), format.extensions.end(), extension) != format.extensions.end())
            return &format;
    return nullptr;
}

std::vector<PictureFormat> ProbingFormats() {
    std::vector<PictureFormat> probing;
    // Formats without a probe, or with a negative rank, are never probed.
    for (PictureFormat& format : Formats())
        if (format.probeRank >= 0 && format.probe) probing.push_back(std::move(format));
    // stable_sort keeps table order among equal ranks, so a registered format sharing a rank comes
    // after the built-in one.
    std::stable_sort(probing.begin(), probing.end(),
                     [](const PictureFormat& a, const PictureFormat& b) { return a.probeRank < b.probeRank; });
    return probing;
}

std::vector<OutputFormat> OutputFormats() {
    std::vector<OutputFormat> outputs;
    for (const PictureFormat& format : Formats())
        if (format.outputIndex >= 0 && format.write) outputs.push_back({format.outputIndex, format.name});
    std::sort(outputs.begin(), outputs.end(),
              [](const OutputFormat& a, const OutputFormat& b) { return a.index < b.index; });
    return outputs;
}

const char* FormatName(int index) {
    // A negative index returns null without taking the lock.
    if (index < 0) return nullptr;
    FormatTable& table = Table();
    std::shared_lock lock(table.mutex);
    for (const PictureFormat& format : table.formats)
        if (format.outputIndex == index && format.write) return format.name.c_str();
    return nullptr;
}

std::string FormatProblem(const PictureFormat& format) {
    // Formats without a module have no problem to report.
    if (format.moduleFile.empty()) return std::string();
    return PluginLoader::Instance().ModuleProblem(format.moduleFile);
}

std::vector<std::string> FormatExtensions(const PictureFormat& format) {
    std::vector<std::string> found = format.extensions;
    found.insert(found.end(), format.lastResortExtensions.begin(), format.lastResortExtensions.end());
    const std::string& masks = format.openFilter.masks;
    // Each "*." starts a mask that runs to the next ';' or to the string's end;
    // "*.bmp;*.rle;*.dib" gives ".bmp", ".rle" and ".dib".
    for (std::size_t at = masks.find("*."); at != std::string::npos; at = masks.find("*.", at + 2))
        found.push_back(masks.substr(at + 1, masks.find(';', at) - at - 1));
    std::vector<std::string> unique;
    // Duplicates are dropped and each extension keeps its first place, so BMP's list stays ".bmp",
    // ".dib", ".rle".
    for (const std::string& extension : found)
        if (std::find(unique.begin(), unique.end(), extension) == unique.end()) unique.push_back(extension);
    return unique;
}

int FindOutputFormat(const std::string& nameOrExtension) {
    // The input is lowercased. dotted gets a leading dot for the extension searches, and wanted
    // loses it for the name search, so "jpg" and ".jpg" behave alike.
    std::string wanted = AsciiLower(nameOrExtension);
    if (wanted.empty()) return -1;
    const std::string dotted = wanted.front() == '.' ? wanted : "." + wanted;
    if (wanted.front() == '.') wanted.erase(0, 1);
    std::vector<PictureFormat> outputs = Formats();
    // Only formats that can write and have an output index can be chosen.
    std::erase_if(outputs, [](const PictureFormat& format) { return !format.write || format.outputIndex < 0; });
    auto has = [&](const std::vector<std::string>& extensions) {
        return std::find(extensions.begin(), extensions.end(), dotted) != extensions.end();
    };
    // Names are tried first. For "jpeg" no name matches, but the next loop finds ".jpeg" among
    // JPG's extensions and gives 1.
    for (const PictureFormat& format : outputs)
        if (AsciiLower(format.name) == wanted) return format.outputIndex;
    // The extensions that lead to a format first: the WMF row offers ".emf", EMF's own.
    for (const PictureFormat& format : outputs)
        if (has(format.extensions)) return format.outputIndex;
    // Masks and last-resort extensions come last: ".pcc" reaches PCX (5) only through its dialog
    // mask.
    for (const PictureFormat& format : outputs)
        if (has(FormatExtensions(format))) return format.outputIndex;
    return -1;
}

std::vector<OpenFilter> OpenFilters() {
    std::vector<const PictureFormat*> rows;
    std::string allMasks;
    const std::vector<PictureFormat> formats = Formats();
    for (const PictureFormat& format : formats) {
        if (format.openFilter.description.empty()) continue;
        // The pointers refer into the local copy, which lives until the function returns.
        rows.push_back(&format);
        if (!allMasks.empty()) allMasks += ';';
        allMasks += format.openFilter.masks;
    }
    // Rows follow openFilterRow while allMasks keeps record order. JP2, added late, puts its masks
    // near the end of the combined row, yet sits at row 6, between TIF and TGA.
    std::stable_sort(rows.begin(), rows.end(), [](const PictureFormat* a, const PictureFormat* b) {
        return a->openFilterRow < b->openFilterRow;
    });
    // The combined row comes first and "All Files" last, around the sorted rows.
    std::vector<OpenFilter> filters{{"All supported image files", allMasks}};
    for (const PictureFormat* row : rows) filters.push_back(row->openFilter);
    filters.push_back({"All Files (*.*)", "*.*"});
    return filters;
}

}  // namespace pictorix
