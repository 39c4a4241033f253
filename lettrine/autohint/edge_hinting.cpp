// Moving edges to the pixel grid: blue edges first, then stems (the first
// one anchors the rest), the symmetric middle stem, and the edges left
// over (serifs, lone edges interpolated between placed ones).
#include "lettrine/autohint/apply_hints.hpp"
#include "lettrine/autohint/cjk.hpp"
#include "lettrine/autohint/latin.hpp"
#include "lettrine/autohint/trace_text.hpp"
#include "lettrine/fixed.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace lettrine::autohint::latin {

using namespace types;
namespace ef = edge_flags;

namespace {

std::int64_t labs64(std::int64_t v) { return v < 0 ? -v : v; }

// (p * a / b) rounded to nearest, 64-bit.
std::int32_t mul_div_round(std::int64_t p, std::int64_t a, std::int64_t b) {
    return fixed::wrap32(fixed::lt_mul_div_long(p, a, b));
}

// The nearer of two candidate centres to `c`; `second` wins a tie.
std::int32_t nearer(std::int32_t c, std::int32_t first, std::int32_t second) {
    // Distances are taken in 64 bits so no difference overflows.
    return labs64(std::int64_t{first} - c) < labs64(std::int64_t{second} - c) ? first : second;
}

// Starts empty (lo above hi), so the first value sets both ends and an untouched span overlaps
// nothing.
struct Span {
    std::int32_t lo = std::numeric_limits<std::int32_t>::max();
    std::int32_t hi = std::numeric_limits<std::int32_t>::min();
};

// The horizontal dimension, or bit 1 of other_flags, uses fx; otherwise ox.
std::int32_t span_coord(const GlyphHints& h, Index p, Dimension dim) {
    const HintPoint& pt = h.points[p];
    if (dim == Dimension::Horz || (h.other_flags & 1)) return pt.fx;
    return pt.ox;
}

// Only a segment's first and last points count; indices outside the point array are skipped.
void add_segment_ends(const GlyphHints& h, const HintSegment& s, Dimension dim, Span& sp) {
    for (const Index p : {s.first, s.last}) {
        if (p >= h.points.size()) continue;
        const std::int32_t v = span_coord(h, p, dim);
        sp.lo = std::min(sp.lo, v);
        sp.hi = std::max(sp.hi, v);
    }
}

void add_edge_span(const GlyphHints& h, const HintEdge& e, Dimension dim, Span& sp) {
    const auto& segs = h.axis[static_cast<int>(dim)].segments;
    if (e.first < segs.size()) add_segment_ends(h, segs[e.first], dim, sp);
    if (e.last < segs.size()) add_segment_ends(h, segs[e.last], dim, sp);
}

// Runs the latin edge passes of one dimension over the axis's edge array. `anchor_` is the first
// placed edge, whose shift later stems and lone edges follow; `unlinked_` records an edge without
// a stem partner. run() fixes the order: blue edges, stems, middle stem, then the leftovers.
class LatinEdges {
public:
    LatinEdges(GlyphHints& h, Dimension dim, std::span<const WidthRecord> widths, std::int32_t ppem)
        : h_(h), dim_(dim), edges_(h.axis[static_cast<int>(dim)].edges), widths_(widths), ppem_(ppem),
          vertical_(dim == Dimension::Vert),
          extra_light_(h.metrics && h.metrics->axis[static_cast<int>(dim)].extra_light),
          script_(h.metrics && h.metrics->script_flag) {}

    void run() {
        if (vertical_) blue_edges();
        stems();
        if (!vertical_) middle_stem();
        // Leftovers exist only when an edge had no partner or nothing anchored the stems.
        if (anchor_ == kNone || unlinked_) remaining();
    }

private:
    // The stem width from a to b uses their original distance, both edges' flags and `delta`, the
    // reference edge's current shift.
    std::int32_t width(Index a, Index b, std::int32_t delta) const {
        const HintEdge& ea = edges_[a];
        const HintEdge& eb = edges_[b];
        return compute_stem_width(h_.scaler_flags, ppem_, vertical_, fixed::wrap32(std::int64_t{eb.opos} - ea.opos), delta,
                                  ea.flags, eb.flags, widths_, extra_light_);
    }
    bool linked(Index e) const { return edges_[e].link != kNone && edges_[e].link < edges_.size(); }

