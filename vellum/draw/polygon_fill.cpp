// The scanline polygon filler: see polygon_fill.hpp.
#include "vellum/draw/polygon_fill.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "vellum/draw/polygon_fill_rows.hpp"
#include "vellum/numeric.hpp"

namespace vellum::draw {

namespace {

struct Edge {
    std::int32_t sx, sy;  // the edge's first vertex
    std::int32_t min_x, max_x, min_y, max_y;
    float slope;     // dx / dy, 0 for a horizontal edge
    float fsx, fsy;  // sx and sy rounded to single precision, once
};

Edge make_edge(DrawPoint a, DrawPoint b) {
    Edge e{a.first, a.second, std::min(a.first, b.first), std::max(a.first, b.first),
           std::min(a.second, b.second), std::max(a.second, b.second), 0.0f,
           static_cast<float>(a.first), static_cast<float>(a.second)};
    if (a.second != b.second) {
        // Both differences in 32-bit (wrapping) arithmetic, each rounded to
        // single precision before the division.
        const float ddx = static_cast<float>(numeric::wrapping_sub(b.first, a.first));
        const float ddy = static_cast<float>(numeric::wrapping_sub(b.second, a.second));
        e.slope = ddx / ddy;
    }
    return e;
}

void build_edges(std::span<const DrawPoint> p, std::vector<Edge>& edges) {
    const std::size_t n = p.size();
    edges.clear();
    edges.reserve(n + 1);
    edges.push_back(make_edge(p[0], p[1]));
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const DrawPoint prev = p[i - 1], cur = p[i], next = p[i + 1];
        if (prev.second == cur.second && cur.second == next.second) {
            // A collinear horizontal run extends the last edge instead.
            if (prev.first < cur.first && cur.first < next.first) {
                edges.back().max_x = next.first;
                continue;
            }
            if (prev.first > cur.first && cur.first > next.first) {
                edges.back().min_x = next.first;
                continue;
            }
        }
        edges.push_back(make_edge(cur, next));
    }
    if (p[n - 1] != p[0]) edges.push_back(make_edge(p[n - 1], p[0]));
}

float crossing_at(const Edge& e, float fy) { return (fy - e.fsy) * e.slope + e.fsx; }

// An edge's x on row yy, with the row difference taken in 32-bit arithmetic.
float position_at(const Edge& e, std::int32_t yy) {
    return e.slope * static_cast<float>(numeric::wrapping_sub(yy, e.sy)) + static_cast<float>(e.sx);
}

// Key of a vertex candidate: its rounded crossing (-0 folded into +0) and
// whether the edge runs on below the row (true) or above it.
std::uint64_t vertex_key(float rounded, bool below) {
    return std::uint64_t{std::bit_cast<std::uint32_t>(rounded + 0.0f)} << 1 | (below ? 1u : 0u);
}

using fill_rows::emit_span;
using fill_rows::Line;
using fill_rows::round_nearest;
using fill_rows::span_end;
using fill_rows::span_start;

// Crossings left of -1 all start a span at pixel 0 and end none on the
// canvas; crossings right of W + 1 start none and end one at W - 1. Within
// each group only the parity of the count matters to the pairing of the
// sorted list, so pairs of them are dropped before sorting: a row crossed by
// many edges off the canvas costs no sort of them.
std::size_t reduce_offcanvas(float* xs, std::size_t n, float w) {
    const float left = -1.0f, right = w + 1.0f;
    std::size_t nl = 0, nr = 0, out = 0;
    float lrep = 0.0f, rrep = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float x = xs[i];
        if (x < left) {
            ++nl;
            lrep = x;
        } else if (x > right) {
            ++nr;
            rrep = x;
        } else {
            xs[out++] = x;
        }
    }
    // Each kept representative replaces at least itself: no growth.
    if (nl % 2 != 0) xs[out++] = lrep;
    if (nr % 2 != 0) xs[out++] = rrep;
    return out;
}

// Ascending order of a row's crossings. Rows cross a few edges as a rule:
// those are sorted by insertion, without the general sort's set-up. Equal
// crossings are the same number (no NaN can arise), so any order of them
// gives the same spans.
void sort_crossings(float* xs, std::size_t n) {
    if (n > 24) {
        std::sort(xs, xs + n);
        return;
    }
    for (std::size_t i = 1; i < n; ++i) {
        const float v = xs[i];
        std::size_t j = i;
        for (; j > 0 && v < xs[j - 1]; --j) xs[j] = xs[j - 1];
        xs[j] = v;
    }
}

