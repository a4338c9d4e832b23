/*
 * Carries out GDI-style drawing calls on the Canvas for the record players. transform() composes
 * the world transform, the window-to-viewport page mapping and deviceToOutput_; shapes are mapped
 * into output pixels and collected as Figures. draw() appends these figures to path_ while a path
 * is open; otherwise it fills them with the brush through ScanFill and strokes them with the pen,
 * and finishPath() later plays a collected path the same way. Most pixels are written through
 * put(), which applies the ROP2 mode, and stay within clipBox(); pixel work is charged to budget_.
 * saveDc and restoreDc copy the whole dc state.
 */
#include "pictureio/codecs/metafile/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/rounding.h"

namespace pictorix::metafile {

// Once kMaxSavedStates states are held, further saves are not recorded.
void Renderer::saveDc() {
    if (saved_.size() < kMaxSavedStates) saved_.push_back(dc);
}

// With 3 saved states, which = -1 gives keep = 2: saved_[2], the latest, is restored and 2 states
// remain. which = 1 restores the first save and empties the stack. Zero or an out-of-range level
// changes nothing.
void Renderer::restoreDc(long long which) {
    // Negative: relative to the current level; positive: an absolute level (1 = first save).
    const long long depth = static_cast<long long>(saved_.size());
    const long long keep = which < 0 ? depth + which : which - 1;
    if (which == 0 || keep < 0 || keep >= depth) return;
    dc = saved_[std::size_t(keep)];
    saved_.resize(std::size_t(keep));
}

Affine Renderer::transform() const {
    double sx = 1, sy = 1;
    if (dc.mapMode != kMmText) {
        // A zero window extent makes these infinite; the finite() test below then falls back to
        // deviceToOutput_ alone.
        sx = dc.viewportExt.x / dc.windowExt.x;
        sy = dc.viewportExt.y / dc.windowExt.y;
        // Isotropic mode uses the smaller scale magnitude on both axes and keeps each sign:
        // viewport 200×100 over window 100×100 gives 1 and 1.
        if (dc.mapMode == kMmIsotropic) {
            const double s = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(s, sx);
            sy = std::copysign(s, sy);
        }
    }
    // Maps windowOrg onto viewportOrg.
    const Affine page{sx, 0, 0, sy, dc.viewportOrg.x - dc.windowOrg.x * sx, dc.viewportOrg.y - dc.windowOrg.y * sy};
    // The world transform is applied first, then the page mapping, then the device-to-output
    // mapping.
    Affine total = Then(Then(dc.world, page), deviceToOutput_);
    if (!total.finite()) total = deviceToOutput_;
    return total;
}

void Renderer::intersectClip(const IRect& r) {
    // Narrows an existing clip; with no clip yet, r becomes the clip.
    dc.clip = dc.clipped ? Intersect(dc.clip, r) : r;
    dc.clipped = true;
}

void Renderer::setClip(const IRect& r) {
    dc.clip = r;
    dc.clipped = true;
}

// Corners are mapped and rounded and then ordered, so a mapping that flips an axis still yields
// left ≤ right and top ≤ bottom.
IRect Renderer::PixelRect(const Affine& m, double l, double t, double r, double b) {
    const PointD p = m({l, t}), q = m({r, b});
    const double x0 = Pixel(p.x), x1 = Pixel(q.x), y0 = Pixel(p.y), y1 = Pixel(q.y);
    return {static_cast<long long>(std::min(x0, x1)), static_cast<long long>(std::min(y0, y1)),
            static_cast<long long>(std::max(x0, x1)), static_cast<long long>(std::max(y0, y1))};
}

void Renderer::moveTo(PointD p) {
    dc.position = p;
    // The next continueFigure inside a path starts a new figure.
    figureOpen_ = false;
}

void Renderer::polylineTo(const std::vector<PointD>& points) {
    if (points.empty()) return;
    std::vector<PointD> out;
    out.reserve(points.size());
    const Snapped m = vertexMap();
    for (const PointD& p : points) out.push_back(m(p));
    // The stored position is the last point in logical units, not the mapped one.
    continueFigure(out, points.back());
}

void Renderer::polyBezierTo(const std::vector<PointD>& points) {
    // Only whole groups of three points (control, control, end) are used; leftover points are
    // ignored. Each curve starts where the previous one ended.
    const std::size_t n = points.size() / 3 * 3;
    if (n == 0) return;
    const Snapped m = vertexMap();
    std::vector<PointD> out;
    PointD from = m(dc.position);
    for (std::size_t i = 0; i < n; i += 3) {
        const PointD p1 = m(points[i]), p2 = m(points[i + 1]), p3 = m(points[i + 2]);
        AppendBezier(out, from, p1, p2, p3);
        from = p3;
    }
    continueFigure(out, points[n - 1]);
}

void Renderer::polyline(const std::vector<PointD>& points) {
    if (points.empty()) return;
    Figure f;
    const Snapped m = vertexMap();
    for (const PointD& p : points) f.points.push_back(m(p));
    draw({std::move(f)}, false, true);
}

void Renderer::polyBezier(const std::vector<PointD>& points) {
    // The first point starts the curve; each following group of three adds a Bézier, and an
    // incomplete last group is dropped.
    if (points.size() < 4) return;
    const Snapped m = vertexMap();
    Figure f;
    f.points.push_back(m(points[0]));
    for (std::size_t i = 1; i + 2 < points.size(); i += 3)
        AppendBezier(f.points, f.points.back(), m(points[i]), m(points[i + 1]), m(points[i + 2]));
    draw({std::move(f)}, false, true);
}

void Renderer::polyPolygon(const std::vector<std::vector<PointD>>& polygons) {
    std::vector<Figure> figures;
    const Snapped m = vertexMap();
    for (const auto& polygon : polygons) {
        // Empty polygons are skipped; the rest are closed, filled and stroked.
        if (polygon.empty()) continue;
        Figure f;
        f.closed = true;
        for (const PointD& p : polygon) f.points.push_back(m(p));
        figures.push_back(std::move(f));
    }
    draw(std::move(figures), true, true);
}

void Renderer::polyPolyline(const std::vector<std::vector<PointD>>& lines) {
    std::vector<Figure> figures;
    const Snapped m = vertexMap();
    for (const auto& line : lines) {
        if (line.empty()) continue;
        Figure f;
        for (const PointD& p : line) f.points.push_back(m(p));
        figures.push_back(std::move(f));
    }
    draw(std::move(figures), false, true);
}

// Bit 0 of a type closes the figure; the rest selects the action: 6 starts a new figure at the
// point, 2 draws a line to it, 4 draws a Bézier from three points, and any other value skips the
// point. The figures are only stroked, never filled.
void Renderer::polyDraw(const std::vector<PointD>& points, const std::vector<std::uint8_t>& types) {
    const Snapped m = vertexMap();
    std::vector<Figure> figures;
    Figure current;
    current.points.push_back(m(dc.position));
    auto finish = [&] {
        // A figure with a single point is dropped.
        if (current.points.size() > 1) figures.push_back(current);
        current = Figure{};
    };
    PointD last = dc.position;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const unsigned type = types[i] & ~1u;
        if (type == 6) {
            finish();
            current.points.push_back(m(points[i]));
            last = points[i];
            continue;
        }
        if (type == 4) {
            // A Bézier with fewer than three points left ends the loop.
            if (i + 2 >= points.size()) break;
            if (current.points.empty()) current.points.push_back(m(last));
            AppendBezier(current.points, current.points.back(), m(points[i]), m(points[i + 1]), m(points[i + 2]));
            i += 2;
        } else if (type == 2) {
            if (current.points.empty()) current.points.push_back(m(last));
            current.points.push_back(m(points[i]));
        } else {
            continue;
        }
        last = points[i];
        // After a close, the next figure starts at the closed figure's first point, so lines that
        // follow continue from there.
        if (types[i] & 1) {
            current.closed = true;
            const PointD start = current.points.front();
            finish();
            current.points.push_back(start);
        }
    }
    finish();
    dc.position = last;
    // Inside a path the figures are collected and no figure is left open for continueFigure.
    if (inPath_) {
        figureOpen_ = false;
        for (Figure& f : figures) path_.push_back(std::move(f));
    } else {
        for (const Figure& f : figures) stroke(f);
    }
}

