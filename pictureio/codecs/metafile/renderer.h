#pragma once
// The drawing engine common to WMF and EMF: pens, brushes, the device context and
// its mapping, paths, clipping and blits onto the canvas.
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/bitmap.h"
#include "pictureio/codecs/metafile/dib.h"
#include "pictureio/codecs/metafile/geometry.h"
#include "pictureio/codecs/metafile/player.h"
#include "pictureio/codecs/metafile/raster_ops.h"
#include "pictureio/codecs/metafile/records.h"

namespace pictorix::metafile {

struct Pen {
    bool visible = true;
    bool cosmetic = true;  // one pixel wide whatever the mapping
    double width = 0;      // logical units, for geometric pens
    Color color = kBlack;
    unsigned style = 0;    // end cap bits
};

struct Brush {
    enum class Style { Null, Solid, Hatched, Pattern };
    Style style = Style::Solid;
    Color color = kWhite;
    unsigned hatch = 0;
    std::shared_ptr<const Bitmap> pattern;
};

using GdiObject = std::variant<std::monostate, Pen, Brush>;

constexpr int kMmText = 1, kMmLoMetric = 2, kMmHiMetric = 3, kMmLoEnglish = 4, kMmHiEnglish = 5, kMmTwips = 6,
              kMmIsotropic = 7, kMmAnisotropic = 8;

struct DcState {
    Affine world;
    int mapMode = kMmText;
    PointD windowOrg{0, 0}, windowExt{1, 1}, viewportOrg{0, 0}, viewportExt{1, 1};
    Pen pen;
    Brush brush;
    Color textColor = kBlack;
    Color bkColor = kWhite;
    bool opaqueBackground = true;
    bool winding = false;
    int rop2 = kR2CopyPen;
    bool clockwise = false;
    bool clipped = false;
    IRect clip;
    PointD position;  // logical
};

struct Figure {
    std::vector<PointD> points;  // output pixels
    bool closed = false;
};

enum class ArcKind { Arc, ArcTo, Chord, Pie };

// Source of a blit: a rectangle of a decoded DIB in its displayed (top-down) pixels; a
// negative size mirrors.
struct BlitSource {
    const DibImage* image = nullptr;
    double x = 0, y = 0, width = 0, height = 0;
};

struct Blend {
    enum class Mode { Rop, Transparent, Alpha };
    Mode mode = Mode::Rop;
    unsigned rop = 0xCC;       // truth table of the ternary raster operation
    Color key = 0;             // Transparent: source colour that is not drawn
    int constantAlpha = 255;   // Alpha
    bool sourceAlpha = false;  // Alpha: per-pixel alpha, premultiplied source
};

// The drawing engine common to both formats: device context, mapping, path and the
// rasteriser. Coordinates come in as logical units.
class Renderer {
public:
    Renderer(Canvas& canvas, Kind kind, const Affine& deviceToOutput)
        : canvas_(canvas),
          deviceToOutput_(deviceToOutput),
          budget_(kind, std::uint64_t(canvas.width()) * std::uint64_t(canvas.height())) {}

    DcState dc;

    // ---- state
    void saveDc();
    void restoreDc(long long which);

    Affine transform() const;
    PointD toOutput(PointD p) const { return Snap(transform()(p)); }
    Snapped vertexMap() const { return {transform()}; }
    const Affine& deviceToOutput() const { return deviceToOutput_; }

    void intersectClip(const IRect& r);
    void setClip(const IRect& r);
    void clearClip() { dc.clipped = false; }
    // A logical rectangle as pixels (corners rounded, sides ordered).
    IRect pixelRect(double l, double t, double r, double b) const { return PixelRect(transform(), l, t, r, b); }
    static IRect PixelRect(const Affine& m, double l, double t, double r, double b);

    // ---- current position and lines
    void moveTo(PointD p);
    void lineTo(PointD p) { continueFigure({toOutput(p)}, p); }
    void polylineTo(const std::vector<PointD>& points);
    void polyBezierTo(const std::vector<PointD>& points);

