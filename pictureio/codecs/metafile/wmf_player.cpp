/*
 * Reads and plays Windows Metafiles that begin with a placeable header. InspectWmf checks that
 * header and the metafile header after it, and turns the bounding box into a pixel size; PlayWmf
 * needs that PictureInfo. PlayWmf sets up a Renderer that maps the box onto the canvas, then walks
 * the records by their word counts until META_EOF or the end of the file. PlayWmfRecord decodes
 * each record's parameters and calls the matching Renderer method. A WmfObjects table lives across
 * all records so that later records can select or delete objects by index.
 */
#include "pictureio/codecs/metafile/wmf_player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/rounding.h"
#include "pictureio/codecs/metafile/renderer.h"

namespace pictorix::metafile {

namespace {

// The WMF object table: every object creation takes the lowest free index.
class WmfObjects {
public:
    // std::set keeps indices ordered, so begin() is the lowest free slot. For example, with slots
    // 0, 1 and 2 and slot 1 deleted, the next object goes into slot 1. With no free slot the
    // object is appended.
    void add(GdiObject object) {
        if (!free_.empty()) {
            const std::size_t i = *free_.begin();
            free_.erase(free_.begin());
            slots_[i] = std::move(object);
        } else {
            slots_.push_back(std::move(object));
        }
    }
    // Returns null for an index past the table or for a deleted slot, so callers can skip such
    // references.
    const GdiObject* find(std::size_t i) const { return i < slots_.size() && slots_[i] ? &*slots_[i] : nullptr; }
    // An unknown or already deleted index changes nothing, so a slot is freed at most once.
    void remove(std::size_t i) {
        if (i < slots_.size() && slots_[i]) {
            slots_[i].reset();
            free_.insert(i);
        }
    }

private:
    std::vector<std::optional<GdiObject>> slots_;
    std::set<std::size_t> free_;
};

// Each point takes 4 bytes: signed 16-bit x, then y. The size is checked before reading and
// widened to 64 bits so the multiplication cannot wrap. For example, at 2 with 3 points the record
// needs 14 bytes.
std::vector<PointD> WmfPoints(const Record& rec, std::size_t at, std::size_t count) {
    rec.need(at + std::uint64_t(count) * 4);
    std::vector<PointD> points(count);
    for (std::size_t i = 0; i < count; ++i)
        points[i] = {double(rec.s16(at + 4 * i)), double(rec.s16(at + 4 * i + 2))};
    return points;
}

// The DIB at the end of a WMF record, split into BITMAPINFO and bits.
std::optional<DibImage> WmfDib(const Record& rec, std::size_t at, unsigned usage) {
    // Checks that the offset lies inside the record before taking the subspan. The packed DIB is
    // then split where its header and colour table end.
    rec.need(at);
    const ByteSpan dib = rec.data.subspan(at);
    const std::uint64_t infoSize = PackedInfoSize(rec, dib, usage);
    if (infoSize > dib.size()) rec.damaged("its bitmap's colour table does not fit in it");
    return DecodeDib(rec, dib.first(std::size_t(infoSize)), dib.subspan(std::size_t(infoSize)), usage, false);
}

// WMF stores parameters last argument first, so y usually comes before x at the lower offset. Only
// the low byte of the function number picks the case. recordWords tells the two forms of DIBBITBLT
// and DIBSTRETCHBLT apart.
void PlayWmfRecord(Renderer& r, WmfObjects& objects, const Record& rec, unsigned recordWords) {
    const unsigned function = rec.type;
    switch (function & 0xFF) {
        case 0x01: r.dc.bkColor = ColorRef(rec.u32(0)); break;                 // SETBKCOLOR
        case 0x02: r.dc.opaqueBackground = rec.u16(0) == 2; break;            // SETBKMODE
        case 0x04: {                                                           // SETROP2
            const int rop = rec.u16(0);
            // A ROP2 outside 1..16 is ignored and the previous one stays.
            if (rop >= 1 && rop <= 16) r.dc.rop2 = rop;
            break;
        }
        case 0x06: r.dc.winding = rec.u16(0) == 2; break;  // SETPOLYFILLMODE
        case 0x09: r.dc.textColor = ColorRef(rec.u32(0)); break;  // SETTEXTCOLOR
        case 0x0B: r.dc.windowOrg = {double(rec.s16(2)), double(rec.s16(0))}; break;  // SETWINDOWORG
        case 0x0C: {                                                                    // SETWINDOWEXT
            const double y = rec.s16(0), x = rec.s16(2);
            // A zero extent on either axis is ignored, leaving the earlier extent.
            if (x != 0 && y != 0) r.dc.windowExt = {x, y};
            break;
        }
        case 0x0F:  // OFFSETWINDOWORG
            r.dc.windowOrg.x += rec.s16(2);
            r.dc.windowOrg.y += rec.s16(0);
            break;
        case 0x10: {  // SCALEWINDOWEXT
            const double yDenom = rec.s16(0), yNum = rec.s16(2), xDenom = rec.s16(4), xNum = rec.s16(6);
            // Any zero factor leaves the extent unchanged. Otherwise each axis scales, e.g. an
            // extent of 1000 with 1/2 becomes 500.
            if (xDenom == 0 || yDenom == 0 || xNum == 0 || yNum == 0) break;
            r.dc.windowExt = {r.dc.windowExt.x * xNum / xDenom, r.dc.windowExt.y * yNum / yDenom};
            break;
        }
        case 0x13: r.lineTo({double(rec.s16(2)), double(rec.s16(0))}); break;  // LINETO
        case 0x14: r.moveTo({double(rec.s16(2)), double(rec.s16(0))}); break;  // MOVETO
        case 0x16:                                                             // INTERSECTCLIPRECT
            // Parameters are stored bottom, right, top, left, so they are read from offset 6 down
            // to 0.
            r.intersectClip(r.pixelRect(rec.s16(6), rec.s16(4), rec.s16(2), rec.s16(0)));
            break;
        case 0x17: case 0x1A: case 0x30: {  // ARC, PIE, CHORD
            const unsigned which = function & 0xFF;
            const ArcKind kind = which == 0x17 ? ArcKind::Arc : which == 0x1A ? ArcKind::Pie : ArcKind::Chord;
            // The bounding box is at offsets 14 to 8, the start point at 6 and 4, and the end
            // point at 2 and 0, each x before y once reversed.
            r.arc(kind, rec.s16(14), rec.s16(12), rec.s16(10), rec.s16(8), {double(rec.s16(6)), double(rec.s16(4))},
                  {double(rec.s16(2)), double(rec.s16(0))});
            break;
        }
        case 0x18: r.ellipse(rec.s16(6), rec.s16(4), rec.s16(2), rec.s16(0)); break;    // ELLIPSE
        case 0x1B: r.rectangle(rec.s16(6), rec.s16(4), rec.s16(2), rec.s16(0)); break;  // RECTANGLE
        case 0x1C:                                                                        // ROUNDRECT
            r.roundRect(rec.s16(10), rec.s16(8), rec.s16(6), rec.s16(4), rec.s16(2), rec.s16(0));
            break;
        case 0x1D: {  // PATBLT
            Blend blend;
            // The ternary ROP code is bits 16 to 23 of the first double word, e.g. 0x00F00021
            // gives 0xF0. It is drawn only when it needs no source, since PATBLT has none.
            blend.rop = (rec.u32(0) >> 16) & 0xFF;
            if (!Rop3UsesSource(blend.rop)) r.blit({}, rec.s16(10), rec.s16(8), rec.s16(6), rec.s16(4), blend);
            break;
        }
        case 0x1E: r.saveDc(); break;                 // SAVEDC
        case 0x27: r.restoreDc(rec.s16(0)); break;    // RESTOREDC
        case 0x1F: r.setPixel({double(rec.s16(6)), double(rec.s16(4))}, ColorRef(rec.u32(0))); break;  // SETPIXEL
        case 0x24: case 0x25: {  // POLYGON, POLYLINE
            const std::vector<PointD> points = WmfPoints(rec, 2, rec.u16(0));
            if ((function & 0xFF) == 0x24) r.polyPolygon({points});
            else r.polyline(points);
            break;
        }
        case 0x38: {  // POLYPOLYGON
            const std::size_t polygons = rec.u16(0);
            // The layout is the polygon count, one point count per polygon, then all points. For 2
            // polygons of 3 and 4 points, points start at 6 and the second polygon at 18.
            std::size_t at = 2 + 2 * polygons;
            rec.need(at);
            std::vector<std::vector<PointD>> all;
            for (std::size_t i = 0; i < polygons; ++i) {
                const std::size_t count = rec.u16(2 + 2 * i);
                all.push_back(WmfPoints(rec, at, count));
                at += 4 * count;
            }
            r.polyPolygon(all);
            break;
        }
        case 0x2D: {  // SELECTOBJECT
            // Selecting an unknown or deleted index does nothing.
            if (const GdiObject* object = objects.find(rec.u16(0))) Select(r, *object);
            break;
        }
        case 0xF0: objects.remove(rec.u16(0)); break;  // DELETEOBJECT
        case 0xFA:                                      // CREATEPENINDIRECT
            // Style at 0, width x at 2 and colour at 6; the word at 4 is not read. These pens are
            // made with cosmetic false.
            objects.add(MakePen(rec.u16(0), rec.s16(2), ColorRef(rec.u32(6)), false));
            break;
        case 0xFC: objects.add(MakeBrush(rec.u16(0), ColorRef(rec.u32(2)), rec.u16(6))); break;  // CREATEBRUSHINDIRECT
        // The usage word is at offset 2 and the packed DIB starts at 4.
        case 0x42: objects.add(PatternBrush(WmfDib(rec, 4, rec.u16(2)))); break;  // DIBCREATEPATTERNBRUSH
        case 0xF7: case 0xF8: case 0xF9: case 0xFB: case 0xFF:  // palette, brush, pattern brush, font, region
            // Object kinds that are not drawn still take a slot, so later indices line up with the
            // file's numbering.
            objects.add(std::monostate{});
            break;
        case 0x32: {  // EXTTEXTOUT: only the opaque rectangle
            const unsigned options = rec.u16(6);
            // Only option bit 0x0002 paints anything: the rectangle at offsets 8 to 14, read as
            // left, top, right, bottom.
            if (options & 0x0002)
                r.opaqueRect(r.pixelRect(rec.s16(8), rec.s16(10), rec.s16(12), rec.s16(14)));
            break;
        }
        case 0x40: case 0x41: {  // DIBBITBLT, DIBSTRETCHBLT
            const bool stretch = (function & 0xFF) == 0x41;
            // The high byte of the function number is compared with the parameter words. A record
            // whose size is exactly that plus the 3 header words carries no bitmap. For example,
            // function 0x0940 without a bitmap is 12 words long.
            const bool withBitmap = recordWords != (function >> 8) + 3;
            const std::size_t at = withBitmap ? 4 : 6;  // the form without a bitmap has a reserved word
            Blend blend;
            blend.rop = (rec.u32(0) >> 16) & 0xFF;
            double srcW, srcH, ySrc, xSrc, destW, destH, yDest, xDest;
            std::size_t dibAt;
            if (stretch) {
                srcH = rec.s16(at), srcW = rec.s16(at + 2), ySrc = rec.s16(at + 4), xSrc = rec.s16(at + 6);
                destH = rec.s16(at + 8), destW = rec.s16(at + 10), yDest = rec.s16(at + 12), xDest = rec.s16(at + 14);
                dibAt = at + 16;
            } else {
                ySrc = rec.s16(at), xSrc = rec.s16(at + 2), destH = rec.s16(at + 4), destW = rec.s16(at + 6);
                yDest = rec.s16(at + 8), xDest = rec.s16(at + 10);
                // BITBLT does not scale: the source rectangle has the destination's size.
                srcW = destW, srcH = destH;
                dibAt = at + 12;
            }
            if (!withBitmap) {
                // Without a bitmap, only a ROP that needs no source is drawn; any other is
                // skipped.
                if (!Rop3UsesSource(blend.rop)) r.blit({}, xDest, yDest, destW, destH, blend);
                break;
            }
            // These records carry no usage word, so 0 is passed as the colour usage.
            const auto image = WmfDib(rec, dibAt, 0);
            if (image) r.blit(DibSource(*image, xSrc, ySrc, srcW, srcH), xDest, yDest, destW, destH, blend);
            break;
        }
        case 0x43: {  // STRETCHDIB
            Blend blend;
            blend.rop = (rec.u32(0) >> 16) & 0xFF;
            const unsigned usage = rec.u16(4);
            const double srcH = rec.s16(6), srcW = rec.s16(8), ySrc = rec.s16(10), xSrc = rec.s16(12);
            const double destH = rec.s16(14), destW = rec.s16(16), yDest = rec.s16(18), xDest = rec.s16(20);
            const auto image = WmfDib(rec, 22, usage);
            if (image) r.blit(DibSource(*image, xSrc, ySrc, srcW, srcH), xDest, yDest, destW, destH, blend);
            break;
        }
        case 0x33: {  // SETDIBTODEV
            const unsigned usage = rec.u16(0);
            // The start scan goes to DibSource as firstScan. The destination has the DIB
            // rectangle's size, and the default Blend copies the source.
            const double startScan = rec.u16(4);
            const double yDib = rec.s16(6), xDib = rec.s16(8), height = rec.s16(10), width = rec.s16(12);
            const double yDest = rec.s16(14), xDest = rec.s16(16);
            const auto image = WmfDib(rec, 18, usage);
            if (image) r.blit(DibSource(*image, xDib, yDib, width, height, startScan), xDest, yDest, width, height, Blend{});
            break;
        }
        default: break;  // text, palettes, regions, escapes and the rest
    }
}

}  // namespace

PictureInfo InspectWmf(ByteSpan file) {
    if (file.size() < kPlaceableSize + kWmfHeaderSize)
        Fail(Kind::Wmf, "file is truncated: it is shorter than the placeable and metafile headers");
    unsigned checksum = 0;
    // XOR of the first ten 16-bit words of the placeable header, compared with the word at offset
    // 20.
    for (std::size_t i = 0; i < 20; i += 2) checksum ^= ReadLE16(file, i);
    const unsigned stored = ReadLE16(file, 20);
    if (checksum != stored)
        Fail(Kind::Wmf, "the placeable header's checksum is " + Hex(stored, 4) + ", but its fields give " +
                            Hex(checksum, 4));
    PictureInfo info;
    info.kind = Kind::Wmf;
    // Box coordinates are signed 16-bit values.
    info.boxLeft = static_cast<std::int16_t>(ReadLE16(file, 6));
    info.boxTop = static_cast<std::int16_t>(ReadLE16(file, 8));
    info.boxRight = static_cast<std::int16_t>(ReadLE16(file, 10));
    info.boxBottom = static_cast<std::int16_t>(ReadLE16(file, 12));
    const unsigned unitsPerInch = ReadLE16(file, 14);
    if (unitsPerInch == 0) Fail(Kind::Wmf, "the placeable header gives 0 units per inch");

    const unsigned type = ReadLE16(file, kPlaceableSize), headerWords = ReadLE16(file, kPlaceableSize + 2);
    // The type must be 1 or 2, and the header must state its own size in words.
    if ((type != 1 && type != 2) || headerWords != kWmfHeaderSize / 2)
        Fail(Kind::Wmf, "the metafile header after the placeable header is not valid");
    info.firstRecord = kPlaceableSize + kWmfHeaderSize;

    // A reversed box still gives a positive size because of abs. For example, a box 2880 units
    // wide at 1440 units per inch is 2 × kScreenDpi pixels.
    const double width = std::abs(info.boxRight - info.boxLeft) * kScreenDpi / unitsPerInch;
    const double height = std::abs(info.boxBottom - info.boxTop) * kScreenDpi / unitsPerInch;
    info.width = RoundToInt(width);
    info.height = RoundToInt(height);
    // A box narrower than half a pixel after rounding is refused.
    if (info.width < 1 || info.height < 1)
        Fail(Kind::Wmf, "the placeable bounding box is empty (" + std::to_string(info.boxLeft) + "," +
                            std::to_string(info.boxTop) + " to " + std::to_string(info.boxRight) + "," +
                            std::to_string(info.boxBottom) + ")");
    CheckPictureSize(info.width, info.height, "WMF");
    return info;
}

void PlayWmf(ByteSpan file, const PictureInfo& info, Canvas& canvas) {
    // The placeable box is the initial window; the viewport is the picture.
    Renderer r(canvas, Kind::Wmf, Affine{});
    // Anisotropic mapping scales each axis on its own, so the box fills the picture exactly. The
    // viewport origin stays at 0,0.
    r.dc.mapMode = kMmAnisotropic;
    r.dc.windowOrg = {double(info.boxLeft), double(info.boxTop)};
    r.dc.windowExt = {double(info.boxRight - info.boxLeft), double(info.boxBottom - info.boxTop)};
    r.dc.viewportExt = {double(info.width), double(info.height)};
    WmfObjects objects;
    std::size_t pos = info.firstRecord;
    // Each record starts with a 6-byte header: its size in 16-bit words as 32 bits, then the
    // function number.
    while (pos < file.size()) {
        if (file.size() - pos < 6)
            Fail(Kind::Wmf, "file is truncated: the record at offset " + std::to_string(pos) + " is cut short");
        const std::uint64_t words = ReadLE32(file, pos);
        const unsigned function = ReadLE16(file, pos + 4);
        if (words < 3)
            Fail(Kind::Wmf, "record at offset " + std::to_string(pos) + " has a size of " + std::to_string(words) +
                                " words, less than its own header");
        // words is 64-bit, so doubling a large 32-bit count cannot overflow before the bounds
        // check.
        if (words * 2 > file.size() - pos)
            Fail(Kind::Wmf, "file is truncated: record " + Hex(function, 4) + " at offset " + std::to_string(pos) +
                                " runs past the end of the file");
        // Bytes after META_EOF are never read. A file with no META_EOF ends when its records run
        // out.
        if (function == 0x0000) break;  // META_EOF
        // The record's data excludes the 6-byte header, so parameter offsets count from 0.
        const Record rec{Kind::Wmf, file.subspan(pos + 6, std::size_t(words * 2 - 6)), pos, function};
        PlayWmfRecord(r, objects, rec, static_cast<unsigned>(words));
        pos += std::size_t(words * 2);
    }
}

}  // namespace pictorix::metafile