void Renderer::rectangle(double l, double t, double r, double b) {
    const Affine m = transform();
    // When the mapping keeps the axes, the vertices sit at right-1 and bottom-1. For l = 0 and r =
    // 10 the vertices are at 0 and 9, so the fill covers columns 0..8 and the outline reaches
    // column 9.
    if (m.keepsAxes()) {
        const IRect px = PixelRect(m, l, t, r, b);
        if (px.right - px.left < 1 || px.bottom - px.top < 1) return;
        const double L = double(px.left), T = double(px.top), R = double(px.right - 1), B = double(px.bottom - 1);
        draw({Figure{{{L, T}, {R, T}, {R, B}, {L, B}}, true}}, true, true);
    } else {
        const Snapped v{m};
        draw({Figure{{v({l, t}), v({r, t}), v({r, b}), v({l, b})}, true}}, true, true);
    }
}

void Renderer::ellipse(double l, double t, double r, double b) {
    const Affine m = transform();
    Figure f;
    f.closed = true;
    if (m.keepsAxes()) {
        const IRect px = PixelRect(m, l, t, r, b);
        if (px.right - px.left < 1 || px.bottom - px.top < 1) return;
        // Radii from the pixel rectangle less one, so the outline spans left..right-1. Pixels
        // 0..11 give rx = 5 and centre 5, so x runs from 0 to 10.
        const double rx = double(px.right - 1 - px.left) / 2, ry = double(px.bottom - 1 - px.top) / 2;
        const PointD centre{double(px.left) + rx, double(px.top) + ry};
        AppendArc(f.points, centre, rx, ry, 0, 2 * kPi, ArcSegments(2 * kPi, std::max(rx, ry)), Affine{}, false);
    } else {
        // Radii stay in logical units; the segment count is scaled by the mapping's size.
        const double rx = std::abs(r - l) / 2, ry = std::abs(b - t) / 2;
        AppendArc(f.points, {(l + r) / 2, (t + b) / 2}, rx, ry, 0, 2 * kPi,
                  ArcSegments(2 * kPi, std::max(rx, ry) * m.scale()), m, false);
    }
    draw({std::move(f)}, true, true);
}

