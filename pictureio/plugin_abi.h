/* The interface between Pictorix and its codec plug-ins.
 *
 * A plug-in is a shared library "*.so" in the program's folder that exports, with
 * C linkage and under these plain names:
 *
 *   LibLoadImage(fileName, extension, image)  read a file into the container
 *   LibSaveImage(fileName, extension, image)  write the container to a file
 *   LibFreeImage(image)                       release what LibLoadImage allocated
 *   LibGetLoadFilter()                        "Description|*.ext1;*.ext2|..." it reads
 *   LibGetSaveFilter()                        the same for what it writes
 *
 * A library is used when it exports LibFreeImage and at least one of LibLoadImage and
 * LibSaveImage; the filters are optional. The file name is the full path (UTF-8), the
 * extension the name's extension without the dot, upper-cased ("JP2"). Load and save
 * return 0 on success or a status: 2 cannot open the file, 3 bad picture data,
 * 4 unsupported pixel format, 5 cannot close the file, anything else another failure.
 *
 * A plug-in may also export the versioned entry point
 *
 *   PictorixPluginInterface(version)          the table of its functions
 *
 * The program calls it once, right after loading the library, with the highest
 * interface version it knows (PICTORIX_PLUGIN_INTERFACE_VERSION). The plug-in returns
 * a table for the highest version it supports that is not above `version`, or null when
 * it supports none of them; the program then uses the plain exports above as before.
 * The table lives as long as the library. When the program gets a table it uses the
 * table's functions, and a plain export only where the table's member is null, so a
 * plug-in may export the entry point alone.
 *
 * Version 1 adds:
 *   - LastErrorMessage(): why the last LibLoadImage or LibSaveImage of the calling
 *     thread failed, as a sentence for the user ("the header cannot be read: ..."),
 *     without the file's name (the program adds it). Null or "" when there is no more
 *     to say than the status; the text stays valid until the thread's next call.
 *   - PixelFormat 4 on loading is blue, green, red, alpha (0 transparent, 255 opaque),
 *     and the program composites the picture on white.
 * Version 2 adds work on memory, content probing and metadata (PictorixPicture below):
 *   - Probe(header, length): nonzero when the plug-in reads a file that starts with
 *     these bytes; it gets the file's first ProbeLength bytes (fewer for a shorter
 *     file). Null or ProbeLength 0: files reach the plug-in by extension only.
 *   - Decode(data, size, picture): reads a whole file from memory into `picture`
 *     (pixel format 3 or 4, metadata where the file has it); FreeDecoded releases
 *     what it allocated. Same status codes and LastErrorMessage as LoadImage.
 *   - Encode(picture, options, &bytes, &size): writes the picture (pixel format 3,
 *     metadata to embed where given) into a buffer the plug-in allocates; FreeEncoded
 *     releases it. `options` is "key=value" pairs separated by ";" ("quality=80;effort=4");
 *     unknown keys are ignored.
 *   - FormatName(): the short name of the format the plug-in provides ("WEBP").
 * A version 2 plug-in still fills the version 1 members it can (the filters at least:
 * they give the extensions it reads and writes). It may leave LoadImage, SaveImage and
 * FreeImage null when it has Decode/FreeDecoded or Encode/FreeEncoded; the program then
 * uses only those. Unlike the file functions, which the program calls one at a time per
 * plug-in, Probe, Decode and Encode are called from several threads at once (one file
 * each): they must keep no state between calls but the calling thread's error text.
 * Later versions only append members to the table (Size tells the program which ones
 * a plug-in has) and may give new pixel format codes.
 *
 * This header is plain C so that a plug-in can be written in either language.
 */
#ifndef PICTORIX_PLUGIN_ABI_H
#define PICTORIX_PLUGIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel data: rows from the top, packed without padding. A 3-byte pixel is stored
 * blue, green, red; for other colour spaces the first channel (Y, L) is byte 2.
 * A palette is 256 entries of 3 bytes, blue, green, red.
 *
 * PixelFormat on loading: the low 4 bits are the channel count.
 *   1 (or any code with low bits 1 but 33)  one 8-bit channel; Palette or, when null, grey
 *   33                                      one 16-bit grey channel, little-endian
 *   3                                       three interleaved 8-bit channels
 *   4                                       four interleaved 8-bit channels (from
 *                                           interface version 1: B, G, R, alpha)
 *   16 + n (n = 2..15)                      n planar 8-bit channels, Width*Height bytes each
 * On saving the program sends 1 (8-bit indexed with Palette) or 3 (24-bit, no palette).
 *
 * Options: on entry the program's option text (e.g. "rate=0.28" when saving); a loader
 * may point it at "YCbCr" or "Lab" to say which colour space it delivers. */
