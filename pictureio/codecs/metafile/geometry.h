#pragma once
// Geometry of the metafile player: points, the mapping, pixel rectangles, the
// scanline fill of contours, wide-line outlines, arcs and Bézier curves.
#include <cmath>
#include <functional>
#include <vector>

#include "pictureio/codecs/metafile/records.h"

namespace pictorix::metafile {

struct PointD {
    double x = 0, y = 0;
};

double Sane(double v);

PointD Sane(PointD p);

double Pixel(double v);

// Vertices land on whole pixels, as GDI's device coordinates do; a mapping that is
// off by a hair then changes nothing.
PointD Snap(PointD p);

// x' = a*x + c*y + e, y' = b*x + d*y + f: the layout of an EMF XFORM (eM11, eM12, eM21,
// eM22, eDx, eDy).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    PointD operator()(PointD p) const { return Sane(PointD{a * p.x + c * p.y + e, b * p.x + d * p.y + f}); }
    bool keepsAxes() const { return b == 0 && c == 0; }
    double det() const { return a * d - b * c; }
    double scale() const {
        const double s = std::sqrt(std::abs(det()));
        return std::isfinite(s) ? s : 1.0;
    }
    bool finite() const {
        return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
               std::isfinite(f);
    }
};

// A transform whose results are snapped to whole pixels.
struct Snapped {
    Affine m;
    PointD operator()(PointD p) const { return Snap(m(p)); }
};

// `first` applied, then `second`.
Affine Then(const Affine& first, const Affine& second);

// Pixel rectangle, right and bottom excluded.
struct IRect {
    long long left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};

IRect Intersect(const IRect& a, const IRect& b);

using Contour = std::vector<PointD>;
using SpanFn = std::function<void(int y, int x0, int x1)>;

// Scanline fill of closed contours by the alternate (even-odd) or winding (non-zero)
// rule. As in GDI, pixel x,y stands for the point x,y (a one-pixel line through that
// point lies on it): it is inside when the point is, edges on the left and top
// counting as inside. Only rows and columns of `box` are visited.
void ScanFill(const std::vector<Contour>& contours, bool winding, const IRect& box, Budget& budget, const SpanFn& span);

double SignedArea(const Contour& c);

// Pieces of a wide line all turn the same way, so that the winding rule paints their
// union once.
void AddTurningLeft(std::vector<Contour>& out, Contour c);

Contour Disc(PointD centre, double radius);

constexpr unsigned kEndCapMask = 0x0F00;
constexpr unsigned kEndCapSquare = 0x0100;
constexpr unsigned kEndCapFlat = 0x0200;

// The outline of a line `halfWidth` either side of the points: one quadrilateral per
// segment, round joins, and the pen's end caps on an open figure.
std::vector<Contour> WideOutline(const std::vector<PointD>& points, bool closed, double halfWidth, unsigned cap);

// Points of an elliptic arc from `start` over `sweep` radians (x = cx + rx cos t,
// y = cy + ry sin t), mapped by `m`; `segments` straight pieces.
void AppendArc(std::vector<PointD>& out, PointD centre, double rx, double ry, double start, double sweep, int segments,
               const Affine& m, bool withEnd = true);

int ArcSegments(double sweep, double radiusInPixels);

void AppendBezier(std::vector<PointD>& out, PointD p0, PointD p1, PointD p2, PointD p3);

}  // namespace pictorix::metafile
