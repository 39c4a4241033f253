// The per-glyph hinting pass: gates, analysis of both dimensions, blue
// zones, edges to the grid, points after their edges, then the horizontal
// shift and the hinted advance copied back with the points.
#include "lettrine/autohint/apply_hints.hpp"
#include "lettrine/autohint/accent_classes.hpp"
#include "lettrine/autohint/accents.hpp"
#include "lettrine/autohint/cjk.hpp"
#include "lettrine/autohint/latin.hpp"
#include "lettrine/autohint/trace_text.hpp"
#include "lettrine/fixed.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace lettrine::autohint::latin {

using namespace types;
namespace ef = edge_flags;
using fixed::mul_fix;

namespace {


// The moving, original and font-unit coordinates of a point on the chosen axis.
std::int32_t& coord(HintPoint& p, Dimension d) { return d == Dimension::Horz ? p.x : p.y; }
std::int32_t orig(const HintPoint& p, Dimension d) { return d == Dimension::Horz ? p.ox : p.oy; }
std::int32_t font(const HintPoint& p, Dimension d) { return d == Dimension::Horz ? p.fx : p.fy; }

}  // namespace

// skip_horz sets bit 1 of other_flags in apply_hints_with_advance, which skips horizontal
// analysis, hinting and alignment; light mode sets that bit too for non-CJK glyphs.
HintOptions options_for_render_mode(int mode, bool italic) noexcept {
    HintOptions o;
    o.skip_horz = italic;
    switch (mode) {
    case 1: o.stem_adjust = o.horz_snap = o.vert_snap = o.mono = true; break;
    case 2: o.light = o.horz_snap = true; break;
    case 3: o.stem_adjust = o.vert_snap = true; break;
    default: o.stem_adjust = true; break;
    }
    return o;
}

// Works on the vertical axis only. Each edge without kNoBlue takes the nearest zone line whose
// scaled distance is below the limit, a fortieth of the em capped at half a pixel: 1000 units per
// em gives 25 units scaled.
void compute_blue_edges(GlyphHints& h) {
    if (!h.metrics) return;
    const AfLatinMetrics& m = *h.metrics;
    HintAxis& axis = h.axis[1];
    const MetricsAxis& ma = m.axis[1];
    const std::int32_t s = ma.scale;
    const std::int32_t limit = std::min(32, mul_fix(s, m.units_per_em / 40));
    const std::size_t count = std::min(ma.blue_count, ma.blues.size());
    for (Index ei = 0; ei < axis.edges.size(); ++ei) {
        HintEdge& e = axis.edges[ei];
        if (ei < 4 && trace::enabled()) {
            trace::write("[BLU_FLAGS] E{}: flags=0x{:02x} round={}", ei, static_cast<unsigned>(e.flags),
                         (e.flags & ef::kRound) != 0);
        }
        if (e.flags & ef::kNoBlue) continue;
        std::int32_t best = limit;
        const BlueLine* chosen = nullptr;
        bool chosen_neutral = false;
        for (std::size_t z = 0; z < count; ++z) {
            const BlueZone& zone = ma.blues[z];
            if (!(zone.flags & kZoneActive)) continue;
            const bool top = (zone.flags & 0x6) != 0;
            const bool neutral = (zone.flags & 0x8) != 0;
            const bool major = e.dir == axis.major_dir;
            // A zone is considered when its side does not match the edge's direction relative to
            // the major direction, or when it is neutral.
            const bool enter = top != major || neutral;
            if (ei == 2) {
                trace::write("[BLU2] E2 b{}: flags=0x{:x} top={} neut={} major={} enter={}", z, zone.flags, top,
                             neutral, major, enter);
            }
            if (!enter) continue;
            const std::int32_t d = mul_fix(s, fixed::wrap32(std::abs(std::int64_t{e.fpos} - zone.ref.org)));
            if (ei < 4) trace::write("[BLU] E{} b{}: f={} ref={} dist={} best={}", ei, z, e.fpos, zone.ref.org, d, best);
            if (d < best) {
                best = d;
                chosen = &zone.ref;
                chosen_neutral = neutral;
            }
            const bool outer = top ? e.fpos >= zone.ref.org : e.fpos < zone.ref.org;
            // A round edge lying on the outer side of the reference may take the overshoot instead
            // when that is nearer; neutral zones and exact hits keep the reference.
            if ((e.flags & ef::kRound) && d != 0 && !neutral && outer) {
                const std::int32_t d2 = mul_fix(s, fixed::wrap32(std::abs(std::int64_t{e.fpos} - zone.shoot.org)));
                if (d2 < best) {
                    best = d2;
                    chosen = &zone.shoot;
                    chosen_neutral = false;
                }
            }
        }
        trace::write("[BLU] E{}: assigned={} org={}", ei, chosen != nullptr, chosen ? chosen->org : 0);
        if (chosen) {
            e.blue = *chosen;
            if (chosen_neutral) e.flags |= ef::kNeutral;
        }
    }
}