    void blue_edges() {
        for (Index ei = 0; ei < edges_.size(); ++ei) {
            HintEdge& e = edges_[ei];
            if (e.flags & ef::kDone) continue;
            const Index li = linked(ei) ? e.link : kNone;
            // When both ends are blue, a neutral partner loses its zone; otherwise a neutral edge
            // loses its zone and its done mark.
            if (e.blue && li != kNone && edges_[li].blue) {
                if (edges_[li].flags & ef::kNeutral) {
                    edges_[li].blue.reset();
                    edges_[li].flags &= ~ef::kNeutral;
                }
            } else if (e.flags & ef::kNeutral) {
                e.blue.reset();
                e.flags &= ~(ef::kNeutral | ef::kDone);
            }
            Index s = kNone;
            if (e.blue) s = ei;
            else if (li != kNone && edges_[li].blue) s = li;
            if (s == kNone) continue;
            edges_[s].pos = edges_[s].blue->fit;
            edges_[s].flags |= ef::kDone;
            trace::write("[P1] E{}: snap to blue.fit={}", s, edges_[s].pos);
            // `p` is the end opposite the blue one, placed one width away with the blue edge's
            // shift as delta.
            const Index p = s == ei ? li : ei;
            if (p != kNone && !edges_[p].blue) {
                edges_[p].pos = fixed::wrap32(std::int64_t{edges_[s].pos} +
                                    width(s, p, fixed::wrap32(std::int64_t{edges_[s].pos} - edges_[s].opos)));
                edges_[p].flags |= ef::kDone;
            }
            // The anchor is the edge being visited, even when its partner was the blue one.
            if (anchor_ == kNone) anchor_ = ei;
        }
    }

    // Keeps an edge from crossing the one before it (the other way for
    // top-down scripts), unless its stem would collapse.
    void order_fix(Index ei) {
        if (ei == 0) return;
        HintEdge& e = edges_[ei];
        const HintEdge& p = edges_[ei - 1];
        const bool wrong = e.pos < p.pos || (vertical_ && script_ && e.pos > p.pos);
        // The edge is pulled back onto the previous one only when its partner lies more than a
        // quarter pixel (16) from that edge.
        if (wrong && linked(ei) && labs64(std::int64_t{edges_[e.link].pos} - p.pos) > 16) e.pos = p.pos;
    }