void Renderer::roundRect(double l, double t, double r, double b, double cornerWidth, double cornerHeight) {
    const Affine m = transform();
    double L = std::min(l, r), R = std::max(l, r), T = std::min(t, b), B = std::max(t, b);
    // The corner ellipse has half the corner size as its radii, held below to half of the box so
    // that opposite corners do not overlap.
    double rx = std::abs(cornerWidth) / 2, ry = std::abs(cornerHeight) / 2;
    Affine shape = m;
    if (m.keepsAxes()) {
        const IRect px = PixelRect(m, l, t, r, b);
        if (px.right - px.left < 1 || px.bottom - px.top < 1) return;
        L = double(px.left), T = double(px.top), R = double(px.right - 1), B = double(px.bottom - 1);
        // In the axis case the radii are converted to pixels and the arcs are not mapped again,
        // because L..B are already pixels.
        rx *= std::abs(m.a);
        ry *= std::abs(m.d);
        shape = Affine{};
    }
    rx = std::min(rx, (R - L) / 2);
    ry = std::min(ry, (B - T) / 2);
    const int n = ArcSegments(kPi / 2, std::max(rx, ry) * shape.scale());
    Figure f;
    f.closed = true;
    // Four quarter arcs, in y-down order: top-right from -π/2, bottom-right, bottom-left,
    // top-left. The closed figure joins the last point to the first.
    AppendArc(f.points, {R - rx, T + ry}, rx, ry, -kPi / 2, kPi / 2, n, shape);
    AppendArc(f.points, {R - rx, B - ry}, rx, ry, 0, kPi / 2, n, shape);
    AppendArc(f.points, {L + rx, B - ry}, rx, ry, kPi / 2, kPi / 2, n, shape);
    AppendArc(f.points, {L + rx, T + ry}, rx, ry, kPi, kPi / 2, n, shape);
    draw({std::move(f)}, true, true);
}

