// Seeds of the fuzz targets, and the conversion of a picture crash into a test file.
//
//   fuzz_seeds SEEDS [CORPUS]      fills SEEDS/<target>/ with starting inputs: a small
//                                  picture in every output format, the pictures of
//                                  CORPUS (when given and present) behind their route
//                                  byte, action lists, file lists and settings files.
//   fuzz_seeds --picture INPUT DIR writes an input of fuzz_decode into DIR as the file
//                                  it stands for (route byte dropped, the route's
//                                  extension added), for the replay of the test suite.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_util.h"
#include "engine/ini_file.h"
#include "engine/settings.h"
#include "routes.h"
#include "pictureio/picture_io.h"

using namespace pictorix;
namespace fs = std::filesystem;

namespace {

// Files larger than this are left out: the fuzzers cut inputs at about this length.
constexpr std::uintmax_t kMaxSeedBytes = 300000;

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::uint8_t> WithRoute(std::uint8_t route, const std::vector<std::uint8_t>& file) {
    std::vector<std::uint8_t> input{route};
    input.insert(input.end(), file.begin(), file.end());
    return input;
}

Bitmap Picture(int width, int height, int bitsPerPixel) {
    Bitmap b(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.setPixel(x, y, RGB(x * 50, y * 60, (x ^ y) * 30));
    b.setBitsPerPixel(bitsPerPixel);
    return b;
}

void PutLE(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A small uncompressed little-endian TIFF, classic or BigTIFF, of one sample layout,
// its bytes a ramp: header, pixels, then the directory.
std::vector<std::uint8_t> TiffSeed(bool big, int bits, int samples, int sampleFormat, int photometric) {
    const int width = 5, height = 4;
    const std::size_t dataSize = static_cast<std::size_t>((width * bits * samples + 7) / 8 * height);
    const std::size_t headerSize = big ? 16 : 8;
    struct Field {
        std::uint16_t tag, type;
        std::uint64_t value;
    };
    const Field fields[] = {
        {256, 3, width},        {257, 3, height},          {258, 3, std::uint64_t(bits)},
        {259, 3, 1},            {262, 3, std::uint64_t(photometric)}, {273, 4, headerSize},
        {277, 3, std::uint64_t(samples)}, {278, 3, height}, {279, 4, dataSize},
        {339, 3, std::uint64_t(sampleFormat)},
    };
    std::vector<std::uint8_t> out = {'I', 'I'};
    PutLE(out, big ? 43 : 42, 2);
    if (big) {
        PutLE(out, 8, 2);
        PutLE(out, 0, 2);
    }
    PutLE(out, headerSize + dataSize, big ? 8 : 4);
    for (std::size_t i = 0; i < dataSize; ++i) out.push_back(static_cast<std::uint8_t>(i * 53 + 7));
    PutLE(out, std::size(fields), big ? 8 : 2);
    for (const Field& f : fields) {
        PutLE(out, f.tag, 2);
        PutLE(out, f.type, 2);
        PutLE(out, 1, big ? 8 : 4);
        PutLE(out, f.value, big ? 8 : 4);
    }
    PutLE(out, 0, big ? 8 : 4);
    return out;
}

// Sample layouts that only the scaling route of the TIFF reader takes, and BigTIFF.
void TiffSeeds(const fs::path& dir) {
    struct Layout {
        bool big;
        int bits, samples, format, photometric;
    };
    const Layout layouts[] = {
        {false, 32, 1, 3, 1}, {true, 32, 1, 3, 1}, {false, 64, 3, 3, 2}, {false, 16, 1, 3, 0},
        {false, 16, 3, 2, 2}, {true, 8, 1, 2, 1},  {false, 32, 1, 2, 1}, {false, 12, 1, 1, 1},
        {true, 12, 3, 1, 2},  {false, 32, 3, 1, 2}, {true, 8, 3, 1, 2},  {false, 16, 4, 2, 2},
    };
    int n = 0;
    for (const Layout& l : layouts) {
        const std::vector<std::uint8_t> file = TiffSeed(l.big, l.bits, l.samples, l.format, l.photometric);
        WriteBytes(dir / ("tiff-" + std::to_string(n++)), WithRoute(fuzz::RouteSelector(".tif"), file));
        WriteBytes(dir / ("tiff-" + std::to_string(n++)), WithRoute(fuzz::RouteSelector(".dat"), file));
    }
}

// JPEG files whose EXIF data is damaged: a directory that claims more entries than
// the block holds, a value whose offset lies past the end, and a directory that
// names itself as the next one.
void DamagedExifSeeds(const fs::path& dir) {
    FormatOptions options;
    options.format = 1;
    const std::vector<std::uint8_t> jpeg = EncodePicture(Picture(6, 4, 24), options);
    struct Damage {
        const char* name;
        std::uint64_t claimedEntries, tag, type, count, value, next;
    };
    const Damage damages[] = {
        {"exif-truncated-directory", 40, 0x0112, 3, 1, 6, 0},
        {"exif-offset-past-end", 1, 0x010F, 2, 100, 5000, 0},
        {"exif-directory-loop", 1, 0x0112, 3, 1, 6, 8},
    };
    for (const Damage& d : damages) {
        std::vector<std::uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
        PutLE(tiff, d.claimedEntries, 2);
        PutLE(tiff, d.tag, 2);
        PutLE(tiff, d.type, 2);
        PutLE(tiff, d.count, 4);
        PutLE(tiff, d.value, 4);
        PutLE(tiff, d.next, 4);
        const std::size_t length = 2 + 6 + tiff.size();
        std::vector<std::uint8_t> file(jpeg.begin(), jpeg.begin() + 2);
        const std::uint8_t segment[] = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                                        static_cast<std::uint8_t>(length), 'E', 'x', 'i', 'f', 0, 0};
        file.insert(file.end(), std::begin(segment), std::end(segment));
        file.insert(file.end(), tiff.begin(), tiff.end());
        file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
        WriteBytes(dir / d.name, WithRoute(fuzz::RouteSelector(".jpg"), file));
    }
}

void PictureSeeds(const fs::path& dir, const std::string& corpus) {
    TiffSeeds(dir);
    DamagedExifSeeds(dir);
    int n = 0;
    for (int bpp : {1, 8, 24}) {
        const Bitmap picture = Picture(5, 4, bpp);
        for (const OutputFormat& format : OutputFormats()) {
            FormatOptions options;
            options.format = format.index;
            options.interlacedPng = bpp == 8;
            options.progressiveJpeg = bpp == 8;
            options.gifCompression = bpp == 1;
            std::vector<std::uint8_t> file;
            try {
                file = EncodePicture(picture, options);
            } catch (const Error&) {
                continue;  // a writer that needs a plug-in that is not there
            }
            std::string ext = AsciiLower("." + format.name);
            WriteBytes(dir / ("own-" + std::to_string(n++)), WithRoute(fuzz::RouteSelector(ext), file));
        }
    }
    // Files that only the newer routes read: named for another format (the content
    // decides), a Targa file that only its name routes, a bitmap without its file
    // header, a cursor.
    const Bitmap picture = Picture(6, 3, 24);
    auto encoded = [&](int index) {
        FormatOptions options;
        options.format = index;
        return EncodePicture(picture, options);
    };
    const std::vector<std::uint8_t> bmp = encoded(0), jpeg = encoded(1), png = encoded(2), gif = encoded(3);
    std::vector<std::uint8_t> tga = encoded(6), cursor = encoded(9);
    tga[5] = tga[6] = tga[7] = 0;  // no colour map, entry size 0: the strict probe refuses it
    cursor[2] = 2;
    const struct {
        const char* route;
        std::vector<std::uint8_t> file;
    } misnamed[] = {
        {".png", jpeg}, {".bmp", gif}, {".ico", png}, {".jpg", bmp}, {".tga", tga}, {".dat", cursor}, {".cur", cursor},
        {".dib", std::vector<std::uint8_t>(bmp.begin() + 14, bmp.end())},
    };
    for (const auto& seed : misnamed)
        WriteBytes(dir / ("own-" + std::to_string(n++)), WithRoute(fuzz::RouteSelector(seed.route), seed.file));
    // The module formats (WebP lossy and lossless, AVIF, HEIC, JPEG XL lossy and
    // lossless), each under its own name, another format's and none, when its module
    // is there.
    const struct {
        int format;
        const char* route;
        bool lossless;
    } moduleSeeds[] = {
        {13, ".webp", false}, {13, ".webp", true}, {14, ".avif", false},
        {15, ".heic", false}, {16, ".jxl", false}, {16, ".jxl", true},
    };
    for (const auto& seed : moduleSeeds) {
        FormatOptions options;
        options.format = seed.format;
        options.webpLossless = seed.lossless;
        if (seed.lossless && seed.format == 16) options.jxlQuality = 100;
        std::vector<std::uint8_t> encoded;
        try {
            encoded = EncodePicture(picture, options);
        } catch (const Error&) {
            continue;
        }
        for (const char* route : {seed.route, ".jpg", ".dat"})
            WriteBytes(dir / ("own-" + std::to_string(n++)), WithRoute(fuzz::RouteSelector(route), encoded));
    }

    if (corpus.empty() || !fs::is_directory(corpus)) {
        std::fprintf(stderr, "fuzz_seeds: no picture corpus at '%s'; seeds are our own pictures only\n",
                     corpus.c_str());
        return;
    }
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file() || entry.file_size() > kMaxSeedBytes) continue;
        const std::string ext = AsciiLower(entry.path().extension().string());
        if (ext == ".md" || ext == ".txt") continue;
        std::vector<std::uint8_t> file = ReadFileBytes(entry.path().string());
        WriteBytes(dir / ("corpus-" + std::to_string(n++)), WithRoute(fuzz::RouteSelector(ext), file));
        // Every file also by content, whatever its extension says.
        WriteBytes(dir / ("corpus-" + std::to_string(n++)), WithRoute(fuzz::RouteSelector(".dat"), file));
    }
}

