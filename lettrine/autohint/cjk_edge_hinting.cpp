// CJK edges on the grid: blue edges, stems kept at their measured width and
// nudged by a bounded correction towards whole pixels, the middle stem, and
// the edges left over placed from their neighbours.
#include "lettrine/autohint/apply_hints.hpp"
#include "lettrine/autohint/cjk.hpp"
#include "lettrine/fixed.hpp"

#include <algorithm>
#include <cstdlib>

namespace lettrine::autohint::cjk {

using namespace types;
namespace ef = edge_flags;

namespace {

std::int32_t w32(std::int64_t v) { return fixed::wrap32(v); }

// The shift that brings a stem [left, left + w] closer to whole pixels.
std::int32_t correction(std::int32_t left, std::int32_t w, std::int32_t t, bool stem_adjust) {
    // Fractional parts in 26.6 of the stem's left and right sides.
    const std::int32_t fl = left & 63;
    const std::int32_t fr = w32(std::int64_t{left} + w) & 63;
    std::int32_t d = 0;
    // A side already on a pixel line leaves the stem where it is.
    if (fl == 0 || fr == 0) {
        d = 0;
    } else if (w <= t) {
        d = 64 - fl <= fr ? 64 - fl : -fr;
        if (!(fr < w)) d = 0;
    } else if (stem_adjust || (fl < t && 64 - fl < t && fr < t && 64 - fr < t)) {
        std::int32_t k = w & 63;
        if (k >= 32) k = 64 - t;
        if (k < 32 && !(64 - fl > k && fr > k)) {
            d = 0;
        } else {
            // `a` and `b` are the candidate shifts for the left and right sides; the smaller in
            // magnitude wins, `a` on a tie.
            const std::int32_t a = (64 - fl) - k < t - (64 - fl) ? (64 - fl) - k : -(t - (64 - fl));
            const std::int32_t b = fr - k > t - fr ? t - fr : -(fr - k);
            d = std::abs(a) > std::abs(b) ? b : a;
        }
    }
    // Without stem adjustment the shift is capped at 14/64 pixel either way.
    if (!stem_adjust) d = std::clamp(d, -14, 14);
    return d;
}

}  // namespace

void cjk_hint_edges(GlyphHints& h, Dimension dim, std::span<const WidthRecord> widths) {
    auto& edges = h.axis[static_cast<int>(dim)].edges;
    const bool vertical = dim == Dimension::Vert;
    const bool stem_adjust = (h.scaler_flags & scaler_flags::kStemAdjust) != 0;
    // A link counts only when it is set and inside the edge array.
    auto linked = [&](Index e) { return edges[e].link != kNone && edges[e].link < edges.size(); };
    auto width = [&](std::int32_t d) { return compute_stem_width(h.scaler_flags, vertical, d, widths); };

    // Whether a blue edge was placed; when one was, stems get no common horizontal shift.
    bool snapped = false;
    // Blue pass: the blue edge goes to its zone's fitted line and an unblued partner follows one
    // computed stem width away.
    for (Index ei = 0; ei < edges.size(); ++ei) {
        HintEdge& e = edges[ei];
        if (e.flags & ef::kDone) continue;
        Index s = kNone, p = kNone;
        if (e.blue) {
            s = ei;
            p = linked(ei) ? e.link : kNone;
        } else if (linked(ei) && edges[e.link].blue) {
            s = e.link;
            p = ei;
        }
        if (s == kNone) continue;
        edges[s].pos = edges[s].blue->fit;
        edges[s].flags |= ef::kDone;
        snapped = true;
        if (p != kNone && !edges[p].blue) {
            // The original distance keeps its sign, so a partner below the blue edge stays below
            // it.
            edges[p].pos = w32(std::int64_t{edges[s].pos} + width(w32(std::int64_t{edges[p].opos} - edges[s].opos)));
            edges[p].flags |= ef::kDone;
        }
    }

    // Edges this pass cannot place are counted for the later passes.
    std::size_t unplaced = 0;
    bool placed_any = false, first_stem = true;
    std::int32_t last = 0, shift = 0;
    for (Index ei = 0; ei < edges.size(); ++ei) {
        HintEdge& e = edges[ei];
        if (e.flags & ef::kDone) continue;
        if (!linked(ei)) {
            ++unplaced;
            continue;
        }
        const Index li = e.link;
        HintEdge& l = edges[li];
        // After the first stem, a stem whose edge or partner currently lies less than a pixel
        // beyond the last placed edge is deferred.
        if (placed_any && (std::int64_t{e.pos} < std::int64_t{last} + 64 || std::int64_t{l.pos} < std::int64_t{last} + 64)) {
            ++unplaced;
            continue;
        }
        // A partner earlier in the array or on a blue zone is the reference: this edge goes one
        // width from it.
        if (li < ei || l.blue) {
            e.pos = w32(std::int64_t{l.pos} + width(w32(std::int64_t{e.opos} - l.opos)));
            e.flags |= ef::kDone;
            last = e.pos;
            placed_any = true;
            continue;
        }
        const bool both_round = (e.flags & ef::kRound) && (l.flags & ef::kRound);
        // Correction threshold t: 64 with stem adjustment, lower for two round edges, higher
        // vertically than horizontally.
        const std::int32_t t = stem_adjust ? 64 : both_round ? (vertical ? 55 : 49) : (vertical ? 61 : 59);
        const std::int32_t w = width(w32(std::int64_t{l.opos} - e.opos));
        // The stem is centred on its original midpoint plus the shared shift: opos 100 and 180,
        // width 80, shift 0 give left 100.
        const std::int32_t left = w32(std::int64_t{shift} + (std::int64_t{e.opos} + l.opos) / 2 - w / 2);
        const std::int32_t d = correction(left, w, t, stem_adjust);
        // Horizontally, with no blue edge, the first stem's correction becomes the shift for every
        // later stem.
        if (!vertical && !snapped && first_stem) shift = d;
        first_stem = false;
        // The edge with the smaller original position takes the left side.
        if (l.opos > e.opos) {
            e.pos = w32(std::int64_t{left} + d);
            l.pos = w32(std::int64_t{left} + d + w);
        } else {
            e.pos = w32(std::int64_t{left} + d + w);
            l.pos = w32(std::int64_t{left} + d);
        }
        e.flags |= ef::kDone;
        l.flags |= ef::kDone;
        last = l.pos;
        placed_any = true;
    }

    // Six or twelve edges with three mutually linked stems, the middle one within 7 units of
    // equidistant: the right stem is mirrored about the middle one, e.g. left 100 and middle 300
    // put it at 500, and its move is passed to its partner and, for twelve edges, to edges 8 and
    // 11.
    if (!vertical && (edges.size() == 6 || edges.size() == 12)) {
        const bool six = edges.size() == 6;
        const Index a = six ? 0 : 1, m = six ? 2 : 5, b = six ? 4 : 9;
        const Index pairs6[3][2] = {{0, 1}, {2, 3}, {4, 5}};
        const Index pairs12[3][2] = {{1, 2}, {5, 6}, {9, 10}};
        bool paired = true;
        for (const auto& pr : six ? pairs6 : pairs12) paired = paired && edges[pr[0]].link == pr[1];
        const std::int64_t skew = 2 * std::int64_t{edges[m].opos} - edges[a].opos - edges[b].opos;
        if (paired && std::abs(skew) <= 7) {
            const std::int32_t target = w32(2 * std::int64_t{edges[m].pos} - edges[a].pos);
            const std::int32_t diff = w32(std::int64_t{target} - edges[b].pos);
            edges[b].pos = target;
            edges[b].flags |= ef::kDone;
            if (linked(b)) {
                edges[edges[b].link].pos = w32(std::int64_t{edges[edges[b].link].pos} + diff);
                edges[edges[b].link].flags |= ef::kDone;
            }
            if (!six) {
                edges[8].pos = w32(std::int64_t{edges[8].pos} + diff);
                edges[11].pos = w32(std::int64_t{edges[11].pos} + diff);
            }
        }
    }

    // The serif and interpolation passes run only when the stem pass deferred something.
    if (unplaced == 0) return;
    // A serif edge keeps its original offset from its base edge; the counter never drops below
    // zero.
    for (HintEdge& e : edges) {
        if ((e.flags & ef::kDone) || e.serif == kNone || e.serif >= edges.size()) continue;
        const HintEdge& s = edges[e.serif];
        e.pos = w32(std::int64_t{s.pos} + e.opos - s.opos);
        e.flags |= ef::kDone;
        if (unplaced > 0) --unplaced;
    }
    if (unplaced == 0) return;
    // Each edge still undone is interpolated by unscaled position between the nearest placed edges
    // on both sides, or moved with the only one found; with none it stays put.
    for (Index ei = 0; ei < edges.size(); ++ei) {
        HintEdge& e = edges[ei];
        if (e.flags & ef::kDone) continue;
        Index p = kNone, n = kNone;
        for (Index k = ei; k-- > 0;) {
            if (edges[k].flags & ef::kDone) {
                p = k;
                break;
            }
        }
        for (Index k = ei + 1; k < edges.size(); ++k) {
            if (edges[k].flags & ef::kDone) {
                n = k;
                break;
            }
        }
        if (p != kNone && n != kNone) {
            const HintEdge& pe = edges[p];
            const HintEdge& ne = edges[n];
            // Equal positions on both sides would divide by zero, so the edge takes the first
            // one's place.
            if (pe.fpos == ne.fpos) e.pos = pe.pos;
            else {
                e.pos = w32(std::int64_t{pe.pos} + fixed::lt_mul_div_long(std::int64_t{e.fpos} - pe.fpos,
                                                                          std::int64_t{ne.pos} - pe.pos,
                                                                          std::int64_t{ne.fpos} - pe.fpos));
            }
        } else if (p != kNone) {
            e.pos = w32(std::int64_t{e.opos} + edges[p].pos - edges[p].opos);
        } else if (n != kNone) {
            e.pos = w32(std::int64_t{e.opos} + edges[n].pos - edges[n].opos);
        }
    }
}

}  // namespace lettrine::autohint::cjk