void Renderer::arc(ArcKind kind, double l, double t, double r, double b, PointD start, PointD end) {
    const Affine m = transform();
    const PointD centre{(l + r) / 2, (t + b) / 2};
    const double rx = std::abs(r - l) / 2, ry = std::abs(b - t) / 2;
    if (rx == 0 || ry == 0) return;
    // Angles are taken on the ellipse scaled to a unit circle, so any point on a ray from the
    // centre gives the same angle.
    const double a0 = std::atan2((start.y - centre.y) / ry, (start.x - centre.x) / rx);
    const double a1 = std::atan2((end.y - centre.y) / ry, (end.x - centre.x) / rx);
    if (!std::isfinite(a0) || !std::isfinite(a1)) return;
    // Angles grow clockwise on a y-down device; a mapping that flips y turns that round.
    const bool decreasing = (m.det() > 0) != dc.clockwise;
    // The sweep lies in (0, 2π]: a0 = 0, a1 = π/2 gives π/2, and equal start and end angles give a
    // full ellipse.
    double sweep = std::fmod(decreasing ? a0 - a1 : a1 - a0, 2 * kPi);
    if (sweep <= 0) sweep += 2 * kPi;
    if (decreasing) sweep = -sweep;
    std::vector<PointD> points;
    AppendArc(points, centre, rx, ry, a0, sweep, ArcSegments(sweep, std::max(rx, ry) * m.scale()), m);
    // Arc is stroked only. ArcTo continues the current figure and moves the position to the arc's
    // end on the ellipse. Chord joins the two ends. Pie adds the centre as the first vertex.
    switch (kind) {
        case ArcKind::Arc: draw({Figure{std::move(points), false}}, false, true); break;
        case ArcKind::ArcTo: {
            const double ae = a0 + sweep;
            continueFigure(points, {centre.x + rx * std::cos(ae), centre.y + ry * std::sin(ae)});
            break;
        }
        case ArcKind::Chord: draw({Figure{std::move(points), true}}, true, true); break;
        case ArcKind::Pie:
            points.insert(points.begin(), Snap(m(centre)));
            draw({Figure{std::move(points), true}}, true, true);
            break;
    }
}

void Renderer::angleArc(PointD centre, double radius, double startDegrees, double sweepDegrees) {
    if (!std::isfinite(startDegrees) || !std::isfinite(sweepDegrees)) return;
    const Affine m = transform();
    // Degrees are negated, so with y growing down a positive start or sweep turns
    // counterclockwise; the sweep is held to one full turn. The current position is joined to the
    // arc's start.
    const double start = -startDegrees * kPi / 180;
    const double sweep = -std::clamp(sweepDegrees, -360.0, 360.0) * kPi / 180;
    std::vector<PointD> points;
    AppendArc(points, centre, radius, radius, start, sweep, ArcSegments(sweep, radius * m.scale()), m);
    continueFigure(points, {centre.x + radius * std::cos(start + sweep), centre.y + radius * std::sin(start + sweep)});
}

void Renderer::setPixel(PointD p, Color c) {
    // The point is rounded, not passed through vertexMap, and is dropped outside the clip; put
    // applies ROP2.
    const PointD q = toOutput(p);
    const long long x = RoundToInt64(q.x), y = RoundToInt64(q.y);
    const IRect box = clipBox();
    if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) put(int(x), int(y), c);
}

// The rectangles are already in pixels; each is clipped and charged by its area before it is
// painted.
void Renderer::fillRects(const std::vector<IRect>& rects, const Brush& brush) {
    const IRect box = clipBox();
    for (const IRect& r : rects) {
        const IRect area = Intersect(r, box);
        if (area.empty()) continue;
        budget_.spend(std::uint64_t(area.right - area.left) * std::uint64_t(area.bottom - area.top));
        for (long long y = area.top; y < area.bottom; ++y)
            for (long long x = area.left; x < area.right; ++x)
                if (const auto c = brushAt(brush, int(x), int(y))) put(int(x), int(y), *c);
    }
}

// Paints the background colour directly, bypassing the brush and ROP2.
void Renderer::opaqueRect(const IRect& r) {
    const IRect area = Intersect(r, clipBox());
    if (area.empty()) return;
    budget_.spend(std::uint64_t(area.right - area.left) * std::uint64_t(area.bottom - area.top));
    for (long long y = area.top; y < area.bottom; ++y)
        for (long long x = area.left; x < area.right; ++x) canvas_.draw(int(x), int(y), dc.bkColor);
}