    void stems() {
        for (Index ei = 0; ei < edges_.size(); ++ei) {
            HintEdge& e = edges_[ei];
            if (e.flags & ef::kDone) {
                if (vertical_) trace::write("[P2] E{} dim=Vert: DONE \xE2\x86\x92 skip", ei);
                continue;
            }
            // Edges without a partner are left to remaining().
            if (!linked(ei)) {
                unlinked_ = true;
                continue;
            }
            const Index li = e.link;
            HintEdge& l = edges_[li];
            // First stem: centred on a half-pixel mark near its original centre. Centre 150 rounds
            // to 128; 160 is nearer than 96, so a 64-wide stem gets 128..192. Up to 1.5 pixels the
            // marks are r - 38 and r + 26; wider stems round the left edge.
            if (anchor_ == kNone) {
                const std::int32_t w = width(ei, li, 0);
                const std::int32_t c = fixed::wrap32(std::int64_t{e.opos} + ((std::int64_t{l.opos} - e.opos) >> 1));
                const std::int32_t r = fixed::pix_round(c);
                if (w < 65) e.pos = nearer(c, r - 32, r + 32) - w / 2;
                else if (w < 96) e.pos = nearer(c, r - 38, r + 26) - (w >> 1);
                else e.pos = fixed::pix_round(e.opos);
                e.flags |= ef::kDone;
                anchor_ = ei;
                // The partner follows one width away, with the first edge's shift as delta.
                l.pos = fixed::wrap32(std::int64_t{e.pos} + width(ei, li, fixed::wrap32(std::int64_t{e.pos} - e.opos)));
            } else {
                const HintEdge& a = edges_[anchor_];
                // The original position moved by the same shift as the anchor.
                const std::int32_t org_pos = fixed::wrap32(std::int64_t{e.opos} - a.opos + a.pos);
                const std::int32_t org_len = fixed::wrap32(std::int64_t{l.opos} - e.opos);
                const std::int32_t w = width(ei, li, 0);
                trace::write("[P2_REL] E{}\xE2\x86\x94" "E{} dim={}: anchor={} org_pos={} org_len={} el={}", ei, li,
                             dimension_text(dim_), anchor_, org_pos, org_len, extra_light_);
                // A partner already placed fixes this edge one width below it.
                if (l.flags & ef::kDone) {
                    e.pos = fixed::wrap32(std::int64_t{l.pos} - w);
                } else {
                    const std::int32_t c = fixed::wrap32(std::int64_t{org_pos} + (org_len >> 1));
                    // Wide stem: either the left edge or the right edge is rounded, whichever
                    // keeps the centre closer. Position 210, length 100, width 100: centre 260;
                    // left 192 puts the centre at 242, right 320 - 100 = 220 puts it at 270, so
                    // 220 wins.
                    if (w >= 96) {
                        const std::int32_t p1 = fixed::pix_round(org_pos);
                        const std::int32_t p2 = fixed::wrap32(std::int64_t{fixed::pix_round(fixed::wrap32(std::int64_t{org_pos} + org_len))} - w);
                        const std::int64_t d1 = labs64(std::int64_t{p1} + w / 2 - c);
                        const std::int64_t d2 = labs64(std::int64_t{p2} + w / 2 - c);
                        e.pos = d1 < d2 ? p1 : p2;
                        l.pos = fixed::wrap32(std::int64_t{e.pos} + w);
                    } else {
                        const std::int32_t r = fixed::pix_round(c);
                        const std::int32_t m = w < 65 ? nearer(c, r - 32, r + 32) : nearer(c, r - 38, r + 26);
                        e.pos = m - w / 2;
                        l.pos = m + w / 2;
                    }
                    l.flags |= ef::kDone;
                }
                // Only the edge is corrected; its partner stays where it was placed.
                order_fix(ei);
            }
            e.flags |= ef::kDone;
        }
    }

    // Three stems of nearly equal spacing (m, w, and similar) keep the
    // outer two symmetric about the middle one.
    void middle_stem() {
        const std::size_t n = edges_.size();
        if (n != 6 && n != 12) return;
        // Edge indices of the left, middle and right stems for six and twelve edges; the link
        // layout is not checked here.
        const Index a = n == 6 ? 0 : 1, m = n == 6 ? 2 : 5, b = n == 6 ? 4 : 9;
        const std::int64_t skew = 2 * std::int64_t{edges_[m].opos} - edges_[a].opos - edges_[b].opos;
        if (labs64(skew) >= 8) return;
        const std::int32_t target = fixed::wrap32(2 * std::int64_t{edges_[m].pos} - edges_[a].pos);
        const std::int32_t diff = fixed::wrap32(std::int64_t{target} - edges_[b].pos);
        edges_[b].pos = target;
        edges_[b].flags |= ef::kDone;
        if (linked(b)) {
            edges_[edges_[b].link].pos = fixed::wrap32(std::int64_t{edges_[edges_[b].link].pos} + diff);
            edges_[edges_[b].link].flags |= ef::kDone;
        }
        if (n == 12) {
            edges_[8].pos = fixed::wrap32(std::int64_t{edges_[8].pos} + diff);
            edges_[11].pos = fixed::wrap32(std::int64_t{edges_[11].pos} + diff);
        }
    }

    // A serif is blocked when an edge between the two overlaps their combined extent along the
    // other axis.
    bool blocked_serif(Index ei, Index si) const {
        const Index lo = edges_[si].opos < edges_[ei].opos ? si : ei;
        const Index hi = lo == ei ? si : ei;
        if (lo >= hi) return false;
        Span sp;
        add_edge_span(h_, edges_[ei], dim_, sp);
        add_edge_span(h_, edges_[si], dim_, sp);
        for (Index k = lo + 1; k < hi; ++k) {
            Span o;
            add_edge_span(h_, edges_[k], dim_, o);
            if (o.lo <= sp.hi && o.hi >= sp.lo) return true;
        }
        return false;
    }

