// What Pictorix makes of every file of the shared corpus of real pictures from other
// programs: the table below is the record of what is read and what is refused, and
// why. Each read file's pixels are pinned by a digest; they were compared with
// ImageMagick's reading (flattened on white, within the row's tolerance), which
// PICTORIX_CORPUS_MAGICK=1 repeats (slow: one ImageMagick run per file). Rows whose
// pixels another tool checks name the test that does it. PICTORIX_CORPUS_PRINT=1
// prints the rows as the files read today, to update the table after a decision.
// JPEG 2000 files are read through the codec module that the build makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "core/error.h"
#include "pictureio/picture_io.h"
#include "pictureio/plugins.h"
#include "reader_test_util.h"
#include "test_util.h"

namespace pictorix {
namespace {

using namespace pictorix::test;

// How a read file's pixels were checked.
enum class Check {
    // Magick rows are checked by running "convert" on the file path with the frame from `magick`
    // glued on and any options after it. The picture must then match ImageMagick's R,G,B within
    // `tolerance`. Refused rows also carry this value, but they never reach the comparison because
    // they `continue` after the message check.
    Magick,         // ImageMagick reads the file (`magick` follows its name), within `tolerance`
    // For these rows ImageMagick is not given the EPS path itself. It gets the file that
    // ImageMagickSource writes into the scratch folder, and the tolerance stays 0, as ReadPreview
    // sets it.
    MagickPreview,  // ImageMagick reads the TIFF preview inside the EPS file
    // OwnTest rows skip the ImageMagick comparison even when PICTORIX_CORPUS_MAGICK is set. Here
    // only their size, depth and digest are checked.
    OwnTest,        // `test` compares them with another tool
};

// A row is either a refusal (refusal non-null, numeric fields zero) or a read with its expected
// size, depth and digest and the way its pixels are compared. The rows are built only through the
// four constexpr helpers below, so the fields a kind of row does not use always get the same
// values.
struct CorpusFile {
    // The path is relative with forward slashes. It must match character for character what
    // std::filesystem::relative gives for the file on disk, because both sides are compared as
    // strings in a std::map and a std::set.
    const char* file;      // under the corpus folder
    // The text is matched with find, so any part of the message will do. For example, "BMP: file
    // is truncated" passes whatever else the message holds before or after it.
    const char* refusal;   // nullptr: read; else a part of the error's message
    // bitsPerPixel is the depth the Bitmap has after reading, not the file's sample depth. The
    // 16-bit PGM row expects 8, and bmp/g/rgb16.bmp expects 24.
    int width, height, bitsPerPixel;
    // Several encodings of one picture share a digest, as pal8.bmp, pal8rle.bmp and
    // pal8topdown.bmp do. The digest sees only size, depth and decoded colours, never how the file
    // stored them.
    std::uint64_t digest;  // PixelDigest of the picture read
    Check check;
    // This is the tolerance handed to CountDifferences. Most rows keep 0, while 12bit.cropped.tif
    // and 16bit.s.tif allow 1.
    int tolerance;
    // The frame in brackets comes first and is joined to the path with no space. Anything after
    // the first space is appended as ImageMagick options; "[2]" for python.ico, for example, asks
    // for the third image of the file.
    const char* magick;    // ImageMagick's frame and options
    // This is a note for readers about which test covers the pixels. Beyond that, the test
    // compares it by address with kRendered to find the EPS rows that need Ghostscript.
    const char* test;      // for OwnTest
};

// With the defaults, tolerance 0 and frame "[0]", a plain row asks ImageMagick's first frame to
// match exactly.
constexpr CorpusFile Read(const char* file, int width, int height, int bitsPerPixel, std::uint64_t digest,
                          int tolerance = 0, const char* magick = "[0]") {
    return {file, nullptr, width, height, bitsPerPixel, digest, Check::Magick, tolerance, magick, nullptr};
}
// magick is null here, which does no harm, because the MagickPreview branch never reads `magick`.
constexpr CorpusFile ReadPreview(const char* file, int width, int height, int bitsPerPixel, std::uint64_t digest) {
    return {file, nullptr, width, height, bitsPerPixel, digest, Check::MagickPreview, 0, nullptr, nullptr};
}
// The note comes first so that rows using the shared constants below line up in the table.
// Tolerance and magick stay unused, since OwnTest rows stop before the ImageMagick step.
constexpr CorpusFile ReadCheckedIn(const char* test, const char* file, int width, int height, int bitsPerPixel,
                                   std::uint64_t digest) {
    return {file, nullptr, width, height, bitsPerPixel, digest, Check::OwnTest, 0, nullptr, test};
}
// The zero size, depth and digest are never compared, because refusal rows `continue` as soon as
// their message has been checked.
constexpr CorpusFile Refused(const char* file, const char* refusal) {
    return {file, refusal, 0, 0, 0, 0, Check::Magick, 0, nullptr, nullptr};
}

// ImageMagick keeps a Targa file's rows as stored and only notes the origin.
constexpr const char* kUpright = "[0] -auto-orient";
// Rows whose pixels ImageMagick does not give as they are: the format's own test
// compares them with its rule, or they follow a decision of the reader.
constexpr const char* kRendered = "test_eps (drawn by Ghostscript; ImageMagick's policy forbids PostScript)";
// These notes are text for readers of the table. Only kRendered is ever tested for, and that by
// address at the EPS check, so the others can be reworded freely.
constexpr const char* kMetafile = "test_metafile (LibreOffice)";
constexpr const char* kBmpRefusedByMagick = "test_bmp (ImageMagick refuses the file)";
constexpr const char* kBmpDecision = "test_bmp (alpha and odd masks: the reader's decisions in bmp.h)";
// These Targa rows read to 8 bits per pixel, like the grey rows without alpha that use kUpright.
// Only the comparison tool differs between them.
constexpr const char* kGreyAlphaTarga = "test_tga (grey with alpha, which ImageMagick 6 does not decode)";
// Rows with 16-bit samples still come out at 8 bits per pixel, as the two 16bit.cropped rows show.
constexpr const char* kJpeg2000Module = "the JPEG 2000 module's tests (grey, 16-bit samples, alpha)";
// g4_orientation_2 to _8 use this note, while g4_orientation_1 is a plain Read. Orientations 7 and
// 8 are expected to give the same digest.
constexpr const char* kTiffRules = "test_tiff (orientation, CIE Lab, old JPEG, 16-bit and floating-point samples)";

// clang-format off
const CorpusFile kCorpus[] = {
    Refused("bmp/b/badbitcount.bmp", "BMP: unsupported bit count 30000"),
    Read("bmp/b/badbitssize.bmp", 127, 64, 1, 0x5f4fbd18e24fbbb3),
    Read("bmp/b/baddens1.bmp", 127, 64, 1, 0x5f4fbd18e24fbbb3),
    Read("bmp/b/baddens2.bmp", 127, 64, 1, 0x5f4fbd18e24fbbb3),
    ReadCheckedIn(kBmpRefusedByMagick, "bmp/b/badfilesize.bmp", 127, 64, 1, 0x5f4fbd18e24fbbb3),
    Refused("bmp/b/badheadersize.bmp", "BMP: unsupported header size 66"),
    Refused("bmp/b/badpalettesize.bmp", "BMP: palette size 305402420 is not valid"),
    Refused("bmp/b/badplanes.bmp", "BMP: the number of planes is 30000, not 1"),
    ReadCheckedIn(kBmpDecision, "bmp/b/badrle.bmp", 127, 64, 8, 0x7acf03562225868),
    Refused("bmp/b/badwidth.bmp", "BMP: width -127 is not valid"),
    ReadCheckedIn(kBmpRefusedByMagick, "bmp/b/pal8badindex.bmp", 127, 64, 8, 0x226f1e6a8fabbc46),
    Refused("bmp/b/reallybig.bmp", "BMP: picture size 3000000 x 2000000 is not supported"),
    Refused("bmp/b/rletopdown.bmp", "BMP: a top-down bitmap cannot be run-length compressed"),
    Refused("bmp/b/shortfile.bmp", "BMP: file is truncated"),
    Read("bmp/g/pal1.bmp", 127, 64, 1, 0x5f4fbd18e24fbbb3),
    Read("bmp/g/pal1bg.bmp", 127, 64, 1, 0xb60d90d5f5b2b4cb),
    Read("bmp/g/pal1wb.bmp", 127, 64, 1, 0x5f4fbd18e24fbbb3),
    Read("bmp/g/pal4.bmp", 127, 64, 4, 0x9a8af08d5b0cb022),
    Read("bmp/g/pal4rle.bmp", 127, 64, 4, 0x9a8af08d5b0cb022),
    Read("bmp/g/pal8-0.bmp", 127, 64, 8, 0xe79bc8cf21f8a2a7),
    Read("bmp/g/pal8.bmp", 127, 64, 8, 0xe79bc8cf21f8a2a7),
    Read("bmp/g/pal8nonsquare.bmp", 127, 32, 8, 0x3511281106fcbf83),
    Read("bmp/g/pal8os2.bmp", 127, 64, 8, 0xe79bc8cf21f8a2a7),
    Read("bmp/g/pal8rle.bmp", 127, 64, 8, 0xe79bc8cf21f8a2a7),
    Read("bmp/g/pal8topdown.bmp", 127, 64, 8, 0xe79bc8cf21f8a2a7),
    Read("bmp/g/pal8v4.bmp", 127, 64, 8, 0xe79bc8cf21f8a2a7),
    Read("bmp/g/pal8v5.bmp", 127, 64, 8, 0xe79bc8cf21f8a2a7),
    Read("bmp/g/pal8w124.bmp", 124, 61, 8, 0x4542d3f515bf3bdc),
    Read("bmp/g/pal8w125.bmp", 125, 62, 8, 0x6183e0c1d735a73c),
    Read("bmp/g/pal8w126.bmp", 126, 63, 8, 0xf64cf9b50b96a4b4),
    Read("bmp/g/rgb16-565.bmp", 127, 64, 16, 0x79b4c540a0ae7c39),
    Read("bmp/g/rgb16-565pal.bmp", 127, 64, 16, 0x79b4c540a0ae7c39),
    Read("bmp/g/rgb16.bmp", 127, 64, 24, 0x929dda12e03c3eff),
    Read("bmp/g/rgb24.bmp", 127, 64, 24, 0xa8919ad880d02d74),
    Read("bmp/g/rgb24pal.bmp", 127, 64, 24, 0xa8919ad880d02d74),
    Read("bmp/g/rgb32.bmp", 127, 64, 32, 0x9194abd9015c4cc),
    Read("bmp/g/rgb32bf.bmp", 127, 64, 24, 0xa8919ad880d02d74),
    Read("bmp/q/pal1p1.bmp", 127, 64, 1, 0x8f9891762df744b),
    ReadCheckedIn(kBmpRefusedByMagick, "bmp/q/pal2.bmp", 127, 64, 4, 0xe23817c5454d03b4),
    Read("bmp/q/pal4rletrns.bmp", 127, 64, 4, 0xf766be1507772442),
    Read("bmp/q/pal8offs.bmp", 127, 64, 8, 0xe79bc8cf21f8a2a7),
    Read("bmp/q/pal8os2sp.bmp", 127, 64, 8, 0xe79bc8cf21f8a2a7),
    Read("bmp/q/pal8os2v2-16.bmp", 127, 64, 8, 0xe79bc8cf21f8a2a7),
    ReadCheckedIn(kBmpDecision, "bmp/q/pal8os2v2.bmp", 127, 64, 8, 0xe79bc8cf21f8a2a7),
    ReadCheckedIn(kBmpRefusedByMagick, "bmp/q/pal8oversizepal.bmp", 127, 64, 8, 0xe79bc8cf21f8a2a7),
    Read("bmp/q/pal8rletrns.bmp", 127, 64, 8, 0x8a8ba60aed7bc9a3),
    ReadCheckedIn(kBmpDecision, "bmp/q/rgb16-231.bmp", 127, 64, 24, 0x3051212a23cefc49),
    Refused("bmp/q/rgb24jpeg.bmp", "BMP: unsupported compression 4 (JPEG)"),
    Read("bmp/q/rgb24largepal.bmp", 127, 64, 24, 0xa8919ad880d02d74),
    Read("bmp/q/rgb24lprof.bmp", 127, 64, 24, 0xa8919ad880d02d74),
    Refused("bmp/q/rgb24png.bmp", "BMP: unsupported compression 5 (PNG)"),
    Read("bmp/q/rgb24prof.bmp", 127, 64, 24, 0xa8919ad880d02d74),
    ReadCheckedIn(kBmpDecision, "bmp/q/rgb32-111110.bmp", 127, 64, 24, 0x1eb1fa7a0b9c08a),
    Read("bmp/q/rgb32bf-xbgr.bmp", 127, 64, 24, 0xa8919ad880d02d74),
    ReadCheckedIn(kBmpDecision, "bmp/q/rgb32fakealpha.bmp", 127, 64, 32, 0x9194abd9015c4cc),
    Read("bmp/q/rgb32h52.bmp", 127, 64, 24, 0xa8919ad880d02d74),
    ReadCheckedIn(kBmpDecision, "bmp/q/rgba16-4444.bmp", 127, 64, 24, 0xab9fd34db4272c06),
    ReadCheckedIn(kBmpDecision, "bmp/q/rgba32.bmp", 127, 64, 24, 0x26cad80c59e81fe),
    ReadCheckedIn(kBmpRefusedByMagick, "bmp/q/rgba32abf.bmp", 127, 64, 24, 0x26cad80c59e81fe),
    ReadCheckedIn(kBmpDecision, "bmp/q/rgba32h56.bmp", 127, 64, 24, 0x26cad80c59e81fe),
    ReadPreview("eps/binary_preview_map.eps", 399, 480, 1, 0xf870ad9721ff47e7),
    ReadCheckedIn(kRendered, "eps/illu10_no_preview.eps", 403, 2448, 24, 0xbe595059e766a199),
    ReadPreview("eps/illu10_preview.eps", 403, 2448, 1, 0xab65791b619fd06c),
    ReadCheckedIn(kRendered, "eps/illuCS6_no_preview.eps", 403, 2448, 24, 0xbe595059e766a199),
    ReadPreview("eps/illuCS6_preview.eps", 403, 2448, 1, 0xab65791b619fd06c),
    Read("ico/black_and_white.ico", 16, 16, 24, 0xaeb09095ebb71199),
    Read("ico/deerstalker.cur", 32, 32, 24, 0x4ecc3bbbc9a9dfe6),
    Read("ico/hopper.ico", 16, 16, 24, 0xdfcecbcee4eed7dd),
    Read("ico/hopper_256x256.ico", 256, 256, 24, 0xa3ecef4d84a91602),
    Read("ico/hopper_draw.ico", 16, 16, 24, 0x829ba261ad46758d),
    Read("ico/hopper_mask.ico", 16, 16, 24, 0xfbaf5aea701b3cc6),
    Read("ico/hopper_unexpected.ico", 16, 16, 24, 0xdfcecbcee4eed7dd),
    Read("ico/mask_1.cur", 1, 4, 24, 0xca79035d0a3f79ed),
    Read("ico/mask_L.cur", 1, 4, 24, 0xca79035d0a3f79ed),
    Refused("ico/no_cursors.cur", "ICO: the file holds no images"),
    Read("ico/pillow.ico", 256, 256, 24, 0xf1e2d13033b36393),
    Read("ico/python.ico", 48, 48, 24, 0x796321b1d6487772, 0, "[2]"),
    ReadCheckedIn(kJpeg2000Module, "jp2/00r0_gray_l.jp2", 76, 13, 8, 0xefa4e2ab1d28853c),
    ReadCheckedIn(kJpeg2000Module, "jp2/00r1_graya_la.jp2", 32, 32, 8, 0x6f80c1569589171d),
    ReadCheckedIn(kJpeg2000Module, "jp2/16bit.cropped.j2k", 64, 64, 8, 0xe262b4a9555d2f6c),
    ReadCheckedIn(kJpeg2000Module, "jp2/16bit.cropped.jp2", 64, 64, 8, 0xe262b4a9555d2f6c),
    Read("jp2/9bit.j2k", 128, 128, 8, 0xc5c2227cb6242fb0),
    Refused("jp2/balloon_eciRGBv2_aware.jp2", "JPEG 2000: the header cannot be read: Stream too short"),
    Read("jp2/comment.jp2", 1, 1, 8, 0x6818a1024444622f),
    Refused("jp2/expected_to_read.jp2", "JPEG 2000: the header cannot be read: JP2H box missing. Required."),
    Read("jp2/invalid_header_length.jp2", 640, 480, 24, 0x977884935e084775),
    Read("jp2/issue_6194.j2k", 8, 8, 8, 0xae2f054a22dad49d),
    Refused("jp2/not_enough_data.jp2", "JPEG 2000: the header cannot be read: Cannot handle box of less than 8 bytes"),
    ReadCheckedIn(kJpeg2000Module, "jp2/rgb_trns_ycbc.j2k", 64, 64, 24, 0xf3005820d60969a9),
    ReadCheckedIn(kJpeg2000Module, "jp2/rgb_trns_ycbc.jp2", 64, 64, 24, 0xf3005820d60969a9),
    Read("jp2/test-card-lossless.jp2", 640, 480, 24, 0x977884935e084775),
    Read("jp2/test-card-lossy-tiled.jp2", 640, 480, 24, 0x5fe21b8650ee0868),
    Refused("jp2/unbound_variable.jp2", "JPEG 2000: the header cannot be read: Stream error while reading JP2 Header box: no 'ihdr' box."),
    Refused("jp2/unknown_mode.j2k", "JPEG 2000: the header cannot be read: Error with SIZ marker: number of component is not compatible with the remaining number of parameters ( 5 vs 1)"),
    Read("jp2/zero_dpi.jp2", 640, 480, 24, 0x977884935e084775),
    Refused("jp2/zero_height.j2k", "JPEG 2000: the header cannot be read: Error with SIZ marker: negative or zero image size (64 x 0)"),
    ReadCheckedIn(kMetafile, "metafile/drawing.emf", 110, 110, 24, 0xd919184478058254),
    ReadCheckedIn(kMetafile, "metafile/drawing.wmf", 110, 110, 24, 0xa701c925df3847c4),
    ReadCheckedIn("test_pcd", "pcd/hopper.pcd", 768, 512, 24, 0x5fb39ad560bac684),
    Refused("pcx/01r_00.pcx", "PCX: bytes per line (12) are too few for the width 88"),
    Read("pcx/odd_stride.pcx", 371, 150, 8, 0x141ce5336380a157),
    Read("pcx/p_4_planes.pcx", 1, 1, 4, 0xb980e583eb9f2e6a),
    ReadCheckedIn("test_pcx", "pcx/pil184.pcx", 447, 144, 1, 0x84297824842697a7),
    Read("pnm/16_bit_binary.pgm", 20, 100, 8, 0x850068abc71b6255),
    Read("pnm/courB08.pbm", 798, 20, 24, 0x6f8671b074f6f848),
    Refused("pnm/hopper.pfm", "not a picture that Pictorix can read"),
    Read("pnm/hopper.pnm", 128, 128, 24, 0xada4415da6ef49ae),
    Read("pnm/hopper.ppm", 128, 128, 24, 0x63e6631f3400e455),
    Read("pnm/hopper_16bit.pgm", 128, 128, 8, 0x6a7c81ad94ea6df7),
    Read("pnm/hopper_16bit_plain.pgm", 128, 128, 8, 0x6a7c81ad94ea6df7),
    Read("pnm/hopper_1bit.pbm", 128, 128, 1, 0xc3bbf57be65757dd),
    Read("pnm/hopper_1bit_plain.pbm", 128, 128, 1, 0xc3bbf57be65757dd),
    Read("pnm/hopper_8bit.pgm", 128, 128, 8, 0x6a7c81ad94ea6df7),
    Read("pnm/hopper_8bit.ppm", 128, 128, 24, 0x10d4af21bb35fa7e),
    Read("pnm/hopper_8bit_plain.pgm", 128, 128, 8, 0x6a7c81ad94ea6df7),
    Read("pnm/hopper_8bit_plain.ppm", 128, 128, 24, 0x10d4af21bb35fa7e),
    Refused("pnm/hopper_be.pfm", "not a picture that Pictorix can read"),
    Read("pnm/hopper_webp_bits.ppm", 128, 128, 24, 0xe926e4d36b005226),
    Read("pnm/hopper_webp_write.ppm", 128, 128, 24, 0x1ff2ddf7fab36f),
    Refused("pnm/negative_size.ppm", "PNM: the height is too large"),
    Refused("psd/combined_larger_than_size.psd", "PSD: layers and masks go past the end of the file"),
    Read("psd/five_channels.psd", 1, 1, 24, 0x3e404f5d3f8f2dd6),
    Read("psd/hopper.psd", 128, 128, 24, 0xf57d0157cc1e9fd7),
    Read("psd/hopper_merged.psd", 128, 128, 24, 0xf57d0157cc1e9fd7),
    Read("psd/negative_layer_count.psd", 100, 100, 24, 0x30b51bd48e34c7d),
    Read("psd/negative_top_left_layer.psd", 100, 100, 24, 0xad20daff9f06381d),
    Read("psd/psd-oob-write-overflow.psd", 10, 10, 8, 0x757789adc3b5362d),
    Read("psd/psd-oob-write-x.psd", 1, 1, 24, 0x12f0e85d2707347f),
    Read("psd/psd-oob-write-y.psd", 1, 1, 24, 0x12f0e85d2707347f),
    Read("psd/psd-oob-write.psd", 100, 100, 24, 0x5afa50559c43cfad),
    Read("psd/rgba.psd", 100, 100, 24, 0x4e7a385864663edd),
    Read("sgi/hopper.bw", 128, 128, 8, 0x9a2b90d86c93a23b),
    Read("sgi/hopper.rgb", 128, 128, 24, 0x63e6631f3400e455),
    Read("sgi/hopper.sgi", 128, 128, 24, 0x63e6631f3400e455),
    Read("sgi/hopper16.rgb", 128, 128, 24, 0x172381bfd170d5fe),
    Read("sgi/transparent.sgi", 200, 150, 24, 0x4f65d86acc01774a),
    Read("sgi/tv.rgb", 640, 480, 24, 0x89acf53b7aec0b38),
    Read("sgi/tv16.sgi", 640, 480, 24, 0x12702e6e207b269e),
    Read("tga/1x1_l_bl_raw.tga", 1, 1, 8, 0x150da0ffd1b5c7af, 0, kUpright),
    Read("tga/1x1_l_bl_rle.tga", 1, 1, 8, 0x150da0ffd1b5c7af, 0, kUpright),
    Read("tga/1x1_l_tl_raw.tga", 1, 1, 8, 0x150da0ffd1b5c7af, 0, kUpright),
    Read("tga/1x1_l_tl_rle.tga", 1, 1, 8, 0x150da0ffd1b5c7af, 0, kUpright),
    Read("tga/200x32_l_bl_raw.tga", 200, 32, 8, 0xdc099ec477ecd7cc, 0, kUpright),
    Read("tga/200x32_l_bl_rle.tga", 200, 32, 8, 0xdc099ec477ecd7cc, 0, kUpright),
    Read("tga/200x32_l_tl_raw.tga", 200, 32, 8, 0xdc099ec477ecd7cc, 0, kUpright),
    Read("tga/200x32_l_tl_rle.tga", 200, 32, 8, 0xdc099ec477ecd7cc, 0, kUpright),
    ReadCheckedIn(kGreyAlphaTarga, "tga/200x32_la_bl_raw.tga", 200, 32, 8, 0x2a4a34c80629588e),
    ReadCheckedIn(kGreyAlphaTarga, "tga/200x32_la_bl_rle.tga", 200, 32, 8, 0x2a4a34c80629588e),
    ReadCheckedIn(kGreyAlphaTarga, "tga/200x32_la_tl_raw.tga", 200, 32, 8, 0x2a4a34c80629588e),
    ReadCheckedIn(kGreyAlphaTarga, "tga/200x32_la_tl_rle.tga", 200, 32, 8, 0x2a4a34c80629588e),
    Read("tga/200x32_p_bl_raw.tga", 200, 32, 8, 0xdbeb6befdc65ee2f, 0, kUpright),
    Read("tga/200x32_p_bl_raw_origin.tga", 200, 32, 8, 0xdbeb6befdc65ee2f, 0, kUpright),
    Read("tga/200x32_p_bl_rle.tga", 200, 32, 8, 0xdbeb6befdc65ee2f, 0, kUpright),
    Read("tga/200x32_p_tl_raw.tga", 200, 32, 8, 0xdbeb6befdc65ee2f, 0, kUpright),
    Read("tga/200x32_p_tl_rle.tga", 200, 32, 8, 0xdbeb6befdc65ee2f, 0, kUpright),
    Read("tga/200x32_rgb_bl_raw.tga", 200, 32, 24, 0xfc552b0ba39a578b, 0, kUpright),
    Read("tga/200x32_rgb_bl_rle.tga", 200, 32, 24, 0xfc552b0ba39a578b, 0, kUpright),
    Read("tga/200x32_rgb_tl_raw.tga", 200, 32, 24, 0xfc552b0ba39a578b, 0, kUpright),
    Read("tga/200x32_rgb_tl_rle.tga", 200, 32, 24, 0xfc552b0ba39a578b, 0, kUpright),
    Read("tga/200x32_rgba_bl_raw.tga", 200, 32, 24, 0xf452b87ba6df3539, 0, kUpright),
    Read("tga/200x32_rgba_bl_rle.tga", 200, 32, 24, 0xf452b87ba6df3539, 0, kUpright),
    Read("tga/200x32_rgba_tl_raw.tga", 200, 32, 24, 0xf452b87ba6df3539, 0, kUpright),
    Read("tga/200x32_rgba_tl_rle.tga", 200, 32, 24, 0xf452b87ba6df3539, 0, kUpright),
    Read("tga/cross_scan_line.tga", 2, 2, 8, 0x77a304578aa025e7, 0, kUpright),
    ReadCheckedIn(kGreyAlphaTarga, "tga/la.tga", 64, 64, 8, 0xd0c3aceeeb202b7b),
    Read("tga/p_16.tga", 128, 128, 8, 0x9f4034e259a89a1d, 0, kUpright),
    Refused("tga/p_8.tga", "TGA: file is truncated (colour map)"),
    Read("tga/rgb32rle.tga", 199, 199, 24, 0x1f0c19c8edc50f6a, 0, kUpright),
    Read("tga/rgb32rle_bottom_right.tga", 199, 199, 24, 0xbdb476e50bfb30da, 0, kUpright),
    Read("tga/rgb32rle_top_right.tga", 199, 199, 24, 0xb56c62337073f9d2, 0, kUpright),
    Read("tga/rgba16.tga", 2, 1, 24, 0x524919bb32803312, 0, kUpright),
    Read("tga/tga_id_field.tga", 100, 100, 24, 0xfccb0605c1586133, 0, kUpright),
    ReadCheckedIn(kTiffRules, "tif/10ct_32bit_128.tiff", 128, 128, 8, 0xb197a0a2e3b9df54),
    Read("tif/12bit.cropped.tif", 100, 100, 8, 0xd4ef196d58c0b95e, 1),
    Read("tif/12in16bit.tif", 100, 100, 24, 0x98facace77bef7ad),
    Read("tif/16_bit_binary_pgm.tiff", 20, 100, 8, 0xd9ee0dde9603408d),
    ReadCheckedIn(kTiffRules, "tif/16_bit_noise.tif", 32, 32, 24, 0x43b566ee4e0509b5),
    ReadCheckedIn(kTiffRules, "tif/16bit.MM.cropped.tif", 64, 64, 24, 0x4d932febd284f87c),
    ReadCheckedIn(kTiffRules, "tif/16bit.MM.deflate.tif", 64, 64, 24, 0x4d932febd284f87c),
    ReadCheckedIn(kTiffRules, "tif/16bit.cropped.tif", 64, 64, 24, 0x4d932febd284f87c),
    ReadCheckedIn(kTiffRules, "tif/16bit.deflate.tif", 64, 64, 24, 0x4d932febd284f87c),
    ReadCheckedIn(kTiffRules, "tif/16bit.r.tif", 64, 64, 24, 0x4d932febd284f87c),
    Read("tif/16bit.s.tif", 10, 10, 8, 0x31ce380c645d7c61, 1),
    Read("tif/8bit.s.tif", 128, 128, 8, 0x4c86c589269635bb),
    Read("tif/child_ifd.tiff", 32, 32, 24, 0xd372bb60c530d02d),
    Read("tif/child_ifd_jpeg.tiff", 1, 1, 24, 0x12f0e85d2707347f),
    ReadCheckedIn(kTiffRules, "tif/cmx3g8_wv_1998.260_0745_mcidas.tiff", 1800, 400, 24, 0xe5f077b3fee318bd),
    Read("tif/compression.tif", 10, 10, 1, 0x2bd50b96a50a2322),
    Read("tif/copyleft.tiff", 220, 220, 24, 0xbf3d9f81420b2840),
    ReadCheckedIn(kTiffRules, "tif/g4-fillorder-test.tif", 218, 84, 1, 0x986dc502e3688d65),
    Read("tif/g4-multi.tiff", 3307, 4677, 1, 0x47d89d3f670a3f0a),
    Read("tif/g4_orientation_1.tif", 590, 88, 1, 0x2e7134b325ebe0ce),
    ReadCheckedIn(kTiffRules, "tif/g4_orientation_2.tif", 590, 88, 1, 0xa957910ae6e969df),
    ReadCheckedIn(kTiffRules, "tif/g4_orientation_3.tif", 590, 88, 1, 0xd6b54a9ca926679),
    ReadCheckedIn(kTiffRules, "tif/g4_orientation_4.tif", 590, 88, 1, 0xe2035c867148e213),
    ReadCheckedIn(kTiffRules, "tif/g4_orientation_5.tif", 590, 88, 1, 0x760d3d7deeab9e6f),
    ReadCheckedIn(kTiffRules, "tif/g4_orientation_6.tif", 590, 88, 1, 0x31df4c8352b37820),
    ReadCheckedIn(kTiffRules, "tif/g4_orientation_7.tif", 590, 88, 1, 0x5bb0a489b8efcdd5),
    ReadCheckedIn(kTiffRules, "tif/g4_orientation_8.tif", 590, 88, 1, 0x5bb0a489b8efcdd5),
    ReadCheckedIn(kTiffRules, "tif/hopper.Lab.tif", 128, 128, 24, 0x4b5c2922e03923c7),
    Read("tif/hopper.iccprofile.tif", 128, 128, 24, 0x10d4af21bb35fa7e),
    Read("tif/hopper.iccprofile_binary.tif", 128, 128, 24, 0x10d4af21bb35fa7e),
    Read("tif/hopper.tif", 128, 128, 24, 0x10d4af21bb35fa7e),
    Read("tif/hopper_bigtiff.tif", 128, 128, 24, 0x10d4af21bb35fa7e),
    Read("tif/hopper_float_dpi_2.tif", 128, 128, 24, 0x10d4af21bb35fa7e),
    Read("tif/hopper_float_dpi_3.tif", 128, 128, 24, 0x10d4af21bb35fa7e),
    Read("tif/hopper_float_dpi_None.tif", 128, 128, 24, 0x10d4af21bb35fa7e),
    Read("tif/hopper_g4.tif", 128, 128, 1, 0x83c5c583792db7ec),
    Read("tif/hopper_g4_500.tif", 500, 500, 1, 0xb01a45ad7a1b8393),
    Read("tif/hopper_gray_4bpp.tif", 128, 128, 8, 0x4f71b535bb85fbe3),
    Read("tif/hopper_jpg.tif", 128, 128, 24, 0x610344975a02a47c),
    Read("tif/hopper_lzma.tif", 128, 128, 24, 0x10d4af21bb35fa7e),
    Read("tif/hopper_lzw.tif", 128, 128, 24, 0x10d4af21bb35fa7e),
    Read("tif/hopper_unknown_pixel_mode.tif", 128, 128, 24, 0x10d4af21bb35fa7e),
    Read("tif/hopper_webp.tif", 128, 128, 24, 0xe47a396590b8b644),
    ReadCheckedIn(kTiffRules, "tif/ifd_tag_type.tiff", 640, 512, 24, 0x84eb9e61e5dc922f),
    Read("tif/imagedraw_polygon_width_I.tiff", 100, 100, 24, 0x36ac3d7ae30de7f4),
    Read("tif/imagedraw_rectangle_I.tiff", 100, 100, 24, 0xab50ab95526046c5),
    Read("tif/issue_2278.tif", 640, 480, 1, 0x875fac8a2f5a61bb),
    ReadCheckedIn(kTiffRules, "tif/lab-green.tif", 10, 10, 24, 0x66521738460ab4cd),
    ReadCheckedIn(kTiffRules, "tif/lab-red.tif", 10, 10, 24, 0xc5e5a6ec7dabfce9),
    ReadCheckedIn(kTiffRules, "tif/lab.tif", 10, 10, 24, 0x166a59248f32d661),
    Refused("tif/libtiff_segfault.tif", "TIFF: picture size 65535 x 900 is more than the file's 262 bytes can hold"),
    Read("tif/multipage-lastframe.tif", 20, 20, 8, 0x679ad475de6264ed),
    Read("tif/multipage-mmap.tiff", 10, 10, 8, 0x68717e2d358d5d2d),
    Read("tif/multipage.tiff", 10, 10, 8, 0x68717e2d358d5d2d),
    Read("tif/multipage_multiple_frame_loop.tiff", 10, 10, 8, 0x68717e2d358d5d2d),
    Read("tif/multipage_out_of_order.tiff", 10, 10, 8, 0x68717e2d358d5d2d),
    Read("tif/multipage_single_frame_loop.tiff", 10, 10, 8, 0x68717e2d358d5d2d),
    Read("tif/no_rows_per_strip.tif", 950, 975, 8, 0x7d5012a6fcf2d1ca),
    ReadCheckedIn(kTiffRules, "tif/old-style-jpeg-compression-no-samplesperpixel.tif", 4160, 870, 24, 0x49f0d43c5254d9cb),
    ReadCheckedIn(kTiffRules, "tif/old-style-jpeg-compression.tif", 4160, 870, 24, 0x49f0d43c5254d9cb),
};
// clang-format on

// FNV-1a over the size, the depth and every pixel's R, G, B.
std::uint64_t PixelDigest(const Bitmap& b) {
    // h starts at the 64-bit FNV-1a offset basis. Each add XORs one byte in and then multiplies by
    // the FNV prime, wrapping modulo 2^64 as unsigned arithmetic defines.
    std::uint64_t h = 14695981039346656037ull;
    // add keeps only the low 8 bits of v. A channel is therefore one byte, and a wider value has
    // to be fed in one byte at a time.
    auto add = [&](unsigned v) {
        h ^= v & 0xFF;
        h *= 1099511628211ull;
    };
    // Width, height and depth each enter as four little-endian bytes; width 127, for example, adds
    // 0x7F, 0, 0, 0. So a 127x64 and a 64x127 picture with the same pixel bytes get different
    // digests, and so do two depths giving the same colours.
    for (unsigned v : {unsigned(b.width()), unsigned(b.height()), unsigned(b.bitsPerPixel())})
        for (int shift = 0; shift < 32; shift += 8) add(v >> shift);
    // Pixels enter in row-major order, top row first, three bytes each. Whatever pixel() does not
    // report as R, G or B has no effect on the digest.
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const Color c = b.pixel(x, y);
            add(GetR(c));
            add(GetG(c));
            add(GetB(c));
        }
    return h;
}

// The choice rests on the extension alone. A JPEG 2000 file with any other extension goes to
// LoadPicture and is read or refused there.
bool IsJpeg2000(const std::string& file) {
    const std::string ext = FileExtension(file);
    return ext == ".jp2" || ext == ".j2k" || ext == ".jpc" || ext == ".j2c";
}

// Reads a corpus file as pictorix-batch does; JPEG 2000 files through the module,
// which the tests load from a folder of their own. The error's message, "" if read.
std::string ReadCorpusFile(const std::string& path, PluginLoader& jp2, Bitmap& b) {
    // Both loaders report failure by throwing Error. Any other exception type is not caught here
    // and escapes to gtest.
    try {
        if (IsJpeg2000(path))
            jp2.Load(path, b);
        else
            LoadPicture(path, b);
    } catch (const Error& e) {
        // The message is returned as it is, for the test to search for the row's refusal text.
        return e.what();
    }
    // An empty result means the read succeeded and b holds the picture.
    return "";
}

// Before reading anything, the test checks the table against the folder both ways: duplicate rows,
// rows naming absent files and files without a row all fail. Reading still goes on afterwards, so
// a print run lists every file on disk.
TEST(Corpus, EveryFileReadOrRefusedAsTheTableSays) {
    const std::string root = CorpusDir("");
    // When CorpusDir finds no corpus, the whole test is skipped rather than failed.
    if (root.empty()) GTEST_SKIP() << "the picture corpus is not here";
    // Only the presence of each variable counts, so PICTORIX_CORPUS_PRINT=0 still prints. The
    // ImageMagick comparison also needs HaveImageMagick to succeed.
    const bool print = std::getenv("PICTORIX_CORPUS_PRINT") != nullptr;
    const bool magick = std::getenv("PICTORIX_CORPUS_MAGICK") != nullptr && HaveImageMagick();

    // onDisk holds the relative paths, leaving out any file named README.md anywhere in the tree.
    // A std::set iterates in sorted order, so printed rows come out in path order, ready to paste
    // into the table.
    std::set<std::string> onDisk;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().filename() != "README.md")
            onDisk.insert(std::filesystem::relative(entry.path(), root).string());
    std::map<std::string, const CorpusFile*> table;
    for (const CorpusFile& row : kCorpus) {
        // emplace keeps the first row and returns false for a second row with the same path, which
        // is what fails here.
        EXPECT_TRUE(table.emplace(row.file, &row).second) << row.file << " has two rows";
        EXPECT_TRUE(onDisk.count(row.file)) << row.file << " is in the table but not in the corpus";
    }
    // A new corpus file without a row fails here, yet it is still read and printed below. Only the
    // table lookup later skips it.
    for (const std::string& file : onDisk) EXPECT_TRUE(table.count(file)) << file << " has no row in the table";