void ActionSeeds(const fs::path& dir) {
    const std::vector<std::string> lists = {
        "rotate;90;0\nmirror;-1;0",
        "rotate;33.5;255\ncrop;center;0;0;0;0;3;2",
        "resize;30;20;pixels;pixels;both\nresize;50;50;percents;percents;width",
        "resize;0;150;pixels;pixels;height\ncanvassize;9;3",
        "crop;edge;1;1;1;1;0;0\ncontrast;-25\nbrightness;10",
        "blur;25\nblur;0.5",
        "contrast;abc;;1.5;yes\nmirror;True;false",
        "textwatermark;4;5;5;pixels;pixels;50;0;-1;16777215;-16777208;Arial;12;[fsBold,fsUnderline];Text;B",
        "textwatermark;0;5;5;percents;pixels;50;45;0;255;-16777208;Arial;8;;x",
        "picturewatermark;4;5;5;pixels;pixels;50;0;-1;wm.bmp;16777215",
        "picturewatermark;2;1;1;percents;percents;100;30;0;wm.bmp;0",
    };
    int n = 0;
    for (const std::string& list : lists)
        for (std::uint8_t first : {0x00, 0x13, 0x8E, 0x1F})
            WriteText(dir / ("actions-" + std::to_string(n++)), std::string(1, static_cast<char>(first)) + list);
}