// The numbers of an edge that crossing_at uses, for the row loops.
Line line_of(const Edge& e) { return {e.fsy, e.slope, e.fsx}; }

// Stretches of up to this many edges keep their crossings' order.
constexpr std::size_t kTracked = 16;

// Ascending order of n <= kTracked crossings, their lines moved with them.
void sort_lines(float* xs, Line* lines, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i) {
        const float v = xs[i];
        const Line l = lines[i];
        std::size_t j = i;
        for (; j > 0 && v < xs[j - 1]; --j) {
            xs[j] = xs[j - 1];
            lines[j] = lines[j - 1];
        }
        xs[j] = v;
        lines[j] = l;
    }
}

// The working lists of one fill, kept per thread between calls so that a run
// of small shapes (wide lines, polygons) does not allocate them every time.
// A list grown beyond kKeep entries by a huge polygon is released after it.
struct Scratch {
    std::vector<Edge> edges;
    std::vector<std::uint32_t> active;
    std::vector<std::uint64_t> entering;  // entry keys, see fill_rows
    std::vector<float> xs;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> vertices;  // key, first edge
    std::unordered_map<std::uint64_t, std::uint32_t> many_vertices;

    static constexpr std::size_t kKeep = std::size_t{1} << 16;
    void trim() {
        if (edges.capacity() > kKeep) edges = {};
        if (entering.capacity() > kKeep) entering = {};
        if (active.capacity() > kKeep) active = {};
        if (xs.capacity() > kKeep) xs = {};
        if (vertices.capacity() > kKeep) vertices = {};
        if (many_vertices.bucket_count() > 1024) many_vertices = {};
    }
};

// The first edge registered under a key on this row: a short list searched in
// order while few edges have a vertex on the row, a hash map beyond that (a
// star of many edges through one vertex stays linear).
class VertexIndex {
public:
    explicit VertexIndex(Scratch& s) : s_(s) {}
    void clear() {
        s_.vertices.clear();
        if (!s_.many_vertices.empty()) s_.many_vertices.clear();
        use_map_ = false;
    }
    std::optional<std::uint32_t> find(std::uint64_t key) const {
        if (use_map_) {
            const auto it = s_.many_vertices.find(key);
            if (it == s_.many_vertices.end()) return std::nullopt;
            return it->second;
        }
        for (const auto& [k, idx] : s_.vertices)
            if (k == key) return idx;
        return std::nullopt;
    }
    void add(std::uint64_t key, std::uint32_t idx) {
        if (use_map_) {
            s_.many_vertices.try_emplace(key, idx);
            return;
        }
        if (find(key)) return;
        s_.vertices.emplace_back(key, idx);
        if (s_.vertices.size() > 32) {
            for (const auto& [k, i] : s_.vertices) s_.many_vertices.try_emplace(k, i);
            use_map_ = true;
        }
    }

private:
    Scratch& s_;
    bool use_map_ = false;
};

Scratch& thread_scratch() {
    thread_local Scratch scratch;
    return scratch;
}

void fill_with(std::span<const DrawPoint> points, std::uint32_t W, std::uint32_t H, SpanBatchSink sink, SpanRows rows,
               Scratch& s);

