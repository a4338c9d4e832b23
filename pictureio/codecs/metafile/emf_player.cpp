/*
 * Plays enhanced metafiles onto a Canvas through the shared Renderer. InspectEmf reads EMR_HEADER
 * and returns the PictureInfo that PlayEmf needs: the picture size at 96 dpi, the frame in
 * reference-device pixels, the device's pixels per millimetre, and where the first record starts.
 * PlayEmf then walks the records, checks each one's size against the file, and hands it to
 * EmfPlayer::play, stopping at EMR_EOF or at the end of the file. EmfPlayer turns records into
 * Renderer calls and device-context state changes. It keeps the file's own pens and brushes in a
 * map keyed by object index. Record types it does not handle are skipped without error.
 */
#include "pictureio/codecs/metafile/emf_player.h"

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

std::vector<PointD> EmfPoints(const Record& rec, std::size_t at, std::uint64_t count, bool small) {
    const std::size_t size = small ? 4 : 8;
    rec.need(at + count * size);
    std::vector<PointD> points(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::size_t p = at + i * size;
        points[i] = small ? PointD{double(rec.s16(p)), double(rec.s16(p + 2))}
                          : PointD{double(rec.s32(p)), double(rec.s32(p + 4))};
    }
    return points;
}

// The rectangles of a RegionData object (header of 32 bytes, then RECTL entries).
std::vector<std::array<double, 4>> RegionRects(const Record& rec, std::size_t at, std::uint64_t size) {
    rec.need(at + size);
    if (size < 32) rec.damaged("its region is cut short");
    // nCount sits at offset 8 of the 32-byte RGNDATAHEADER. Each rectangle takes 16 bytes, so a
    // 64-byte region has room for exactly two.
    const std::uint64_t count = rec.u32(at + 8);
    if (32 + count * 16 > size) rec.damaged("its region's rectangles do not fit in it");
    std::vector<std::array<double, 4>> rects(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const std::size_t p = at + 32 + 16 * i;
        rects[i] = {double(rec.s32(p)), double(rec.s32(p + 4)), double(rec.s32(p + 8)), double(rec.s32(p + 12))};
    }
    return rects;
}

// A DIB at offsets inside an EMF record; nullopt when the record carries none.
std::optional<DibImage> EmfDib(const Record& rec, std::uint32_t offInfo, std::uint32_t infoSize, std::uint32_t offBits,
                               std::uint32_t bitsSize, unsigned usage, bool wantAlpha = false) {
    // A zero BITMAPINFO size means the record carries no bitmap, and DecodeDib is never called.
    if (infoSize == 0) return std::nullopt;
    const ByteSpan info = rec.bytes(offInfo, infoSize);
    const ByteSpan bits = rec.bytes(offBits, bitsSize);
    return DecodeDib(rec, info, bits, usage, wantAlpha);
}

Affine ReadXform(const Record& rec, std::size_t at) {
    // The six XFORM floats are read in file order.
    return {rec.f32(at), rec.f32(at + 4), rec.f32(at + 8), rec.f32(at + 12), rec.f32(at + 16), rec.f32(at + 20)};
}

// The state of one playback: the renderer and its device context, the header's scale for fixed
// mapping modes, and the objects created so far.
struct EmfPlayer {
    Renderer& r;
    const PictureInfo& info;
    std::map<std::uint32_t, GdiObject> objects;