    // ---- whole figures
    void polyline(const std::vector<PointD>& points);
    void polyBezier(const std::vector<PointD>& points);
    void polyPolygon(const std::vector<std::vector<PointD>>& polygons);
    void polyPolyline(const std::vector<std::vector<PointD>>& lines);
    // PolyDraw: point types PT_MOVETO 6, PT_LINETO 2, PT_BEZIERTO 4, each possibly with
    // PT_CLOSEFIGURE 1.
    void polyDraw(const std::vector<PointD>& points, const std::vector<std::uint8_t>& types);

    // GDI rectangles cover l..r-1, t..b-1: the outline runs along the last pixel inside.
    void rectangle(double l, double t, double r, double b);
    void ellipse(double l, double t, double r, double b);
    void roundRect(double l, double t, double r, double b, double cornerWidth, double cornerHeight);
    // Arc, ArcTo, Chord and Pie: the ellipse in the box, from the ray towards `start` to
    // the ray towards `end`, counterclockwise on the device unless the arc direction
    // says clockwise.
    void arc(ArcKind kind, double l, double t, double r, double b, PointD start, PointD end);
    // AngleArc: a line from the current position to the arc's start, then the arc;
    // angles in degrees, counterclockwise from the x axis of logical space.
    void angleArc(PointD centre, double radius, double startDegrees, double sweepDegrees);

    void setPixel(PointD p, Color c);

    // Fills pixel rectangles (right and bottom excluded) with a brush, as FillRgn does.
    void fillRects(const std::vector<IRect>& rects, const Brush& brush);
    // The opaque background of ExtTextOut, painted whatever the ROP2.
    void opaqueRect(const IRect& r);

    // ---- paths
    void beginPath();
    void endPath() { inPath_ = false; }
    void abortPath();
    void closeFigure();
    void widenPath();
    void fillPath() { finishPath(true, false); }
    void strokePath() { finishPath(false, true); }
    void strokeAndFillPath() { finishPath(true, true); }
    // A clip path counts as its bounding rectangle.
    void selectClipPath(unsigned mode);

    // ---- bitmaps
    // Draws the source rectangle into the logical destination rectangle x,y,w,h (a
    // negative size mirrors), scaled nearest-neighbour, clipped.
    void blit(const BlitSource& source, double x, double y, double w, double h, const Blend& blend);

private:
    IRect clipBox() const;

    // A pen or brush pixel, through the ROP2.
    void put(int x, int y, Color c);

    static bool HatchOn(unsigned hatch, int x, int y);
    // The brush's colour at a pixel; nullopt where it leaves the pixel alone.
    std::optional<Color> brushAt(const Brush& brush, int x, int y) const;

    double penWidth() const;

    // One-pixel line from p to q (output coordinates), the end point left out as GDI does.
    void thinLine(PointD p, PointD q, Color color);

    void stroke(const Figure& f);

    void fill(const std::vector<Figure>& figures, const Brush& brush);
    void fillContours(const std::vector<Contour>& contours, bool winding, const Brush& brush);

    // Draws figures now, or adds them to the path while one is being recorded.
    void draw(std::vector<Figure> figures, bool filled, bool stroked);

    // LineTo-like drawing from the current position; `end` becomes the current position.
    void continueFigure(const std::vector<PointD>& points, PointD end);

    void finishPath(bool filled, bool stroked);

    Canvas& canvas_;
    Affine deviceToOutput_;
    Budget budget_;
    std::vector<DcState> saved_;
    std::vector<Figure> path_;
    bool inPath_ = false;
    bool figureOpen_ = false;
    bool widened_ = false;
};

// Stock objects of GDI, selected by index | 0x80000000.
std::optional<GdiObject> StockObject(std::uint32_t index);

void Select(Renderer& r, const GdiObject& object);

constexpr unsigned kPsNull = 5;
constexpr unsigned kBsSolid = 0, kBsNull = 1, kBsHatched = 2;

Pen MakePen(unsigned style, double width, Color color, bool cosmetic);

Brush MakeBrush(unsigned style, Color color, unsigned hatch);

Brush PatternBrush(std::optional<DibImage> image);

// Source rectangle of a DIB given in the DIB's own coordinates: for a bottom-up DIB the
// origin is its lower-left corner. `firstScan` is the DIB row (from the bottom) that
// the bitmap's last row holds, as SetDIBitsToDevice gives it.
BlitSource DibSource(const DibImage& image, double x, double y, double w, double h, double firstScan = 0);

}  // namespace pictorix::metafile
