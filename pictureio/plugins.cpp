/*
 * Finds codec plug-ins (shared libraries ending in ".so") in a folder and uses them to read and
 * write pictures, either through files or, from interface version 2, in memory. A scan opens each
 * library and gathers its entry points into a Library record. It then publishes the whole set as
 * an immutable shared snapshot, and Current() runs that scan on first use. Load, Decode, Save and
 * Encode pick a library by file extension through Choose, prefer the in-memory calls when the
 * library has them, and otherwise go through a file, using a scratch folder for data held in
 * memory. BuildPicture copies the library's pixel container into a Bitmap, and the callers then
 * apply colour-space conversion and blending on white. RegisterPluginFormats adds a format entry
 * for each plug-in extension that the format table does not already claim.
 */
#include "pictureio/plugins.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/color_space.h"
#include "core/error.h"
#include "core/file_util.h"
#include "core/program_paths.h"
#include "pictureio/formats.h"
#include "pictureio/picture_io.h"
#include "pictureio/plugin_abi.h"
#include "pictureio/read_report.h"

namespace pictorix {

namespace {

// Deleter of Module, so resetting or destroying the unique_ptr unloads the library with dlclose;
// unique_ptr does not call it for a null handle.
struct ModuleCloser {
    void operator()(void* handle) const { ::dlclose(handle); }
};
using Module = std::unique_ptr<void, ModuleCloser>;

// dlsym gives null for a missing export, so every result is tested before it is called.
template <typename Function>
Function Lookup(void* handle, const char* name) {
    return reinterpret_cast<Function>(::dlsym(handle, name));
}

// Plug-in functions may return null text; this turns that into an empty string.
std::string TextOrEmpty(const char* text) { return text ? std::string(text) : std::string(); }

// Filters joined with "|", without doubling a separator that a text already ends in.
std::string JoinFilters(const std::vector<std::string>& filters) {
    // Example: {"A|*.a", "", "B|*.b|"} gives "A|*.a|B|*.b|", and a further filter would follow
    // that trailing "|" without a second one.
    std::string result;
    for (const std::string& filter : filters) {
        if (filter.empty()) continue;
        if (!result.empty() && result.back() != '|') result += '|';
        result += filter;
    }
    return result;
}

// The four known status codes map to fixed texts; any other code, e.g. 7 while saving, gives
// "Error writing image file: 7".
std::string StatusMessage(std::int32_t status, bool saving) {
    switch (status) {
        case PICTORIX_PLUGIN_CANNOT_OPEN: return "Unable to open file";
        case PICTORIX_PLUGIN_BAD_DATA: return "Error in bitmap data";
        case PICTORIX_PLUGIN_BAD_PIXEL_FORMAT: return "Unsupported pixel format";
        case PICTORIX_PLUGIN_CANNOT_CLOSE: return "Unable to close file";
        default:
            return saving ? "Error writing image file: " + std::to_string(status)
                          : "Error in bitmap data: " + std::to_string(status);
    }
}

// The extension as the libraries see it: without the dot, upper-cased.
std::string PluginExtension(const std::string& path) {
    // The first character, the dot, is dropped before upper-casing, so "photo.jp2" gives "JP2" and
    // a path without an extension gives an empty string.
    std::string ext = FileExtension(path);
    return AsciiUpper(ext.empty() ? ext : ext.substr(1));
}

// The extension argument of a call: a zero-terminated copy of at most 259 characters.
struct ExtensionBuffer {
    explicit ExtensionBuffer(const std::string& ext) {
        // Longer texts are cut to 259 characters, so the terminator at text[n] always fits.
        std::size_t n = std::min(ext.size(), sizeof(text) - 1);
        std::memcpy(text, ext.data(), n);
        text[n] = '\0';
    }
    char text[260];
};

// A private folder under the system's temporary folder, removed with its contents.
class ScratchFolder {
public:
    // mkdtemp replaces the XXXXXX in place, so pattern afterwards holds the real folder name; a
    // failure throws with the system's error text.
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pictorix-plugin-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw Error("cannot create a temporary folder: " + LastSystemError());
        path_ = pattern;
    }
    // Errors go into ec so that the destructor never throws, even while an exception is unwinding.
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Copies are refused: two copies would each remove the same folder.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// --- From the container to a picture ----------------------------------------------

enum class ColorSpace { Rgb, YCbCr, Lab };

// channels is the count taken from the pixel format code. It is lowered to 3 when the fourth byte
// becomes alpha, and LoadWith rejects anything above 3.
struct LoadedPicture {
    Bitmap picture;
    int channels = 0;
    std::vector<std::uint8_t> alpha;  // one byte per pixel, rows from the top; empty when opaque
};

// Builds the picture that the container describes. The pixel data is copied, so the
// library can free its buffers afterwards. `fourthIsAlpha`: PixelFormat 4 holds alpha
// in its fourth byte (interface version 1 and later).
// `rowStride`: bytes from one row of interleaved pixels to the next; 0 when packed.
LoadedPicture BuildPicture(const TImageContainer& image, bool fourthIsAlpha, std::size_t rowStride = 0) {
    if (image.Width <= 0 || image.Height <= 0) throw Error("Invalid bitmap size");
    CheckPictureSize(image.Width, image.Height, "Plug-in picture");
    const int code = image.PixelFormat;
    // The low four bits give the channel count and the upper bits the layout; e.g. code 0x13 has 3
    // channels stored as planes.
    const int channels = code & 0x0F;
    if (channels == 0) throw Error("Unsupported bitmap format");
    // Code 33 (0x21) also has one channel in its low bits, but two bytes per sample, so it is
    // handled apart from the 8-bit case.
    const bool oneChannel = channels == 1 && code != 33;
    const bool planar = (code & ~0x0F) == 0x10 && channels >= 2;
    // Accepted: one-channel codes other than 33, code 33, 3 (three bytes per pixel), 4 (four bytes
    // per pixel) and planar 0x1N with N of 2 or more; e.g. 0x24 is refused.
    if (!oneChannel && code != 33 && code != 3 && code != 4 && !planar) throw Error("Unsupported pixel format");
    if (!image.Pixels) throw Error("Error in bitmap data");

    const int w = image.Width;
    const int h = image.Height;
    // Computed in size_t, so w*h cannot overflow int when indexing planes and alpha.
    const std::size_t planeSize = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const std::uint8_t* pixels = image.Pixels;
    LoadedPicture result;
    result.channels = channels;
    Bitmap& picture = result.picture;

    if (oneChannel || code == 33) {
        picture.reset(w, h, 8);
        // The library's palette is read as 256 entries of three bytes, blue-green-red, so it must
        // hold 768 bytes.
        if (oneChannel && image.Palette) {
            Palette palette(256);
            for (int i = 0; i < 256; ++i) {
                const std::uint8_t* e = image.Palette + 3 * i;
                palette[static_cast<std::size_t>(i)] = RGB(e[2], e[1], e[0]);
            }
            picture.setPalette(std::move(palette));
        } else {
            picture.setPalette(GreyPalette256());
        }
        const int step = code == 33 ? 2 : 1;
        for (int y = 0; y < h; ++y) {
            // Rows are packed with no padding: row y starts at y*w*step bytes, e.g. at 2*w*y for
            // 16-bit samples.
            const std::uint8_t* src = pixels + static_cast<std::size_t>(y) * w * step;
            std::uint8_t* dst = picture.row(y);
            // A 16-bit sample is shown by its high byte, the second of the pair.
            for (int x = 0; x < w; ++x) dst[x] = src[x * step + step - 1];
        }
        return result;
    }

    picture.reset(w, h, 24);
    if (planar) {
        // Plane k fills byte k of every pixel; with two planes byte 2 stays 0.
        for (int y = 0; y < h; ++y) {
            std::uint8_t* dst = picture.row(y);
            const std::size_t at = static_cast<std::size_t>(y) * w;
            for (int x = 0; x < w; ++x) {
                for (int k = 0; k < 3; ++k)
                    dst[3 * x + k] = k < channels ? pixels[static_cast<std::size_t>(k) * planeSize + at + x] : 0;
            }
        }
    } else {
        // Only the first three planes are copied. A 4-plane picture therefore keeps channels at 4,
        // and LoadWith reports it after conversion.
        const int step = code == 4 ? 4 : 3;
        // When fourthIsAlpha is false, the fourth byte of code 4 is skipped and channels stays 4,
        // so LoadWith refuses the picture with a planes message.
        const bool alpha = code == 4 && fourthIsAlpha;
        if (alpha) {
            result.channels = 3;
            result.alpha.resize(planeSize);
        }
        // Example: w = 10 with code 4 and no rowStride gives 40 bytes per row; a decoder's
        // BytesPerLine may be larger for padded rows.
        const std::size_t stride = rowStride ? rowStride : static_cast<std::size_t>(w) * step;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* src = pixels + static_cast<std::size_t>(y) * stride;
            std::uint8_t* dst = picture.row(y);
            // The first three bytes of each source pixel are copied in their given order into the
            // 24-bit row.
            for (int x = 0; x < w; ++x) std::memcpy(dst + 3 * x, src + step * x, 3);
            if (alpha)
                for (int x = 0; x < w; ++x) result.alpha[static_cast<std::size_t>(y) * w + x] = src[step * x + 3];
        }
    }
    return result;
}

// Blends the 24-bit picture on white by its alpha, rounded as PNG pictures are.
void CompositeOnWhite(Bitmap& picture, const std::vector<std::uint8_t>& alpha) {
    // Precondition: alpha holds width*height bytes, one per pixel, in the order BuildPicture fills
    // it.
    const int w = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        std::uint8_t* p = picture.row(y);
        const std::uint8_t* a = alpha.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x, p += 3) {
            // Example: opacity 128 over channel 0 gives (0 + 255*127 + 127)/255 = 127; opacity 255
            // keeps the channel and opacity 0 gives 255.
            const unsigned opacity = a[x];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>((p[c] * opacity + 255 * (255 - opacity) + 127) / 255);
        }
    }
}

