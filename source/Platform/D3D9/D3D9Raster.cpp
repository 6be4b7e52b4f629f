/*
 * Cuts primitives to a guard band and turns queued clears, triangles, lines and points into pixel
 * writes and spans for a shading kernel. For each batch run() lets every thread walk the whole
 * command list in order, each drawing only the rows of its own bands, so no two threads write the
 * same row and queue order holds per pixel. The calling thread works as thread 0 and returns only
 * when the workers have finished, which is why they read commands and vertices without a lock.
 * Optional column runs per row narrow what is drawn.
 */
#include "Platform/D3D9/D3D9Raster.h"

#include <algorithm>
#include <cmath>

namespace platform::d3d9detail {

namespace {

// A band is 1 << 4 = 16 rows: row 35 lies in band 35 >> 4 = 2, which thread 0 of two draws.
constexpr int kBandShift = 4;
// Steps per pixel of the snapped vertex positions. drawTriangle also divides by a literal 256 in
// its integer arithmetic, so the two must change together.
constexpr double kSubPixel = 256.0;

// One thread's share of a run: it owns the bands b with b % count == index.
struct BandRange {
    int index, count;
    const RowRuns* spans; // columns of each row of the target to draw; null: all
};

int64_t floorDiv(int64_t a, int64_t b) // b > 0
{
    // C++ division rounds toward zero, which would shift edges at negative coordinates. Here -5 /
    // 4 gives -((5 + 3) / 4) = -2.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int64_t ceilDiv(int64_t a, int64_t b) // b > 0
{
    return -floorDiv(-a, b);
}

bool drawsRow(const BandRange& band, int y)
{
    return !band.spans || !band.spans[y].empty();
}

bool ownsPixel(const BandRange& band, int x, int y)
{
    // Lines and points come here pixel by pixel, while triangles and clears pick their rows
    // through forRows; both must use the same band rule.
    if (band.count != 1 && ((y >> kBandShift) % band.count) != band.index)
        return false;
    return !band.spans || band.spans[y].contains(x);
}

// Calls f(a, b) for each part [a, b] (inclusive) of the columns x0..x1 of
// row y that the band's spans let a run draw.
template <class F>
void forColumns(const BandRange& band, int y, int64_t x0, int64_t x1, F f)
{
    if (!band.spans) {
        if (x0 <= x1)
            f(x0, x1);
        return;
    }
    const RowRuns& row = band.spans[y];
    for (int i = 0; i < row.count; ++i) {
        // Runs are half-open and x0..x1 is inclusive, hence the - 1. Columns 15..54 against runs
        // [10, 20) and [50, 60) give f(15, 19) and f(50, 54).
        const int64_t a = std::max<int64_t>(x0, row.runs[i].x0), b = std::min<int64_t>(x1, row.runs[i].x1 - 1);
        if (a <= b)
            f(a, b);
    }
}

// Whether the band's spans let a run draw any of the columns x0..x1
// (inclusive) on any of the rows y0..y1 (inclusive).
bool spansMeet(const BandRange& band, int y0, int y1, int64_t x0, int64_t x1)
{
    if (!band.spans)
        return true;
    // Looks at the rows of other threads' bands too, so a true answer may cost a needless set-up
    // but a false one never loses a pixel.
    for (int y = y0; y <= y1; ++y) {
        const RowRuns& row = band.spans[y];
        for (int i = 0; i < row.count; ++i) {
            if (row.runs[i].x0 <= x1 && row.runs[i].x1 > x0)
                return true;
        }
    }
    return false;
}

// Whether any of the rows y0..y1 (inclusive) lies in this thread's bands.
bool bandsMeetRows(const BandRange& band, int y0, int y1)
{
    if (band.count == 1)
        return y0 <= y1;
    // Visits bands rather than rows: rows 20..40 touch bands 1 and 2, so with four threads only
    // threads 1 and 2 go on.
    for (int b = y0 >> kBandShift; (b << kBandShift) <= y1; ++b) {
        if (b % band.count == band.index)
            return true;
    }
    return false;
}

// Calls f(y) for the rows y0..y1 (inclusive) that lie in this thread's bands.
template <class F>
void forRows(int y0, int y1, const BandRange& band, F f)
{
    if (y0 > y1)
        return;
    if (band.count == 1) {
        for (int y = y0; y <= y1; ++y) {
            if (drawsRow(band, y))
                f(y);
        }
        return;
    }
    for (int b = y0 >> kBandShift; (b << kBandShift) <= y1; ++b) {
        if (b % band.count != band.index)
            continue;
        // The first and last bands may be covered in part: rows 20..40 become 20..31 and 32..40.
        const int ys = std::max(y0, b << kBandShift);
        const int ye = std::min(y1, ((b + 1) << kBandShift) - 1);
        for (int y = ys; y <= ye; ++y) {
            if (drawsRow(band, y))
                f(y);
        }
    }
}

// ---- guard-band clipping -------------------------------------------------

// Interpolates between two screen-space vertices at parameter t along the
// screen segment; colour and texture values are interpolated with 1/w
// weighting so the cut does not bend perspective-correct attributes.
Vertex lerpScreen(const Vertex& a, const Vertex& b, float t)
{
    Vertex r;
    r.x = a.x + (b.x - a.x) * t;
    r.y = a.y + (b.y - a.y) * t;
    r.z = a.z + (b.z - a.z) * t;
    r.rhw = a.rhw + (b.rhw - a.rhw) * t;
    // With rhw 1 and 0.5 at t = 0.5, the weights are 0.5 and 0.25 and inv is 1 / 0.75, so values 0
    // and 90 mix to 30, not 45. A zero rhw at the cut falls back to plain linear mixing instead of
    // dividing by zero.
    const float wa = a.rhw * (1.0f - t), wb = b.rhw * t;
    const float inv = r.rhw != 0.0f ? 1.0f / r.rhw : 0.0f;
    auto mix = [&](float va, float vb) { return r.rhw != 0.0f ? (va * wa + vb * wb) * inv : va + (vb - va) * t; };
    r.r = mix(a.r, b.r);
    r.g = mix(a.g, b.g);
    r.b = mix(a.b, b.b);
    r.a = mix(a.a, b.a);
    for (int s = 0; s < kD3D9StageCount; ++s) {
        r.u[s] = mix(a.u[s], b.u[s]);
        r.v[s] = mix(a.v[s], b.v[s]);
    }
    return r;
}

bool insideGuard(const Vertex& v)
{
    return std::fabs(v.x) <= kGuardBand && std::fabs(v.y) <= kGuardBand;
}

// Positions are later converted to integers, which C++ leaves undefined for NaN and infinity, so
// such vertices must be dropped first.
bool finiteVertex(const Vertex& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.rhw);
}

// Cuts a polygon against one side of the guard band (axis 0: x, 1: y;
// sign +1: keep value <= limit, -1: keep value >= -limit).
std::vector<Vertex> clipSide(const std::vector<Vertex>& in, int axis, float sign)
{
    std::vector<Vertex> out;
    if (in.empty())
        return out;
    // Distance to the limit, positive or zero on the side that is kept.
    auto dist = [&](const Vertex& v) { return kGuardBand - sign * (axis == 0 ? v.x : v.y); };
    // Starting from the last vertex makes the closing edge the first one walked. Each edge adds
    // its crossing point, if any, before its end vertex, which keeps the polygon's vertex order
    // and so its winding.
    const Vertex* prev = &in.back();
    float dPrev = dist(*prev);
    for (const Vertex& cur : in) {
        const float dCur = dist(cur);
        if ((dPrev >= 0) != (dCur >= 0)) {
            // The distances have opposite signs here, so the divisor is not zero. From 10 to -30,
            // t is 10 / 40 = 0.25.
            const float t = dPrev / (dPrev - dCur);
            out.push_back(lerpScreen(*prev, cur, t));
        }
        if (dCur >= 0)
            out.push_back(cur);
        prev = &cur;
        dPrev = dCur;
    }
    return out;
}

} // namespace

// Rebuilds the row's list as the runs before the new one, the new one merged with its neighbours,
// and the runs after it. The result may hold columns that were never added, because gaps are
// closed.
void RowRuns::add(int x0, int x1)
{
    if (x0 >= x1)
        return;
    // The runs that end kRunGap or more before it stay; those that start
    // less than kRunGap after it join it.
    int i = 0;
    // After this i is the first run not clearly to the left. Adding [30, 40) to [0, 10) and [100,
    // 110) keeps i at 0, since 10 + 24 > 30; the next loop joins the first run to [0, 40) and
    // stops at 100, which is not below 40 + 24.
    while (i < count && runs[i].x1 + kRunGap <= x0)
        ++i;
    int j = i;
    while (j < count && runs[j].x0 < x1 + kRunGap) {
        x0 = std::min(x0, runs[j].x0);
        x1 = std::max(x1, runs[j].x1);
        ++j;
    }
    // A full row can gain one run before the nearest pair is joined, hence the extra slot.
    RowSpan out[kRowRuns + 1];
    int n = 0;
    for (int k = 0; k < i; ++k)
        out[n++] = runs[k];
    out[n++] = {x0, x1};
    for (int k = j; k < count; ++k)
        out[n++] = runs[k];
    if (n > kRowRuns) {
        // Finds the smallest gap, the leftmost on a tie. Gaps of 30, 30, 110 and 90 join the first
        // two of five runs, and the rest move down one place.
        int nearest = 0;
        for (int k = 1; k + 1 < n; ++k) {
            if (out[k + 1].x0 - out[k].x1 < out[nearest + 1].x0 - out[nearest].x1)
                nearest = k;
        }
        out[nearest].x1 = out[nearest + 1].x1;
        for (int k = nearest + 1; k + 1 < n; ++k)
            out[k] = out[k + 1];
        --n;
    }
    std::copy(out, out + n, runs);
    count = n;
}

int RowRuns::pixels() const
{
    // Runs do not overlap, so the sum counts each column once.
    int total = 0;
    for (int i = 0; i < count; ++i)
        total += runs[i].x1 - runs[i].x0;
    return total;
}

bool RowRuns::contains(int x) const
{
    for (int i = 0; i < count; ++i) {
        if (x >= runs[i].x0 && x < runs[i].x1)
            return true;
    }
    return false;
}

void emitTriangle(std::vector<Vertex>& out, const Vertex& a, const Vertex& b, const Vertex& c)
{
    // One bad vertex drops the whole triangle.
    if (!finiteVertex(a) || !finiteVertex(b) || !finiteVertex(c))
        return;
    if (insideGuard(a) && insideGuard(b) && insideGuard(c)) {
        out.push_back(a);
        out.push_back(b);
        out.push_back(c);
        return;
    }
    // Each side is cut from the result of the one before, so corners beyond two sides come out
    // right. A triangle wholly outside ends as an empty polygon, and clipSide passes that through.
    std::vector<Vertex> poly{a, b, c};
    poly = clipSide(poly, 0, 1.0f);
    poly = clipSide(poly, 0, -1.0f);
    poly = clipSide(poly, 1, 1.0f);
    poly = clipSide(poly, 1, -1.0f);
    // Fans the convex polygon out from its first vertex, keeping the winding that culling depends
    // on. Five vertices give (0,1,2), (0,2,3) and (0,3,4); fewer than three give nothing.
    for (size_t i = 2; i < poly.size(); ++i) {
        out.push_back(poly[0]);
        out.push_back(poly[i - 1]);
        out.push_back(poly[i]);
    }
}

void emitLine(std::vector<Vertex>& out, const Vertex& a, const Vertex& b)
{
    if (!finiteVertex(a) || !finiteVertex(b))
        return;
    Vertex p = a, q = b;
    for (int axis = 0; axis < 2; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            auto dist = [&](const Vertex& v) { return kGuardBand - sign * (axis == 0 ? v.x : v.y); };
            const float dp = dist(p), dq = dist(q);
            if (dp < 0 && dq < 0)
                return;
            // Only one end can be outside here, and the same t serves both cases: distances -10
            // and 30 give -10 / -40 = 0.25 from p.
            if (dp < 0)
                p = lerpScreen(p, q, dp / (dp - dq));
            else if (dq < 0)
                q = lerpScreen(p, q, dp / (dp - dq));
        }
    }
    out.push_back(p);
    out.push_back(q);
}