    void setMapMode(int mode) {
        // Fixed modes: units per millimetre, y up.
        double unitsPerMm = 0;
        // Fixed modes set the window extent to units per millimetre and the viewport extent to
        // device pixels per millimetre with y negated, so logical y grows upward. With MM_LOMETRIC
        // at 3.78 px/mm, 10 units map to 3.78 pixels.
        switch (mode) {
            // MM_TEXT maps one unit to one device pixel with y down; unitsPerMm stays 0, so the
            // block below leaves this mapping alone.
            case kMmText: r.dc.windowExt = r.dc.viewportExt = {1, 1}; break;
            case kMmLoMetric: unitsPerMm = 10; break;
            case kMmHiMetric: unitsPerMm = 100; break;
            case kMmLoEnglish: unitsPerMm = 100 / 25.4; break;
            case kMmHiEnglish: unitsPerMm = 1000 / 25.4; break;
            case kMmTwips: unitsPerMm = 1440 / 25.4; break;
            case kMmIsotropic:
                // Entering MM_ISOTROPIC from another mode starts it at the MM_LOMETRIC scale.
                // Selecting it again keeps its current extents, as MM_ANISOTROPIC always does.
                if (r.dc.mapMode != kMmIsotropic) unitsPerMm = 10;  // starts as MM_LOMETRIC
                break;
            case kMmAnisotropic: break;
            // Unknown modes are ignored and leave mapMode unchanged.
            default: return;
        }
        if (unitsPerMm > 0) {
            r.dc.windowExt = {unitsPerMm, unitsPerMm};
            r.dc.viewportExt = {info.pixelsPerMmX, -info.pixelsPerMmY};
        }
        r.dc.mapMode = mode;
    }
    // An object by index: created by the file, or a stock object (index | 0x80000000).
    std::optional<GdiObject> lookup(std::uint32_t index) const {
        // The high bit marks a stock object, and the remaining bits give its number. An index the
        // file never created gives nullopt, so a SELECTOBJECT naming it does nothing.
        if (index & 0x80000000u) return StockObject(index & 0x7FFFFFFFu);
        const auto it = objects.find(index);
        if (it == objects.end()) return std::nullopt;
        return it->second;
    }

    // Records 9, 11, 31 and 32 change the extents only in these two modes and are ignored in every
    // other mode.
    bool extentsAdjustable() const { return r.dc.mapMode == kMmIsotropic || r.dc.mapMode == kMmAnisotropic; }

    void bitmapRecord(const Record& rec) {
        switch (rec.type) {
            case 76: case 77: case 114: case 116: {  // BITBLT, STRETCHBLT, ALPHABLEND, TRANSPARENTBLT
                // BITBLT, STRETCHBLT, ALPHABLEND and TRANSPARENTBLT share one layout up to offset
                // 100. It holds the destination at 24, the operation field at 40, the source
                // origin at 44, the source transform at 52, the usage at 80 and the DIB offsets
                // and sizes at 84 to 96.
                const double xDest = rec.s32(24), yDest = rec.s32(28), cxDest = rec.s32(32), cyDest = rec.s32(36);
                const std::uint32_t op = rec.u32(40);
                const double xSrc = rec.s32(44), ySrc = rec.s32(48);
                Affine xformSrc = ReadXform(rec, 52);
                // A source transform with non-finite entries is replaced by the identity.
                if (!xformSrc.finite()) xformSrc = Affine{};
                const unsigned usage = rec.u32(80);
                const std::uint32_t offBmi = rec.u32(84), cbBmi = rec.u32(88), offBits = rec.u32(92),
                                    cbBits = rec.u32(96);
                double cxSrc = cxDest, cySrc = cyDest;
                // BITBLT has no source size, so the source takes the destination's size; the other
                // three records store it at offset 100.
                if (rec.type != 76) cxSrc = rec.s32(100), cySrc = rec.s32(104);
                Blend blend;
                if (rec.type == 114) {
                    blend.mode = Blend::Mode::Alpha;
                    // For ALPHABLEND the field is a BLENDFUNCTION. Constant alpha is in byte 2 and
                    // the AC_SRC_ALPHA flag in byte 3: 0x01FF0000 gives alpha 255 with per-pixel
                    // alpha.
                    blend.constantAlpha = int((op >> 16) & 0xFF);
                    blend.sourceAlpha = ((op >> 24) & 0x01) != 0;  // AC_SRC_ALPHA
                } else if (rec.type == 116) {
                    blend.mode = Blend::Mode::Transparent;
                    // For TRANSPARENTBLT the field is the colour that is treated as transparent.
                    blend.key = ColorRef(op);
                } else {
                    // Otherwise byte 2 is the ternary raster-op index: SRCCOPY, 0x00CC0020, gives
                    // 0xCC.
                    blend.rop = (op >> 16) & 0xFF;
                }
                // Alpha bytes are extracted only for ALPHABLEND.
                const auto image = EmfDib(rec, offBmi, cbBmi, offBits, cbBits, usage, rec.type == 114);
                if (!image) {
                    // Without a drawable bitmap, only a raster op that ignores the source is still
                    // drawn, with an empty source. Alpha and transparent blends then draw nothing.
                    if (blend.mode == Blend::Mode::Rop && !Rop3UsesSource(blend.rop))
                        r.blit({}, xDest, yDest, cxDest, cyDest, blend);
                    break;
                }
                // The source is a device context: its origin is the top left.
                const PointD s0 = xformSrc({xSrc, ySrc}), s1 = xformSrc({xSrc + cxSrc, ySrc + cySrc});
                r.blit({&*image, s0.x, s0.y, s1.x - s0.x, s1.y - s0.y}, xDest, yDest, cxDest, cyDest, blend);
                break;
            }
            case 80: {  // SETDIBITSTODEVICE
                const double xDest = rec.s32(24), yDest = rec.s32(28), xSrc = rec.s32(32), ySrc = rec.s32(36);
                const double cx = rec.s32(40), cy = rec.s32(44);
                // SETDIBITSTODEVICE does not stretch: the destination has the source's size. The
                // usage is at offset 64, and the start scan at 68 goes to DibSource. A record
                // without a drawable bitmap draws nothing.
                const auto image = EmfDib(rec, rec.u32(48), rec.u32(52), rec.u32(56), rec.u32(60), rec.u32(64));
                const double startScan = rec.u32(68);
                if (image) r.blit(DibSource(*image, xSrc, ySrc, cx, cy, startScan), xDest, yDest, cx, cy, Blend{});
                break;
            }
            case 81: {  // STRETCHDIBITS
                const double xDest = rec.s32(24), yDest = rec.s32(28), xSrc = rec.s32(32), ySrc = rec.s32(36);
                const double cxSrc = rec.s32(40), cySrc = rec.s32(44);
                Blend blend;
                // STRETCHDIBITS keeps its raster op at offset 68, with the index in byte 2, and
                // its destination size at 72.
                blend.rop = (rec.u32(68) >> 16) & 0xFF;
                const double cxDest = rec.s32(72), cyDest = rec.s32(76);
                const auto image = EmfDib(rec, rec.u32(48), rec.u32(52), rec.u32(56), rec.u32(60), rec.u32(64));
                if (image) r.blit(DibSource(*image, xSrc, ySrc, cxSrc, cySrc), xDest, yDest, cxDest, cyDest, blend);
                else if (!Rop3UsesSource(blend.rop)) r.blit({}, xDest, yDest, cxDest, cyDest, blend);
                break;
            }
            default: break;
        }
    }