// The colour space that a library reported by pointing Options elsewhere. At most
// six bytes are read, in case the pointer leads somewhere short.
ColorSpace ReportedColorSpace(const char* options) {
    // The length 6 compares the terminator too, so only exactly "YCbCr" matches and "YCbCr2" does
    // not; likewise 4 for "Lab". strncmp stops at the first differing byte.
    if (!options) return ColorSpace::Rgb;
    if (std::strncmp(options, "YCbCr", 6) == 0) return ColorSpace::YCbCr;
    if (std::strncmp(options, "Lab", 4) == 0) return ColorSpace::Lab;
    return ColorSpace::Rgb;
}

// Registers the extensions that follow "*." (letters, digits, "_"), each once.
void CollectExtensions(const std::string& filter, std::vector<std::string>& out) {
    // Example: "JPEG 2000|*.jp2;*.J2K;*.JP2" adds "jp2" and "J2K"; "JP2" is a case-insensitive
    // duplicate, and the first spelling is kept.
    for (std::size_t at = filter.find("*."); at != std::string::npos; at = filter.find("*.", at + 2)) {
        std::size_t end = at + 2;
        while (end < filter.size() && (std::isalnum(static_cast<unsigned char>(filter[end])) || filter[end] == '_'))
            ++end;
        std::string ext = filter.substr(at + 2, end - at - 2);
        // A pattern such as "*.*" yields no letters and adds nothing.
        if (ext.empty()) continue;
        const std::string upper = AsciiUpper(ext);
        if (std::none_of(out.begin(), out.end(), [&](const std::string& e) { return AsciiUpper(e) == upper; }))
            out.push_back(ext);
    }
}