// Sets u for each run point from its v against the two anchors: outside their v range a point
// moves like the nearer anchor, inside it is linear. Anchors v 0 to 100 with u 10 to 120 send v 50
// to 65.
void iup_interp(GlyphHints& h, std::span<const Index> run, Index r1, Index r2) {
    if (run.empty()) return;
    const HintPoint& a = h.points[r1];
    const HintPoint& b = h.points[r2];
    const HintPoint& lo = b.v < a.v ? b : a;
    const HintPoint& hi = b.v < a.v ? a : b;
    const bool flat = lo.v == hi.v || lo.u == hi.u;
    const std::int32_t ratio = flat ? 0 : fixed::div_fix(fixed::wrap32(std::int64_t{hi.u} - lo.u), fixed::wrap32(std::int64_t{hi.v} - lo.v));
    for (const Index i : run) {
        HintPoint& p = h.points[i];
        const std::int32_t o = p.v;
        if (o <= lo.v) p.u = fixed::wrap32(std::int64_t{o} + lo.u - lo.v);
        else if (o >= hi.v) p.u = fixed::wrap32(std::int64_t{o} + hi.u - hi.v);
        else if (flat) p.u = lo.u;
        else p.u = fixed::wrap32(std::int64_t{lo.u} + mul_fix(ratio, fixed::wrap32(std::int64_t{o} - lo.v)));
    }
}

// Three passes in order: edge points snap to their edges, strong points follow the edges around
// them, and the remaining points are interpolated along each contour between touched points.
void align_points(GlyphHints& h, Dimension dim) {
    const HintAxis& axis = h.axis[static_cast<int>(dim)];
    const std::uint16_t touch = dim == Dimension::Horz ? point_flags::kTouchX : point_flags::kTouchY;
    const bool cjk = h.metrics && h.metrics->cjk;
    const bool snap = (h.scaler_flags & (dim == Dimension::Horz ? scaler_flags::kHorzSnap : scaler_flags::kVertSnap)) != 0;
    // Edge points.
    for (const HintEdge& e : axis.edges) {
        Index si = e.first;
        for (std::size_t guard = 0; si < axis.segments.size() && guard <= axis.segments.size(); ++guard) {
            const HintSegment& seg = axis.segments[si];
            Index p = seg.first;
            for (std::size_t g2 = 0; p < h.points.size() && g2 <= h.points.size(); ++g2) {
                HintPoint& pt = h.points[p];
                // CJK without snapping moves edge points by their edge's displacement, keeping
                // their offsets; otherwise each point goes exactly to the edge.
                if (cjk && !snap) coord(pt, dim) = fixed::wrap32(std::int64_t{coord(pt, dim)} + e.pos - e.opos);
                else coord(pt, dim) = e.pos;
                pt.flags |= touch;
                if (p == seg.last) break;
                p = pt.next;
            }
            if (si == e.last) break;
            si = seg.edge_next;
        }
    }
    // Strong points: between the two edges around them.
    const auto& edges = axis.edges;
    if (!edges.empty()) {
        for (HintPoint& pt : h.points) {
            if (pt.flags & (touch | point_flags::kWeak)) continue;
            const std::int32_t u = font(pt, dim);
            std::size_t k = 0;
            while (k < edges.size() && edges[k].fpos < u) ++k;
            if (k == edges.size()) {
                coord(pt, dim) = fixed::wrap32(std::int64_t{coord(pt, dim)} + edges.back().pos - edges.back().opos);
            } else if (k == 0) {
                coord(pt, dim) = fixed::wrap32(std::int64_t{coord(pt, dim)} + edges[0].pos - edges[0].opos);
            } else if (edges[k].fpos == u) {
                coord(pt, dim) = edges[k].pos;
            } else {
                const HintEdge& p = edges[k - 1];
                const HintEdge& n = edges[k];
                const std::int32_t ratio = fixed::div_fix(fixed::wrap32(std::int64_t{n.pos} - p.pos), n.fpos - p.fpos);
                coord(pt, dim) = fixed::wrap32(std::int64_t{p.pos} + mul_fix(ratio, u - p.fpos));
            }
            pt.flags |= touch;
        }
    }
    // Weak points: interpolated along their contour between touched ones.
    for (HintPoint& pt : h.points) {
        // u holds the current coordinate and v the original one, so the interpolation measures
        // points from where they started.
        pt.u = coord(pt, dim);
        pt.v = orig(pt, dim);
    }
    std::vector<Index> ring;
    for (const Index first : h.contours) {
        if (first >= h.points.size()) continue;
        ring.clear();
        Index p = first;
        for (std::size_t guard = 0; guard < h.points.size(); ++guard) {
            ring.push_back(p);
            p = h.points[p].next;
            if (p == first || p >= h.points.size()) break;
        }
        std::vector<std::size_t> touched;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            if (h.points[ring[i]].flags & touch) touched.push_back(i);
        }
        if (touched.empty()) continue;
        // With a single touched point the whole contour moves by that point's displacement.
        if (touched.size() == 1) {
            const HintPoint& t = h.points[ring[touched[0]]];
            const std::int64_t d = std::int64_t{t.u} - t.v;
            for (std::size_t i = 0; i < ring.size(); ++i) {
                if (i != touched[0]) h.points[ring[i]].u = fixed::wrap32(h.points[ring[i]].u + d);
            }
            continue;
        }
        std::vector<Index> run;
        for (std::size_t k = 0; k < touched.size(); ++k) {
            const std::size_t a = touched[k];
            // Each touched point and the next one, the last pairing wraps to the first, bound a
            // run of untouched points between them.
            const std::size_t b = touched[(k + 1) % touched.size()];
            run.clear();
            for (std::size_t i = (a + 1) % ring.size(); i != b; i = (i + 1) % ring.size()) run.push_back(ring[i]);
            iup_interp(h, run, ring[a], ring[b]);
        }
    }
    for (HintPoint& pt : h.points) coord(pt, dim) = pt.u;
}