// The spans of a fill gathered into batches for the sink, handed over when
// full and at the end.
class Batcher {
public:
    Batcher(SpanBatchSink sink, SpanRows rows) : sink_(sink), rows_(rows) {}
    Batcher(const Batcher&) = delete;
    Batcher& operator=(const Batcher&) = delete;
    void add(std::int64_t y, std::int64_t x0, std::int64_t x1) {
        if (rows_.bytes) ask_for_lines(rows_, y, x0, x1);
        buf_[n_++] = {static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(x1)};
        if (n_ == kFillBatch) flush();
    }
    // Rows y0 .. y0 + n - 1, row y0 + k covering lo[k]..hi[k] (none where
    // lo[k] > hi[k]), as add would take them one by one. Every row is
    // written and only a covered one counted (the slot after the last one
    // is always free), and the count stays in a register between flushes.
    void add_rows(std::int64_t y0, const std::int32_t* lo, const std::int32_t* hi, std::size_t n) {
        std::size_t m = n_;
        for (std::size_t k = 0; k < n; ++k) {
            const bool covered = lo[k] <= hi[k];
            if (rows_.bytes && covered)
                ask_for_lines(rows_, static_cast<std::uint64_t>(y0) + k, static_cast<std::uint64_t>(lo[k]),
                              static_cast<std::uint64_t>(hi[k]));
            buf_[m] = {static_cast<std::uint32_t>(y0 + static_cast<std::int64_t>(k)), static_cast<std::uint32_t>(lo[k]),
                       static_cast<std::uint32_t>(hi[k])};
            m += covered ? 1 : 0;
            if (m == kFillBatch) {
                n_ = m;
                flush();
                m = 0;
            }
        }
        n_ = m;
    }
    void flush() {
        if (n_) sink_.spans(sink_.context, buf_, n_);
        n_ = 0;
    }

private:
    SpanBatchSink sink_;
    SpanRows rows_;
    std::size_t n_ = 0;
    FillSpan buf_[kFillBatch];
};

}  // namespace

void fill_polygon_spans(std::span<const DrawPoint> points, std::uint32_t W, std::uint32_t H, SpanSink sink) {
    for_each_polygon_fill_batch(points, W, H, [&](const FillSpan* spans, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) sink.span(sink.context, spans[i].y, spans[i].x0, spans[i].x1);
    });
}

void fill_polygon_span_batches(std::span<const DrawPoint> points, std::uint32_t W, std::uint32_t H,
                               SpanBatchSink sink, SpanRows rows) {
    if (points.size() < 2 || W == 0 || H == 0) return;
    // Every edge's rows lie within the points' rows: a polygon wholly above
    // or below the canvas has nothing to draw, and costs no edge list.
    const auto [lo_y, hi_y] = std::minmax_element(points.begin(), points.end(),
                                                  [](DrawPoint a, DrawPoint b) { return a.second < b.second; });
    if (hi_y->second < 0 || static_cast<std::int64_t>(lo_y->second) >= static_cast<std::int64_t>(H)) return;
    // A sink that fills again while a fill runs gets lists of its own.
    thread_local bool busy = false;
    if (busy) {
        Scratch own;
        fill_with(points, W, H, sink, rows, own);
        return;
    }
    struct Hold {
        Scratch& s;
        explicit Hold(Scratch& scratch) : s(scratch) { busy = true; }
        ~Hold() {
            s.trim();
            busy = false;
        }
    } hold(thread_scratch());
    fill_with(points, W, H, sink, rows, hold.s);
}