// The table of the versioned entry point, or null when the library has none or its
// table is not one this program can use.
const PictorixPluginFunctions* InterfaceTable(void* module) {
    const auto entry = Lookup<PictorixPluginInterfaceFunc>(module, "PictorixPluginInterface");
    if (!entry) return nullptr;
    // The program passes its own version, and the table reports the one it implements; a table
    // claiming a newer version than this program knows is refused.
    const PictorixPluginFunctions* table = entry(PICTORIX_PLUGIN_INTERFACE_VERSION);
    if (!table || table->Version < 1 || table->Version > PICTORIX_PLUGIN_INTERFACE_VERSION) return nullptr;
    // Every member of the version the table claims must be there.
    const std::size_t needed =
        table->Version >= 2 ? sizeof(PictorixPluginFunctions) : offsetof(PictorixPluginFunctions, ProbeLength);
    // A version 1 table need only reach the start of ProbeLength; a version 2 table must cover the
    // whole struct, e.g. Size must be at least sizeof(PictorixPluginFunctions).
    if (table->Size < needed) return nullptr;
    return table;
}

}  // namespace

// --- Libraries ----------------------------------------------------------------------

struct PluginLoader::Library {
    // fileName is the bare file name used by ModuleProblem, ModuleFormatName and FindModule to
    // find this library.
    std::string fileName;  // "jp2codec.so"
    Module module;
    // The plain exports, replaced by the versioned table's entries where those are non-null.
    LibLoadImageFunc load = nullptr;
    LibSaveImageFunc save = nullptr;
    LibFreeImageFunc free = nullptr;
    PictorixLastErrorMessageFunc lastErrorMessage = nullptr;
    std::uint32_t interfaceVersion = 0;  // 0: the plain exports only
    // Interface version 2: work on memory.
    std::uint32_t probeLength = 0;
    PictorixProbeFunc probe = nullptr;
    PictorixDecodeFunc decode = nullptr;
    PictorixFreeDecodedFunc freeDecoded = nullptr;
    PictorixEncodeFunc encode = nullptr;
    PictorixFreeEncodedFunc freeEncoded = nullptr;
    std::string formatName;
    std::string loadFilter;
    std::string saveFilter;
    // Plug-ins may keep state between calls: one file call at a time per library.
    // Decode and Encode of version 2 run on any number of threads at once.
    std::mutex calls;

    // Each memory call counts only with its matching free function, so half of a pair is never
    // used.
    bool decodes() const { return decode && freeDecoded; }
    bool encodes() const { return encode && freeEncoded; }
    bool reads() const { return load || decodes(); }
    bool writes() const { return save || encodes(); }
};

// A function-local static, built once on first call; C++ makes that first construction
// thread-safe.
PluginLoader& PluginLoader::Instance() {
    static PluginLoader loader;
    return loader;
}

// Starts with an empty set, so a snapshot is never null; scanned_ stays false, so the first
// Current() scans the module folder.
PluginLoader::PluginLoader() : libraries_(std::make_shared<const Libraries>()) {}

PluginLoader::~PluginLoader() = default;

bool PluginLoader::Scan(const std::string& folder) {
    std::lock_guard scanning(scanMutex_);
    return ScanLocked(folder);
}