// Rounds the first horizontal edge's move to a whole pixel and shifts all points back by it.
// Original 10 hinted 50: 40 + 24 rounds to 64, which is not below 50, so the shift drops to 0.
HintResult shift_and_advance(GlyphHints& h, std::int32_t adv, bool keep) {
    const auto& edges = h.axis[0].edges;
    const bool cjk = h.metrics && h.metrics->cjk;
    HintResult r;
    if (edges.size() >= 2 && !cjk) {
        const HintEdge& e0 = edges.front();
        std::int64_t shift = (std::int64_t{e0.pos} - e0.opos + (e0.opos < 24 ? 24 : 32)) & ~std::int64_t{63};
        // A zero shift stays: reducing it would push the glyph a pixel right.
        if (shift > 0 && shift >= e0.pos && e0.opos > 0) shift -= 64;
        if (shift != 0) {
            for (HintPoint& p : h.points) p.x = fixed::wrap32(std::int64_t{p.x} - shift);
        }
        if (adv != 0) {
            const HintEdge& e1 = edges.back();
            const std::int64_t rsb = std::int64_t{adv} - e1.opos;
            // The right edge's hinted position plus its original right bearing, rounded, with
            // small bearings rounding up sooner; less the shift, so the advance matches the moved
            // points. Edge 900 hinted 896, advance 960: bearing 60 and 896 + 60 + 32 rounds to
            // 960.
            std::int64_t a = (std::int64_t{e1.pos} + rsb + (rsb < 24 ? 40 : 32)) & ~std::int64_t{63};
            if (a <= e1.pos && rsb > 0) a += 64;
            r = {true, fixed::wrap32(a - shift)};
        }
    } else if (adv != 0) {
        r = {true, fixed::pix_round(adv)};
    }
    // Fixed-pitch faces and equal-width digits keep the rounded unhinted advance.
    if (keep) r = {true, fixed::pix_round(adv)};
    return r;
}