typedef struct TImageContainer {
    int32_t Width;
    int32_t Height;
    int32_t BytesPerLine; /* on saving: Width * bytes per pixel; not read on loading */
    int32_t PixelFormat;
    uint8_t* Pixels;      /* loading: owned by the library until LibFreeImage */
    uint8_t* Palette;     /* 256 * 3 bytes or null */
    const char* Options;
} TImageContainer;

enum {
    PICTORIX_PLUGIN_OK = 0,
    PICTORIX_PLUGIN_CANNOT_OPEN = 2,
    PICTORIX_PLUGIN_BAD_DATA = 3,
    PICTORIX_PLUGIN_BAD_PIXEL_FORMAT = 4,
    PICTORIX_PLUGIN_CANNOT_CLOSE = 5
};

typedef int32_t (*LibLoadImageFunc)(const char* fileName, const char* extension, TImageContainer* image);
typedef int32_t (*LibSaveImageFunc)(const char* fileName, const char* extension, TImageContainer* image);
typedef int32_t (*LibFreeImageFunc)(TImageContainer* image);
typedef const char* (*LibGetLoadFilterFunc)(void);
typedef const char* (*LibGetSaveFilterFunc)(void);

#define PICTORIX_PLUGIN_INTERFACE_VERSION 2

typedef const char* (*PictorixLastErrorMessageFunc)(void);

/* A picture crossing the interface in memory (interface version 2).
 * Pixels: rows from the top, BytesPerLine apart; PixelFormat 3 is blue, green, red,
 * 4 is blue, green, red, alpha (0 transparent, 255 opaque; the program composites
 * it on white). Metadata blocks are null with size 0 when absent:
 *   Exif  the EXIF data as a TIFF structure, starting with "II*\0" or "MM\0*"
 *         (what a JPEG's APP1 holds after "Exif\0\0")
 *   Xmp   the XMP packet, UTF-8, not null-terminated
 *   Icc   an ICC profile
 * Upright, on decoding: nonzero when the plug-in has applied the format's own
 * orientation (HEIF's transformations, JPEG XL's orientation field), so the program
 * does not turn the picture again by its EXIF orientation.
 * On decoding everything is owned by the plug-in until FreeDecoded (Private is the
 * plug-in's own); on encoding by the program. */
typedef struct PictorixPicture {
    int32_t Width;
    int32_t Height;
    int32_t BytesPerLine;
    int32_t PixelFormat;
    uint8_t* Pixels;
    const uint8_t* Exif;
    uint64_t ExifSize;
    const uint8_t* Xmp;
    uint64_t XmpSize;
    const uint8_t* Icc;
    uint64_t IccSize;
    int32_t Upright;
    void* Private;
} PictorixPicture;

typedef int32_t (*PictorixProbeFunc)(const uint8_t* header, uint64_t length);
typedef int32_t (*PictorixDecodeFunc)(const uint8_t* data, uint64_t size, PictorixPicture* picture);
typedef void (*PictorixFreeDecodedFunc)(PictorixPicture* picture);
typedef int32_t (*PictorixEncodeFunc)(const PictorixPicture* picture, const char* options, uint8_t** bytes,
                                      uint64_t* size);
typedef void (*PictorixFreeEncodedFunc)(uint8_t* bytes);
typedef const char* (*PictorixFormatNameFunc)(void);

typedef struct PictorixPluginFunctions {
    uint32_t Version; /* the interface version the table follows, 1 or more */
    uint32_t Size;    /* sizeof(PictorixPluginFunctions) as the plug-in was built */
    LibLoadImageFunc LoadImage;
    LibSaveImageFunc SaveImage;
    LibFreeImageFunc FreeImage;
    LibGetLoadFilterFunc GetLoadFilter;
    LibGetSaveFilterFunc GetSaveFilter;
    PictorixLastErrorMessageFunc LastErrorMessage;
    /* version 2 */
    uint32_t ProbeLength;
    PictorixProbeFunc Probe;
    PictorixDecodeFunc Decode;
    PictorixFreeDecodedFunc FreeDecoded;
    PictorixEncodeFunc Encode;
    PictorixFreeEncodedFunc FreeEncoded;
    PictorixFormatNameFunc FormatName;
} PictorixPluginFunctions;

typedef const PictorixPluginFunctions* (*PictorixPluginInterfaceFunc)(uint32_t version);

/* Marks a plug-in's exported functions when it is built with hidden visibility. */
#define PICTORIX_PLUGIN_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
}
#endif

#endif /* PICTORIX_PLUGIN_ABI_H */
