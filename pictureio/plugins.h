#pragma once
// Codec plug-ins: shared libraries "*.so" in the program's folder that read and write
// picture formats through the C interface of plugin_abi.h (JPEG 2000 is one). A
// library that exports the versioned entry point is used through its table: its
// failures carry its own message, and its four-channel pictures are composited on white.
// A table of interface version 2 works on memory (no temporary files) and carries the
// picture's metadata both ways.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "pictureio/codecs/codec.h"
#include "pictureio/picture_metadata.h"

namespace pictorix {

class PluginLoader {
public:
    // The loader of the process. It scans the program's folder when it is first
    // needed, unless Scan was called before.
    static PluginLoader& Instance();

    PluginLoader();
    ~PluginLoader();
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    // Replaces the libraries found so far by the plug-ins in `folder`, in name order.
    // A library's functions come from its PictorixPluginInterface table when it has
    // a usable one, else (and for the table's null members) from its plain exports.
    // A file that is not a loadable library, or lacks a free function or both of the
    // load and save functions, is unloaded and skipped silently. Returns whether at
    // least one library was accepted.
    bool Scan(const std::string& folder);

    // The filters of the libraries that can read (write), joined with "|".
    std::string LoadFilter();
    std::string SaveFilter();
    // The distinct extensions that follow "*." in the load filters, as written there,
    // for open dialogs.
    std::vector<std::string> LoadExtensions();
    // The same for the save filters.
    std::vector<std::string> SaveExtensions();

    // Reads the file into `bitmap` through the first library whose load filter lists
    // the file's extension. On any failure the bitmap is left as it was.
    void Load(const std::string& path, Bitmap& bitmap);

    // Writes the bitmap to `path` through the first library whose save filter lists
    // the extension. `options` is handed to the library and kept as the option text
    // that later loads pass too.
    void Save(const std::string& path, const Bitmap& bitmap, const std::string& options);

    // The same for pictures in memory: a library of interface version 2 gets the bytes
    // (and reports the metadata); older ones work only on files, so the bytes go
    // through a private temporary file named with `path`'s extension.
    void Decode(const std::string& path, ByteSpan data, Bitmap& bitmap);
    // `extension` (without the dot, any case) chooses the library.
    ByteVector Encode(const Bitmap& bitmap, const std::string& extension, const std::string& options);

    // The option text that loads pass: empty until the first save.
    std::string OptionText();

    // Why the module file `fileName` ("webpcodec.so") serves nothing after the last
    // scan: "module webpcodec.so not found in FOLDER/", the loader's text when it could
    // not be loaded (a library it needs is missing), or that it lacks the functions of a
    // plug-in. Empty when it was loaded.
    std::string ModuleProblem(const std::string& fileName);
    // The short format name a loaded module of interface version 2 gives; else empty.
    std::string ModuleFormatName(const std::string& fileName);

    // Reads a whole file from memory through the module `fileName`, which provides the
    // format `formatName` ("WEBP"): its metadata goes to the read report
    // (ReportMetadata). Throws Error naming the format and the cause when the module
    // is not there, cannot read, or refuses the file; the bitmap is then left as it was.
    void DecodeWithModule(const std::string& fileName, const std::string& formatName, ByteSpan data,
                          Bitmap& bitmap);
    // Writes the picture as 24 bits through the module, with the metadata to embed.
    ByteVector EncodeWithModule(const std::string& fileName, const std::string& formatName, const Bitmap& bitmap,
                                const std::string& options, const PictureMetadata& metadata);

private:
    struct Library;
    using Libraries = std::vector<std::shared_ptr<Library>>;

    bool ScanLocked(const std::string& folder);
    std::shared_ptr<const Libraries> Current();
    std::shared_ptr<Library> Choose(const std::string& path, bool saving);
    static std::string FailureMessage(Library& library, std::int32_t status, bool saving);
    void LoadWith(Library& library, const std::string& file, const std::string& extension, Bitmap& bitmap);
    void SaveWith(Library& library, const std::string& file, const std::string& extension, const Bitmap& bitmap,
                  const std::string& options);
    void RememberOptionText(const std::string& options);
    static void DecodeInMemory(Library& library, ByteSpan data, Bitmap& bitmap);
    static ByteVector EncodeInMemory(Library& library, const Bitmap& bitmap, const std::string& options,
                                     const PictureMetadata& metadata);
    std::shared_ptr<Library> FindModule(const std::string& fileName, const std::string& formatName, bool saving);

    std::mutex scanMutex_;  // one scan at a time
    std::mutex mutex_;      // guards the members below, never held while a library runs
    bool scanned_ = false;
    std::shared_ptr<const Libraries> libraries_;
    std::string scannedFolder_;                          // ends with "/"
    std::map<std::string, std::string> refusedModules_;  // file name -> why it was not taken
    std::string optionText_;
};

// Adds to the format table (formats.h) one format for every extension that `loader`'s
// libraries read or write and that no format routes yet: named by the extension in
// upper case, read by extension through the loader (which assigns, or leaves the
// bitmap as it was), and an output format under the next free index when a library
// writes it (with an empty option text). Returns how many were added. Call it at
// start, after the scan; the loader must outlive the table's use (Instance() does).
int RegisterPluginFormats(PluginLoader& loader);

// The option text of JPEG 2000 output for a quality of 0 to 100: "rate=R", R the
// compressed size as a fraction of the raw size. 75 gives "rate=0.28"; every 12.5
// points double or halve the rate; "rate=1" (lossless) from 98 up.
std::string Jp2OptionText(int quality);

}  // namespace pictorix