void Renderer::beginPath() {
    // Any earlier path that was never drawn is discarded.
    path_.clear();
    inPath_ = true;
    figureOpen_ = false;
    widened_ = false;
}

void Renderer::abortPath() {
    path_.clear();
    inPath_ = false;
    widened_ = false;
}

void Renderer::closeFigure() {
    // Closes only a figure opened by continueFigure; figures from draw() clear figureOpen_.
    if (inPath_ && figureOpen_ && !path_.empty()) path_.back().closed = true;
    figureOpen_ = false;
}

void Renderer::widenPath() {
    // Counts only after the path is ended; finishPath or selectClipPath consumes the flag.
    if (!inPath_) widened_ = true;
}

// The clip becomes the bounding box of the path's output points; mode 1 intersects it with the
// current clip, mode 5 replaces it, and other modes only discard the path. An empty path leaves
// the clip unchanged.
void Renderer::selectClipPath(unsigned mode) {
    if (inPath_) return;
    double l = kFar, t = kFar, r = -kFar, b = -kFar;
    for (const Figure& f : path_)
        for (const PointD& p : f.points) {
            l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
        }
    path_.clear();
    widened_ = false;
    if (l > r) return;
    const IRect box{RoundToInt64(l), RoundToInt64(t), RoundToInt64(r), RoundToInt64(b)};
    if (mode == 1) intersectClip(box);       // RGN_AND
    else if (mode == 5) setClip(box);        // RGN_COPY
}

void Renderer::blit(const BlitSource& source, double x, double y, double w, double h, const Blend& blend) {
    // ROP 0xAA gives the destination unchanged.
    if (blend.mode == Blend::Mode::Rop && blend.rop == 0xAA) return;  // the destination itself
    const Affine m = transform();
    const PointD p0 = m({x, y}), p1 = m({x + w, y + h});
    long long x0 = RoundToInt64(p0.x), x1 = RoundToInt64(p1.x), y0 = RoundToInt64(p0.y), y1 = RoundToInt64(p1.y);
    if (x0 == x1 || y0 == y1) return;
    // A negative extent mirrors the sampling rather than the rectangle.
    const bool flipX = x1 < x0, flipY = y1 < y0;
    if (flipX) std::swap(x0, x1);
    if (flipY) std::swap(y0, y1);
    const IRect area = Intersect({x0, y0, x1, y1}, clipBox());
    if (area.empty()) return;

    const bool needSource = blend.mode != Blend::Mode::Rop || Rop3UsesSource(blend.rop);
    const Bitmap* src = source.image ? &source.image->bitmap : nullptr;
    // Without a usable source bitmap, an operation that needs one draws nothing.
    if (needSource && (!src || src->empty())) return;
    const bool needPattern = blend.mode == Blend::Mode::Rop && Rop3UsesPattern(blend.rop);

    // Source column and row of every destination column and row; -1 outside the source.
    auto sample = [](long long d, long long d0, long long d1, bool flip, double s0, double size, int limit) {
        // The centre of the destination pixel is taken as a fraction of the span, then as a source
        // position. For a span 0..4 over 2 source columns, pixels 0..3 sample columns 0, 0, 1, 1.
        double f = (double(d) + 0.5 - double(d0)) / double(d1 - d0);
        if (flip) f = 1 - f;
        const double s = std::floor(s0 + f * size);
        return (s >= 0 && s < limit) ? int(s) : -1;
    };
    std::vector<int> columns;
    if (needSource) {
        // Columns are worked out once and reused for every row.
        columns.resize(std::size_t(area.right - area.left));
        for (long long px = area.left; px < area.right; ++px)
            columns[std::size_t(px - area.left)] =
                sample(px, x0, x1, flipX, source.x, source.width, src->width());
    }
    const std::vector<std::uint8_t>* alpha =
        source.image && !source.image->alpha.empty() ? &source.image->alpha : nullptr;
    for (long long py = area.top; py < area.bottom; ++py) {
        budget_.spend(std::uint64_t(area.right - area.left) + 1);
        const int row = needSource ? sample(py, y0, y1, flipY, source.y, source.height, src->height()) : 0;
        // A destination row whose source row falls outside the bitmap is left unchanged.
        if (row < 0) continue;
        for (long long px = area.left; px < area.right; ++px) {
            const int column = needSource ? columns[std::size_t(px - area.left)] : 0;
            if (column < 0) continue;
            const int ox = int(px), oy = int(py);
            const Color s = needSource ? src->pixel(column, row) : kBlack;
            switch (blend.mode) {
                case Blend::Mode::Rop: {
                    Color pattern = kBlack;
                    if (needPattern) {
                        const auto c = brushAt(dc.brush, ox, oy);
                        // A brush that gives no colour here (null, or a hatch gap on a transparent
                        // background) leaves the pixel unchanged.
                        if (!c) continue;
                        pattern = *c;
                    }
                    // Drawn directly, so ROP2 does not apply on top of the ternary operation.
                    canvas_.draw(ox, oy, Rop3(blend.rop, pattern, s, canvas_.pixel(ox, oy)));
                    break;
                }
                case Blend::Mode::Transparent:
                    // Source pixels equal to the key colour are not drawn.
                    if (s != blend.key) canvas_.draw(ox, oy, s);
                    break;
                case Blend::Mode::Alpha: {
                    // With constant 255 and a pixel alpha of 128, a ≈ 0.502: the source is
                    // weighted 1 and the destination 0.498. Without per-pixel alpha, constant 128
                    // weights the source 0.502.
                    const double constant = blend.constantAlpha / 255.0;
                    double a = constant;
                    if (blend.sourceAlpha && alpha)
                        a = (*alpha)[std::size_t(row) * std::size_t(src->width()) + std::size_t(column)] / 255.0 *
                            constant;
                    const double keep = 1 - a;
                    const Color d = canvas_.pixel(ox, oy);
                    // With per-pixel alpha the source is premultiplied.
                    const double sf = blend.sourceAlpha && alpha ? constant : a;
                    canvas_.draw(ox, oy,
                                 RGB(RoundToByte(GetR(s) * sf + GetR(d) * keep),
                                     RoundToByte(GetG(s) * sf + GetG(d) * keep),
                                     RoundToByte(GetB(s) * sf + GetB(d) * keep)));
                    break;
                }
            }
        }
    }
}