HintResult apply_hints_with_advance(std::span<loader::ScaledPoint> points, const tt::glyf::GlyphOutline& outline,
                                    std::int32_t x_scale, std::int32_t y_scale, std::uint16_t glyph,
                                    const AfLatinMetrics* metrics, const HintOptions& opt, const tables::FontData* face,
                                    std::int32_t x_shift, std::optional<std::int32_t> advance,
                                    GlyphHints* inspect) {
    // An empty result leaves points unchanged: no metrics, no reason to hint (not CFF, not cubic,
    // not CJK and no vertical blue zones), too few points or an empty reload.
    if (!metrics) return {};
    GlyphHints h;
    h.metrics = *metrics;
    h.x_scale = x_scale;
    h.y_scale = y_scale;
    if (opt.stem_adjust) h.scaler_flags |= scaler_flags::kStemAdjust;
    if (opt.horz_snap) h.scaler_flags |= scaler_flags::kHorzSnap;
    if (opt.vert_snap) h.scaler_flags |= scaler_flags::kVertSnap;
    if (opt.mono) h.scaler_flags |= scaler_flags::kMono;
    const bool cjk = metrics->cjk;
    if (opt.skip_horz || (opt.light && !cjk)) h.other_flags |= 1;
    const bool cff = face && (face->cff || face->cff2);
    if (!(cff || outline.is_cubic || cjk || metrics->axis[1].blue_count != 0)) return {};
    if (points.size() < outline.points.size()) return {};
    loader::reload(h, outline, points, metrics->units_per_em, x_shift);
    if (h.points.empty()) return {};
    // x_scale is 16.16 from font units to 26.6, so scale times units per em shifted right by 22 is
    // whole pixels: 24576 with 2048 units gives 12, clamped to 1..100.
    const std::int64_t ppem64 = (std::abs(std::int64_t{x_scale}) * metrics->units_per_em) >> 22;
    const std::int32_t ppem = static_cast<std::int32_t>(std::clamp<std::int64_t>(ppem64, 1, 100));

    std::array<std::vector<WidthRecord>, 2> widths;
    auto analyse = [&](Dimension d) {
        const auto& ma = h.metrics->axis[static_cast<int>(d)];
        compute_segments(h, d);
        const std::size_t n = std::min(ma.width_count, kMaxWidths);
        auto& w = widths[static_cast<int>(d)];
        // At most kMaxWidths standard widths per axis are copied; the same list is later given to
        // hint_edges.
        w.assign(ma.widths.begin(), ma.widths.begin() + static_cast<std::ptrdiff_t>(n));
        if (cjk) {
            cjk::cjk_link_segments(h, d);
            cjk::cjk_compute_edges(h, d);
            cjk::cjk_compute_blue_edges(h, *h.metrics, d);
        } else {
            link_segments_inner(h, d, w.size(), w, kMaxWidths);
            compute_edges(h, d);
        }
    };
    if (!(h.other_flags & 1)) analyse(Dimension::Horz);
    // The accent rules need the character map: one class per glyph.
    std::uint32_t cls = 0;
    if (face) {
        const auto& map = h.metrics->accent_classes;
        // A precomputed class map is preferred; glyphs past it get class 0, and without one the
        // class is looked up through cmap.
        cls = map ? (glyph < map->size() ? (*map)[glyph] : 0) : accents::glyph_class(face->cmap, glyph);
    }
    // Tildes are adjusted before the vertical analysis so its segments see the moved points; hook
    // edges are marked after edges exist and before blue edges are assigned.
    if (face) adjust_tildes(h, cls);
    analyse(Dimension::Vert);
    if (face) mark_hook_edges(h, cls);
    if (!cjk) {
        const bool non_base = glyph < h.metrics->non_base.size() && h.metrics->non_base[glyph];
        if (!non_base) compute_blue_edges(h);
    }
    for (const Dimension d : {Dimension::Horz, Dimension::Vert}) {
        if (d == Dimension::Horz && (h.other_flags & 1)) continue;
        hint_edges(h, d, widths[static_cast<int>(d)], ppem);
        align_points(h, d);
        // Accents are separated after the vertical points are aligned, moving the final positions.
        if (d == Dimension::Vert && face && h.contours.size() >= 2) separate_accents(h, cls);
    }

    std::int32_t adv = 0;
    // A given advance is scaled directly; otherwise the hmtx advance with its gvar delta, else the
    // raw hmtx value, the last entry serving glyphs past the table.
    if (advance) {
        adv = mul_fix(x_scale, *advance);
    } else if (face) {
        auto a = face->hmtx_hori_advance_with_gvar_delta(glyph, outline.points.size());
        std::int32_t units = 0;
        if (a) {
            units = *a;
        } else if (!face->hmtx.metrics.empty()) {
            units = glyph < face->hmtx.metrics.size() ? face->hmtx.metrics[glyph].advance_width
                                                      : face->hmtx.metrics.back().advance_width;
        }
        adv = mul_fix(x_scale, units);
    }
    bool keep = false;
    // Light mode with no snapping and no stem adjustment never keeps the unhinted advance.
    const bool never_keep = opt.light && !opt.stem_adjust && !opt.horz_snap && !opt.vert_snap;
    if (!never_keep) {
        const bool digit = glyph < h.metrics->digits.size() && h.metrics->digits[glyph];
        keep = h.metrics->fixed_pitch || (digit && h.metrics->digits_have_same_width);
    }
    const HintResult r = shift_and_advance(h, adv, keep);
    // Only x and y are copied back, for the points both arrays have.
    const std::size_t n = std::min(points.size(), h.points.size());
    for (std::size_t i = 0; i < n; ++i) {
        points[i].x = h.points[i].x;
        points[i].y = h.points[i].y;
    }
    if (inspect) *inspect = std::move(h);
    return r;
}

}  // namespace lettrine::autohint::latin
