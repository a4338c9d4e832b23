/*
 * Supplies the geometry the renderer draws with: coordinates clamped to ±kFar and rounded to whole
 * pixels, composed affine mappings, rectangle intersection, and a scanline filler for closed
 * contours. A wide line becomes one quadrilateral per segment plus discs at its vertices, each
 * given the same turning direction by its signed area, so that ScanFill with the winding rule
 * paints their union once. Arcs and cubic Béziers are flattened into point lists, with segment
 * counts bounded by the curve's size. ScanFill charges its rows and pixels to the shared Budget,
 * which throws once a file asks for too much drawing.
 */
#include "pictureio/codecs/metafile/geometry.h"

#include <algorithm>
#include <cstdlib>

#include "core/rounding.h"

namespace pictorix::metafile {

// NaN becomes 0 and infinities become ±kFar, so that the later conversion to a 64-bit integer
// stays in range.
double Sane(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -kFar, kFar); }

PointD Sane(PointD p) { return {Sane(p.x), Sane(p.y)}; }

// Sane runs before rounding, so the result is always a whole number within ±kFar.
double Pixel(double v) { return static_cast<double>(RoundToInt64(Sane(v))); }

PointD Snap(PointD p) { return {Pixel(p.x), Pixel(p.y)}; }

// The result maps p to second(first(p)). For example, first = a translation by e = 10 and second =
// a scale by a = 2 give r.a = 2 and r.e = 2·10 = 20.
Affine Then(const Affine& first, const Affine& second) {
    Affine r;
    r.a = second.a * first.a + second.c * first.b;
    r.b = second.b * first.a + second.d * first.b;
    r.c = second.a * first.c + second.c * first.d;
    r.d = second.b * first.c + second.d * first.d;
    r.e = second.a * first.e + second.c * first.f + second.e;
    r.f = second.b * first.e + second.d * first.f + second.f;
    return r;
}

// The result can be empty (right ≤ left); callers test empty() before using it.
IRect Intersect(const IRect& a, const IRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Every contour is closed by an edge from its last point back to its first; contours with fewer
// than 3 points are ignored.
void ScanFill(const std::vector<Contour>& contours, bool winding, const IRect& box, Budget& budget, const SpanFn& span) {
    if (box.empty()) return;
    struct Edge {
        double top, bottom, xTop, xBottom;
        int dir;
    };
    std::vector<Edge> edges;
    for (const Contour& c : contours) {
        const std::size_t n = c.size();
        if (n < 3) continue;
        for (std::size_t i = 0; i < n; ++i) {
            PointD p = c[i], q = c[(i + 1) % n];
            // A horizontal edge crosses no sample row, so it is dropped.
            if (p.y == q.y) continue;
            const int dir = q.y > p.y ? 1 : -1;
            // The edge is stored top-down, but dir keeps the direction it had in the contour,
            // which the winding count needs.
            if (p.y > q.y) std::swap(p, q);
            edges.push_back({p.y, q.y, p.x, q.x, dir});
        }
    }
    if (edges.empty()) return;
    // Sorting by top lets the row loop activate edges in order through `next`.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });
    double lowest = edges.front().bottom;
    for (const Edge& e : edges) lowest = std::max(lowest, e.bottom);

    // Rows y in [top, bottom) of some edge.
    const long long firstRow = std::max<long long>(box.top, static_cast<long long>(std::ceil(edges.front().top)));
    // An edge takes part in the rows y with top ≤ y < bottom. For example, an edge from y = 2.3 to
    // y = 5.0 is active in rows 3 and 4 only.
    const long long endRow = std::min<long long>(box.bottom, static_cast<long long>(std::ceil(lowest)));
    std::vector<const Edge*> active;
    std::vector<std::pair<double, int>> crossings;
    std::size_t next = 0;
    // Covers the columns x with xa ≤ x < xb. Crossings at 1.5 and 4.0 give x0 = 2 and x1 = 4, so
    // pixels 2 and 3: a point on the left edge is inside and one on the right edge is not.
    auto emit = [&](long long y, double xa, double xb) {
        const long long x0 = std::max<long long>(box.left, static_cast<long long>(std::ceil(xa)));
        const long long x1 = std::min<long long>(box.right, static_cast<long long>(std::ceil(xb)));
        if (x0 < x1) {
            budget.spend(std::uint64_t(x1 - x0));
            span(static_cast<int>(y), static_cast<int>(x0), static_cast<int>(x1));
        }
    };
    for (long long y = firstRow; y < endRow; ++y) {
        const double sampleY = static_cast<double>(y);
        while (next < edges.size() && edges[next].top <= sampleY) active.push_back(&edges[next++]);
        std::erase_if(active, [sampleY](const Edge* e) { return e->bottom <= sampleY; });
        // The +1 makes even a row with no active edges cost something, so the row count alone is
        // bounded.
        budget.spend(active.size() + 1);
        crossings.clear();
        for (const Edge* e : active) {
            // By the fraction of the edge's height, which stays finite for any edge.
            const double t = std::clamp((sampleY - e->top) / (e->bottom - e->top), 0.0, 1.0);
            const double x = e->xTop + (e->xBottom - e->xTop) * t;
            if (!std::isnan(x)) crossings.emplace_back(x, e->dir);
        }
        // Pairs sort by x first, then by direction.
        std::sort(crossings.begin(), crossings.end());
        if (!winding) {
            // An unpaired last crossing opens no span.
            for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) emit(y, crossings[i].first, crossings[i + 1].first);
        } else {
            // A span opens when the count leaves zero and closes when it returns to zero.
            // Crossings (1,+1), (3,+1), (5,-1), (7,-1) give counts 1, 2, 1, 0, so there is a
            // single span from 1 to 7.
            int count = 0;
            double start = 0;
            for (const auto& [x, dir] : crossings) {
                const int before = count;
                count += dir;
                if (before == 0 && count != 0) start = x;
                else if (before != 0 && count == 0) emit(y, start, x);
            }
        }
    }
}

