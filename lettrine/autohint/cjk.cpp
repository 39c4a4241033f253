/*
 * Builds the CJK stems of one dimension in three steps that share the segment and edge arrays of
 * `GlyphHints`. cjk_link_segments pairs opposite-direction segments into stems and turns some into
 * serifs, setting each segment's link, serif and score. cjk_compute_edges then groups segments of
 * equal direction and nearby position into edges sorted by position, and reads those links to keep
 * a stem's segments together, so it must run after the linking. cjk_compute_blue_edges finally
 * matches each edge against the scaled blue zones of the metrics.
 */
#include "lettrine/autohint/cjk.hpp"

#include "lettrine/autohint/edge_links.hpp"
#include "lettrine/fixed.hpp"

#include <algorithm>
#include <cstdlib>

namespace lettrine::autohint::cjk {

using namespace types;

void cjk_link_segments(GlyphHints& hints, Dimension dim) {
    auto& segs = hints.axis[static_cast<int>(dim)].segments;
    const Direction major = hints.axis[static_cast<int>(dim)].major_dir;
    // Overlap floor scaled from 8 units of a 2048-unit em, e.g. 1000 units per em gives 8000/2048
    // = 3; without metrics it is 8.
    const std::int64_t min_overlap = hints.metrics ? static_cast<std::int64_t>(hints.metrics->units_per_em) * 8 / 2048 : 8;
    const std::int32_t scale = dim == Dimension::Horz ? hints.x_scale : hints.y_scale;
    const std::int64_t max_stem = fixed::div_fix(192, scale);  // three pixels in font units
    const std::size_t n = segs.size();
    // Overlap of each segment's current link, used to settle near-equal distances.
    std::vector<std::int64_t> best_overlap(n, 0);
    for (auto& s : segs) {
        // 32000 stands for "no link yet", so any first candidate passes the 9/8 test.
        s.score = 32000;
        s.link = kNone;
        s.serif = kNone;
    }
    const auto offer = [&](Index to, Index from, std::int64_t dist, std::int64_t overlap) {
        HintSegment& s = segs[to];
        // Accepted when under 9/8 of the current score, and either under 7/8 of it or with more
        // overlap. With score 100: distance 80 (640 < 700) always wins, 95 (760 < 900 but not <
        // 700) wins only on larger overlap, 120 (960 ≥ 900) never does.
        if (8 * dist < 9 * static_cast<std::int64_t>(s.score) &&
            (8 * dist < 7 * static_cast<std::int64_t>(s.score) || best_overlap[to] < overlap)) {
            s.score = static_cast<std::int32_t>(dist);
            best_overlap[to] = overlap;
            s.link = from;
        }
    };
    // Both ends are offered the pair, so links can end up one-sided; those are resolved in the
    // last pass.
    for (Index a = 0; a < n; ++a) {
        if (segs[a].dir != major) continue;
        for (Index b = 0; b < n; ++b) {
            if (b == a || segs[b].dir != -major) continue;
            const std::int64_t dist = static_cast<std::int64_t>(segs[b].pos) - segs[a].pos;
            // Only partners at or beyond `a` in position are considered, so each pair is measured
            // once.
            if (dist < 0) continue;
            const std::int64_t overlap = std::min<std::int64_t>(segs[a].max_coord, segs[b].max_coord) -
                                         std::max<std::int64_t>(segs[a].min_coord, segs[b].min_coord);
            // Segments that barely share a span along the other axis are not a stem.
            if (overlap < min_overlap) continue;
            offer(a, b, dist, overlap);
            offer(b, a, dist, overlap);
        }
    }
    // Segments linked to each segment, in segment order. Links are only
    // removed below, so an entry whose link has since changed is skipped.
    std::vector<std::vector<Index>> linked_to(n);
    for (Index i = 0; i < n; ++i) {
        if (segs[i].link < n) linked_to[segs[i].link].push_back(i);
    }
    // Every segment still linked to `target` drops its link and becomes a serif of `serif`; the
    // list is emptied so later calls do nothing.
    const auto clear_links_to = [&](Index target, Index serif) {
        for (const Index k : linked_to[target]) {
            if (segs[k].link == target) {
                segs[k].link = kNone;
                segs[k].serif = serif;
            }
        }
        linked_to[target].clear();
    };
    // A stem nested inside a wider one of similar thickness: keep the
    // better-overlapping one as the stem and turn the other into serifs.
    for (Index si = 0; si < n; ++si) {
        const Index p = segs[si].link;
        // `si` must be the lower side of a mutual pair thinner than three pixels.
        if (p >= n || segs[p].link != si || segs[p].pos <= segs[si].pos || segs[si].score >= max_stem) continue;
        for (Index ti = 0; ti < n; ++ti) {
            if (ti == si) continue;
            const HintSegment& t = segs[ti];
            const Index q = t.link;
            // `t`'s mutual pair must enclose `si`'s pair: it starts at or below `si` and its
            // partner ends at or beyond `p`.
            if (t.pos > segs[si].pos || q >= n || segs[q].link != ti || segs[q].pos < segs[p].pos) continue;
            // A pair with exactly the same extent is not a wider stem.
            if (t.pos == segs[si].pos && segs[q].pos == segs[p].pos) continue;
            const std::int64_t ss = segs[si].score;
            // `t` must be thicker than `si` but less than four times as thick.
            if (!(ss < t.score && t.score < 4 * ss)) continue;
            // When `si`'s overlap is under three times `t`'s, the inner pair is dropped and the
            // search for it ends; otherwise the outer pair dissolves into serifs of the inner one.
            if (best_overlap[si] < 3 * best_overlap[ti]) {
                segs[si].link = kNone;
                segs[p].link = kNone;
                break;
            }
            clear_links_to(ti, p);
            clear_links_to(q, si);
        }
    }
    // Links that are still one-sided are cleared; the segment becomes a serif of its partner's own
    // partner when that partner is a thin stem or is not much thinner than this segment.
    for (Index k = 0; k < n; ++k) {
        const Index l = segs[k].link;
        if (l >= n || segs[l].link == k) continue;
        segs[k].link = kNone;
        const Index ll = segs[l].link;
        if (ll != kNone && (segs[l].score < max_stem || segs[k].score < 4 * static_cast<std::int64_t>(segs[l].score)))
            segs[k].serif = ll;
    }
}

void cjk_compute_edges(GlyphHints& hints, Dimension dim) {
    HintAxis& axis = hints.axis[static_cast<int>(dim)];
    auto& segs = axis.segments;
    auto& edges = axis.edges;
    const std::int32_t s = dim == Dimension::Horz ? hints.x_scale : hints.y_scale;
    // Without metrics the merging distance is 50 font units.
    std::int32_t edge_threshold =
        hints.metrics ? hints.metrics->axis[static_cast<int>(dim)].edge_distance_threshold : 50;
    // A threshold of 17/64 pixel or more when scaled is cut to a quarter pixel (16 in 26.6)
    // expressed back in font units.
    if (fixed::mul_fix(edge_threshold, s) >= 17) edge_threshold = fixed::div_fix(16, s);
    edges.clear();
    for (auto& seg : segs) {
        seg.edge = kNone;
        seg.edge_next = kNone;
    }
    // Each segment joins the nearest edge of its direction closer than the threshold, or starts a
    // new edge.
    for (Index si = 0; si < segs.size(); ++si) {
        HintSegment& seg = segs[si];
        Index best = kNone;
        std::int64_t bound = edge_threshold;
        for (Index e = 0; e < edges.size(); ++e) {
            if (edges[e].dir != seg.dir) continue;
            const std::int64_t dist = std::abs(static_cast<std::int64_t>(edges[e].fpos) - seg.pos);
            // `bound` shrinks to the best distance so far, so the nearest candidate wins and an
            // earlier edge wins a tie.
            if (dist >= bound) continue;
            if (seg.link < segs.size()) {
                // Only an edge whose stems end where this one's does.
                const std::int32_t lpos = segs[seg.link].pos;
                bool fits = true;
                Index k = edges[e].first;
                // Walks the edge's segment ring from first to last; `guard` stops the walk after
                // one pass over all segments.
                for (std::size_t guard = 0; guard <= segs.size(); ++guard) {
                    if (segs[k].link < segs.size() &&
                        std::abs(static_cast<std::int64_t>(segs[segs[k].link].pos) - lpos) >= edge_threshold) {
                        fits = false;
                        break;
                    }
                    if (k == edges[e].last) break;
                    k = segs[k].edge_next;
                }
                if (!fits) continue;
            }
            best = e;
            bound = dist;
        }
        if (best != kNone) {
            HintEdge& e = edges[best];
            // An edge's segments form a ring through edge_next: the newcomer points back to the
            // first and becomes the last.
            seg.edge_next = e.first;
            segs[e.last].edge_next = si;
            e.last = si;
            continue;
        }
        // Keeps edges sorted by position; at equal position a major-direction segment's edge goes
        // after the existing ones, any other before them.
        Index at = edges.size();
        while (at > 0) {
            const std::int16_t f = edges[at - 1].fpos;
            if (f < seg.pos || (f == seg.pos && seg.dir == axis.major_dir)) break;
            --at;
        }
        HintEdge ne;
        ne.first = ne.last = si;
        ne.fpos = seg.pos;
        ne.opos = ne.pos = fixed::mul_fix(seg.pos, s);
        ne.dir = seg.dir;
        edges.insert(edges.begin() + static_cast<std::ptrdiff_t>(at), ne);
        // A one-member ring points to itself.
        seg.edge_next = si;
    }
    // Segment edge indices are written only now, because inserting an edge shifts the indices of
    // those after it.
    for (Index e = 0; e < edges.size(); ++e) {
        Index k = edges[e].first;
        for (std::size_t guard = 0; guard <= segs.size(); ++guard) {
            segs[k].edge = e;
            if (k == edges[e].last) break;
            k = segs[k].edge_next;
        }
    }
    // Runs once every segment knows its final edge.
    detail::link_edges(segs, edges, true);
}

void cjk_compute_blue_edges(GlyphHints& hints, const AfLatinMetrics& metrics, Dimension dim) {
    HintAxis& axis = hints.axis[static_cast<int>(dim)];
    const MetricsAxis& m = metrics.axis[static_cast<int>(dim)];
    if (m.blue_count == 0 || axis.edges.empty()) return;
    // Snapping limit in 26.6: a fortieth of the em scaled, capped at half a pixel, e.g. 2048 units
    // per em gives 51 units before scaling.
    const std::int32_t limit = std::min(32, fixed::mul_fix(m.scale, metrics.units_per_em / 40));
    // The count never reaches past the stored zones.
    const std::size_t count = std::min(m.blue_count, m.blues.size());
    for (HintEdge& edge : axis.edges) {
        std::int32_t best = limit;
        const BlueLine* winner = nullptr;
        for (std::size_t z = 0; z < count; ++z) {
            const BlueZone& zone = m.blues[z];
            if (!(zone.flags & kZoneActive)) continue;
            const bool top = (zone.flags & kZoneTop) != 0;
            // Top zones only take edges not in the major direction, bottom zones only
            // major-direction edges.
            if (top ? edge.dir == axis.major_dir : edge.dir != axis.major_dir) continue;
            const std::int32_t dr = std::abs(edge.fpos - zone.ref.org);
            const std::int32_t ds = std::abs(edge.fpos - zone.shoot.org);
            // The nearer of shoot and reference line is the candidate; a tie keeps the reference.
            const BlueLine& line = ds < dr ? zone.shoot : zone.ref;
            const std::int32_t dist = fixed::mul_fix(m.scale, std::min(dr, ds));
            // A zone wins only if strictly nearer than the limit and than every earlier zone, so
            // the first zone wins ties.
            if (dist < best) {
                best = dist;
                winner = &line;
            }
        }
        if (winner) edge.blue = *winner;
    }
}

}  // namespace lettrine::autohint::cjk