namespace {

// ---- primitives ----------------------------------------------------------

bool sameColour(const Vertex& a, const Vertex& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

uint32_t packColour(const Vertex& v)
{
    // Channels run from 0 to 255. Adding 0.5 rounds to nearest, and clamping must come before the
    // conversion, which is undefined for a negative or too large float: 127.6 gives 128 and 300
    // gives 255.
    auto ch = [](float f) {
        float r = f + 0.5f;
        r = r < 0.0f ? 0.0f : (r > 255.0f ? 255.0f : r);
        return static_cast<uint32_t>(r);
    };
    return (ch(v.a) << 24) | (ch(v.r) << 16) | (ch(v.g) << 8) | ch(v.b);
}

int usedStages(const DrawState& st)
{
    // With a program every stage counts as used; otherwise simpleModulate limits the work to stage
    // 0, whatever stageCount says.
    if (st.program)
        return kD3D9StageCount;
    return st.simpleModulate ? 1 : st.stageCount;
}

// Attribute values of one vertex (colour and texture values times 1/w when
// perspective is set).
void vertexAttributes(const DrawState& st, const Vertex& v, bool perspective, double* out)
{
    const double w = perspective ? v.rhw : 1.0;
    out[kAttrR] = v.r * w;
    out[kAttrG] = v.g * w;
    out[kAttrB] = v.b * w;
    out[kAttrA] = v.a * w;
    for (int s = 0; s < kD3D9StageCount; ++s) {
        const SamplerSetup& smp = st.samplers[s];
        if (st.program) {
            // A pixel shader reads the coordinates as they are.
            out[kAttrS0 + 2 * s] = static_cast<double>(v.u[s]) * w;
            out[kAttrT0 + 2 * s] = static_cast<double>(v.v[s]) * w;
            continue;
        }
        // Scaled to texels, with the half taken off so that whole numbers fall on texel centres: u
        // = 0.125 in a texture 4 wide gives 0.5 - 0.5 = 0, the centre of texel 0.
        out[kAttrS0 + 2 * s] = (static_cast<double>(v.u[s]) * smp.width - 0.5) * w;
        out[kAttrT0 + 2 * s] = (static_cast<double>(v.v[s]) * smp.height - 0.5) * w;
    }
    out[kAttrZ] = v.z;
    out[kAttrRhw] = v.rhw;
}

// Snaps the corners to the sub-pixel grid, rejects what is culled or not this thread's, then sets
// up edge functions and attribute planes. For each row the edges give one interval of columns,
// which is shaded in pieces.
void drawTriangle(const DrawState& st, const Vertex* va, const Vertex* vb, const Vertex* vc, const BandRange& band,
                  ShadeSpanFn shade)
{
    const Vertex* v[3] = {va, vb, vc};
    int64_t X[3], Y[3];
    for (int k = 0; k < 3; ++k) {
        // Rounds to the nearest 1/256 pixel: 10.3 becomes floor(2636.8 + 0.5) = 2637. Triangles
        // that share a vertex get the same integers, so their common edge leaves no gap or
        // overlap.
        X[k] = static_cast<int64_t>(std::floor(static_cast<double>(v[k]->x) * kSubPixel + 0.5));
        Y[k] = static_cast<int64_t>(std::floor(static_cast<double>(v[k]->y) * kSubPixel + 0.5));
    }
    // Twice the signed area. The guard band keeps coordinates within 2^23 steps, so these products
    // fit easily in 64 bits.
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    // A triangle without area covers no pixel, and its area would be a zero divisor for the planes
    // below.
    if (area == 0)
        return;
    // With y downward a positive area is clockwise on the screen.
    if (st.cull == static_cast<uint32_t>(D3D9Cull::Clockwise) && area > 0)
        return;
    if (st.cull == static_cast<uint32_t>(D3D9Cull::CounterClockwise) && area < 0)
        return;
    // Swapping two corners makes the inside E >= 0 for either winding. The vertex pointers move
    // with the coordinates, so attributes stay with their corners, and v[0] does not change.
    if (area < 0) {
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }
    const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    // Pixel centres lie on whole coordinates, so the first row is rounded up and the last down: a
    // top at 2637 steps starts at row 11.
    const int yStart = static_cast<int>(std::max<int64_t>(st.clipY0, ceilDiv(minY, 256)));
    const int yEnd = static_cast<int>(std::min<int64_t>(st.clipY1 - 1, floorDiv(maxY, 256)));
    // Every thread meets every triangle: the set-up below is worked out only
    // by the threads that own one of its rows.
    if (!bandsMeetRows(band, yStart, yEnd))
        return;
    // Nor by a run limited to columns the triangle does not reach.
    if (band.spans
        && !spansMeet(band, yStart, yEnd, floorDiv(std::min({X[0], X[1], X[2]}), 256),
                      ceilDiv(std::max({X[0], X[1], X[2]}), 256)))
        return;

    // Edge functions E(px, py) = a·px + b·py + c over pixel centres; inside
    // is E >= 0, and a centre exactly on an edge belongs to the triangle only
    // for top and left edges.
    struct Edge {
        int64_t a, b, c;
    } edges[3];
    for (int k = 0; k < 3; ++k) {
        const int i = k, j = (k + 1) % 3;
        const int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
        // With clockwise corners and y downward, a left edge runs upward and a top edge runs to
        // the right. For other edges the -1 turns E >= 0 into E > 0, as E is an integer, so a
        // pixel on an edge shared by two triangles is drawn once.
        const bool topLeft = (dy == 0 && dx > 0) || dy < 0;
        // A step of one pixel is 256 sub-pixel steps, hence the factor on a and b but not on c.
        edges[k].a = -dy * 256;
        edges[k].b = dx * 256;
        edges[k].c = dy * X[i] - dx * Y[i] + (topLeft ? 0 : -1);
    }

    // With equal 1/w at all corners, plain linear interpolation is already exact, so the division
    // per pixel is not needed.
    const bool perspective = !(va->rhw == vb->rhw && vb->rhw == vc->rhw);
    SpanJob job{};
    job.state = &st;
    job.perspective = perspective;
    job.flatColor = st.flatShade || (sameColour(*va, *vb) && sameColour(*vb, *vc));
    job.flatArgb = packColour(*va); // the first vertex as given gives a flat colour
    const int stages = usedStages(st);

    // Attribute planes, of the attributes the pixel loops read: the colour
    // unless it is flat, the coordinates of the stages in use, depth where
    // there is a depth buffer and 1/w with perspective. The others stay 0.
    int used[kAttrCount];
    int usedCount = 0;
    for (int t = 0; t < kAttrCount; ++t) {
        bool needed = false;
        if (t <= kAttrA)
            needed = !job.flatColor;
        else if (t == kAttrZ)
            needed = st.depthStencil != nullptr;
        else if (t == kAttrRhw)
            needed = perspective;
        else
            needed = (t - kAttrS0) / 2 < stages;
        if (needed)
            used[usedCount++] = t;
    }
    double A[3][kAttrCount];
    for (int k = 0; k < 3; ++k)
        vertexAttributes(st, *v[k], perspective, A[k]);
    const double x0 = X[0] / kSubPixel, y0 = Y[0] / kSubPixel;
    const double x1 = X[1] / kSubPixel, y1 = Y[1] / kSubPixel;
    const double x2 = X[2] / kSubPixel, y2 = Y[2] / kSubPixel;
    // Twice the area in square pixels, so the slopes below are per pixel.
    const double d = static_cast<double>(area) / (kSubPixel * kSubPixel);
    double ax[kAttrCount] = {}, ay[kAttrCount] = {};
    for (int i = 0; i < usedCount; ++i) {
        const int t = used[i];
        const double d1 = A[1][t] - A[0][t], d2 = A[2][t] - A[0][t];
        // Solves for the plane through the three corner values. Corners (0,0), (10,0) and (0,10)
        // with values 0, 50 and 0 give d = 100, ax = 50 * 10 / 100 = 5 and ay = 0.
        ax[t] = (d1 * (y2 - y0) - d2 * (y1 - y0)) / d;
        ay[t] = (d2 * (x1 - x0) - d1 * (x2 - x0)) / d;
    }
    for (int s = 0; s < kD3D9StageCount; ++s) {
        const SamplerSetup& smp = st.samplers[s];
        job.linear[s] = smp.magLinear;
        // The choice between the two filters matters only where they differ, and it is made once
        // for the whole triangle.
        if (s < stages && smp.texels && smp.magLinear != smp.minLinear) {
            const int as = kAttrS0 + 2 * s, at = as + 1;
            double scale = 1.0;
            if (perspective) {
                // With perspective the slopes are of coordinate times 1/w; the mean 1/w of the
                // corners turns them back into approximate texel steps.
                const double meanRhw = (va->rhw + vb->rhw + vc->rhw) / 3.0;
                scale = meanRhw != 0.0 ? 1.0 / meanRhw : 1.0;
            }
            // Derivatives in texels (a shader's coordinates are unscaled).
            const double sw = st.program ? smp.width : 1.0, sh = st.program ? smp.height : 1.0;
            const double lx = (ax[as] * ax[as] * sw * sw + ax[at] * ax[at] * sh * sh) * scale * scale;
            const double ly = (ay[as] * ay[as] * sw * sw + ay[at] * ay[at] * sh * sh) * scale * scale;
            // Lengths are compared squared: two texels per pixel gives 4 and picks the minifying
            // filter. The small margin keeps a one-to-one mapping on the magnifying side despite
            // rounding.
            job.linear[s] = std::max(lx, ly) > 1.0001 ? smp.minLinear : smp.magLinear;
        }
    }
    for (int i = 0; i < usedCount; ++i)
        job.step[used[i]] = static_cast<float>(ax[used[i]]);

    forRows(yStart, yEnd, band, [&](int py) {
        int64_t lo = st.clipX0, hi = st.clipX1 - 1;
        for (const Edge& e : edges) {
            // Solves E >= 0 for the column. With a = 256 and c = -600, lo becomes ceil(600 / 256)
            // = 3; a negative a bounds hi instead. A horizontal edge decides the whole row, and
            // the return leaves only this row. If lo ends above hi, forColumns draws nothing.
            const int64_t c = e.b * py + e.c;
            if (e.a > 0)
                lo = std::max(lo, ceilDiv(-c, e.a));
            else if (e.a < 0)
                hi = std::min(hi, floorDiv(c, -e.a));
            else if (c < 0)
                return;
        }
        job.y = py;
        const double fy = static_cast<double>(py) - y0;
        forColumns(band, py, lo, hi, [&](int64_t first, int64_t last) {
            // Pieces start at the row's first pixel and at multiples of
            // kSpanPiece, however much of them is drawn.
            for (int64_t from = first; from <= last;) {
                // For a row from column 200 limited to 300..310, the piece starts at 256 with
                // first = 44 and count = 55. Starting at 300 instead would round the stepped
                // values differently from a whole run.
                const int64_t piece = floorDiv(from, kSpanPiece) * kSpanPiece;
                const int64_t start = std::max(lo, piece);
                const int64_t to = std::min(last, piece + kSpanPiece - 1);
                job.x = static_cast<int>(start);
                job.first = static_cast<int>(from - start);
                job.count = static_cast<int>(to - start + 1);
                const double fx = static_cast<double>(start) - x0;
                for (int i = 0; i < usedCount; ++i) {
                    const int t = used[i];
                    // Computed afresh from corner 0 for each piece, so float error from stepping
                    // does not build up over more than one piece.
                    job.start[t] = static_cast<float>(A[0][t] + ax[t] * fx + ay[t] * fy);
                }
                shade(job);
                from = to + 1;
            }
        });
    });
}

// One pixel of a line or point with the attributes of vertex v.
void shadePixel(const DrawState& st, const Vertex& v, int px, int py, bool flat, uint32_t flatArgb, ShadeSpanFn shade)
{
    // The steps stay zero, since a single pixel has nothing to step to.
    SpanJob job{};
    job.state = &st;
    job.x = px;
    job.y = py;
    job.count = 1;
    job.perspective = false;
    job.flatColor = flat;
    job.flatArgb = flatArgb;
    double a[kAttrCount];
    // The values are already those of this pixel, so 1/w is set to 1 and no perspective weighting
    // is applied.
    Vertex affine = v;
    affine.rhw = 1.0f;
    vertexAttributes(st, affine, false, a);
    for (int t = 0; t < kAttrCount; ++t)
        job.start[t] = static_cast<float>(a[t]);
    job.start[kAttrZ] = v.z;
    for (int s = 0; s < kD3D9StageCount; ++s)
        job.linear[s] = st.samplers[s].magLinear;
    shade(job);
}

bool insideClip(const DrawState& st, int px, int py)
{
    return px >= st.clipX0 && px < st.clipX1 && py >= st.clipY0 && py < st.clipY1;
}

// Lines cover, along their major axis, the pixel centres from the first
// vertex up to but not including the last; on the minor axis the nearest
// pixel centre.
void drawLine(const DrawState& st, const Vertex& p, const Vertex& q, const BandRange& band, ShadeSpanFn shade)
{
    const float dx = q.x - p.x, dy = q.y - p.y;
    if (dx == 0.0f && dy == 0.0f)
        return;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float from = xMajor ? p.x : p.y, to = xMajor ? q.x : q.y, d = xMajor ? dx : dy;
    const float minorFrom = xMajor ? p.y : p.x, minorD = xMajor ? dy : dx;
    const int dir = d > 0 ? 1 : -1;
    // From 2.3 to 6.0 covers 3..5, and from 6.0 to 2.3 covers 6 down to 3. Leaving out the end
    // lets the next segment of a connected line draw that pixel once.
    int first = d > 0 ? static_cast<int>(std::ceil(from)) : static_cast<int>(std::floor(from));
    int last = d > 0 ? static_cast<int>(std::ceil(to)) - 1 : static_cast<int>(std::floor(to)) + 1;
    const bool flat = st.flatShade || sameColour(p, q);
    const uint32_t flatArgb = packColour(p);
    for (int m = first; dir > 0 ? m <= last : m >= last; m += dir) {
        // d is not zero, because it is the larger of two differences that are not both zero.
        const float t = (static_cast<float>(m) - from) / d;
        const int mi = static_cast<int>(std::floor(minorFrom + t * minorD + 0.5f));
        const int px = xMajor ? m : mi, py = xMajor ? mi : m;
        // The clip test must come first: ownsPixel uses y as an index into the spans. Every thread
        // walks the whole line and skips the pixels of others.
        if (!insideClip(st, px, py) || !ownsPixel(band, px, py))
            continue;
        Vertex at;
        at.x = static_cast<float>(px);
        at.y = static_cast<float>(py);
        at.z = p.z + (q.z - p.z) * t;
        at.rhw = 1.0f;
        at.r = p.r + (q.r - p.r) * t;
        at.g = p.g + (q.g - p.g) * t;
        at.b = p.b + (q.b - p.b) * t;
        at.a = p.a + (q.a - p.a) * t;
        for (int s = 0; s < kD3D9StageCount; ++s) {
            at.u[s] = p.u[s] + (q.u[s] - p.u[s]) * t;
            at.v[s] = p.v[s] + (q.v[s] - p.v[s]) * t;
        }
        shadePixel(st, at, px, py, flat, flatArgb, shade);
    }
}

// A point covers the one pixel whose centre lies in the square of side 1
// around it (left and top sides included).
void drawPoint(const DrawState& st, const Vertex& p, const BandRange& band, ShadeSpanFn shade)
{
    // The square reaches from x - 0.5 up to but not including x + 0.5: x = 10.5 gives column 10
    // and 10.6 gives 11.
    const int px = static_cast<int>(std::ceil(p.x - 0.5f));
    const int py = static_cast<int>(std::ceil(p.y - 0.5f));
    if (!insideClip(st, px, py) || !ownsPixel(band, px, py))
        return;
    shadePixel(st, p, px, py, true, packColour(p), shade);
}

void runClear(const Command& c, const BandRange& band)
{
    const DrawState& st = *c.state;
    // A target without alpha is filled with opaque pixels whatever alpha the clear asks for.
    const uint32_t colour = c.color | (st.targetNoAlpha ? 0xFF000000u : 0u);
    DepthStencil* ds = st.depthStencil.get();
    forRows(c.y0, c.y1 - 1, band, [&](int y) {
        forColumns(band, y, c.x0, c.x1 - 1, [&](int64_t first, int64_t last) {
            const int x0 = static_cast<int>(first), x1 = static_cast<int>(last) + 1;
            if (c.flags & kD3D9ClearTarget) {
                uint32_t* row = st.target->row(y);
                std::fill(row + x0, row + x1, colour);
            }
            if (ds && y < static_cast<int>(ds->height)) {
                // The depth buffer may be smaller than the target, so its columns are cut
                // separately. The x0 < xe tests below keep std::fill from getting a reversed range
                // when the clear lies wholly beyond it.
                const int xe = std::min<int>(x1, static_cast<int>(ds->width));
                const size_t at = static_cast<size_t>(y) * ds->width;
                if ((c.flags & kD3D9ClearZBuffer) && x0 < xe)
                    std::fill(ds->depth.begin() + at + x0, ds->depth.begin() + at + xe, c.z);
                if ((c.flags & kD3D9ClearStencil) && x0 < xe)
                    std::fill(ds->stencil.begin() + at + x0, ds->stencil.begin() + at + xe, c.stencil);
            }
        });
    });
}

} // namespace

Rasterizer::Rasterizer()
    : m_kernels(optimisedSpanKernels())
{
}

// Commands still queued are dropped, not run. The workers must be joined, since destroying a
// joinable std::thread ends the program.
Rasterizer::~Rasterizer()
{
    stopWorkers();
}

void Rasterizer::setThreadCount(int count)
{
    count = std::clamp(count, 1, 64);
    if (count == m_threads)
        return;
    flush();
    // Workers read m_threads without the lock, so it may change only once they have all been
    // joined.
    stopWorkers();
    m_threads = count;
    startWorkers();
}

void Rasterizer::setOptimised(bool optimised, bool widest)
{
    // Work already queued is drawn with the kernels that were set while it was queued.
    flush();
    m_optimised = optimised;
    m_kernels = optimised ? optimisedSpanKernels(widest) : plainSpanKernels();
}

void Rasterizer::startWorkers()
{
    // stopWorkers leaves the flag set, and new workers would quit at once. Indices start at 1
    // because the calling thread is 0.
    m_quit = false;
    // Each worker starts from the generation of now: a flush that comes
    // before the thread first takes the lock is still seen as new work.
    for (int i = 1; i < m_threads; ++i)
        m_workers.emplace_back([this, i, start = m_generation] { workerLoop(i, start); });
}

void Rasterizer::stopWorkers()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so that a worker between its test and its sleep cannot miss the
        // wake-up.
        m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_workers)
        t.join();
    m_workers.clear();
}

