// The shared thumbnail cache: names, text chunks, validity and the fail folder, checked
// against md5sum, pngcheck and ImageMagick.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>

#include "engine/thumbnail_cache.h"
#include "core/file_util.h"
#include "test_util.h"

namespace pictorix {
namespace {

using test::Quote;
using test::CommandResult;
using test::RunCommand;

// Each test gets its own empty cache folder through XDG_CACHE_HOME. That is why every expected
// path below can be spelled out as cache_.path() followed by the thumbnails folder.
class ThumbnailCache : public ::testing::Test {
protected:
    // The whole test is skipped when any of the three outside tools is missing, since the checks
    // compare against them. The third argument 1 makes setenv replace any XDG_CACHE_HOME inherited
    // from the shell.
    void SetUp() override {
        if (!test::HaveCommand("convert") || !test::HaveCommand("pngcheck") || !test::HaveCommand("md5sum"))
            GTEST_SKIP() << "ImageMagick, pngcheck or md5sum missing";
        ::setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1);
    }
    // The temporary cache folder is removed with the fixture, so the variable is cleared and later
    // suites do not see a path that no longer exists.
    void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

    // A picture made by ImageMagick, its modification time set to `mtime`.
    std::string MakePicture(const std::string& name, const std::string& size, long mtime) {
        const std::string path = pictures_.file(name);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from void
        // functions and this helper returns the path.
        EXPECT_EQ(RunCommand("convert -size " + size + " gradient:red-blue " + Quote(path)).status, 0);
        // convert stamps the file with the current time, so the time is set afterwards; the cache
        // records the picture's modification time and checks it on lookup.
        SetMtime(path, mtime);
        return path;
    }
    static void SetMtime(const std::string& path, long mtime) {
        // utimbuf holds the access time, then the modification time; both get the same value.
        const utimbuf times{mtime, mtime};
        ASSERT_EQ(::utime(path.c_str(), &times), 0);
    }
    static int Mode(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // Masking with 07777 drops the file-type bits, so a directory's 040700 compares as 0700.
        return st.st_mode & 07777;
    }

    test::TempDir cache_;
    test::TempDir pictures_;
};

// Each case gives a file name and how it must look in the URI: a space becomes %20, each UTF-8
// byte its own %XX, and the characters # % ? [ ] are escaped too.
TEST_F(ThumbnailCache, NamesAreTheMd5OfThePercentEncodedUri) {
    struct Case {
        std::string name, encoded;
    } cases[] = {
        {"plain.png", "plain.png"},
        {"two words \xC3\xA9t\xC3\xA9.png", "two%20words%20%C3%A9t%C3%A9.png"},
        {"a#b%c?d[1].png", "a%23b%25c%3Fd%5B1%5D.png"},
    };
    for (const Case& c : cases) {
        // No sub folder exists under pictures_, yet the expected URI has no "sub/..": FileUri has
        // to fold that step out of the path.
        const std::string uri = FileUri(pictures_.path() + "/sub/../" + c.name);
        EXPECT_EQ(uri, "file://" + pictures_.path() + "/" + c.encoded);
        // printf %s adds no newline, so md5sum hashes exactly the URI; the first 32 characters are
        // the hex digest before md5sum's "  -".
        const std::string md5 = RunCommand("printf %s " + Quote(uri) + " | md5sum").output.substr(0, 32);
        EXPECT_EQ(Md5Hex(uri), md5) << uri;
        // The normal and large sizes use the same hashed name and differ only by folder.
        EXPECT_EQ(ThumbnailCachePath(uri, ThumbnailSize::Normal), cache_.path() + "/thumbnails/normal/" + md5 + ".png");
        EXPECT_EQ(ThumbnailCachePath(uri, ThumbnailSize::Large), cache_.path() + "/thumbnails/large/" + md5 + ".png");
        // The failure record sits in a folder per program and version, joined by string literal
        // concatenation with the version macro.
        EXPECT_EQ(FailedThumbnailPath(uri),
                  cache_.path() + "/thumbnails/fail/pictorix-" PICTORIX_VERSION "/" + md5 + ".png");
    }
    // Lengths around the 55/56/64-byte padding edges.
    for (std::size_t n : {0u, 55u, 56u, 63u, 64u, 65u, 200u}) {
        // MD5 pads to 64-byte blocks and needs at least 9 padding bytes, so 55 bytes is the
        // longest message that fits one block and 56 spills into a second; 0 checks the empty
        // message.
        const std::string text(n, 'x');
        EXPECT_EQ(Md5Hex(text), RunCommand("printf %s " + Quote(text) + " | md5sum").output.substr(0, 32)) << n;
    }
}

TEST_F(ThumbnailCache, MadeThumbnailCarriesItsChunksAndPrivateModes) {
    ::umask(022);
    const std::string picture = MakePicture("wide photo.png", "300x200", 1600000000);
    const ThumbnailLookup normal = FindOrMakeThumbnail(picture, ThumbnailSize::Normal);
    ASSERT_FALSE(normal.failed);
    const std::string uri = FileUri(picture);
    ASSERT_EQ(normal.path, ThumbnailCachePath(uri, ThumbnailSize::Normal));

    const CommandResult check = RunCommand("pngcheck -t " + Quote(normal.path));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("Thumb::URI:\n    " + uri), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("Thumb::MTime:\n    1600000000"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("Thumb::Image::Width:\n    300"), std::string::npos) << check.output;
    // 300 x 200 scaled into 128 gives 128 x 85.3, which becomes 85; the large size below gives 256
    // x 170.7, which becomes 171, so heights are rounded to nearest.
    EXPECT_EQ(RunCommand("identify -format '%w %h' " + Quote(normal.path)).output, "128 85");

    const ThumbnailLookup large = FindOrMakeThumbnail(picture, ThumbnailSize::Large);
    EXPECT_EQ(RunCommand("identify -format '%w %h' " + Quote(large.path)).output, "256 171");

    EXPECT_EQ(Mode(cache_.path() + "/thumbnails"), 0700);
    EXPECT_EQ(Mode(cache_.path() + "/thumbnails/normal"), 0700);
    EXPECT_EQ(Mode(normal.path), 0600);
    // No temporary file stays beside it.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(cache_.path() + "/thumbnails/normal")) {
        (void)e;
        ++files;
    }
    // The large thumbnail lives in its own folder, so exactly one entry here means the written
    // file is the only thing left behind.
    EXPECT_EQ(files, 1);
}