void ListSeeds(const fs::path& dir) {
    WriteText(dir / "acf-0", "\x01mirror;-1;0\r\nrotate;90;0\r\n\r\nbrightness;10\r\n");
    WriteText(dir / "acf-1", "\x01mirror;-1;0\rrotate;90;0\nblur;5");
    WriteText(dir / "pfl-0", std::string(1, '\0') + "/home/user/a.jpg\r\n/x/y/../b.PNG\r\n\r\nrel/c.bmp\r\n/\r\n");
    WriteText(dir / "pfl-1", std::string(1, '\0') + "/a/b/\n//c//d.tif\r./e\n");
}

void SettingsSeeds(const fs::path& dir) {
    IniFile ini = IniFile::Parse("; settings\r\n[other]\r\nkeep=\" 1 \"\r\n");
    ConversionSettings settings;
    settings.dest.folder = "/out/";
    settings.filename.modify = true;
    settings.filename.filename = "<%filename>_#";
    settings.thumb.enable = true;
    settings.toIni(ini);
    WriteText(dir / "settings-0", ini.text());
    WriteText(dir / "settings-1",
              "[format]\nformat=13\njpegquality=-5\n[DEST]\nDest=2\nfolder=  \"/a b/\"  \n[colordepth]\nvalue=x\n");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::strcmp(argv[1], "--picture") == 0) {
            std::vector<std::uint8_t> input = ReadFileBytes(argv[2]);
            if (input.empty()) return 0;
            const fs::path out = fs::path(argv[3]) / ("fuzz-" + fs::path(argv[2]).filename().string() +
                                                      fuzz::RouteExtension(input[0]));
            WriteBytes(out, std::vector<std::uint8_t>(input.begin() + 1, input.end()));
            std::printf("%s\n", out.string().c_str());
            return 0;
        }
        if (argc < 2 || argc > 3) {
            std::fprintf(stderr, "usage: fuzz_seeds SEEDS [CORPUS] | fuzz_seeds --picture INPUT DIR\n");
            return 2;
        }
        const fs::path seeds = argv[1];
        for (const char* target : {"fuzz_decode", "fuzz_action", "fuzz_lists", "fuzz_settings"})
            fs::create_directories(seeds / target);
        PictureSeeds(seeds / "fuzz_decode", argc == 3 ? argv[2] : "");
        ActionSeeds(seeds / "fuzz_action");
        ListSeeds(seeds / "fuzz_lists");
        SettingsSeeds(seeds / "fuzz_settings");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