    void play(const Record& rec) {
        switch (rec.type) {
            case 2: case 3: case 4: case 5: case 6:        // POLYBEZIER .. POLYLINETO
            case 85: case 86: case 87: case 88: case 89: {  // the same with 16-bit points
                const bool small = rec.type >= 85;
                // The 16-bit variants 85 to 89 map onto 2 to 6 by subtracting 83: POLYLINE16 (87)
                // becomes 4, polyline. The count is at offset 24 and the points start at 28.
                const unsigned kind = small ? rec.type - 83 : rec.type;
                const std::vector<PointD> points = EmfPoints(rec, 28, rec.u32(24), small);
                switch (kind) {
                    case 2: r.polyBezier(points); break;
                    // POLYGON is drawn as a polyPolygon with a single shape.
                    case 3: r.polyPolygon({points}); break;
                    case 4: r.polyline(points); break;
                    case 5: r.polyBezierTo(points); break;
                    case 6: r.polylineTo(points); break;
                }
                break;
            }
            case 7: case 8: case 90: case 91: {  // POLYPOLYLINE, POLYPOLYGON (and 16-bit)
                const bool small = rec.type >= 90;
                const std::uint64_t polys = rec.u32(24), total = rec.u32(28);
                // The per-shape counts start at offset 32. Their sum may not exceed the declared
                // total, and only that many points are read, starting right after the counts.
                rec.need(32 + polys * 4);
                std::uint64_t sum = 0;
                for (std::uint64_t i = 0; i < polys; ++i) sum += rec.u32(32 + std::size_t(i) * 4);
                if (sum > total) rec.damaged("its point counts add up to more than its points");
                std::size_t at = 32 + std::size_t(polys) * 4;
                // With counts 3 and 4 and a total of 7, seven points are read from offset 40, then
                // split into shapes of 3 and 4. Every slice fits because `all` holds exactly `sum`
                // points.
                const std::vector<PointD> all = EmfPoints(rec, at, sum, small);
                std::vector<std::vector<PointD>> shapes;
                std::size_t first = 0;
                for (std::uint64_t i = 0; i < polys; ++i) {
                    const std::size_t count = rec.u32(32 + std::size_t(i) * 4);
                    shapes.emplace_back(all.begin() + std::ptrdiff_t(first), all.begin() + std::ptrdiff_t(first + count));
                    first += count;
                }
                if (rec.type == 8 || rec.type == 91) r.polyPolygon(shapes);
                else r.polyPolyline(shapes);
                break;
            }
            case 56: case 92: {  // POLYDRAW, POLYDRAW16
                const bool small = rec.type == 92;
                const std::uint64_t count = rec.u32(24);
                const std::vector<PointD> points = EmfPoints(rec, 28, count, small);
                // POLYDRAW's type bytes, one per point, follow straight after the points.
                const ByteSpan types = rec.bytes(28 + count * (small ? 4 : 8), count);
                r.polyDraw(points, std::vector<std::uint8_t>(types.begin(), types.end()));
                break;
            }
            case 9: case 11: {  // SETWINDOWEXTEX, SETVIEWPORTEXTEX
                const double x = rec.s32(8), y = rec.s32(12);
                // Zero extents are ignored.
                if (!extentsAdjustable() || x == 0 || y == 0) break;
                (rec.type == 9 ? r.dc.windowExt : r.dc.viewportExt) = {x, y};
                break;
            }
            case 10: r.dc.windowOrg = {double(rec.s32(8)), double(rec.s32(12))}; break;    // SETWINDOWORGEX
            case 12: r.dc.viewportOrg = {double(rec.s32(8)), double(rec.s32(12))}; break;  // SETVIEWPORTORGEX
            case 31: case 32: {  // SCALEVIEWPORTEXTEX, SCALEWINDOWEXTEX
                const double xNum = rec.s32(8), xDenom = rec.s32(12), yNum = rec.s32(16), yDenom = rec.s32(20);
                if (!extentsAdjustable() || xNum == 0 || xDenom == 0 || yNum == 0 || yDenom == 0) break;
                PointD& ext = rec.type == 31 ? r.dc.viewportExt : r.dc.windowExt;
                // Each axis is multiplied by its own ratio: an extent of 1000 scaled by 1/2
                // becomes 500. A zero numerator or denominator leaves the extents unchanged.
                ext = {ext.x * xNum / xDenom, ext.y * yNum / yDenom};
                break;
            }
            case 15: r.setPixel({double(rec.s32(8)), double(rec.s32(12))}, ColorRef(rec.u32(16))); break;  // SETPIXELV
            case 17: setMapMode(int(rec.u32(8))); break;
            // Mode 2 is OPAQUE for the background and WINDING for polygon fill; any other value
            // clears the flag.
            case 18: r.dc.opaqueBackground = rec.u32(8) == 2; break;  // SETBKMODE
            case 19: r.dc.winding = rec.u32(8) == 2; break;           // SETPOLYFILLMODE
            case 20: {                                                 // SETROP2
                const std::uint32_t rop = rec.u32(8);
                // Only the 16 defined ROP2 codes are accepted; other values keep the current one.
                if (rop >= 1 && rop <= 16) r.dc.rop2 = int(rop);
                break;
            }
            case 24: r.dc.textColor = ColorRef(rec.u32(8)); break;  // SETTEXTCOLOR
            case 25: r.dc.bkColor = ColorRef(rec.u32(8)); break;    // SETBKCOLOR
            case 27: r.moveTo({double(rec.s32(8)), double(rec.s32(12))}); break;  // MOVETOEX
            case 30:                                                              // INTERSECTCLIPRECT
                // pixelRect turns the logical rectangle into output pixels before it is
                // intersected with the clip.
                r.intersectClip(r.pixelRect(rec.s32(8), rec.s32(12), rec.s32(16), rec.s32(20)));
                break;
            case 33: r.saveDc(); break;
            case 34: r.restoreDc(rec.s32(8)); break;
            case 35: {  // SETWORLDTRANSFORM
                const Affine x = ReadXform(rec, 8);
                if (x.finite()) r.dc.world = x;
                break;
            }
            case 36: {  // MODIFYWORLDTRANSFORM
                const Affine x = ReadXform(rec, 8);
                const std::uint32_t mode = rec.u32(32);
                // Mode 1 resets to the identity whatever the matrix holds. Modes 2 and 3 combine
                // the matrix with the current transform, with x first or second in Then, and mode
                // 4 replaces it. A non-finite matrix, or any other mode, leaves the transform as
                // it was.
                if (mode == 1) r.dc.world = Affine{};
                else if (!x.finite()) break;
                else if (mode == 2) r.dc.world = Then(x, r.dc.world);
                else if (mode == 3) r.dc.world = Then(r.dc.world, x);
                else if (mode == 4) r.dc.world = x;
                break;
            }
            case 37: {  // SELECTOBJECT
                if (const auto object = lookup(rec.u32(8))) Select(r, *object);
                break;
            }
            case 38:  // CREATEPEN
                // The index is at 8, the style at 12, the width (x of a POINTL) at 16 and the
                // colour at 24. Creating an index that already exists replaces its object.
                objects[rec.u32(8)] = MakePen(rec.u32(12), rec.s32(16), ColorRef(rec.u32(24)), false);
                break;
            case 39:  // CREATEBRUSHINDIRECT
                objects[rec.u32(8)] = MakeBrush(rec.u32(12), ColorRef(rec.u32(16)), rec.u32(20));
                break;
            // Deleting an index that is not in the map does nothing.
            case 40: objects.erase(rec.u32(8)); break;  // DELETEOBJECT
            case 95: {                                   // EXTCREATEPEN
                const std::uint32_t style = rec.u32(28);
                // Only PS_GEOMETRIC pens are geometric; any other type is passed as cosmetic in
                // MakePen's last argument. A BS_NULL brush style makes the pen invisible.
                const bool geometric = (style & 0x000F0000u) == 0x00010000u;
                Pen pen = MakePen(style, rec.u32(32), ColorRef(rec.u32(40)), !geometric);
                if (rec.u32(36) == kBsNull) pen.visible = false;
                objects[rec.u32(8)] = pen;
                break;
            }
            case 93: case 94:  // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
                // The usage is at 12 and the DIB offsets and sizes at 16 to 28. A record without a
                // drawable DIB hands nullopt to PatternBrush.
                objects[rec.u32(8)] =
                    PatternBrush(EmfDib(rec, rec.u32(16), rec.u32(20), rec.u32(24), rec.u32(28), rec.u32(12)));
                break;
            case 41:  // ANGLEARC
                // The centre and radius are integers; the start and sweep angles are floats.
                r.angleArc({double(rec.s32(8)), double(rec.s32(12))}, rec.u32(16), rec.f32(20), rec.f32(24));
                break;
            case 42: r.ellipse(rec.s32(8), rec.s32(12), rec.s32(16), rec.s32(20)); break;
            case 43: r.rectangle(rec.s32(8), rec.s32(12), rec.s32(16), rec.s32(20)); break;
            case 44: r.roundRect(rec.s32(8), rec.s32(12), rec.s32(16), rec.s32(20), rec.s32(24), rec.s32(28)); break;
            case 45: case 46: case 47: case 55: {  // ARC, CHORD, PIE, ARCTO
                const ArcKind kind = rec.type == 45 ? ArcKind::Arc
                                     : rec.type == 46 ? ArcKind::Chord
                                     : rec.type == 47 ? ArcKind::Pie
                                                      : ArcKind::ArcTo;
                r.arc(kind, rec.s32(8), rec.s32(12), rec.s32(16), rec.s32(20), {double(rec.s32(24)), double(rec.s32(28))},
                      {double(rec.s32(32)), double(rec.s32(36))});
                break;
            }
            case 54: r.lineTo({double(rec.s32(8)), double(rec.s32(12))}); break;  // LINETO
            case 57: r.dc.clockwise = rec.u32(8) == 2; break;                      // SETARCDIRECTION
            case 59: r.beginPath(); break;
            case 60: r.endPath(); break;
            case 61: r.closeFigure(); break;
            case 62: r.fillPath(); break;
            case 63: r.strokeAndFillPath(); break;
            case 64: r.strokePath(); break;
            case 66: r.widenPath(); break;
            case 67: r.selectClipPath(rec.u32(8)); break;
            case 68: r.abortPath(); break;
            case 71: case 74: {  // FILLRGN, PAINTRGN: rectangles in logical units
                // The region size is at 24. FILLRGN names its brush by object index at 28, and its
                // region starts at 32. PAINTRGN uses the current brush, and its region starts at
                // 28. An index that is not a brush draws nothing.
                const std::uint32_t size = rec.u32(24);
                Brush brush = r.dc.brush;
                std::size_t at = 28;
                if (rec.type == 71) {
                    const auto object = lookup(rec.u32(28));
                    const Brush* chosen = object ? std::get_if<Brush>(&*object) : nullptr;
                    if (!chosen) break;
                    brush = *chosen;
                    at = 32;
                }
                std::vector<IRect> rects;
                for (const auto& q : RegionRects(rec, at, size)) rects.push_back(r.pixelRect(q[0], q[1], q[2], q[3]));
                r.fillRects(rects, brush);
                break;
            }
            // A zero-size region with RGN_COPY removes clipping; with any other mode it is
            // ignored.
            case 75: {  // EXTSELECTCLIPRGN: the region (device units) counts as its bounding box
                const std::uint32_t size = rec.u32(8), mode = rec.u32(12);
                if (size == 0) {
                    if (mode == 5) r.clearClip();  // RGN_COPY without a region: no clipping
                    break;
                }
                const auto rects = RegionRects(rec, 16, size);
                // Only RGN_AND (1) and RGN_COPY (5) are applied; other modes and empty regions
                // leave the clip unchanged. The rectangles are merged into one bounding box,
                // starting from the kFar extremes.
                if (rects.empty() || (mode != 1 && mode != 5)) break;
                double l = kFar, t = kFar, rr = -kFar, b = -kFar;
                for (const auto& q : rects) {
                    l = std::min(l, q[0]), t = std::min(t, q[1]), rr = std::max(rr, q[2]), b = std::max(b, q[3]);
                }
                // The region is in device units, so it is mapped with deviceToOutput rather than
                // the logical mapping that pixelRect uses.
                const IRect box = Renderer::PixelRect(r.deviceToOutput(), l, t, rr, b);
                if (mode == 1) r.intersectClip(box);
                else r.setClip(box);
                break;
            }
            case 83: case 84: {  // EXTTEXTOUTA/W: only the opaque rectangle
                // Bit 0x0002 of the options at 52 is ETO_OPAQUE, and its rectangle is at 56. The
                // text itself is never drawn.
                if (rec.u32(52) & 0x0002)
                    r.opaqueRect(r.pixelRect(rec.s32(56), rec.s32(60), rec.s32(64), rec.s32(68)));
                break;
            }
            case 76: case 77: case 80: case 81: case 114: case 116: bitmapRecord(rec); break;
            default: break;  // text, fonts, palettes, comments and the rest
        }
    }
};

}  // namespace