IRect Renderer::clipBox() const {
    const IRect all{0, 0, canvas_.width(), canvas_.height()};
    // The whole canvas, narrowed to the clip when there is one.
    return dc.clipped ? Intersect(all, dc.clip) : all;
}

void Renderer::put(int x, int y, Color c) {
    // Any other ROP2 code combines the colour with the current pixel.
    if (dc.rop2 == kR2CopyPen) canvas_.draw(x, y, c);
    else canvas_.draw(x, y, Rop2(dc.rop2, c, canvas_.pixel(x, y)));
}

bool Renderer::HatchOn(unsigned hatch, int x, int y) {
    // The lines lie on an 8-pixel grid fixed to the canvas. Pixel (3, 5) has x + y = 8, so it lies
    // on a backward diagonal (styles 3 and 5). An unknown style draws no lines.
    const bool horizontal = (y & 7) == 0, vertical = (x & 7) == 0;
    const bool forward = ((x - y) & 7) == 0, backward = ((x + y) & 7) == 0;
    switch (hatch) {
        case 0: return horizontal;
        case 1: return vertical;
        case 2: return forward;
        case 3: return backward;
        case 4: return horizontal || vertical;
        case 5: return forward || backward;
        default: return false;
    }
}

// No value means the pixel is left unchanged. A pattern tiles from the canvas origin.
std::optional<Color> Renderer::brushAt(const Brush& brush, int x, int y) const {
    switch (brush.style) {
        case Brush::Style::Null: return std::nullopt;
        case Brush::Style::Solid: return brush.color;
        case Brush::Style::Hatched:
            if (HatchOn(brush.hatch, x, y)) return brush.color;
            if (dc.opaqueBackground) return dc.bkColor;
            return std::nullopt;
        case Brush::Style::Pattern: {
            const Bitmap& p = *brush.pattern;
            return p.pixel(x % p.width(), y % p.height());
        }
    }
    return std::nullopt;
}

// Cosmetic pens and widths of zero or less are one pixel wide. Otherwise the width is scaled by
// the mapping: width 3 under a scale of 2 gives 6 pixels.
double Renderer::penWidth() const {
    if (dc.pen.cosmetic || dc.pen.width <= 0) return 1;
    return std::min(dc.pen.width * transform().scale(), kFar);
}