void Rasterizer::workerLoop(int index, uint64_t seen)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The generation test ignores spurious wake-ups and keeps a worker from running the
            // same batch twice.
            m_wake.wait(lock, [&] { return m_quit || m_generation != seen; });
            if (m_quit)
                return;
            seen = m_generation;
        }
        // Runs without the lock so that the bands are drawn in parallel.
        runBand(index, m_threads);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (--m_remaining == 0)
                m_done.notify_one();
        }
    }
}

void Rasterizer::flush()
{
    if (m_commands.empty())
        return;
    run();
    m_commands.clear();
    m_vertices.clear();
    // The number advances only when something was run, so a flush of an empty queue leaves it
    // alone.
    ++m_batch;
}

void Rasterizer::flushInto(std::vector<Command>& commands, std::vector<Vertex>& vertices, const RowRuns* spans)
{
    if (!m_commands.empty()) {
        // The spans belong to the caller and are set for this one run; later flushes draw whole
        // rows again.
        m_spans = spans;
        run();
        m_spans = nullptr;
        ++m_batch;
    }
    // The swap also happens when nothing was queued. The caller's old vectors become the queue,
    // emptied but with their storage kept for reuse.
    m_commands.swap(commands);
    m_vertices.swap(vertices);
    m_commands.clear();
    m_vertices.clear();
}