namespace {

void fill_rows(std::span<const DrawPoint> points, std::uint32_t W, std::uint32_t H, Batcher& out, Scratch& s);

void fill_with(std::span<const DrawPoint> points, std::uint32_t W, std::uint32_t H, SpanBatchSink sink, SpanRows rows,
               Scratch& s) {
    Batcher out(sink, rows);
    fill_rows(points, W, H, out, s);
    out.flush();
}

void fill_rows(std::span<const DrawPoint> points, std::uint32_t W, std::uint32_t H, Batcher& out, Scratch& s) {
    build_edges(points, s.edges);
    const std::vector<Edge>& edges = s.edges;
    const std::int64_t w = W, h = H;

    // Horizontal edges first, in list order.
    for (const Edge& e : edges) {
        if (e.min_y != e.max_y || e.min_y < 0 || e.min_y >= h) continue;
        const std::int64_t lo = std::max<std::int64_t>(e.min_x, 0), hi = std::min<std::int64_t>(e.max_x, w - 1);
        if (lo <= hi) out.add(e.min_y, lo, hi);
    }

    std::int64_t min_y = std::numeric_limits<std::int64_t>::max(), max_y = std::numeric_limits<std::int64_t>::min();
    for (const Edge& e : edges) {
        min_y = std::min<std::int64_t>(min_y, e.min_y);
        max_y = std::max<std::int64_t>(max_y, e.max_y);
    }
    const std::int64_t y_start = std::max<std::int64_t>(min_y, 0);
    const std::int64_t y_end = std::min<std::int64_t>(h, max_y);
    if (y_start > y_end) return;
    // Row H is never drawn, and nothing carries from one row to the next.
    const std::int64_t last_row = std::min<std::int64_t>(y_end, h - 1);

    // The non-horizontal edges that reach the drawn rows, by the row they
    // enter on and then in list order.
    // Each as one key, its entry row's offset from y_start (below 2^32, as
    // the rows are) above its index, so that plain integers sort in that
    // order, without a look into the edge list per comparison.
    std::vector<std::uint64_t>& entering = s.entering;
    entering.clear();
    for (std::uint32_t i = 0; i < edges.size(); ++i) {
        const Edge& e = edges[i];
        if (e.min_y != e.max_y && e.max_y >= y_start && e.min_y <= last_row) {
            const auto offset = static_cast<std::uint64_t>(std::max<std::int64_t>(e.min_y, y_start) - y_start);
            entering.push_back(offset << 32 | i);
        }
    }
    if (entering.empty()) return;
    auto entry_row = [&](std::uint64_t key) { return y_start + static_cast<std::int64_t>(key >> 32); };
    auto entry_edge = [](std::uint64_t key) { return static_cast<std::uint32_t>(key); };
    if (entering.size() <= 32) {
        // A few dozen keys: by insertion, without the general sort's set-up.
        for (std::size_t i = 1; i < entering.size(); ++i) {
            const std::uint64_t v = entering[i];
            std::size_t j = i;
            for (; j > 0 && v < entering[j - 1]; --j) entering[j] = entering[j - 1];
            entering[j] = v;
        }
    } else {
        std::sort(entering.begin(), entering.end());
    }

    std::vector<std::uint32_t>& active = s.active;  // edges touching the row, in list order
    active.clear();
    std::vector<float>& xs = s.xs;
    VertexIndex first_at_vertex(s);
    std::size_t next_entry = 0;
    // The last row of the active edge that ends first: no edge leaves the
    // list before the row after it, so rows up to it skip the removal pass.
    std::int64_t first_end = std::numeric_limits<std::int64_t>::max();
    std::int64_t last_join = std::numeric_limits<std::int64_t>::min();  // the last row an edge joined on
    for (std::int64_t y = y_start; y <= last_row; ++y) {
        if (y > first_end) {
            std::erase_if(active, [&](std::uint32_t i) { return edges[i].max_y < y; });
            first_end = std::numeric_limits<std::int64_t>::max();
            for (std::uint32_t i : active) first_end = std::min<std::int64_t>(first_end, edges[i].max_y);
        }
        // Entering edges join in list order (few join on any one row).
        while (next_entry < entering.size() && entry_row(entering[next_entry]) == y) {
            const std::uint32_t idx = entry_edge(entering[next_entry++]);
            active.insert(std::upper_bound(active.begin(), active.end(), idx), idx);
            first_end = std::min<std::int64_t>(first_end, edges[idx].max_y);
            last_join = y;
        }
        if (active.empty()) {
            if (next_entry == entering.size()) break;
            continue;
        }

        // The pixels between two crossings of row yy, clipped to the canvas.
        auto add = [&](std::int64_t yy, std::int64_t lo, std::int64_t hi) { out.add(yy, lo, hi); };
        auto emit_row = [&](std::int64_t yy, float xa, float xb) { emit_span(yy, span_start(xa), span_end(xb), w, add); };
        if (y > last_join && y < first_end) {
            // Rows strictly inside every active edge (each joined on an
            // earlier row, and none ends before first_end): one crossing per
            // edge and no vertex rule, which the general pass below would
            // find as well. The active list stays the same up to the row
            // before the next edge joins or the first one ends, so that
            // stretch of rows is walked at once.
            std::int64_t stretch_end = std::min(first_end - 1, last_row);
            if (next_entry < entering.size())
                stretch_end = std::min(stretch_end, entry_row(entering[next_entry]) - 1);
            if (active.size() == 2) {
                fill_rows::two_edge_rows(line_of(edges[active[0]]), line_of(edges[active[1]]), y, stretch_end, w, add,
                                         [&](std::int64_t y0, const std::int32_t* lo, const std::int32_t* hi,
                                             std::size_t n) { out.add_rows(y0, lo, hi, n); });
            } else if (active.size() <= kTracked) {
                // A few edges: their crossings keep their order from row to
                // row unless two edges cross, so each row's crossings are
                // worked out in the order the previous row's sorted into and
                // sorted again only when out of order. The sorted list is
                // paired whole: a pair wholly left or wholly right of the
                // canvas draws nothing, and one reaching past an edge draws
                // what the pair left by reduce_offcanvas draws (a crossing
                // left of -1 starts a span at 0, one right of W + 1 ends a
                // span at W - 1), so the spans are the same.
                const std::size_t n = active.size();
                Line lines[kTracked];
                for (std::size_t k = 0; k < n; ++k) lines[k] = line_of(edges[active[k]]);
                float xv[kTracked];
                for (std::int64_t yy = y; yy <= stretch_end; ++yy) {
                    const float fy = static_cast<float>(yy);
                    bool in_order = true;
                    for (std::size_t k = 0; k < n; ++k) {
                        xv[k] = lines[k].at(fy);
                        if (k != 0 && xv[k] < xv[k - 1]) in_order = false;
                    }
                    if (!in_order) sort_lines(xv, lines, n);
                    for (std::size_t k = 0; k + 1 < n; k += 2) emit_row(yy, xv[k], xv[k + 1]);
                }
            } else {
                if (xs.size() < active.size()) xs.resize(active.size());
                float* const xp = xs.data();
                for (std::int64_t yy = y; yy <= stretch_end; ++yy) {
                    const float fy = static_cast<float>(yy);
                    for (std::size_t k = 0; k < active.size(); ++k) xp[k] = crossing_at(edges[active[k]], fy);
                    const std::size_t nx = reduce_offcanvas(xp, active.size(), static_cast<float>(W));
                    sort_crossings(xp, nx);
                    for (std::size_t k = 0; k + 1 < nx; k += 2) emit_row(yy, xp[k], xp[k + 1]);
                }
            }
            y = stretch_end;
            continue;
        }
        const float fy = static_cast<float>(y);
        const auto yi = static_cast<std::int32_t>(y);
        auto emit = [&](float xa, float xb) { emit_row(y, xa, xb); };
        // At most two crossings per active edge, written by index into a
        // list sized once for the row.
        if (xs.size() < 2 * active.size()) xs.resize(2 * active.size());
        float* const xp = xs.data();
        std::size_t nx = 0;
        float first = 0.0f, second = 0.0f;
        auto push = [&](float v) {
            xp[nx++] = v;
            if (nx == 1) first = v;
            else if (nx == 2) second = v;
        };
        auto set_back = [&](float v) {
            xp[nx - 1] = v;
            if (nx == 1) first = v;
            else if (nx == 2) second = v;
        };
        first_at_vertex.clear();
        for (std::uint32_t idx : active) {
            const Edge& e = edges[idx];
            const float x = crossing_at(e, fy);
            push(x);
            const bool at_vertex = yi == e.min_y || yi == e.max_y;
            if (y < y_end && yi == e.max_y) {
                push(x);
            } else if (at_vertex && e.slope != 0.0f) {
                // The first earlier edge with a vertex on this row, the same
                // rounded crossing, and running on to the row this edge
                // comes from or goes to.
                const bool want_below = yi != e.max_y;
                if (const auto found = first_at_vertex.find(vertex_key(round_nearest(x), want_below))) {
                    const Edge& f = edges[*found];
                    const std::int32_t yy = want_below ? yi + 1 : yi - 1;
                    const float a = position_at(e, yy), b = position_at(f, yy);
                    if (x > b + 1.0f && x > a + 1.0f) set_back(round_nearest(std::max(a, b)) + 1.0f);
                    else if (x < b - 1.0f && x < a - 1.0f) set_back(round_nearest(std::min(a, b)) - 1.0f);
                }
            }
            if (at_vertex && e.slope != 0.0f)
                first_at_vertex.add(vertex_key(round_nearest(x), yi == e.min_y), idx);
        }
        if (nx < 2) continue;
        if (nx == 2) {
            // The common row: its two crossings kept in registers (reading
            // them back from the list stalls on the stores just made).
            emit(std::min(first, second), std::max(first, second));
            continue;
        }
        nx = reduce_offcanvas(xp, nx, static_cast<float>(W));
        sort_crossings(xp, nx);
        for (std::size_t k = 0; k + 1 < nx; k += 2) emit(xp[k], xp[k + 1]);
    }
}

}  // namespace

}  // namespace vellum::draw
