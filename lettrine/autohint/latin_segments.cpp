// Latin segments: runs of outline points that travel along the dimension's
// segment axis, merged across a contour's first point and across a reversal.
#include "lettrine/autohint/latin.hpp"

#include <algorithm>

namespace lettrine::autohint::latin {

using namespace types;

namespace {

// Extents of one run: across (u), along (v) with the flags of the points
// where the extremes were first reached, and along over on-curve points.
struct Extents {
    // Start inverted so the first added point sets every extreme.
    std::int32_t min_u = 32000, max_u = -32000;
    std::int32_t min_v = 32000, max_v = -32000;
    std::uint16_t min_v_flags = 0, max_v_flags = 0;
    std::int32_t min_on_v = 32000, max_on_v = -32000;

    void add(const HintPoint& p) {
        min_u = std::min(min_u, p.u);
        max_u = std::max(max_u, p.u);
        // Strict comparison keeps the flags of the first point to reach an along extreme.
        if (p.v < min_v) {
            min_v = p.v;
            min_v_flags = p.flags;
        }
        if (p.v > max_v) {
            max_v = p.v;
            max_v_flags = p.flags;
        }
        // Only on-curve points, carrying neither conic nor cubic flag, count here.
        if (!(p.flags & (point_flags::kConic | point_flags::kCubic))) {
            min_on_v = std::min(min_on_v, p.v);
            max_on_v = std::max(max_on_v, p.v);
        }
    }
    // Joins a later part: on ties the earlier part keeps its extreme.
    void combine(const Extents& o) {
        min_u = std::min(min_u, o.min_u);
        max_u = std::max(max_u, o.max_u);
        if (o.min_v < min_v) {
            min_v = o.min_v;
            min_v_flags = o.min_v_flags;
        }
        if (o.max_v > max_v) {
            max_v = o.max_v;
            max_v_flags = o.max_v_flags;
        }
        min_on_v = std::min(min_on_v, o.min_on_v);
        max_on_v = std::max(max_on_v, o.max_on_v);
    }
    // Round when an along extreme sits on an off-curve point and the on-curve span is under
    // flat_threshold; with no on-curve point the span is -64000, so any curved run is round.
    bool round(std::int32_t flat_threshold) const {
        const bool curved = ((min_v_flags | max_v_flags) & (point_flags::kConic | point_flags::kCubic)) != 0;
        return curved && max_on_v - min_on_v < flat_threshold;
    }
};

void set_across(HintSegment& s, const Extents& e) {
    // E.g. across extents 100 and 110 give pos 105 and delta 5.
    s.pos = static_cast<std::int16_t>((e.min_u + e.max_u) >> 1);
    s.delta = static_cast<std::int16_t>((e.max_u - e.min_u) >> 1);
}

void set_along(HintSegment& s, const Extents& e, std::int32_t flat_threshold) {
    s.min_coord = static_cast<std::int16_t>(e.min_v);
    s.max_coord = static_cast<std::int16_t>(e.max_v);
    s.height = static_cast<std::int16_t>(e.max_v - e.min_v);
    s.flags = e.round(flat_threshold) ? kSegmentRound : 0;
}

}  // namespace

void compute_segments(GlyphHints& hints, Dimension dim) {
    auto& pts = hints.points;
    HintAxis& axis = hints.axis[static_cast<int>(dim)];
    // A flatness limit of one fourteenth of the em; 146 is 2048/14, used without metrics.
    const std::int32_t flat_threshold = hints.metrics ? hints.metrics->units_per_em / 14 : 146;
    for (auto& p : pts) {
        // u is the coordinate across the segments, v the one along them.
        p.u = dim == Dimension::Horz ? p.fx : p.fy;
        p.v = dim == Dimension::Horz ? p.fy : p.fx;
    }
    axis.major_dir = dim == Dimension::Horz ? (hints.clockwise ? kDirUp : kDirDown)
                                            : (hints.clockwise ? kDirLeft : kDirRight);
    auto& segs = axis.segments;
    segs.clear();
    const auto excluded = [&](Index i) { return (pts[i].flags & point_flags::kExcluded) != 0; };
    const auto aligned = [&](Index i) { return direction_aligned(pts[i].out_dir, dim); };
    const std::vector<Index> contours = hints.contours;
    for (std::size_t c = 0; c < contours.size(); ++c) {
        const Index first = contours[c];
        // Skips a start outside the points and a contour whose start equals the next contour's
        // start.
        if (first >= pts.size() || (c + 1 < contours.size() && contours[c + 1] == first)) continue;
        // A run that crosses the first point would otherwise be cut in two:
        // start the walk where the run begins.
        Index start = first;
        // Walks back while the previous point is aligned; if the whole contour is aligned the walk
        // returns to first, which stays the start.
        if (!excluded(first) && aligned(first) && aligned(pts[first].prev)) {
            Index p = first;
            for (;;) {
                const Index q = pts[p].prev;
                if (!aligned(q)) {
                    start = p;
                    break;
                }
                p = q;
                if (p == first) {
                    start = first;
                    break;
                }
            }
        }
        Index earlier = kNone;
        Extents earlier_ext;
        bool in_segment = false;
        Index seg_start = start;
        Direction seg_dir = kDirNone;
        Extents ext;
        Index point = start;
        bool left_start = false;
        // The step cap ends the walk even if next links never lead back to start.
        for (std::size_t steps = 0; steps <= pts.size() + 1; ++steps) {
            if (in_segment) {
                ext.add(pts[point]);
                // The ending point is already added, so a run's extents include the point where it
                // stops: excluded, back at start, or turning.
                if (excluded(point) || point == start || pts[point].out_dir != seg_dir) {
                    in_segment = false;
                    const bool round = ext.round(flat_threshold);
                    // Merges when the previous segment of this contour ended at this run's first
                    // point, carrying one segment across the start point or a reversal.
                    if (earlier != kNone && segs[earlier].last == seg_start && !excluded(point)) {
                        HintSegment& e = segs[earlier];
                        e.last = point;
                        // The same incoming direction at both ends means the run simply continues,
                        // so the extents combine.
                        if (pts[seg_start].in_dir == pts[point].in_dir) {
                            earlier_ext.combine(ext);
                            set_across(e, earlier_ext);
                            set_along(e, earlier_ext, flat_threshold);
                        } else {
                            // A reversal: across extents are unioned, and the longer part along
                            // the axis supplies first, direction and along extents, ties going to
                            // the later part; an earlier height 50 and later 80 adopts the later
                            // run.
                            earlier_ext.min_u = std::min(earlier_ext.min_u, ext.min_u);
                            earlier_ext.max_u = std::max(earlier_ext.max_u, ext.max_u);
                            set_across(e, earlier_ext);
                            if (!(earlier_ext.max_v - earlier_ext.min_v > ext.max_v - ext.min_v)) {
                                e.first = seg_start;
                                e.dir = seg_dir;
                                const std::int32_t mu = earlier_ext.min_u, xu = earlier_ext.max_u;
                                earlier_ext = ext;
                                earlier_ext.min_u = mu;
                                earlier_ext.max_u = xu;
                                set_along(e, earlier_ext, flat_threshold);
                            }
                        }
                    } else {
                        HintSegment s;
                        s.first = seg_start;
                        s.last = point;
                        s.dir = seg_dir;
                        set_across(s, ext);
                        set_along(s, ext, flat_threshold);
                        s.flags = round ? kSegmentRound : 0;
                        segs.push_back(s);
                        // Remembered so the next run on this contour can merge into it.
                        earlier = segs.size() - 1;
                        earlier_ext = ext;
                    }
                }
            }
            // left_start keeps the loop from stopping on its first visit to start.
            if (point == start && left_start) break;
            // A new run starts at a non-excluded point whose outgoing direction is aligned, or at
            // a one-point contour.
            if (!in_segment && !excluded(point) && (aligned(point) || pts[point].prev == point)) {
                // Once the count passes kMaxSegments the dimension gets no segments at all.
                if (segs.size() > kMaxSegments) {
                    segs.clear();
                    return;
                }
                in_segment = true;
                seg_start = point;
                seg_dir = pts[point].out_dir;
                ext = Extents{};
                ext.add(pts[point]);
            }
            point = pts[point].next;
            left_start = true;
        }
    }
    // Stretch each segment by half the step to its outer neighbours, so a
    // short run between two long diagonals still counts its share.
    for (auto& s : segs) {
        // E.g. a rising segment with prev at 0, first at 40, last at 100 and next at 160 has
        // height 60 and becomes 60 + 20 + 30 = 110; a neighbour that turns back adds nothing.
        const std::int32_t vf = pts[s.first].v, vl = pts[s.last].v;
        const std::int32_t vpf = pts[pts[s.first].prev].v, vnl = pts[pts[s.last].next].v;
        std::int32_t h = s.height;
        if (vf < vl) {
            if (vf - vpf > 0) h += (vf - vpf) >> 1;
            if (vnl - vl > 0) h += (vnl - vl) >> 1;
        } else {
            if (vpf - vf > 0) h += (vpf - vf) >> 1;
            if (vl - vnl > 0) h += (vl - vnl) >> 1;
        }
        // Clamped to fit the 16-bit height.
        s.height = static_cast<std::int16_t>(std::clamp(h, -32768, 32767));
    }
}

}  // namespace lettrine::autohint::latin