void Rasterizer::discard()
{
    if (m_commands.empty())
        return;
    m_commands.clear();
    m_vertices.clear();
    // The batch is over although it was not drawn, so its number must not be shared with what is
    // queued next.
    ++m_batch;
}

void Rasterizer::run()
{
    if (m_threads > 1) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The count and the generation change under one lock, so a worker that sees the new
            // generation finds the count already set.
            m_remaining = m_threads - 1;
            ++m_generation;
        }
        m_wake.notify_all();
        runBand(0, m_threads);
        std::unique_lock<std::mutex> lock(m_mutex);
        // Returning earlier would let the caller clear the queue while workers still read it.
        m_done.wait(lock, [&] { return m_remaining == 0; });
    } else {
        runBand(0, 1);
    }
}

void Rasterizer::runBand(int index, int count)
{
    const BandRange band{index, count, m_spans};
    const ShadeSpanFn shade = m_kernels.shadeSpan;
    const Vertex* verts = m_vertices.data();
    for (const Command& c : m_commands) {
        const DrawState& st = *c.state;
        switch (c.kind) {
        case Command::Kind::Clear:
            runClear(c, band);
            break;
        case Command::Kind::Triangles:
            // Vertices left over at the end are ignored: a count of 7 draws two triangles.
            for (uint32_t i = 0; i + 2 < c.count; i += 3)
                drawTriangle(st, &verts[c.first + i], &verts[c.first + i + 1], &verts[c.first + i + 2], band, shade);
            break;
        case Command::Kind::Lines:
            for (uint32_t i = 0; i + 1 < c.count; i += 2)
                drawLine(st, verts[c.first + i], verts[c.first + i + 1], band, shade);
            break;
        case Command::Kind::Points:
            for (uint32_t i = 0; i < c.count; ++i)
                drawPoint(st, verts[c.first + i], band, shade);
            break;
        }
    }
}

} // namespace platform::d3d9detail
