/*
 * Builds the hinter's point record for one glyph. reload copies each point of the sound contours
 * with both its scaled and its font-unit position, links every contour into a ring through prev
 * and next, and records per-contour y extents and the winding sign. Directions of travel are first
 * taken from each point's immediate neighbours. far_directions then replaces them with directions
 * measured over runs of about `near` font units, marking the inner points of each run weak and
 * storing in u and v the index offsets to the run's far ends. Two passes then mark more points
 * weak, reading those far neighbours back through offset_index.
 */
#include "lettrine/autohint/loader.hpp"

#include <algorithm>
#include <cstdlib>

namespace lettrine::autohint::loader {

using namespace types;

namespace {

// Font-unit coordinates are held in 16 bits, so values out of range saturate: 40000 becomes 32767.
std::int16_t clamp16(std::int64_t v) noexcept {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

std::int64_t iabs(std::int64_t v) noexcept { return v < 0 ? -v : v; }

// A cheap length: the longer side plus 3/8 of the shorter.
std::int64_t approx_length(std::int64_t dx, std::int64_t dy) noexcept {
    // Example: dx = dy = 8 gives 8 + (24 >> 3) = 11, against a true length of about 11.3.
    dx = iabs(dx);
    dy = iabs(dy);
    return std::max(dx, dy) + ((3 * std::min(dx, dy)) >> 3);
}

// Links far neighbours `p` and `n` of a point made weak, so that the points
// beyond skip it.
void link_far(std::vector<HintPoint>& pts, Index p, Index n) {
    // The offsets are relative, so u at p leads forward to n and v at n leads back to p.
    // offset_index turns them back into indices, and a zero offset means the point itself.
    pts[p].u = static_cast<std::int32_t>(static_cast<std::int64_t>(n) - static_cast<std::int64_t>(p));
    pts[n].v = static_cast<std::int32_t>(static_cast<std::int64_t>(p) - static_cast<std::int64_t>(n));
}

Index offset_index(Index i, std::int32_t off, std::size_t count) noexcept {
    // Applies a stored offset and clamps the result into [0, count - 1]. Callers only reach this
    // with count > 0.
    const std::int64_t t = static_cast<std::int64_t>(i) + off;
    if (t < 0) return 0;
    return static_cast<Index>(std::min<std::int64_t>(t, static_cast<std::int64_t>(count) - 1));
}

// Directions over runs of at least `near` font units, so that tiny wiggles
// in the outline do not decide the direction of travel.
void far_directions(std::vector<HintPoint>& pts, Index first, std::int32_t near) {
    auto step_len = [&](Index a, Index b) {
        return iabs(pts[b].fx - pts[a].fx) + iabs(pts[b].fy - pts[a].fy);
    };
    Index start = first;
    // Backs up to a point whose incoming step is at least 2 * near - 1 long, so chunking starts at
    // a real corner. The prev == first test ends the walk after one lap when every step is short.
    while (step_len(pts[start].prev, start) < 2 * static_cast<std::int64_t>(near) - 1) {
        if (pts[start].prev == first) break;
        start = pts[start].prev;
    }
    Index anchor = start;
    for (;;) {
        std::int64_t sdx = 0, sdy = 0;
        Index p = anchor;
        // Adds steps until the chunk's summed displacement reaches near in Manhattan length,
        // marking every point passed before that weak. Example: with near 20 and steps (8,0),
        // (8,0), (8,0), the sum reaches 24 at the third point, so the first two points become weak
        // and the third closes the chunk.
        for (;;) {
            const Index q = pts[p].next;
            sdx += pts[q].fx - pts[p].fx;
            sdy += pts[q].fy - pts[p].fy;
            p = q;
            if (iabs(sdx) + iabs(sdy) >= near) break;
            pts[p].flags |= point_flags::kWeak;
            // The trailing points of a short last chunk stay weak and keep the directions reload
            // gave them.
            if (p == start) return;  // the last chunk is too short
        }
        const Index qpt = p;
        link_far(pts, anchor, qpt);
        // One direction from the summed move covers the whole chunk: the anchor's outgoing
        // direction, both directions of the inner points, and qpt's incoming direction.
        const Direction dir = compute_direction(sdx, sdy);
        pts[anchor].out_dir = dir;
        for (Index k = pts[anchor].next; k != qpt; k = pts[k].next) {
            pts[k].in_dir = dir;
            pts[k].out_dir = dir;
        }
        pts[qpt].in_dir = dir;
        // Links qpt forward to the ring's start as a provisional far next. The following chunk,
        // anchored at qpt, overwrites qpt.u.
        link_far(pts, qpt, start);
        if (qpt == start) return;
        anchor = qpt;
    }
}

}  // namespace

Direction compute_direction(std::int64_t dx, std::int64_t dy) noexcept {
    const std::int64_t ax = iabs(dx), ay = iabs(dy);
    // Example: (1, 15) is up because 14 < 15, while (1, 14) gives kDirNone; a zero move also gives
    // kDirNone.
    if (14 * ax < ay) return dy > 0 ? kDirUp : kDirDown;
    if (14 * ay < ax) return dx > 0 ? kDirRight : kDirLeft;
    return kDirNone;
}

void reload(GlyphHints& hints, const tt::glyf::GlyphOutline& outline, std::span<const ScaledPoint> scaled,
            std::int32_t units_per_em, std::int32_t x_shift) {
    // Clearing first means an early return leaves an empty record, never stale points.
    hints.points.clear();
    hints.contours.clear();
    hints.contour_y_min.clear();
    hints.contour_y_max.clear();
    const std::size_t n = outline.points.size();
    if (scaled.size() < n) return;
    // Only contours whose ends increase and stay inside the points are kept.
    std::vector<std::size_t> ends;
    {
        std::int64_t last = -1;
        for (const std::uint16_t e : outline.end_points) {
            // Equal ends are kept; such a contour has no points and shares its start with the
            // following one.
            if (static_cast<std::int64_t>(e) < last || e >= n) break;
            ends.push_back(e);
            last = e;
        }
    }
    // Points past the last kept end are not loaded.
    const std::size_t used = ends.empty() ? 0 : ends.back() + 1;
    hints.points.reserve(n + 2);
    hints.contours.reserve(ends.size());
    for (std::size_t i = 0; i < used; ++i) {
        HintPoint p;
        // x, y and their originals ox, oy come from the scaled array, while fx, fy are font units
        // with x_shift taken off x. The on-curve bit is read from the scaled record, not from the
        // outline.
        p.ox = p.x = scaled[i].x;
        p.oy = p.y = scaled[i].y;
        p.fx = clamp16(static_cast<std::int64_t>(outline.points[i].x) - x_shift);
        p.fy = clamp16(outline.points[i].y);
        const bool off = (scaled[i].on_curve & 1) == 0;
        if (off) {
            // An off-curve point of a cubic outline is cubic only when the low two bits of its
            // outline flags equal 2; otherwise it is conic.
            p.flags = (outline.is_cubic && (outline.points[i].flags & 3) == 2) ? point_flags::kCubic
                                                                                 : point_flags::kConic;
        }
        hints.points.push_back(p);
    }
    auto& pts = hints.points;
    std::size_t start = 0;
    for (const std::size_t end : ends) {
        hints.contours.push_back(start);
        // An empty contour gets a start entry but no links. Later emptiness tests rely on its
        // start equalling the next contour's start, or pts.size() for the last contour.
        if (end + 1 != start) {
            for (std::size_t k = start; k <= end; ++k) {
                pts[k].next = k == end ? start : k + 1;
                pts[k].prev = k == start ? end : k - 1;
            }
        }
        // The contours cover every index from 0 to used - 1 in turn, so every loaded point gets
        // prev and next, which the direction loop needs.
        start = end + 1;
    }
    // Orientation and per-contour extents, each ring walked once.
    std::int64_t area = 0;
    for (std::size_t c = 0; c < hints.contours.size(); ++c) {
        const Index first = hints.contours[c];
        std::int32_t lo = 0, hi = 0;
        // An empty contour keeps lo = hi = 0, so the extent arrays stay aligned with contours.
        if (first < pts.size() && (c + 1 == hints.contours.size() || hints.contours[c + 1] != first)) {
            lo = hi = pts[first].fy;
            Index p = first;
            do {
                const Index q = pts[p].next;
                // Shoelace cross products in font units over all rings; a negative total marks the
                // glyph clockwise in y-up coordinates.
                area += static_cast<std::int64_t>(pts[p].fx) * pts[q].fy - static_cast<std::int64_t>(pts[p].fy) * pts[q].fx;
                lo = std::min<std::int32_t>(lo, pts[p].fy);
                hi = std::max<std::int32_t>(hi, pts[p].fy);
                p = q;
            } while (p != first);
        }
        hints.contour_y_min.push_back(lo);
        hints.contour_y_max.push_back(hi);
    }
    hints.clockwise = area < 0;
    for (auto& p : pts) {
        const HintPoint& pv = pts[p.prev];
        const HintPoint& nx = pts[p.next];
        // Provisional directions; far_directions overwrites them for every chunk it completes.
        p.in_dir = compute_direction(p.fx - pv.fx, p.fy - pv.fy);
        p.out_dir = compute_direction(nx.fx - p.fx, nx.fy - p.fy);
        // kNear marks a point whose next neighbour lies within 49 font units on both axes.
        if (iabs(nx.fx - p.fx) <= 49 && iabs(nx.fy - p.fy) <= 49) p.flags |= point_flags::kNear;
        // Zero offsets make offset_index return the point itself until far_directions links it.
        p.u = p.v = 0;
    }
    // 20 units per 2048 em: upem 2048 gives 20, and upem 1000 gives 9 after truncation.
    const std::int32_t near = static_cast<std::int32_t>(static_cast<std::int64_t>(units_per_em) * 20 / 2048);
    for (std::size_t c = 0; c < hints.contours.size(); ++c) {
        const Index first = hints.contours[c];
        const bool empty = first >= pts.size() || (c + 1 < hints.contours.size() && hints.contours[c + 1] == first);
        if (!empty) far_directions(pts, first, near);
    }
    const std::size_t count = pts.size();
    // Pass 1: a directionless point between far neighbours that both lie
    // on the same side in each axis is on a smooth stretch.
    for (Index i = 0; i < count; ++i) {
        HintPoint& p = pts[i];
        if ((p.flags & point_flags::kWeak) || p.in_dir != kDirNone || p.out_dir != kDirNone) continue;
        const Index pi = offset_index(i, p.v, count), ni = offset_index(i, p.u, count);
        // Zero counts as positive, so a flat in-step followed by a rising out-step compares equal
        // on that axis.
        const auto positive = [](std::int64_t v) { return v >= 0; };
        // Example: far neighbours at (0,0) and (20,30) around p at (10,12) move the same way in x
        // and in y, so p turns weak and its neighbours are linked past it.
        if (positive(p.fx - pts[pi].fx) == positive(pts[ni].fx - p.fx) &&
            positive(p.fy - pts[pi].fy) == positive(pts[ni].fy - p.fy)) {
            p.flags |= point_flags::kWeak;
            link_far(pts, pi, ni);
        }
    }
    // Pass 2: control points, straight runs, spikes and small detours.
    for (Index i = 0; i < count; ++i) {
        HintPoint& p = pts[i];
        if (p.flags & point_flags::kWeak) continue;
        // Off-curve points are always weak.
        if (p.flags & (point_flags::kConic | point_flags::kCubic)) {
            p.flags |= point_flags::kWeak;
        } else if (p.in_dir != kDirNone && (p.in_dir == p.out_dir || p.in_dir == -p.out_dir)) {
            p.flags |= point_flags::kWeak;
        } else if (p.in_dir == kDirNone && p.out_dir == kDirNone) {
            const Index pi = offset_index(i, p.v, count), ni = offset_index(i, p.u, count);
            const std::int64_t a = approx_length(p.fx - pts[pi].fx, p.fy - pts[pi].fy);
            const std::int64_t b = approx_length(pts[ni].fx - p.fx, pts[ni].fy - p.fy);
            const std::int64_t c = approx_length(pts[ni].fx - pts[pi].fx, pts[ni].fy - pts[pi].fy);
            // The path through p exceeds the far-to-far length by less than 1/16 of it. Example: a
            // = 10, b = 10, c = 20 gives 0 < 1, so p is weak; c = 19 gives 1 < 1, so p is kept.
            if (a + b - c < (c >> 4)) {
                p.flags |= point_flags::kWeak;
                link_far(pts, pi, ni);
            }
        }
    }
}

}  // namespace lettrine::autohint::loader
