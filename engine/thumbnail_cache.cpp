/*
 * Keeps a per-user cache of PNG thumbnails named after the MD5 of each picture's file URI, and
 * records pictures that failed to load so they are not loaded again. FindOrMakeThumbnail drives
 * the path: it stats the picture, builds its URI and cache path, and accepts a cached PNG only
 * when its text chunks carry the same modification time. Otherwise it loads and scales the picture
 * and writes a new PNG. The PNG helpers read tEXt and zTXt chunks and splice new tEXt chunks in
 * after IHDR. Files are written through a temporary file and a rename, in folders and files only
 * the owner can read.
 */
#include "engine/thumbnail_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/error.h"
#include "core/file_util.h"
#include "operations/resample.h"
#include "pictureio/codecs/png.h"
#include "pictureio/picture_io.h"

namespace pictorix {
namespace {

// --- MD5 (RFC 1321) ----------------------------------------------------------------

constexpr std::array<std::uint32_t, 64> kMd5Sines = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr std::array<int, 16> kMd5Shifts = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

// One MD5 step over a 64-byte block. The 16 words are read little-endian, and four rounds of 16
// steps each pick a message word g and a rotation from kMd5Shifts at (i/16)*4 + i%4. The result is
// then added into state.
void Md5Block(std::array<std::uint32_t, 4>& state, const std::uint8_t* block) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = block[i * 4] | (block[i * 4 + 1] << 8) | (block[i * 4 + 2] << 16) |
               (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const std::uint32_t sum = a + f + kMd5Sines[i] + m[g];
        const int shift = kMd5Shifts[(i / 16) * 4 + i % 4];
        a = d;
        d = c;
        c = b;
        // Rotates sum left by shift. Shifts run from 4 to 23, so sum >> (32 - shift) is always a
        // defined shift.
        b += (sum << shift) | (sum >> (32 - shift));
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// --- PNG chunks ----------------------------------------------------------------------

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

void AppendBigEndian32(ByteVector& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// A zTXt chunk's text: inflated, bounded so a hostile chunk cannot exhaust memory.
std::string Inflate(const std::uint8_t* data, std::size_t size) {
    // Text is capped at 1 MiB. Reaching the cap leaves status at Z_OK, so the result is empty
    // rather than cut short, as it is for a corrupt or truncated stream.
    constexpr std::size_t kMaxText = 1 << 20;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    std::string out;
    char buffer[4096];
    int status = Z_OK;
    while (status == Z_OK && out.size() < kMaxText) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    return status == Z_STREAM_END ? out : std::string();
}

// --- Files -----------------------------------------------------------------------------

void MakePrivateFolders(const std::filesystem::path& folder) {
    // Builds the path one component at a time and creates each missing folder with mode 0700.
    // Folders that already exist, "/" included, keep their mode.
    std::filesystem::path path;
    for (const auto& part : folder) {
        path /= part;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            throw Error("cannot create " + path.string() + ": " + LastSystemError());
    }
}

// mkstemp creates the temporary file with mode 0600, which the thumbnail keeps.
void WritePrivateFileAtomically(const std::string& path, const ByteVector& bytes) {
    MakePrivateFolders(std::filesystem::path(path).parent_path());
    // The temporary file sits beside the target so that rename replaces the target in one step;
    // mkostemp fills in the six X's.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) throw Error("cannot create " + path + ": " + LastSystemError());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // An interrupted write is retried. Any other error, or a zero-byte write, stops the loop
        // and shows up below as a short count.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    if (written != bytes.size() || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        // The error text is taken before unlink, which could change errno. The temporary file is
        // removed so no partial file remains.
        const std::string cause = LastSystemError();
        ::unlink(temp.c_str());
        throw Error("cannot write " + path + ": " + cause);
    }
}

std::string Md5FileName(const std::string& uri) { return Md5Hex(uri) + ".png"; }

}  // namespace

std::string Md5Hex(std::string_view bytes) {
    std::array<std::uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Full 64-byte blocks are hashed straight from the input; the remaining 0 to 63 bytes go
    // through tail.
    std::size_t whole = bytes.size() / 64 * 64;
    for (std::size_t i = 0; i < whole; i += 64) Md5Block(state, data + i);
    // The tail, 0x80, zeros and the length in bits: one or two more blocks.
    std::uint8_t tail[128] = {};
    const std::size_t rest = bytes.size() - whole;
    std::memcpy(tail, data + whole, rest);
    tail[rest] = 0x80;
    // With rest 3, 0x80 lands in tail[3] and the little-endian bit count fills tail[56..63],
    // giving one block. With rest 56 to 63 the count no longer fits after 0x80, so two blocks are
    // hashed.
    const std::size_t tailSize = rest < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i) tail[tailSize - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    for (std::size_t i = 0; i < tailSize; i += 64) Md5Block(state, tail + i);

    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    // Each state word is written low byte first, giving the usual 32-character hex string.
    for (std::uint32_t word : state)
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<std::uint8_t>(word >> (8 * i));
            hex += kHex[byte >> 4];
            hex += kHex[byte & 15];
        }
    return hex;
}

std::string FileUri(const std::string& path) {
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : absolute) {
        // The c < 0x80 test keeps the locale-dependent isalnum from passing bytes above ASCII.
        if (std::isalnum(c) && c < 0x80) {
            uri += static_cast<char>(c);
        } else if (std::strchr("-._~!$&'()*+,;=:@/", c) && c != 0) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::string ThumbnailCacheFolder() {
    // XDG_CACHE_HOME counts only when set and non-empty; otherwise HOME/.cache is used, and an
    // unset HOME gives a path from the root.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache) return std::string(cache) + "/thumbnails";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.cache/thumbnails";
}

std::string ThumbnailCachePath(const std::string& uri, ThumbnailSize size) {
    return ThumbnailCacheFolder() + (size == ThumbnailSize::Large ? "/large/" : "/normal/") + Md5FileName(uri);
}

std::string FailedThumbnailPath(const std::string& uri) {
    // Failure records sit in a folder named after this program and its version, so records left by
    // another version are never consulted.
    return ThumbnailCacheFolder() + "/fail/pictorix-" + PICTORIX_VERSION + "/" + Md5FileName(uri);
}

std::map<std::string, std::string> PngTextChunks(ByteSpan png) {
    std::map<std::string, std::string> texts;
    if (png.size() < 8 || !std::equal(png.begin(), png.begin() + 8, kPngSignature)) return texts;
    std::size_t pos = 8;
    // Each chunk takes 12 bytes beyond its data (length, type and CRC). The length is compared
    // with what remains, so a huge length cannot overflow the sum, and a chunk reaching past the
    // end stops the scan.
    while (png.size() - pos >= 12) {
        const std::uint32_t length = ReadBigEndian32(png.data() + pos);
        if (length > png.size() - pos - 12) break;
        const std::string type(reinterpret_cast<const char*>(png.data() + pos + 4), 4);
        const std::uint8_t* data = png.data() + pos + 8;
        if (type == "IEND") break;
        const auto* end = data + length;
        const auto* nul = std::find(data, end, std::uint8_t{0});
        // Keyword and text are split at the first NUL, and chunks without one are skipped. A zTXt
        // also needs a compression byte of 0 after the NUL. A repeated keyword keeps its last
        // value.
        if (nul != end) {
            const std::string keyword(data, nul);
            if (type == "tEXt") {
                texts[keyword] = std::string(nul + 1, end);
            } else if (type == "zTXt" && end - nul >= 2 && nul[1] == 0) {
                texts[keyword] = Inflate(nul + 2, static_cast<std::size_t>(end - nul - 2));
            }
        }
        pos += 12 + length;
    }
    return texts;
}

ByteVector WithPngTextChunks(ByteSpan png, const std::vector<std::pair<std::string, std::string>>& texts) {
    // The signature and IHDR (4 length, 4 type, 13 data, 4 CRC) stay first.
    constexpr std::size_t kAfterHeader = 8 + 25;
    if (png.size() < kAfterHeader) throw Error("PNG: the file is too short");
    ByteVector out(png.begin(), png.begin() + kAfterHeader);
    for (const auto& [keyword, text] : texts) {
        // The chunk is built as type plus data. Its stored length counts the data only and its CRC
        // covers type and data; for example, keyword "Software" with text "x" gives length 10.
        ByteVector chunk = {'t', 'E', 'X', 't'};
        chunk.insert(chunk.end(), keyword.begin(), keyword.end());
        chunk.push_back(0);
        chunk.insert(chunk.end(), text.begin(), text.end());
        AppendBigEndian32(out, static_cast<std::uint32_t>(chunk.size() - 4));
        out.insert(out.end(), chunk.begin(), chunk.end());
        AppendBigEndian32(out, static_cast<std::uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
    }
    out.insert(out.end(), png.begin() + kAfterHeader, png.end());
    return out;
}

bool PictureFileStamp(const std::string& path, std::int64_t& mtime, std::uint64_t& size) {
    struct stat st {};
    // Only regular files count; a missing path, a folder or a device gives false.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    mtime = st.st_mtime;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool ThumbnailIsCurrent(const std::string& thumbnailPath, const std::string& uri, std::int64_t mtime) {
    // A thumbnail is current when its Thumb::MTime text equals the picture's time, and its
    // Thumb::URI, if present, also matches. A file without a URI is accepted, and an unreadable
    // file is not current.
    if (!FileExists(thumbnailPath)) return false;
    ByteVector bytes;
    try {
        bytes = ReadFileBytes(thumbnailPath);
    } catch (const std::exception&) {
        return false;
    }
    const auto texts = PngTextChunks(bytes);
    const auto stamp = texts.find("Thumb::MTime");
    if (stamp == texts.end() || stamp->second != std::to_string(mtime)) return false;
    const auto source = texts.find("Thumb::URI");
    return source == texts.end() || source->second == uri;
}

Bitmap ScaleToFit(Bitmap picture, int size) {
    // The result has 24 bits per pixel even when no scaling is needed.
    picture.setBitsPerPixel(24);
    const int w = picture.width();
    const int h = picture.height();
    if (w <= size && h <= size) return picture;
    // The longer side becomes `size`, the other follows, rounded and at least 1.
    const bool wide = w >= h;
    const long long longer = wide ? w : h;
    const long long shorter = wide ? h : w;
    // For 1000x600 with size 128, scaled = (600*128 + 500) / 1000 = 77, giving 128x77. Adding
    // longer/2 rounds halves up, and max keeps a very thin side at 1 pixel or more.
    const int scaled = static_cast<int>(std::max(1LL, (shorter * size + longer / 2) / longer));
    ResampleBitmap(picture, wide ? size : scaled, wide ? scaled : size, kTriangleFilter);
    return picture;
}

void WriteThumbnailFile(const std::string& path, const Bitmap& thumbnail, const std::string& uri,
                        std::int64_t mtime, std::uint64_t fileSize, int pictureWidth, int pictureHeight) {
    std::vector<std::pair<std::string, std::string>> texts = {
        {"Thumb::URI", uri},
        {"Thumb::MTime", std::to_string(mtime)},
        {"Thumb::Size", std::to_string(fileSize)},
        {"Software", "Pictorix " PICTORIX_VERSION},
    };
    if (pictureWidth > 0 && pictureHeight > 0) {
        texts.emplace_back("Thumb::Image::Width", std::to_string(pictureWidth));
        texts.emplace_back("Thumb::Image::Height", std::to_string(pictureHeight));
    }
    WritePrivateFileAtomically(path, WithPngTextChunks(png::Write(thumbnail, 6, false), texts));
}

ThumbnailLookup FindOrMakeThumbnail(const std::string& picturePath, ThumbnailSize size) {
    ThumbnailLookup result;
    std::int64_t mtime = 0;
    std::uint64_t fileSize = 0;
    // A path that is not a regular file fails without writing a failure record.
    if (!PictureFileStamp(picturePath, mtime, fileSize)) {
        result.failed = true;
        return result;
    }
    const std::string uri = FileUri(picturePath);
    const std::string cached = ThumbnailCachePath(uri, size);
    if (ThumbnailIsCurrent(cached, uri, mtime)) {
        result.path = cached;
        return result;
    }
    const std::string failure = FailedThumbnailPath(uri);
    if (ThumbnailIsCurrent(failure, uri, mtime)) {
        result.failed = true;
        return result;
    }

    Bitmap picture;
    try {
        LoadPicture(picturePath, picture);
    } catch (const std::exception&) {
        result.failed = true;
        try {
            // A load error leaves a 1x1 failure record stamped with the picture's time. Until the
            // file's time changes, the picture is reported as failed without being loaded again.
            WriteThumbnailFile(failure, Bitmap(1, 1, 24), uri, mtime, fileSize, 0, 0);
        } catch (const std::exception&) {
            // Without a record the picture is simply tried again next time.
        }
        return result;
    }
    // An empty picture fails but leaves no record, so it is tried again next time.
    if (picture.empty()) {
        result.failed = true;
        return result;
    }
    // The enum's value is used as the longest edge in pixels.
    result.made = ScaleToFit(picture, static_cast<int>(size));
    try {
        // picture still has its loaded size, because ScaleToFit works on its own by-value
        // parameter.
        WriteThumbnailFile(cached, result.made, uri, mtime, fileSize, picture.width(), picture.height());
        // path is set only after the write succeeds; if the cache cannot be written, the caller
        // gets made without a path.
        result.path = cached;
    } catch (const std::exception&) {
        // A cache that cannot be written still shows the thumbnail.
    }
    return result;
}

}  // namespace pictorix