// Steps along the major axis and rounds the minor coordinate along the slope, leaving out the last
// pixel: (0,0) to (3,1) gives (0,0), (1,0), (2,1).
void Renderer::thinLine(PointD p, PointD q, Color color) {
    const long long x0 = RoundToInt64(p.x), y0 = RoundToInt64(p.y), x1 = RoundToInt64(q.x), y1 = RoundToInt64(q.y);
    const long long dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) return;
    const IRect box = clipBox();
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const long long from = xMajor ? x0 : y0, to = xMajor ? x1 : y1;
    const long long step = to > from ? 1 : -1;
    // The pixels along the major axis, without the last, limited to the box.
    long long lo = step > 0 ? from : to + 1, hi = step > 0 ? to - 1 : from;
    lo = std::max(lo, xMajor ? box.left : box.top);
    hi = std::min(hi, (xMajor ? box.right : box.bottom) - 1);
    const double slope = xMajor ? double(dy) / double(dx) : double(dx) / double(dy);
    // Only the pixels that remain after clipping along the major axis are charged.
    if (lo <= hi) budget_.spend(std::uint64_t(hi - lo + 1));
    for (long long a = lo; a <= hi; ++a) {
        const long long b = RoundToInt64(double(xMajor ? y0 : x0) + double(a - from) * slope);
        const long long x = xMajor ? a : b, y = xMajor ? b : a;
        if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) put(int(x), int(y), color);
    }
}

void Renderer::stroke(const Figure& f) {
    if (!dc.pen.visible || f.points.size() < 2) return;
    const double width = penWidth();
    const std::vector<PointD>& p = f.points;
    // Pens under 1.5 pixels wide are drawn as thin lines, with a closed figure joined back to its
    // start. Wider pens fill their outline in the pen colour by the winding rule.
    if (width < 1.5) {
        for (std::size_t i = 0; i + 1 < p.size(); ++i) thinLine(p[i], p[i + 1], dc.pen.color);
        if (f.closed) thinLine(p.back(), p.front(), dc.pen.color);
        return;
    }
    const Color color = dc.pen.color;
    // The pen style carries the end-cap bits that WideOutline reads.
    ScanFill(WideOutline(p, f.closed, width / 2, dc.pen.style), true, clipBox(), budget_, [&](int y, int x0, int x1) {
        for (int x = x0; x < x1; ++x) put(x, y, color);
    });
}

void Renderer::fill(const std::vector<Figure>& figures, const Brush& brush) {
    if (brush.style == Brush::Style::Null) return;
    std::vector<Contour> contours;
    contours.reserve(figures.size());
    // ScanFill joins every contour's last point to its first, so an open figure is filled as if it
    // were closed.
    for (const Figure& f : figures) contours.push_back(f.points);
    fillContours(contours, dc.winding, brush);
}

void Renderer::fillContours(const std::vector<Contour>& contours, bool winding, const Brush& brush) {
    ScanFill(contours, winding, clipBox(), budget_, [&](int y, int x0, int x1) {
        for (int x = x0; x < x1; ++x)
            if (const auto c = brushAt(brush, x, y)) put(x, y, *c);
    });
}

void Renderer::draw(std::vector<Figure> figures, bool filled, bool stroked) {
    // While a path is open, figures are only collected, whatever filled and stroked say.
    if (inPath_) {
        figureOpen_ = false;
        for (Figure& f : figures) path_.push_back(std::move(f));
        return;
    }
    if (filled) fill(figures, dc.brush);
    if (stroked)
        for (const Figure& f : figures) stroke(f);
}

void Renderer::continueFigure(const std::vector<PointD>& points, PointD end) {
    if (inPath_) {
        // The first segment of a path figure starts at the mapped current position; later segments
        // extend the same figure.
        if (!figureOpen_) {
            path_.push_back(Figure{{toOutput(dc.position)}, false});
            figureOpen_ = true;
        }
        auto& target = path_.back().points;
        target.insert(target.end(), points.begin(), points.end());
    } else {
        // Outside a path, the segment from the current position is stroked at once.
        Figure f;
        f.points.push_back(toOutput(dc.position));
        f.points.insert(f.points.end(), points.begin(), points.end());
        stroke(f);
    }
    // The position is kept in logical units.
    dc.position = end;
}