PictureInfo InspectEmf(ByteSpan file) {
    // The header size at offset 4 is also where the first record begins, and it must fit in the
    // file.
    if (file.size() < kEmfMinHeaderSize) Fail(Kind::Emf, "file is truncated: the header is cut short");
    const std::uint32_t headerSize = ReadLE32(file, 4);
    if (headerSize < kEmfMinHeaderSize) Fail(Kind::Emf, "the header's size " + std::to_string(headerSize) + " is not valid");
    if (headerSize > file.size()) Fail(Kind::Emf, "file is truncated: the header runs past the end of the file");
    PictureInfo info;
    info.kind = Kind::Emf;
    info.firstRecord = headerSize;
    const auto s32 = [&](std::size_t at) { return double(static_cast<std::int32_t>(ReadLE32(file, at))); };
    const double boundsLeft = s32(8), boundsTop = s32(12), boundsRight = s32(16), boundsBottom = s32(20);
    double frameLeft = s32(24), frameTop = s32(28), frameRight = s32(32), frameBottom = s32(36);
    // The reference device's size in pixels is at 72 and in millimetres at 80.
    const double devicePxX = ReadLE32(file, 72), devicePxY = ReadLE32(file, 76);
    double deviceMmX = ReadLE32(file, 80), deviceMmY = ReadLE32(file, 84);
    // The micrometre sizes, when the header has them, are the precise ones.
    const std::uint32_t descriptionChars = ReadLE32(file, 60), descriptionAt = ReadLE32(file, 64);
    // The micrometre fields at 100 and 104 are used only when the header covers them and no
    // description string starts inside them.
    if (headerSize >= 108 && (descriptionChars == 0 || descriptionAt >= 108)) {
        const double umX = ReadLE32(file, 100), umY = ReadLE32(file, 104);
        if (umX > 0 && umY > 0) deviceMmX = umX / 1000, deviceMmY = umY / 1000;
    }
    // The pixels-per-millimetre values change only when all four sizes are positive; otherwise
    // PictureInfo keeps its own values.
    if (devicePxX > 0 && devicePxY > 0 && deviceMmX > 0 && deviceMmY > 0) {
        info.pixelsPerMmX = devicePxX / deviceMmX;
        info.pixelsPerMmY = devicePxY / deviceMmY;
    }
    if (frameRight <= frameLeft || frameBottom <= frameTop) {
        // No frame: take the bounds, inclusive device pixels, as the picture.
        if (boundsRight < boundsLeft || boundsBottom < boundsTop)
            Fail(Kind::Emf, "the picture has no size: its frame and bounds are empty");
        // The bounds are inclusive, hence the + 1. Pixels become 0.01 mm as px * 100 / px-per-mm:
        // bounds 0 to 99 at 4 px/mm give a frame from 0 to 2500.
        frameLeft = boundsLeft * 100 / info.pixelsPerMmX;
        frameTop = boundsTop * 100 / info.pixelsPerMmY;
        frameRight = (boundsRight + 1) * 100 / info.pixelsPerMmX;
        frameBottom = (boundsBottom + 1) * 100 / info.pixelsPerMmY;
    }
    // The frame is in 0.01 mm; the picture is its size at 96 dpi.
    const double width = (frameRight - frameLeft) * kScreenDpi / 2540;
    const double height = (frameBottom - frameTop) * kScreenDpi / 2540;
    // The sizes are capped at 1e12 before the cast to long long, so a huge frame fails
    // CheckPictureSize instead of overflowing the conversion.
    CheckPictureSize(static_cast<long long>(std::min(width, 1e12)), static_cast<long long>(std::min(height, 1e12)), "EMF");
    info.width = RoundToInt(width);
    info.height = RoundToInt(height);
    // A frame that rounds to zero pixels, such as 0.4 pixels wide, is refused.
    if (info.width < 1 || info.height < 1)
        Fail(Kind::Emf, "the picture frame is smaller than one pixel");
    CheckPictureSize(info.width, info.height, "EMF");
    // The frame is stored in reference-device pixels, which is what PlayEmf's transform starts
    // from.
    info.frameLeft = frameLeft / 100 * info.pixelsPerMmX;
    info.frameTop = frameTop / 100 * info.pixelsPerMmY;
    info.frameWidth = (frameRight - frameLeft) / 100 * info.pixelsPerMmX;
    info.frameHeight = (frameBottom - frameTop) / 100 * info.pixelsPerMmY;
    return info;
}