TEST_F(ThumbnailCache, AnotherProgramsThumbnailIsUsedOnlyWhileItsMtimeMatches) {
    const std::string picture = MakePicture("seen.png", "64x64", 1500000000);
    const std::string uri = FileUri(picture);
    const std::string path = ThumbnailCachePath(uri, ThumbnailSize::Normal);
    // No thumbnail has been made yet, so the folder must be created before the foreign file can be
    // placed in it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // A 10 x 10 green picture is easy to tell from a real thumbnail of the 64 x 64 picture. Its
    // text chunks claim the picture's URI and current modification time.
    ASSERT_EQ(RunCommand("convert -size 10x10 xc:green -set Thumb::URI " + Quote(uri) +
                         " -set Thumb::MTime 1500000000 " + Quote(path))
                  .status,
              0);
    const std::string foreign = test::ReadText(path);

    ThumbnailLookup found = FindOrMakeThumbnail(picture, ThumbnailSize::Normal);
    EXPECT_EQ(found.path, path);
    // An empty made bitmap means the cached file was taken as it stood; the byte comparison after
    // it shows the file was not rewritten.
    EXPECT_TRUE(found.made.empty());
    EXPECT_EQ(test::ReadText(path), foreign);

    // The picture changed: the thumbnail is stale and made again from the picture.
    SetMtime(picture, 1500000001);
    found = FindOrMakeThumbnail(picture, ThumbnailSize::Normal);
    EXPECT_EQ(found.path, path);
    // 64 x 64 already fits within the normal size, so the thumbnail keeps the picture's width.
    EXPECT_EQ(found.made.width(), 64);
    EXPECT_EQ(RunCommand("identify -format '%w %[Thumb::MTime]' " + Quote(path)).output, "64 1500000001");
    EXPECT_TRUE(FindOrMakeThumbnail(picture, ThumbnailSize::Normal).made.empty());
}

TEST_F(ThumbnailCache, FailureIsRecordedAndNotRetriedUntilThePictureChanges) {
    const std::string picture = pictures_.file("broken.png");
    // The PNG signature followed by junk gets the file as far as decoding, where it fails.
    test::WriteText(picture, "\x89PNG\r\n\x1a\n not really");
    SetMtime(picture, 1400000000);
    const std::string uri = FileUri(picture);

    EXPECT_TRUE(FindOrMakeThumbnail(picture, ThumbnailSize::Normal).failed);
    const std::string record = FailedThumbnailPath(uri);
    EXPECT_EQ(RunCommand("identify -format '%[Thumb::URI] %[Thumb::MTime]' " + Quote(record)).output,
              uri + " 1400000000");
    EXPECT_FALSE(FileExists(ThumbnailCachePath(uri, ThumbnailSize::Normal)));

    // Repaired behind the same time stamp: the record still holds.
    ASSERT_EQ(RunCommand("convert -size 8x8 xc:red " + Quote(picture)).status, 0);
    // The convert run above changed the modification time, so it is set back. The record is
    // matched on URI and time only, so the repaired picture still counts as failed.
    SetMtime(picture, 1400000000);
    EXPECT_TRUE(FindOrMakeThumbnail(picture, ThumbnailSize::Normal).failed);

    SetMtime(picture, 1400000005);
    const ThumbnailLookup made = FindOrMakeThumbnail(picture, ThumbnailSize::Normal);
    EXPECT_FALSE(made.failed);
    EXPECT_EQ(made.made.width(), 8);
    // A picture that does not exist is reported as failed as well.
    EXPECT_TRUE(FindOrMakeThumbnail(pictures_.file("missing.png"), ThumbnailSize::Normal).failed);
}

TEST_F(ThumbnailCache, UnwritableCacheStillGivesTheThumbnail) {
    const std::string picture = MakePicture("p.png", "40x20", 1300000000);
    ::setenv("XDG_CACHE_HOME", "/proc/no-such-cache", 1);
    // Folders cannot be created under /proc, so nothing is stored and the path is empty; the
    // picture is still decoded and scaled. At 40 x 20 it is already under the normal size, so its
    // dimensions come back unchanged.
    const ThumbnailLookup lookup = FindOrMakeThumbnail(picture, ThumbnailSize::Normal);
    EXPECT_TRUE(lookup.path.empty());
    EXPECT_EQ(lookup.made.width(), 40);
    EXPECT_EQ(lookup.made.height(), 20);
}

}  // namespace
}  // namespace pictorix
