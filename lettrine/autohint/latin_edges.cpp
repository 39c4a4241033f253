// Latin stems and edges: opposite segments paired by distance and overlap,
// segments at nearly the same position gathered into edges.
#include "lettrine/autohint/edge_links.hpp"
#include "lettrine/autohint/latin.hpp"
#include "lettrine/fixed.hpp"

#include <algorithm>
#include <cstdlib>

namespace lettrine::autohint::latin {

using namespace types;

// Pairs each major-direction segment with an opposite-direction segment at a larger position,
// keeping the lowest-scoring candidate on both sides, so a pair need not be mutual. Scores, links
// and serifs are reset first; unreturned links become serifs at the end.
void link_segments_inner(GlyphHints& hints, Dimension dim, std::size_t width_count,
                         std::span<const WidthRecord> widths, std::size_t capacity) {
    auto& segs = hints.axis[static_cast<int>(dim)].segments;
    const Direction major = hints.axis[static_cast<int>(dim)].major_dir;
    // Without metrics a 2048-unit em is assumed; at 1000 units the overlap minimum is 3 and the
    // length term 2929, at 2048 they are 8 and 6000.
    const std::int64_t upem = hints.metrics ? hints.metrics->units_per_em : 2048;
    const std::int64_t len_threshold = std::max<std::int64_t>(1, upem * 8 / 2048);
    const std::int64_t len_score = upem * 6000 / 2048;
    const std::size_t valid = std::min({width_count, capacity, widths.size()});
    // The last valid standard width; zero when none is valid, which selects the plain distance
    // score.
    const std::int64_t max_width = valid != 0 ? widths[valid - 1].org : 0;
    for (auto& s : segs) {
        s.score = 32000;
        s.link = kNone;
        s.serif = kNone;
    }
    for (Index a = 0; a < segs.size(); ++a) {
        if (segs[a].dir != major) continue;
        for (Index b = 0; b < segs.size(); ++b) {
            HintSegment& sa = segs[a];
            HintSegment& sb = segs[b];
            // Each pair is visited once, with a below b and running the opposite way.
            if (sb.dir != -major || sb.pos <= sa.pos) continue;
            const std::int64_t overlap = std::min<std::int64_t>(sa.max_coord, sb.max_coord) -
                                         std::max<std::int64_t>(sa.min_coord, sb.min_coord);
            if (overlap < len_threshold) continue;
            const std::int64_t dist = sb.pos - sa.pos;
            std::int64_t score;
            if (max_width <= 0) {
                // E.g. distance 100, overlap 300, upem 2048: 100 + 6000 / 300 = 120.
                score = dist + len_score / overlap;
            } else {
                // r is the distance as a multiple of max_width in 1/1024 units: up to max_width no
                // penalty applies, r = 2048 gives 1024*1024/3000 = 349, and from 11025 it is
                // 32000.
                const std::int64_t r = (dist << 10) / max_width;
                std::int64_t penalty = 0;
                if (r >= 11025) penalty = 32000;
                else if (r > 1024) penalty = (r - 1024) * (r - 1024) / 3000;
                score = penalty + len_score / overlap;
            }
            // Strict comparison lets the first candidate with a given score keep the link; the two
            // ends update independently.
            if (score < sa.score) {
                sa.score = static_cast<std::int32_t>(std::min<std::int64_t>(score, INT32_MAX));
                sa.link = b;
            }
            if (score < sb.score) {
                sb.score = static_cast<std::int32_t>(std::min<std::int64_t>(score, INT32_MAX));
                sb.link = a;
            }
        }
    }
    // A link that is not returned turns into a serif: if a links to b but b links to c, a loses
    // its link and records c as its serif.
    for (Index i = 0; i < segs.size(); ++i) {
        const Index l = segs[i].link;
        if (l == kNone || l >= segs.size()) continue;
        if (segs[l].link != i) {
            segs[i].link = kNone;
            segs[i].serif = segs[l].link;
        }
    }
}

void compute_edges(GlyphHints& hints, Dimension dim) {
    HintAxis& axis = hints.axis[static_cast<int>(dim)];
    auto& segs = axis.segments;
    auto& edges = axis.edges;
    const bool horz = dim == Dimension::Horz;
    const std::int32_t s = horz ? hints.x_scale : hints.y_scale;
    // Horizontal-dimension segments run vertically, so their height is compared to one pixel (64
    // in 26.6) converted to font units through y_scale; vertical ones have no minimum.
    const std::int32_t min_height = horz ? fixed::div_fix(64, hints.y_scale) : 0;
    const std::int32_t max_delta = fixed::div_fix(32, s);
    const std::int32_t edt = hints.metrics ? hints.metrics->axis[static_cast<int>(dim)].edge_distance_threshold : 0;
    // The metrics' distance threshold scaled, capped at a quarter pixel, and returned to font
    // units; without metrics it is 0, so no segment joins another's edge.
    const std::int32_t t = std::min(fixed::mul_fix(edt, s), 16);
    const std::int32_t edge_threshold = fixed::div_fix(t, s);
    const bool top_down = hints.metrics && hints.metrics->script_flag && !horz;

    edges.clear();
    const auto join = [&](Index e, Index si) {
        segs[edges[e].last].edge_next = si;
        edges[e].last = si;
        segs[si].edge = e;
    };
    const auto find_edge = [&](const HintSegment& seg, bool any_dir) -> Index {
        for (Index e = 0; e < edges.size(); ++e) {
            if (!any_dir && edges[e].dir != seg.dir) continue;
            if (std::abs(static_cast<std::int32_t>(edges[e].fpos) - seg.pos) < edge_threshold) return e;
        }
        return kNone;
    };
    for (Index si = 0; si < segs.size(); ++si) {
        HintSegment& seg = segs[si];
        if (seg.dir == kDirNone) continue;
        if (seg.height < min_height || seg.delta > max_delta) continue;
        // Serif segments need at least 1.5 times the minimum height.
        if (seg.serif != kNone && 2 * seg.height < 3 * min_height) continue;
        const Index found = find_edge(seg, false);
        if (found != kNone) {
            join(found, si);
            continue;
        }
        // Keeps edges ordered by fpos: a major-direction segment goes after edges at its position,
        // others before them; with edges at 100 and 200, a segment at 200 lands at 2 if major, 1
        // otherwise.
        Index at = edges.size();
        while (at > 0) {
            const std::int16_t f = edges[at - 1].fpos;
            if (seg.dir == axis.major_dir ? f <= seg.pos : f < seg.pos) break;
            --at;
        }
        HintEdge ne;
        ne.first = ne.last = si;
        ne.fpos = seg.pos;
        ne.opos = ne.pos = fixed::mul_fix(seg.pos, s);
        ne.dir = seg.dir;
        edges.insert(edges.begin() + static_cast<std::ptrdiff_t>(at), ne);
        // Insertion shifts later edges, so each stored edge index at or beyond it moves up.
        for (auto& other : segs) {
            if (other.edge != kNone && other.edge >= at) ++other.edge;
        }
        seg.edge = at;
    }
    // Direction-less segments only join an existing edge of any direction; they never start one.
    for (Index si = 0; si < segs.size(); ++si) {
        if (segs[si].dir != kDirNone) continue;
        const Index found = find_edge(segs[si], true);
        if (found != kNone) join(found, si);
    }
    if (edges.size() >= 2) {
        std::vector<Index> order(edges.size());
        for (Index i = 0; i < order.size(); ++i) order[i] = i;
        // A stable sort keeps insertion order on ties; top-down order applies only to the vertical
        // dimension with the script flag.
        std::stable_sort(order.begin(), order.end(), [&](Index a, Index b) {
            return top_down ? edges[a].fpos > edges[b].fpos : edges[a].fpos < edges[b].fpos;
        });
        std::vector<Index> new_index(edges.size());
        std::vector<HintEdge> sorted;
        sorted.reserve(edges.size());
        for (Index i = 0; i < order.size(); ++i) {
            new_index[order[i]] = i;
            sorted.push_back(edges[order[i]]);
        }
        edges = std::move(sorted);
        for (auto& seg : segs) {
            if (seg.edge != kNone) seg.edge = new_index[seg.edge];
        }
    }
    detail::link_edges(segs, edges, false);
}

}  // namespace lettrine::autohint::latin