// Shoelace formula. The unit square (0,0), (1,0), (1,1), (0,1) gives +1; the same points in
// reverse order give -1.
double SignedArea(const Contour& c) {
    double area = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const PointD& p = c[i];
        const PointD& q = c[(i + 1) % c.size()];
        area += p.x * q.y - q.x * p.y;
    }
    return area / 2;
}

// Every stored contour has an area of zero or more, so overlapping pieces add to the winding count
// rather than cancel.
void AddTurningLeft(std::vector<Contour>& out, Contour c) {
    if (SignedArea(c) < 0) std::reverse(c.begin(), c.end());
    out.push_back(std::move(c));
}

// One vertex per half pixel of radius, held to 8..128. Radius 3 gives 8 vertices; radius 10 gives
// 20.
Contour Disc(PointD centre, double radius) {
    const int n = std::clamp(static_cast<int>(std::ceil(radius * 2)), 8, 128);
    Contour c;
    c.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const double t = 2 * kPi * i / n;
        c.push_back({centre.x + radius * std::cos(t), centre.y + radius * std::sin(t)});
    }
    return c;
}

// Consecutive duplicate points are dropped first, so no segment has zero length (length 0 would
// divide by zero below). A closed figure loses a last point that repeats its first.
std::vector<Contour> WideOutline(const std::vector<PointD>& points, bool closed, double halfWidth, unsigned cap) {
    std::vector<PointD> p;
    for (const PointD& q : points)
        if (p.empty() || q.x != p.back().x || q.y != p.back().y) p.push_back(q);
    if (closed && p.size() > 1 && p.front().x == p.back().x && p.front().y == p.back().y) p.pop_back();
    std::vector<Contour> out;
    if (p.empty()) return out;
    // Any cap value other than square or flat counts as round.
    const bool round = (cap & kEndCapMask) != kEndCapSquare && (cap & kEndCapMask) != kEndCapFlat;
    const bool square = (cap & kEndCapMask) == kEndCapSquare;
    // A single point has no segments; it becomes one disc when the figure is closed or its caps
    // are round.
    const std::size_t segments = p.size() == 1 ? 0 : (closed ? p.size() : p.size() - 1);
    for (std::size_t i = 0; i < segments; ++i) {
        PointD a = p[i], b = p[(i + 1) % p.size()];
        const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
        const double ux = dx / length, uy = dy / length;
        // Square caps lengthen the first and last segments by halfWidth along their direction; a
        // closed figure has no caps.
        if (!closed && square) {
            if (i == 0) a = {a.x - ux * halfWidth, a.y - uy * halfWidth};
            if (i + 1 == segments) b = {b.x + ux * halfWidth, b.y + uy * halfWidth};
        }
        // (nx, ny) is the unit normal scaled to halfWidth, so the quadrilateral spans a ± n to b ±
        // n.
        const double nx = -uy * halfWidth, ny = ux * halfWidth;
        AddTurningLeft(out, {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}});
    }
    // A disc at each vertex makes round joins; at the two ends of an open figure it is drawn only
    // for round caps.
    for (std::size_t i = 0; i < p.size(); ++i) {
        const bool end = !closed && (i == 0 || i + 1 == p.size());
        if (end && !round) continue;
        AddTurningLeft(out, Disc(p[i], halfWidth));
    }
    return out;
}

// Appends segments + 1 points, or only segments when withEnd is false, which a full closed ellipse
// uses so its first point is not repeated. Every point passes through m, which also clamps it.
void AppendArc(std::vector<PointD>& out, PointD centre, double rx, double ry, double start, double sweep, int segments,
               const Affine& m, bool withEnd) {
    const int last = withEnd ? segments : segments - 1;
    for (int i = 0; i <= last; ++i) {
        const double t = start + sweep * i / segments;
        out.push_back(m({centre.x + rx * std::cos(t), centre.y + ry * std::sin(t)}));
    }
}

// About one segment per two pixels of arc length, with radii below 1 counted as 1. A full turn at
// radius 10 gives ceil(2π·10/2) = 32. A NaN or infinite product yields the maximum, and min(n,
// 1e6) keeps the int conversion in range.
int ArcSegments(double sweep, double radiusInPixels) {
    const double n = std::ceil(std::abs(sweep) * std::max(radiusInPixels, 1.0) / 2);
    if (!std::isfinite(n)) return kMaxCurveSegments;
    return std::clamp(static_cast<int>(std::min(n, 1e6)), 4, kMaxCurveSegments);
}

// n is half the length of the control polygon, held to 1..256 (256 if that length is not finite);
// a length of 100 gives 50 points. p0 itself is not appended, since the caller has already placed
// it.
void AppendBezier(std::vector<PointD>& out, PointD p0, PointD p1, PointD p2, PointD p3) {
    const double length = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                          std::hypot(p3.x - p2.x, p3.y - p2.y);
    const int n = std::isfinite(length) ? std::clamp(static_cast<int>(std::min(length / 2, 1e6)), 1, 256) : 256;
    for (int i = 1; i <= n; ++i) {
        const double t = double(i) / n, s = 1 - t;
        const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
        out.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
}

}  // namespace pictorix::metafile