void PlayEmf(ByteSpan file, const PictureInfo& info, Canvas& canvas) {
    // Reference-device pixels to picture pixels: the frame fills the picture.
    const double sx = info.width / info.frameWidth, sy = info.height / info.frameHeight;
    Renderer r(canvas, Kind::Emf, Affine{sx, 0, 0, sy, -info.frameLeft * sx, -info.frameTop * sy});
    // Each playback starts with no created objects.
    EmfPlayer player{r, info, {}};
    std::size_t pos = info.firstRecord;
    while (pos < file.size()) {
        // Each record starts with its type and size. The size must cover those 8 bytes and fit in
        // the rest of the file, and comparing it with the remaining bytes avoids an overflowing
        // sum.
        if (file.size() - pos < 8)
            Fail(Kind::Emf, "file is truncated: the record at offset " + std::to_string(pos) + " is cut short");
        const std::uint32_t type = ReadLE32(file, pos), size = ReadLE32(file, pos + 4);
        if (size < 8)
            Fail(Kind::Emf, "record at offset " + std::to_string(pos) + " has a size of " + std::to_string(size) +
                                " bytes, less than its own header");
        if (size > file.size() - pos)
            Fail(Kind::Emf, "file is truncated: record " + std::to_string(type) + " at offset " + std::to_string(pos) +
                                " runs past the end of the file");
        // Bytes after EMR_EOF are never read.
        if (type == 14) break;  // EMR_EOF
        // The Record carries the metafile kind, the record's own bytes, its file offset and its
        // type.
        player.play(Record{Kind::Emf, file.subspan(pos, size), pos, type});
        pos += size;
    }
}

}  // namespace pictorix::metafile