bool PluginLoader::ScanLocked(const std::string& folder) {
    // An empty folder means the current directory; a slash is appended so that dir + name forms a
    // path.
    std::string dir = folder.empty() ? std::string("./") : folder;
    if (dir.back() != '/') dir += '/';

    std::vector<std::string> names;
    std::error_code ec;
    // Listing errors end the loop without throwing; an unreadable folder still publishes an empty
    // set and returns false.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only names ending exactly in ".so" are taken; "x.so.1" is not.
        if (name.size() < 3 || name.compare(name.size() - 3, 3, ".so") != 0) continue;
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());  // a stable order: the first match wins

    auto found = std::make_shared<Libraries>();
    std::map<std::string, std::string> refused;
    for (const std::string& name : names) {
        // RTLD_NOW resolves every symbol here, so a missing dependency fails now rather than
        // during a later call. RTLD_LOCAL keeps each plug-in's exports from clashing with
        // another's.
        Module module(::dlopen((dir + name).c_str(), RTLD_NOW | RTLD_LOCAL));
        // dlerror's text is kept, so ModuleProblem can tell the user why the file was passed over.
        if (!module) {
            // Not a library we can load (or one it needs is missing): skip it, keeping why.
            refused[name] = TextOrEmpty(::dlerror());
            continue;
        }
        auto library = std::make_shared<Library>();
        library->fileName = name;
        library->load = Lookup<LibLoadImageFunc>(module.get(), "LibLoadImage");
        library->save = Lookup<LibSaveImageFunc>(module.get(), "LibSaveImage");
        library->free = Lookup<LibFreeImageFunc>(module.get(), "LibFreeImage");
        auto getLoad = Lookup<LibGetLoadFilterFunc>(module.get(), "LibGetLoadFilter");
        auto getSave = Lookup<LibGetSaveFilterFunc>(module.get(), "LibGetSaveFilter");
        // Entries of the versioned table override the plain exports only where they are non-null,
        // so a table may leave a function to its plain export.
        if (const PictorixPluginFunctions* table = InterfaceTable(module.get())) {
            library->interfaceVersion = table->Version;
            if (table->LoadImage) library->load = table->LoadImage;
            if (table->SaveImage) library->save = table->SaveImage;
            if (table->FreeImage) library->free = table->FreeImage;
            if (table->GetLoadFilter) getLoad = table->GetLoadFilter;
            if (table->GetSaveFilter) getSave = table->GetSaveFilter;
            library->lastErrorMessage = table->LastErrorMessage;
            if (table->Version >= 2) {
                library->probeLength = table->ProbeLength;
                library->probe = table->Probe;
                library->decode = table->Decode;
                library->freeDecoded = table->FreeDecoded;
                library->encode = table->Encode;
                library->freeEncoded = table->FreeEncoded;
                if (table->FormatName) library->formatName = TextOrEmpty(table->FormatName());
            }
        }
        // A library of version 1 or none needs the free function for what it loads.
        const bool filesUsable = (library->load || library->save) && library->free;
        if (!filesUsable && !library->decodes() && !library->encodes()) {
            refused[name] = "the library " + name + " has none of the functions of a codec module";
            continue;  // unloaded here
        }
        // Without a free function the file calls could not release what they fill, so they are
        // removed, and this library then works only in memory.
        if (!library->free) library->load = library->save = nullptr;
        // Filters are asked for only after the check, so refused libraries are never called.
        if (getLoad) library->loadFilter = TextOrEmpty(getLoad());
        if (getSave) library->saveFilter = TextOrEmpty(getSave());
        // A kept module stays mapped until the process ends, even when a later scan drops
        // it: the codec libraries it pulls in (x265, rav1e, libjxl) leave thread-local
        // state and exit handlers behind that must not outlive their code.
        if (void* pinned = ::dlopen((dir + name).c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            ::dlclose(pinned);
        library->module = std::move(module);
        found->push_back(std::move(library));
    }

    // The new set is built without mutex_ and published in one step under it, so readers never see
    // a partly filled set.
    const bool any = !found->empty();
    std::lock_guard lock(mutex_);
    libraries_ = std::move(found);  // calls in progress keep the old set alive
    refusedModules_ = std::move(refused);
    scannedFolder_ = dir;
    scanned_ = true;
    return any;
}

// mutex_ is checked first without scanning; only if no scan happened does scanMutex_ serialise
// scanning. The second check stops two threads from both scanning.
std::shared_ptr<const PluginLoader::Libraries> PluginLoader::Current() {
    {
        std::lock_guard lock(mutex_);
        if (scanned_) return libraries_;
    }
    // Lock order is scanMutex_ then mutex_; mutex_ must be released before ScanLocked, which takes
    // it to publish.
    std::lock_guard scanning(scanMutex_);
    {
        std::lock_guard lock(mutex_);
        if (scanned_) return libraries_;  // another thread scanned meanwhile
    }
    ScanLocked(ModuleFolder());
    std::lock_guard lock(mutex_);
    return libraries_;
}

std::string PluginLoader::LoadFilter() {
    // Libraries that cannot read add nothing; the order follows the sorted file names of the scan.
    std::vector<std::string> filters;
    for (const auto& library : *Current())
        if (library->reads()) filters.push_back(library->loadFilter);
    return JoinFilters(filters);
}

std::string PluginLoader::SaveFilter() {
    std::vector<std::string> filters;
    for (const auto& library : *Current())
        if (library->writes()) filters.push_back(library->saveFilter);
    return JoinFilters(filters);
}

std::vector<std::string> PluginLoader::LoadExtensions() {
    std::vector<std::string> extensions;
    for (const auto& library : *Current())
        if (library->reads()) CollectExtensions(library->loadFilter, extensions);
    return extensions;
}

std::vector<std::string> PluginLoader::SaveExtensions() {
    std::vector<std::string> extensions;
    for (const auto& library : *Current())
        if (library->writes()) CollectExtensions(library->saveFilter, extensions);
    return extensions;
}

// The option text of the last save; LoadWith passes it to the library's load as well.
std::string PluginLoader::OptionText() {
    std::lock_guard lock(mutex_);
    return optionText_;
}

// A file is taken when the combined filter contains "*.EXT" (a substring test, so
// "J2" matches "*.J2K"); the first library whose own filter contains it serves.
// Only libraries that have the function needed are considered at all.
std::shared_ptr<PluginLoader::Library> PluginLoader::Choose(const std::string& path, bool saving) {
    const std::string ext = PluginExtension(path);
    // Example: "scan.j2k" gives mask "*.J2K". A path with no extension gives "*.", which any
    // filter containing "*." matches.
    const std::string mask = "*." + ext;
    for (const auto& library : *Current()) {
        if (!(saving ? library->writes() : library->reads())) continue;
        if (AsciiUpper(saving ? library->saveFilter : library->loadFilter).find(mask) != std::string::npos)
            return library;
    }
    throw Error("Unsupported file format: " + ext);
}

void PluginLoader::Load(const std::string& path, Bitmap& bitmap) {
    std::shared_ptr<Library> library = Choose(path, false);
    // The memory path is preferred: the whole file is read into memory and handed to Decode.
    if (library->decodes()) {
        const std::vector<std::uint8_t> data = ReadFileBytes(path);
        DecodeInMemory(*library, data, bitmap);
        return;
    }
    LoadWith(*library, path, PluginExtension(path), bitmap);
}

void PluginLoader::Decode(const std::string& path, ByteSpan data, Bitmap& bitmap) {
    std::shared_ptr<Library> library = Choose(path, false);
    if (library->decodes()) {
        DecodeInMemory(*library, data, bitmap);
        return;
    }
    // A file-only library gets the bytes in a scratch file named "picture" plus the original
    // extension, e.g. "picture.jp2". The folder is removed when scratch goes out of scope, also on
    // a throw.
    ScratchFolder scratch;
    const std::string file = scratch.file("picture" + FileExtension(path));
    WriteFileAtomically(file, data);
    LoadWith(*library, file, PluginExtension(path), bitmap);
}

// The library's own explanation of a failed call when it gives one, else the
// status's text. Asked at once, under the library's lock, as the text lasts only until
// the thread's next call.
std::string PluginLoader::FailureMessage(Library& library, std::int32_t status, bool saving) {
    const std::string text = library.lastErrorMessage ? TextOrEmpty(library.lastErrorMessage()) : std::string();
    return text.empty() ? StatusMessage(status, saving) : text;
}

void PluginLoader::LoadWith(Library& library, const std::string& file, const std::string& extension,
                            Bitmap& bitmap) {
    // A local copy, so image.Options points at text that stays valid through the call.
    const std::string options = OptionText();
    ExtensionBuffer ext(extension);
    // Value-initialised, so every field the caller does not set is zero or null for the library.
    TImageContainer image{};
    image.Options = options.c_str();

    LoadedPicture loaded;
    ColorSpace space = ColorSpace::Rgb;
    {
        // The lock covers load, reading the container and free, since the container's buffers
        // belong to the library until freed.
        std::lock_guard calls(library.calls);
        const std::int32_t status = library.load(file.c_str(), ext.text, &image);
        if (status != PICTORIX_PLUGIN_OK) throw Error(FailureMessage(library, status, false));
        // Read before LibFreeImage: the text may live in what it frees.
        space = ReportedColorSpace(image.Options);
        try {
            // BuildPicture copies the pixels, so free may follow; if it throws, free still runs
            // before the exception goes on.
            loaded = BuildPicture(image, library.interfaceVersion >= 1);
        } catch (...) {
            library.free(&image);
            throw;
        }
        library.free(&image);
    }

    Bitmap& picture = loaded.picture;
    // Only 24-bit results are converted and blended; the colour space is converted first, so the
    // blend on white happens in RGB.
    if (picture.bitsPerPixel() == 24) {
        if (space == ColorSpace::YCbCr) YCbCrToRgb(picture);
        if (space == ColorSpace::Lab) LabToRgb(picture);
        if (!loaded.alpha.empty()) CompositeOnWhite(picture, loaded.alpha);
    }
    // Checked after conversion but before assignment, so a refused picture leaves bitmap
    // untouched.
    if (loaded.channels > 3)
        throw Error("The image contains " + std::to_string(loaded.channels) + " color planes, only 3 were loaded");

    // Assigned only now, so that a failure leaves the bitmap as it was.
    const Color fill = bitmap.fillColor();
    // The fill colour is saved and restored because the move replaces the whole Bitmap.
    bitmap = std::move(picture);
    bitmap.setFillColor(fill);
}

void PluginLoader::Save(const std::string& path, const Bitmap& bitmap, const std::string& options) {
    std::shared_ptr<Library> library = Choose(path, true);
    if (library->encodes()) {
        // Stored as the current option text, as SaveWith does on the file path.
        RememberOptionText(options);
        WriteFileAtomically(path, EncodeInMemory(*library, bitmap, options, PictureMetadata{}));
        return;
    }
    SaveWith(*library, path, PluginExtension(path), bitmap, options);
}

ByteVector PluginLoader::Encode(const Bitmap& bitmap, const std::string& extension, const std::string& options) {
    // Example: extension "jp2" gives "picture.jp2", used both to choose the library and to name
    // the scratch file.
    const std::string name = "picture." + extension;
    std::shared_ptr<Library> library = Choose(name, true);
    if (library->encodes()) {
        RememberOptionText(options);
        return EncodeInMemory(*library, bitmap, options, PictureMetadata{});
    }
    ScratchFolder scratch;
    const std::string file = scratch.file(name);
    SaveWith(*library, file, PluginExtension(name), bitmap, options);
    // A library may report success without writing, so the file's presence is checked before
    // reading it.
    if (!FileExists(file)) throw Error("Error writing image file: the codec plug-in wrote no file");
    return ReadFileBytes(file);
}

void PluginLoader::RememberOptionText(const std::string& options) {
    std::lock_guard lock(mutex_);
    optionText_ = options;
}

void PluginLoader::SaveWith(Library& library, const std::string& file, const std::string& extension,
                            const Bitmap& bitmap, const std::string& options) {
    RememberOptionText(options);
    // 8 and 24 bits go as they are; 1, 4 and 16 bits as 24. 32 bits are refused.
    const Bitmap* source = &bitmap;
    Bitmap converted;
    const int bpp = bitmap.bitsPerPixel();
    // Example: a 16-bit bitmap is copied and converted to 24 bits; a 32-bit one passes through to
    // the refusal below.
    if (bpp != 8 && bpp != 24 && bpp != 32) {
        converted = bitmap;
        converted.setBitsPerPixel(24);
        source = &converted;
    }
    if (source->bitsPerPixel() == 32) throw Error("Unsupported pixel format");

    const int w = source->width();
    const int h = std::max(source->height(), 0);
    const int bytesPerPixel = source->bitsPerPixel() == 8 ? 1 : 3;
    const std::size_t rowLength = static_cast<std::size_t>(std::max(w, 0)) * bytesPerPixel;
    // Rows are packed, so BytesPerLine equals rowLength; the vector outlives the save call, which
    // reads from it.
    std::vector<std::uint8_t> pixels(rowLength * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        if (rowLength) std::memcpy(pixels.data() + rowLength * y, source->row(y), rowLength);
    std::vector<std::uint8_t> palette;
    // 256 entries of blue-green-red bytes; colours beyond 256 are ignored and missing ones stay
    // zero.
    if (bytesPerPixel == 1) {
        palette.assign(256 * 3, 0);
        const Palette& colors = source->palette();
        for (std::size_t i = 0; i < std::min<std::size_t>(colors.size(), 256); ++i) {
            palette[3 * i] = static_cast<std::uint8_t>(GetB(colors[i]));
            palette[3 * i + 1] = static_cast<std::uint8_t>(GetG(colors[i]));
            palette[3 * i + 2] = static_cast<std::uint8_t>(GetR(colors[i]));
        }
    }

    TImageContainer image{};
    image.Width = w;
    image.Height = source->height();
    image.BytesPerLine = static_cast<std::int32_t>(rowLength);
    // Codes 1 and 3, the same one-channel and three-byte layouts BuildPicture reads back.
    image.PixelFormat = bytesPerPixel == 1 ? 1 : 3;
    image.Pixels = pixels.data();
    image.Palette = palette.empty() ? nullptr : palette.data();
    image.Options = options.c_str();
    ExtensionBuffer ext(extension);

    std::int32_t status;
    {
        // The library's lock serialises file calls, and FailureMessage runs inside it so the
        // library's error text is still current.
        std::lock_guard calls(library.calls);
        status = library.save(file.c_str(), ext.text, &image);
        if (status != PICTORIX_PLUGIN_OK) throw Error(FailureMessage(library, status, true));
    }
}

// --- Interface version 2: pictures in memory --------------------------------------

void PluginLoader::DecodeInMemory(Library& library, ByteSpan data, Bitmap& bitmap) {
    PictorixPicture decoded{};
    // No lock is taken here, since version 2 Decode may run on several threads at once.
    const std::int32_t status = library.decode(data.data(), data.size(), &decoded);
    if (status != PICTORIX_PLUGIN_OK) throw Error(FailureMessage(library, status, false));

    LoadedPicture loaded;
    PictureMetadata metadata;
    try {
        const int step = decoded.PixelFormat == 4 ? 4 : 3;
        // Only codes 3 and 4 are read in memory; the pixel buffer must then hold Height rows of
        // BytesPerLine bytes.
        if (decoded.PixelFormat != 3 && decoded.PixelFormat != 4) throw Error("Unsupported pixel format");
        // Example: width 100 with code 4 needs BytesPerLine of at least 400, else a row would
        // overrun.
        if (decoded.Width > 0 && decoded.BytesPerLine < decoded.Width * step) throw Error("Error in bitmap data");
        TImageContainer image{};
        image.Width = decoded.Width;
        image.Height = decoded.Height;
        image.PixelFormat = decoded.PixelFormat;
        image.Pixels = decoded.Pixels;
        // In memory the fourth byte of code 4 is taken to be alpha, so such a picture always
        // yields three channels.
        loaded = BuildPicture(image, true, static_cast<std::size_t>(std::max(decoded.BytesPerLine, 0)));
        // Metadata is copied out before freeDecoded, because these buffers belong to the library.
        if (decoded.Exif && decoded.ExifSize) metadata.exif.assign(decoded.Exif, decoded.Exif + decoded.ExifSize);
        if (decoded.Xmp && decoded.XmpSize)
            metadata.xmp.assign(reinterpret_cast<const char*>(decoded.Xmp), decoded.XmpSize);
        if (decoded.Icc && decoded.IccSize) metadata.icc.assign(decoded.Icc, decoded.Icc + decoded.IccSize);
        metadata.upright = decoded.Upright != 0;
    } catch (...) {
        library.freeDecoded(&decoded);
        throw;
    }
    library.freeDecoded(&decoded);

    // Blending runs after the library's buffers are freed, since loaded owns its copy; no
    // colour-space conversion is applied on this path.
    if (!loaded.alpha.empty()) CompositeOnWhite(loaded.picture, loaded.alpha);
    const Color fill = bitmap.fillColor();
    bitmap = std::move(loaded.picture);
    bitmap.setFillColor(fill);
    // Metadata is reported only when there is some, or when the picture is marked upright.
    if (!metadata.empty() || metadata.upright) ReportMetadata(std::move(metadata));
}

ByteVector PluginLoader::EncodeInMemory(Library& library, const Bitmap& bitmap, const std::string& options,
                                        const PictureMetadata& metadata) {
    // Every picture goes as 24 bits, blue, green, red, rows packed.
    const Bitmap* source = &bitmap;
    Bitmap converted;
    // Every depth other than 24, including 32, is converted here.
    if (bitmap.bitsPerPixel() != 24) {
        converted = bitmap;
        converted.setBitsPerPixel(24);
        source = &converted;
    }
    const int w = std::max(source->width(), 0);
    const int h = std::max(source->height(), 0);
    const std::size_t rowLength = static_cast<std::size_t>(w) * 3;
    std::vector<std::uint8_t> pixels(rowLength * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        if (rowLength) std::memcpy(pixels.data() + rowLength * y, source->row(y), rowLength);

    PictorixPicture picture{};
    picture.Width = w;
    picture.Height = h;
    picture.BytesPerLine = static_cast<std::int32_t>(rowLength);
    picture.PixelFormat = 3;
    picture.Pixels = pixels.data();
    // Metadata pointers stay null when empty; the caller's metadata outlives the encode call,
    // which only reads it.
    if (!metadata.exif.empty()) {
        picture.Exif = metadata.exif.data();
        picture.ExifSize = metadata.exif.size();
    }
    if (!metadata.xmp.empty()) {
        picture.Xmp = reinterpret_cast<const std::uint8_t*>(metadata.xmp.data());
        picture.XmpSize = metadata.xmp.size();
    }
    if (!metadata.icc.empty()) {
        picture.Icc = metadata.icc.data();
        picture.IccSize = metadata.icc.size();
    }

    std::uint8_t* bytes = nullptr;
    std::uint64_t size = 0;
    // On return, bytes belongs to the library until freeEncoded is called with it.
    const std::int32_t status = library.encode(&picture, options.c_str(), &bytes, &size);
    // The message is fetched before freeing, while the library's error text is still current.
    if (status != PICTORIX_PLUGIN_OK) {
        std::string message = FailureMessage(library, status, true);
        if (bytes) library.freeEncoded(bytes);
        throw Error(message);
    }
    // Success with no data counts as a failure, and any buffer given is freed first.
    if (!bytes || size == 0) {
        if (bytes) library.freeEncoded(bytes);
        throw Error("Error writing image file: the codec module gave no data");
    }
    ByteVector result;
    // Copying may throw bad_alloc; the library's buffer is freed in that case too.
    try {
        result.assign(bytes, bytes + size);
    } catch (...) {
        library.freeEncoded(bytes);
        throw;
    }
    library.freeEncoded(bytes);
    return result;
}

std::string PluginLoader::ModuleProblem(const std::string& fileName) {
    // Calling Current() first ensures a scan has run, so scannedFolder_ is set. An empty result
    // means the module is loaded.
    const std::shared_ptr<const Libraries> libraries = Current();
    for (const auto& library : *libraries)
        if (library->fileName == fileName) return std::string();
    std::lock_guard lock(mutex_);
    const auto refused = refusedModules_.find(fileName);
    if (refused != refusedModules_.end()) return refused->second;
    // Neither loaded nor refused: the file was not among the ".so" files found in the scanned
    // folder.
    return "module " + fileName + " not found in " + scannedFolder_;
}

std::string PluginLoader::ModuleFormatName(const std::string& fileName) {
    for (const auto& library : *Current())
        if (library->fileName == fileName) return library->formatName;
    return std::string();
}

std::shared_ptr<PluginLoader::Library> PluginLoader::FindModule(const std::string& fileName,
                                                                const std::string& formatName, bool saving) {
    const std::string doing = saving ? "write" : "read";
    // The first library with that file name is used; a scan reads one folder, so names are unique.
    for (const auto& library : *Current()) {
        if (library->fileName != fileName) continue;
        // A library found without the needed memory pair throws at once; it does not fall back to
        // the file calls.
        if (saving ? library->encodes() : library->decodes()) return library;
        throw Error("Cannot " + doing + " " + formatName + " pictures: the module " + fileName +
                    " does not " + doing + " them from memory (it needs interface version 2)");
    }
    throw Error("Cannot " + doing + " " + formatName + " pictures: " + ModuleProblem(fileName));
}

void PluginLoader::DecodeWithModule(const std::string& fileName, const std::string& formatName, ByteSpan data,
                                    Bitmap& bitmap) {
    std::shared_ptr<Library> library = FindModule(fileName, formatName, false);
    // The table of the program has recognised the file; the module may know better.
    if (library->probe && library->probeLength > 0) {
        // Probe gets at most probeLength bytes; shorter data is given whole.
        const std::size_t length = std::min<std::size_t>(data.size(), library->probeLength);
        if (!library->probe(data.data(), length)) throw Error("This is not a " + formatName + " picture");
    }
    DecodeInMemory(*library, data, bitmap);
}

ByteVector PluginLoader::EncodeWithModule(const std::string& fileName, const std::string& formatName,
                                          const Bitmap& bitmap, const std::string& options,
                                          const PictureMetadata& metadata) {
    std::shared_ptr<Library> library = FindModule(fileName, formatName, true);
    return EncodeInMemory(*library, bitmap, options, metadata);
}

int RegisterPluginFormats(PluginLoader& loader) {
    const std::vector<std::string> readable = loader.LoadExtensions();
    const std::vector<std::string> writable = loader.SaveExtensions();
    // Union of both lists, readable first; exact string comparison removes duplicates.
    std::vector<std::string> all = readable;
    for (const std::string& ext : writable)
        if (std::find(all.begin(), all.end(), ext) == all.end()) all.push_back(ext);

    int added = 0;
    const std::vector<PictureFormat> known = Formats();
    for (const std::string& ext : all) {
        const std::string dotted = "." + AsciiLower(ext);
        const std::string name = AsciiUpper(ext);
        // An extension is left alone when the table already knows it, or when a known format has
        // the same upper-cased name.
        const bool claimed = FindFormatByExtension(known, dotted) ||
                             std::any_of(known.begin(), known.end(),
                                         [&](const PictureFormat& f) { return AsciiUpper(f.name) == name; });
        if (claimed) continue;
        PictureFormat format;
        format.name = name;
        if (std::find(readable.begin(), readable.end(), ext) != readable.end()) {
            format.extensions = {dotted};
            format.handover = Handover::ReaderAssigns;
            // The lambdas hold loader by reference, so the loader must outlive every registered
            // format.
            format.read = [&loader](const std::string& path, ByteSpan data, Bitmap& bitmap) {
                loader.Decode(path, data, bitmap);
            };
            format.openFilter = {name + " pictures (*." + AsciiLower(ext) + ")", "*." + AsciiLower(ext)};
        }
        if (std::find(writable.begin(), writable.end(), ext) != writable.end()) {
            // ext is captured by value; the format's options and metadata are not used, and empty
            // option text is passed.
            format.write = [&loader, ext](const Bitmap& bitmap, const FormatOptions&, const PictureMetadata&) {
                return loader.Encode(bitmap, ext, std::string());
            };
        }
        RegisterFormat(std::move(format));
        ++added;
    }
    return added;
}

std::string Jp2OptionText(int quality) {
    // Example: quality 75 gives 0.28 * 2^0 = 0.28, so "rate=0.28"; quality 0 gives 0.28 * 2^-6, so
    // "rate=0.004375".
    quality = std::clamp(quality, 0, 100);
    const double rate = 0.28 * std::exp2((quality - 75) / 12.5);
    // From quality 98 upward the rate reaches 1, e.g. 0.28 * 2^1.84 ≈ 1.002, and "rate=1" is
    // returned.
    if (rate >= 1.0) return "rate=1";
    char text[32];
    std::snprintf(text, sizeof text, "rate=%.4g", rate);
    return text;
}

}  // namespace pictorix
