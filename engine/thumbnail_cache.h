#pragma once
// The desktop's shared thumbnail cache: $XDG_CACHE_HOME/thumbnails (or ~/.cache/thumbnails),
// one PNG per picture named after the MD5 of the picture's file URI, with the URI and the
// picture's modification time in tEXt chunks. A thumbnail whose Thumb::MTime differs from
// the picture's is stale and made again; a picture that cannot be read is recorded under
// fail/pictorix-<version>/ and not tried again until it changes.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bitmap.h"
#include "pictureio/codecs/codec.h"

namespace pictorix {

// The two sizes of the cache: the longer side of a thumbnail in pixels.
enum class ThumbnailSize { Normal = 128, Large = 256 };

// The MD5 digest of the bytes as 32 lower-case hex digits.
std::string Md5Hex(std::string_view bytes);

// "file://" and the absolute, normalised path, every byte outside the URI path
// characters (letters, digits, "-._~!$&'()*+,;=:@/") percent-encoded in upper case.
std::string FileUri(const std::string& path);

// $XDG_CACHE_HOME/thumbnails when the variable is set and not empty, otherwise
// $HOME/.cache/thumbnails.
std::string ThumbnailCacheFolder();
// <cache>/normal/<md5>.png or <cache>/large/<md5>.png.
std::string ThumbnailCachePath(const std::string& uri, ThumbnailSize size);
// <cache>/fail/pictorix-<version>/<md5>.png.
std::string FailedThumbnailPath(const std::string& uri);

// The text chunks of a PNG file (tEXt, and zTXt inflated) by keyword; empty when the
// bytes are no PNG.
std::map<std::string, std::string> PngTextChunks(ByteSpan png);
// The PNG with tEXt chunks inserted after its IHDR chunk, in the order given.
ByteVector WithPngTextChunks(ByteSpan png, const std::vector<std::pair<std::string, std::string>>& texts);

// The picture's modification time in whole seconds since the epoch and its size in
// bytes; false when the file cannot be examined.
bool PictureFileStamp(const std::string& path, std::int64_t& mtime, std::uint64_t& size);

// True when the file at `thumbnailPath` is a PNG whose Thumb::MTime is `mtime` and whose
// Thumb::URI, when present, is `uri`.
bool ThumbnailIsCurrent(const std::string& thumbnailPath, const std::string& uri, std::int64_t mtime);

// The picture scaled to fit a square of `size` pixels (never enlarged), in 24 bits.
Bitmap ScaleToFit(Bitmap picture, int size);

// Writes the PNG of the thumbnail with Thumb::URI, Thumb::MTime, Thumb::Size,
// Thumb::Image::Width/Height and Software: the folders are made with mode 0700, the
// file is written as a temporary file beside it (mode 0600) and renamed into place.
void WriteThumbnailFile(const std::string& path, const Bitmap& thumbnail, const std::string& uri,
                        std::int64_t mtime, std::uint64_t fileSize, int pictureWidth, int pictureHeight);

// A current thumbnail of a picture: the cached file, or one made now.
struct ThumbnailLookup {
    std::string path;  // the thumbnail file; empty when none could be found or written
    Bitmap made;       // the thumbnail made now; empty when it came from the cache
    bool failed = false;  // the picture cannot be read (now or at a recorded earlier try)
};

// Looks the picture up in the cache; a missing or stale thumbnail is made (read through
// LoadPicture, scaled to fit) and written. A picture that cannot be read is recorded in
// the fail folder, and a recorded failure of the same modification time is not retried.
// A cache that cannot be written still gives the thumbnail made.
ThumbnailLookup FindOrMakeThumbnail(const std::string& picturePath, ThumbnailSize size);

}  // namespace pictorix
