#pragma once
// Shared helpers of the codec tests: file bytes, byte builders, the reader families in
// the general route's order and the first accepting reader of a table, damaged copies
// of good files, ImageMagick's decoding, the shared picture corpus, and a fixture that
// runs a writer's test at every pixel format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/error.h"
#include "pictureio/codecs/autodesk.h"
#include "pictureio/codecs/codec.h"
#include "pictureio/codecs/drhalo.h"
#include "pictureio/codecs/eps.h"
#include "pictureio/codecs/pcd.h"
#include "pictureio/codecs/pnm.h"
#include "pictureio/codecs/psd.h"
#include "pictureio/codecs/psp.h"
#include "pictureio/codecs/rla.h"
#include "pictureio/codecs/sgi.h"
#include "test_util.h"

namespace pictorix::test {

inline ByteVector ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const ByteVector& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void PutBE16(ByteVector& v, unsigned x) {
    v.push_back(static_cast<std::uint8_t>(x >> 8));
    v.push_back(static_cast<std::uint8_t>(x));
}
inline void PutBE32(ByteVector& v, std::uint32_t x) {
    for (int i = 3; i >= 0; --i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
inline void Append(ByteVector& v, const ByteVector& w) { v.insert(v.end(), w.begin(), w.end()); }
inline void Append(ByteVector& v, const std::string& s) { v.insert(v.end(), s.begin(), s.end()); }
// Writes `s` at `at`, growing the vector with zeros as needed.
inline void PutAt(ByteVector& v, std::size_t at, const std::string& s) {
    if (v.size() < at + s.size()) v.resize(at + s.size(), 0);
    std::copy(s.begin(), s.end(), v.begin() + static_cast<std::ptrdiff_t>(at));
}

// Two families of the general route's readers, each in the order in which the route
// asks them: a file of one must be recognised by its own reader before the others.
inline const ProbingReader kEpsSgiPsdPnm[] = {
    {"EPS", eps::kProbeHeaderLength, eps::Probe, eps::Read},
    {"SGI", sgi::kProbeHeaderLength, sgi::Probe, sgi::Read},
    {"PSD", psd::kProbeHeaderLength, psd::Probe, psd::Read},
    {"PNM", pnm::kProbeHeaderLength, pnm::Probe, pnm::Read},
};
inline const ProbingReader kRlaAutodeskPcdDrHaloPsp[] = {
    {"RLA", rla::kProbeHeaderLength, rla::Probe, rla::Read},
    {"Autodesk", autodesk::kProbeHeaderLength, autodesk::Probe, autodesk::Read},
    {"PCD", pcd::kProbeHeaderLength, pcd::Probe, pcd::Read},
    {"Dr. Halo", drhalo::kProbeHeaderLength, drhalo::Probe, nullptr},
    {"PSP", psp::kProbeHeaderLength, psp::Probe, psp::Read},
};

// A picture of known colours, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<Color> pixels;
    Color at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
    std::vector<std::uint8_t> plane(unsigned (*component)(Color), int y) const {
        std::vector<std::uint8_t> v;
        for (int x = 0; x < width; ++x) v.push_back(static_cast<std::uint8_t>(component(at(x, y))));
        return v;
    }
};

// 5 x 3 with runs (the blue of the top row, the green of the middle row) among
// changing values.
inline Picture Sample() {
    Picture p{5, 3, {}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            p.pixels.push_back(RGB(x * 50 + y, y == 1 ? 77 : 10 * x + 3 * y, y == 0 ? 200 : 255 - 40 * x));
    return p;
}

// Whether the reader's probe takes the file; it gets a copy of exactly its header
// bytes, so that reading past them shows.
inline bool Accepts(const ProbingReader& r, ByteSpan file) {
    if (file.size() <= r.headerLength) return false;
    const ByteVector header(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(r.headerLength));
    return r.accepts(header, file.size());
}

// The reader of `readers` whose probe takes the file first, as the general route asks
// them in order; null if none.
inline const ProbingReader* Recognise(std::span<const ProbingReader> readers, ByteSpan file) {
    for (const ProbingReader& r : readers)
        if (Accepts(r, file)) return &r;
    return nullptr;
}

inline const ProbingReader& ReaderNamed(std::span<const ProbingReader> readers, const std::string& name) {
    for (const ProbingReader& r : readers)
        if (name == r.name) return r;
    throw std::logic_error("no reader " + name);
}

// A header held to the probe of the reader named `reader`.
struct ProbeCase {
    const char* what;
    const char* reader;
    ByteVector header;
    std::uint64_t size;  // 0: one byte more than the header length
    bool accepted;
};

// With `shortHeaderRefused`, the header less its last byte must be refused too.
inline void ExpectProbeAnswers(std::span<const ProbingReader> readers, std::span<const ProbeCase> cases,
                               bool shortHeaderRefused = false) {
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ProbingReader& r = ReaderNamed(readers, c.reader);
        ASSERT_EQ(c.header.size(), r.headerLength);
        const std::uint64_t size = c.size ? c.size : r.headerLength + 1;
        EXPECT_EQ(r.accepts(c.header, size), c.accepted);
        if (shortHeaderRefused) {
            EXPECT_FALSE(r.accepts(ByteSpan(c.header).first(r.headerLength - 1), 1000)) << "short header";
        }
    }
}

// Reads `bytes` with `read`; the error text when it fails, empty on success.
inline std::string ErrorOf(void (*read)(ByteSpan, Bitmap&), const ByteVector& bytes, Bitmap& b) {
    try {
        read(bytes, b);
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

// A damaged file and the error that reading it must give.
struct BadFile {
    const char* what;
    ByteVector file;
    std::string message;
};

// Reads every file into one bitmap: each gives its error, and the bitmap stays as it was.
inline void ExpectErrorsKeepBitmap(void (*read)(ByteSpan, Bitmap&), std::span<const BadFile> cases) {
    Bitmap kept(2, 2, 24);
    kept.fill(RGB(1, 2, 3));
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorOf(read, c.file, kept), c.message);
    }
    EXPECT_EQ(kept.width(), 2);
    EXPECT_EQ(kept.pixel(1, 1), RGB(1, 2, 3));
}

// How a good file is damaged: cut at every length below `everyCutBelow`, then at about
// `spreadCuts` further points (no cuts when both are 0); and `mutations` copies with one
// to `maxChanges` edits, half of them within the first `headerBytes`. No edit touches
// the first `keepFirst` bytes (headers that must stay whole). An edit writes a random
// byte, or with `mixedEdits` also flips one bit, writes 0x00 or 0xFF, or cuts the file
// after the byte.
struct Damage {
    std::size_t everyCutBelow;
    std::size_t spreadCuts;
    int mutations;
    std::size_t headerBytes;
    int maxChanges = 4;
    std::size_t keepFirst = 0;
    bool mixedEdits = false;
};

inline std::vector<ByteVector> DamagedCopies(const ByteVector& good, const Damage& d, std::mt19937& random) {
    const std::size_t size = good.size();
    std::vector<ByteVector> cases;
    if (d.everyCutBelow > 0 || d.spreadCuts > 0) {
        const std::size_t step = std::max<std::size_t>(1, d.spreadCuts ? size / d.spreadCuts : size);
        for (std::size_t n = 0; n < size; n += n < d.everyCutBelow ? 1 : step)
            cases.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (size <= d.keepFirst) return cases;
    for (int i = 0; i < d.mutations; ++i) {
        ByteVector bad = good;
        const int changes = 1 + static_cast<int>(random() % static_cast<unsigned>(d.maxChanges));
        for (int k = 0; k < changes && bad.size() > d.keepFirst; ++k) {
            const std::size_t limit = (random() % 2) ? std::min<std::size_t>(bad.size(), d.headerBytes) : bad.size();
            const std::size_t at = d.keepFirst + random() % std::max<std::size_t>(1, limit - std::min(limit, d.keepFirst));
            switch (d.mixedEdits ? random() % 4 : 0) {
                case 0: bad[at] = static_cast<std::uint8_t>(random()); break;
                case 1: bad[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
                case 2: bad[at] = (random() % 2) ? 0xFF : 0x00; break;
                default: bad.resize(at + 1); break;
            }
        }
        cases.push_back(std::move(bad));
    }
    return cases;
}

// Reads every damaged file: each gives a picture or an Error whose text begins with
// the reader's name (any Error when `name` is empty), never anything else. Returns the
// number of errors.
inline int ReadDamaged(void (*read)(ByteSpan, Bitmap&), const std::string& name, const std::vector<ByteVector>& cases) {
    int errors = 0;
    for (const ByteVector& bad : cases) {
        Bitmap b;
        try {
            read(bad, b);
        } catch (const Error& e) {
            ++errors;
            const std::string text = e.what();
            if (!name.empty()) {
                EXPECT_EQ(text.rfind(name + ": ", 0), 0u) << text;
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a pictorix::Error: " << e.what() << " (" << bad.size() << " bytes)";
        }
    }
    return errors;
}

// A good file for the damage tests: hand-built, or from the corpus, named
// "folder/file".
struct NamedFile {
    std::string name;
    ByteVector bytes;
};

// Reads the hand-built files, which must be good, then damaged copies of every file
// with ReadDamaged, each damaged as `damageOf` says. Returns the number of errors.
inline int ReadDamagedFiles(const ProbingReader& reader, const std::vector<NamedFile>& files,
                            const std::function<Damage(const ByteVector&)>& damageOf, std::uint32_t seed) {
    std::mt19937 random(seed);
    int errors = 0;
    for (const NamedFile& f : files) {
        SCOPED_TRACE(f.name);
        if (f.name.find('/') == std::string::npos) {
            Bitmap b;
            EXPECT_EQ(ErrorOf(reader.read, f.bytes, b), "") << "the file itself must be good";
        }
        errors += ReadDamaged(reader.read, reader.name, DamagedCopies(f.bytes, damageOf(f.bytes), random));
    }
    return errors;
}

inline int ReadDamagedFiles(const ProbingReader& reader, const std::vector<NamedFile>& files, const Damage& damage,
                            std::uint32_t seed) {
    return ReadDamagedFiles(reader, files, [&](const ByteVector&) { return damage; }, seed);
}

// The hand-built files are recognised first by the reader named `name` among
// `readers`, and read without error.
inline void ExpectHandBuiltFilesGood(std::span<const ProbingReader> readers, const std::string& name,
                                     const std::vector<NamedFile>& files) {
    for (const NamedFile& f : files) {
        if (f.name.find('/') != std::string::npos) continue;
        SCOPED_TRACE(f.name);
        const ProbingReader* reader = Recognise(readers, f.bytes);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->name, name);
        Bitmap b;
        EXPECT_EQ(ErrorOf(reader->read, f.bytes, b), "");
    }
}

// A tool's standard output alone (its warnings go elsewhere); nullopt when it fails.
inline std::optional<ByteVector> Stdout(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    ByteVector out;
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
    if (::pclose(pipe) != 0) return std::nullopt;
    return out;
}

// ImageMagick's reading of a picture, flattened on white, as R,G,B bytes; `command`
// is the "convert <source> [options]" that reads it. It is asked for 16-bit samples,
// which are brought to 8 bits by our rule, the nearest value: its own reduction to
// 8 bits truncates, which is a matter of taste, not of decoding.
inline bool ImageMagickRgb(const std::string& command, std::vector<std::uint8_t>& rgb) {
    // Its warnings must not mix with the pixels: RunCommand merges the two streams.
    const CommandResult r =
        RunCommand("(" + command + " -background white -flatten -depth 16 -endian MSB rgb:- 2>/dev/null)");
    rgb.clear();
    for (std::size_t i = 0; i + 1 < r.output.size(); i += 2) {
        const unsigned v = (static_cast<std::uint8_t>(r.output[i]) << 8) | static_cast<std::uint8_t>(r.output[i + 1]);
        rgb.push_back(static_cast<std::uint8_t>((v + 128) / 257));
    }
    return r.status == 0;
}

// Number of pixels that differ from the R,G,B bytes by more than `tolerance` in a
// channel; the first few are reported.
inline int CountDifferences(const Bitmap& b, const std::vector<std::uint8_t>& rgb, int tolerance = 0) {
    if (rgb.size() != std::size_t(b.width()) * std::size_t(b.height()) * 3) {
        ADD_FAILURE() << "ImageMagick gives " << rgb.size() << " bytes for " << b.width() << " x " << b.height();
        return -1;
    }
    int differing = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const std::uint8_t* p = &rgb[(std::size_t(y) * std::size_t(b.width()) + std::size_t(x)) * 3];
            const Color c = b.pixel(x, y);
            if (std::abs(int(GetR(c)) - p[0]) <= tolerance && std::abs(int(GetG(c)) - p[1]) <= tolerance &&
                std::abs(int(GetB(c)) - p[2]) <= tolerance)
                continue;
            if (differing++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": ours " << std::hex << c << ", ImageMagick "
                              << RGB(p[0], p[1], p[2]) << std::dec;
        }
    return differing;
}

// A folder of the shared picture corpus, or "" when the corpus is not here.
inline std::string CorpusDir(const std::string& folder) {
#ifdef PICTORIX_CORPUS_DIR
    const std::string dir = std::string(PICTORIX_CORPUS_DIR) + "/" + folder;
    if (std::filesystem::is_directory(dir)) return dir;
#endif
    return {};
}

// The files of a folder, sorted by path.
inline std::vector<std::filesystem::path> FilesIn(const std::string& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Adds the files of a corpus folder, named "folder/file"; none when the corpus is not here.
inline void AddCorpusFiles(std::vector<NamedFile>& files, const std::string& folder) {
    const std::string dir = CorpusDir(folder);
    if (dir.empty()) return;
    for (const auto& path : FilesIn(dir)) files.push_back({folder + "/" + path.filename().string(), ReadBytes(path.string())});
}

// Reads every file of a corpus folder with `reader`: each gives a picture or an error
// that names the reader. What each gave is printed. False when the corpus is not here.
inline bool ReadEveryCorpusFile(const ProbingReader& reader, const std::string& folder) {
    const std::string dir = CorpusDir(folder);
    if (dir.empty()) return false;
    for (const auto& path : FilesIn(dir)) {
        const ByteVector bytes = ReadBytes(path.string());
        Bitmap b;
        const std::string error = ErrorOf(reader.read, bytes, b);
        EXPECT_TRUE(error.empty() || error.rfind(std::string(reader.name) + ": ", 0) == 0) << error;
        std::cout << "  " << folder << "/" << path.filename().string() << ": "
                  << (Accepts(reader, bytes) ? "recognised" : "not recognised") << ", "
                  << (error.empty() ? std::to_string(b.width()) + " x " + std::to_string(b.height()) + ", " +
                                          std::to_string(b.bitsPerPixel()) + " bits"
                                    : error)
                  << "\n";
    }
    return true;
}

// Number of pixels whose R, G or B differs between the two bitmaps by more than
// `tolerance`; bitmaps of different sizes fail the test.
inline int CountDifferingPixels(const Bitmap& a, const Bitmap& b, int tolerance = 0) {
    if (a.width() != b.width() || a.height() != b.height()) {
        ADD_FAILURE() << a.width() << " x " << a.height() << " against " << b.width() << " x " << b.height();
        return -1;
    }
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Color s = a.pixel(x, y), d = b.pixel(x, y);
            if (std::abs(int(GetR(s)) - int(GetR(d))) > tolerance || std::abs(int(GetG(s)) - int(GetG(d))) > tolerance ||
                std::abs(int(GetB(s)) - int(GetB(d))) > tolerance)
                ++differing;
        }
    return differing;
}

// What ImageMagick is shown of a file our reader read: the file itself, or for EPS the
// TIFF preview inside it, written to `previewPath`.
inline std::string ImageMagickSource(const std::string& reader, const std::string& path, const ByteVector& bytes,
                                     const std::string& previewPath) {
    if (reader != "EPS") return path + "[0]";
    const std::string preview = previewPath;
    std::ofstream(preview, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data() + ReadLE32(bytes, 20)), ReadLE32(bytes, 24));
    return preview;
}

// A picture that ImageMagick writes, and what the reader must make of it.
struct ImageMagickCase {
    const char* name;
    std::string source;  // ImageMagick's picture and options
    const char* format;  // ImageMagick's format prefix of the output
    const char* reader;
    int bitsPerPixel;
    bool compareWithSource = false;  // ImageMagick cannot read the file back
};

// Has ImageMagick write every case; each file must be recognised by its reader among
// `readers` and read as ImageMagick reads it. Returns the number of files written: the
// PostScript part of EPT files needs a policy that some installations switch off, and
// the same policy keeps ImageMagick from reading the file back, so those may be missing
// and their preview (a palette TIFF) is compared with its reading of the preview alone.
inline int ExpectDecodesAsImageMagick(std::span<const ProbingReader> readers, const std::vector<ImageMagickCase>& cases) {
    TempDir dir;
    int written = 0;
    for (const ImageMagickCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".xyz");
        const CommandResult made = RunCommand("convert " + c.source + " " + c.format + ":" + Quote(path));
        if (made.status != 0 || std::filesystem::file_size(path) == 0) {
            if (std::string(c.format).rfind("ept", 0) == 0) continue;
            ADD_FAILURE() << made.output;
            continue;
        }
        ++written;
        const ByteVector bytes = ReadBytes(path);
        const ProbingReader* reader = Recognise(readers, bytes);
        if (!reader) {
            ADD_FAILURE() << "not recognised";
            continue;
        }
        EXPECT_STREQ(reader->name, c.reader);
        Bitmap b;
        reader->read(bytes, b);
        EXPECT_EQ(b.bitsPerPixel(), c.bitsPerPixel);
        std::vector<std::uint8_t> rgb;
        const std::string shown = c.compareWithSource ? c.source : Quote(ImageMagickSource(c.reader, path, bytes, dir.file(std::string(c.name) + "-preview.tif")));
        if (!ImageMagickRgb("convert " + shown, rgb)) {
            ADD_FAILURE() << "ImageMagick cannot read it";
            continue;
        }
        // The TIFF reader keeps the high byte of a 16-bit colour map entry, ImageMagick
        // rounds, and its colour maps are not multiples of 257.
        EXPECT_EQ(CountDifferences(b, rgb, std::string(c.reader) == "EPS" ? 1 : 0), 0);
    }
    return written;
}

// Reads every file of a corpus folder with the reader of `readers` that takes it first,
// and prints what each gave. False when the corpus is not here.
inline bool PrintCorpusOutcomes(std::span<const ProbingReader> readers, const std::string& folder) {
    const std::string dir = CorpusDir(folder);
    if (dir.empty()) return false;
    for (const auto& path : FilesIn(dir)) {
        const ByteVector bytes = ReadBytes(path.string());
        const ProbingReader* reader = Recognise(readers, bytes);
        std::string outcome = "not recognised";
        if (reader) {
            Bitmap b;
            const std::string error = ErrorOf(reader->read, bytes, b);
            outcome = std::string(reader->name) + ": " +
                      (error.empty() ? std::to_string(b.width()) + " x " + std::to_string(b.height()) + ", " +
                                           std::to_string(b.bitsPerPixel()) + " bits"
                                     : error);
        }
        std::cout << "  " << folder << "/" << path.filename().string() << ": " << outcome << "\n";
    }
    return true;
}

// A corpus file ("folder/file") and the depth the reader gives it.
struct CorpusCase {
    const char* file;
    int bitsPerPixel;
};

// Reads each corpus file with `reader` and compares it with ImageMagick's reading.
inline void ExpectCorpusFilesAsImageMagick(const ProbingReader& reader, std::span<const CorpusCase> cases) {
    TempDir dir;
    for (const CorpusCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(PICTORIX_CORPUS_DIR) + "/" + c.file;
        const ByteVector bytes = ReadBytes(path);
        Bitmap b;
        reader.read(bytes, b);
        EXPECT_EQ(b.bitsPerPixel(), c.bitsPerPixel);
        std::vector<std::uint8_t> rgb;
        ASSERT_TRUE(ImageMagickRgb("convert " + Quote(ImageMagickSource(reader.name, path, bytes, dir.file("preview.tif"))), rgb));
        EXPECT_EQ(CountDifferences(b, rgb), 0);
    }
}

inline ByteVector Slice(const ByteVector& bytes, std::size_t at, std::size_t n) {
    if (at + n > bytes.size()) return {};
    return ByteVector(bytes.begin() + at, bytes.begin() + at + n);
}

// "WxH" as ImageMagick's identify sees the file, or "" when it refuses it. `env`
// goes before the command (see LiftImageMagickLimits).
inline std::string IdentifySize(const std::string& path, const std::string& env = "") {
    const auto out = Stdout(env + "identify -format %wx%h " + Quote(path));
    return out ? std::string(out->begin(), out->end()) : "";
}

// ImageMagick refuses pictures wider or higher than its policy allows (16000 pixels
// on Debian); the wide cases run it with a policy file of their own in `dir`.
inline std::string LiftImageMagickLimits(const TempDir& dir) {
    WriteText(dir.file("policy.xml"),
              "<policymap>\n"
              "  <policy domain=\"resource\" name=\"width\" value=\"1MP\"/>\n"
              "  <policy domain=\"resource\" name=\"height\" value=\"1MP\"/>\n"
              "</policymap>\n");
    return "MAGICK_CONFIGURE_PATH=" + Quote(dir.path()) + " ";
}

inline Bitmap Filled(int width, int height, Color c) {
    Bitmap b(width, height, 24);
    b.fill(c);
    return b;
}

inline Bitmap AtDepth(const Bitmap& picture, int bpp) {
    Bitmap b = picture;
    b.setBitsPerPixel(bpp);
    return b;
}

// A writer's test at every pixel format, with ImageMagick to open the files.
class WriterAtEveryDepth : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!HaveCommand("convert") || !HaveCommand("identify")) GTEST_SKIP() << "ImageMagick is not installed";
    }
    // 13 wide: rows end inside a byte for every format.
    Bitmap Picture() const { return AtDepth(Gradient(13, 7, 5), GetParam()); }
    TempDir dir_;
};