    void lone_edge(Index ei) {
        HintEdge& e = edges_[ei];
        // With no anchor yet, the edge is rounded and becomes the anchor.
        if (anchor_ == kNone) {
            e.pos = fixed::pix_round(e.opos);
            anchor_ = ei;
            return;
        }
        Index before = kNone, after = kNone;
        for (Index k = ei; k-- > 0;) {
            if (edges_[k].flags & ef::kDone) {
                before = k;
                break;
            }
        }
        for (Index k = ei + 1; k < edges_.size(); ++k) {
            if (edges_[k].flags & ef::kDone) {
                after = k;
                break;
            }
        }
        // Between two placed edges the position is interpolated by original position, rounded.
        if (before != kNone && after != kNone) {
            const HintEdge& p = edges_[before];
            const HintEdge& n = edges_[after];
            if (n.opos == p.opos) {
                e.pos = p.pos;
            } else {
                e.pos = fixed::wrap32(std::int64_t{p.pos} + mul_div_round(std::int64_t{e.opos} - p.opos,
                                                                std::int64_t{n.pos} - p.pos,
                                                                std::int64_t{n.opos} - p.opos));
            }
            return;
        }
        const HintEdge& a = edges_[anchor_];
        // Otherwise it follows the anchor's shift with its offset rounded to a half pixel: offset
        // 50 gives (66 & ~31) = 64.
        e.pos = fixed::wrap32(std::int64_t{a.pos} + ((std::int64_t{e.opos} - a.opos + 16) & ~std::int64_t{31}));
    }

    void remaining() {
        for (Index ei = 0; ei < edges_.size(); ++ei) {
            HintEdge& e = edges_[ei];
            if (e.flags & ef::kDone) continue;
            bool placed = false;
            const Index si = e.serif;
            if (si != kNone && si < edges_.size()) {
                const std::int64_t gap = labs64(std::int64_t{edges_[si].opos} - e.opos);
                // A base up to 95 (about 1.5 pixels) counts as a serif; a blocked serif is left
                // undone.
                if (gap <= 95) {
                    if (blocked_serif(ei, si)) continue;
                    // Under 80 the serif keeps its original offset; from 80 to 95 it is placed as
                    // a lone edge.
                    if (gap < 80) {
                        e.pos = fixed::wrap32(std::int64_t{edges_[si].pos} + e.opos - edges_[si].opos);
                        placed = true;
                    }
                }
            }
            if (!placed) lone_edge(ei);
            e.flags |= ef::kDone;
            order_fix(ei);
            // The mirrored check against a placed next edge, pulling this edge onto it under the
            // same partner-distance rule.
            if (ei + 1 < edges_.size() && ei > 0 && (edges_[ei + 1].flags & ef::kDone)) {
                const HintEdge& n = edges_[ei + 1];
                const bool wrong = e.pos > n.pos || (vertical_ && script_ && e.pos < n.pos);
                if (wrong && linked(ei) && labs64(std::int64_t{edges_[e.link].pos} - edges_[ei - 1].pos) > 16) {
                    e.pos = n.pos;
                }
            }
        }
    }

    GlyphHints& h_;
    Dimension dim_;
    std::vector<HintEdge>& edges_;
    std::span<const WidthRecord> widths_;
    std::int32_t ppem_;
    bool vertical_;
    bool extra_light_;
    bool script_;
    Index anchor_ = kNone;
    bool unlinked_ = false;
};

}  // namespace

void hint_edges(GlyphHints& hints, Dimension dim, std::span<const WidthRecord> widths, std::int32_t ppem) {
    // An axis without edges is left unchanged.
    if (hints.axis[static_cast<int>(dim)].edges.empty()) return;
    // CJK metrics switch to the CJK rules, which do not use `ppem`.
    if (hints.metrics && hints.metrics->cjk) {
        cjk::cjk_hint_edges(hints, dim, widths);
        return;
    }
    LatinEdges(hints, dim, widths, ppem).run();
}

}  // namespace lettrine::autohint::latin