void Renderer::finishPath(bool filled, bool stroked) {
    if (inPath_) return;  // only a closed path can be drawn
    // Only a fill of a widened path takes this branch; a widened path that is also stroked is
    // drawn as usual.
    if (widened_ && filled && !stroked) {
        // The widened path is the pen's outline: fill that with the brush.
        const double width = penWidth();
        std::vector<Contour> outline;
        for (const Figure& f : path_) {
            auto pieces = WideOutline(f.points, f.closed, width / 2, dc.pen.style);
            for (auto& piece : pieces) outline.push_back(std::move(piece));
        }
        if (dc.brush.style != Brush::Style::Null) fillContours(outline, true, dc.brush);
    } else {
        if (filled) fill(path_, dc.brush);
        if (stroked)
            for (const Figure& f : path_) stroke(f);
    }
    // The path is used up either way.
    path_.clear();
    widened_ = false;
}

// Indices 0–8, 18 and 19 give pens and brushes; every other index gives nothing.
std::optional<GdiObject> StockObject(std::uint32_t index) {
    auto solid = [](Color c) {
        Brush b;
        b.color = c;
        return GdiObject(b);
    };
    auto pen = [](Color c, bool visible) {
        Pen p;
        p.color = c;
        p.visible = visible;
        return GdiObject(p);
    };
    switch (index) {
        case 0: return solid(kWhite);
        case 1: return solid(RGB(192, 192, 192));
        case 2: return solid(RGB(128, 128, 128));
        case 3: return solid(RGB(64, 64, 64));
        case 4: return solid(kBlack);
        case 5: {
            Brush b;
            b.style = Brush::Style::Null;
            return GdiObject(b);
        }
        case 6: return pen(kWhite, true);
        case 7: return pen(kBlack, true);
        case 8: return pen(kBlack, false);
        case 18: return solid(kWhite);  // DC_BRUSH
        case 19: return pen(kBlack, true);  // DC_PEN
        default: return std::nullopt;  // fonts, palette
    }
}

void Select(Renderer& r, const GdiObject& object) {
    // An object that is neither a pen nor a brush leaves the dc unchanged.
    if (const Pen* pen = std::get_if<Pen>(&object)) r.dc.pen = *pen;
    else if (const Brush* brush = std::get_if<Brush>(&object)) r.dc.brush = *brush;
}

Pen MakePen(unsigned style, double width, Color color, bool cosmetic) {
    Pen pen;
    // The low four bits are the pen style; the higher bits (end caps) stay in style for stroking.
    pen.visible = (style & 0xF) != kPsNull;
    // A width of zero or less makes the pen one pixel wide, as a cosmetic pen.
    pen.cosmetic = cosmetic || width <= 0;
    pen.width = width;
    pen.color = color;
    pen.style = style;
    return pen;
}

Brush MakeBrush(unsigned style, Color color, unsigned hatch) {
    Brush brush;
    brush.color = color;
    brush.hatch = hatch;
    // Any style other than null or hatched is treated as solid.
    brush.style = style == kBsNull ? Brush::Style::Null : style == kBsHatched ? Brush::Style::Hatched : Brush::Style::Solid;
    return brush;
}

Brush PatternBrush(std::optional<DibImage> image) {
    Brush brush;
    if (!image || image->bitmap.empty()) {
        brush.style = Brush::Style::Null;  // a pattern that cannot be shown paints nothing
        return brush;
    }
    brush.style = Brush::Style::Pattern;
    // The bitmap is moved into a shared pointer, so copies of the brush, such as those in saved dc
    // states, share one bitmap.
    brush.pattern = std::make_shared<const Bitmap>(std::move(image->bitmap));
    return brush;
}

BlitSource DibSource(const DibImage& image, double x, double y, double w, double h, double firstScan) {
    BlitSource s{&image, x, y, w, h};
    // Converts a row counted in the bottom-up DIB into a top-down row: height 100, firstScan 0, y
    // = 10 and h = 20 give s.y = 70.
    if (!image.topDown) s.y = double(image.bitmap.height()) - (y - firstScan) - h;
    return s;
}

}  // namespace pictorix::metafile