    // The module is copied under the fixed name jp2codec.so into a folder of its own, so Scan
    // finds this one module and nothing else.
    TempDir modules;
    std::filesystem::copy_file(PICTORIX_JP2_PLUGIN, modules.file("jp2codec.so"));
    PluginLoader jp2;
    // ASSERT ends the test if the module is not found, because every JPEG 2000 row would fail
    // anyway.
    ASSERT_TRUE(jp2.Scan(modules.path()));

    // Every MagickPreview row reuses the one path preview.tif in this folder.
    TempDir scratch;
    for (const std::string& file : onDisk) {
        SCOPED_TRACE(file);
        const std::string path = root + "/" + file;
        Bitmap b;
        // b is a fresh Bitmap for each file, so a refused read cannot leave the previous file's
        // pixels to be checked.
        const std::string error = ReadCorpusFile(path, jp2, b);
        // Printing comes before the table lookup, so files without a row are listed too. The
        // printed Read lines carry no tolerance, frame or test note, so kUpright, tolerances and
        // ReadCheckedIn wrappers must be put back by hand after pasting.
        if (print) {
            if (error.empty())
                std::cout << "    Read(\"" << file << "\", " << b.width() << ", " << b.height() << ", "
                          << b.bitsPerPixel() << ", 0x" << std::hex << PixelDigest(b) << std::dec << "),\n";
            else
                std::cout << "    Refused(\"" << file << "\", \"" << error << "\"),\n";
        }
        // A file without a row has already failed the check above. Here it is only skipped.
        const auto row = table.find(file);
        if (row == table.end()) continue;
        const CorpusFile& expected = *row->second;
        // This compares addresses, so it holds only for rows built with the kRendered constant
        // itself. Without gs on the path, those EPS rows must be refused with a message asking for
        // Ghostscript instead of being read.
        if (expected.test == kRendered && !HaveCommand("gs")) {
            EXPECT_NE(error.find("Ghostscript (gs) is needed"), std::string::npos) << error;
            continue;
        }
        // A refusal row passes only if the read failed and the message contains the row's text.
        if (expected.refusal) {
            EXPECT_NE(error, "") << "read, but the table says refused";
            EXPECT_NE(error.find(expected.refusal), std::string::npos) << error;
            continue;
        }
        // ASSERT stops the whole test at the first row the table calls read that fails to read,
        // leaving later files unchecked in that run.
        ASSERT_EQ(error, "");
        EXPECT_EQ(b.width(), expected.width);
        EXPECT_EQ(b.height(), expected.height);
        EXPECT_EQ(b.bitsPerPixel(), expected.bitsPerPixel);
        // On a mismatch the actual digest is printed in hex, so it can be copied into the row once
        // the change has been judged right.
        EXPECT_EQ(PixelDigest(b), expected.digest) << std::hex << PixelDigest(b);
        // Without the ImageMagick switch, or for OwnTest rows, size, depth and digest are all that
        // is checked.
        if (!magick || expected.check == Check::OwnTest) continue;
        std::vector<std::uint8_t> rgb;
        std::string command;
        if (expected.check == Check::MagickPreview) {
            // ImageMagickSource gets the format name, the path, the file's bytes and the scratch
            // path, and the quoted result becomes the whole argument to convert.
            command = Quote(ImageMagickSource("EPS", path, ReadBytes(path), scratch.file("preview.tif")));
        } else {
            // kUpright "[0] -auto-orient" has its space at index 3, so the quoted argument is path
            // + "[0]" and " -auto-orient" follows unquoted. "[2]" has no space: substr(0, npos) is
            // the whole string, and nothing is appended.
            const std::string magickOptions = expected.magick;  // "[frame] options"
            const std::size_t space = magickOptions.find(' ');
            command = Quote(path + magickOptions.substr(0, space)) +
                      (space == std::string::npos ? "" : magickOptions.substr(space));
        }
        // If ImageMagick cannot give the pixels, the failure is recorded and the loop moves on to
        // the next file, without a comparison.
        if (!ImageMagickRgb("convert " + command, rgb)) {
            ADD_FAILURE() << "ImageMagick cannot read it";
            continue;
        }
        // There must be no differences at the row's tolerance; with the default 0, every pixel
        // must equal ImageMagick's bytes.
        EXPECT_EQ(CountDifferences(b, rgb, expected.tolerance), 0);
    }
}

}  // namespace
}  // namespace pictorix