inline constexpr int kEveryDepth[] = {1, 4, 8, 16, 24, 32};

inline std::string DepthName(const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "bits"; }

inline bool HaveImageMagick() { return HaveCommand("convert"); }

// Everything a reader could change.
inline bool SameBitmap(const Bitmap& a, const Bitmap& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.bitsPerPixel() != b.bitsPerPixel() ||
        a.palette() != b.palette() || a.fillColor() != b.fillColor() || a.transparent() != b.transparent())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (!std::equal(a.row(y), a.row(y) + a.stride(), b.row(y))) return false;
    return true;
}

// A small picture that a reader must leave alone when it fails.
inline Bitmap Marker() {
    Bitmap b = test::Gradient(3, 2, 9);
    b.setFillColor(RGB(1, 2, 3));
    b.setTransparent(true, RGB(4, 5, 6));
    return b;
}

// The picture ImageMagick sees in `path` ("file.ico[N]" for frame N), flattened on white.
inline std::optional<ByteVector> FlattenedImageMagickRgb(const std::string& path) {
    return Stdout("convert " + Quote(path) + " -background white -flatten -depth 8 rgb:-");
}

inline void ExpectPixelsNear(const Bitmap& b, const ByteVector& rgb, int tolerance) {
    ASSERT_EQ(rgb.size(), std::size_t(b.width()) * std::size_t(b.height()) * 3);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const Color c = b.pixel(x, y);
            const std::uint8_t* p = rgb.data() + (std::size_t(y) * b.width() + x) * 3;
            const int ours[3] = {int(GetR(c)), int(GetG(c)), int(GetB(c))};
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(ours[k], p[k], tolerance) << x << "," << y << " channel " << k;
        }
}

}  // namespace pictorix::test
