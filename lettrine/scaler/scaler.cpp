// The glyph scaler's main path: outline source, advances, phantom points,
// the points by case (automatic hinting, hinted composites, unhinted
// composites, simple glyphs), bytecode or automatic hinting, hdmx, boxes,
// vertical metrics and the move to the pixel origin.
#include "lettrine/scaler/scaler.hpp"

#include "lettrine/autohint/apply_hints.hpp"
#include "lettrine/autohint/style_metrics.hpp"
#include "lettrine/autohint/styles.hpp"
#include "lettrine/fixed.hpp"
#include "lettrine/scaler/exact_box.hpp"
#include "lettrine/scaler/face_metrics.hpp"
#include "lettrine/scaler/scale_walk.hpp"
#include "lettrine/scaler/vertical_metrics.hpp"
#include "lettrine/tt/hinter.hpp"

#include <algorithm>

namespace lettrine::scaler {

namespace {

using autohint::types::AfLatinMetrics;
using detail::ComponentMetrics;
using error::FontResult;
using fixed::mul_fix;
using fixed::pix_ceil;
using fixed::pix_floor;
using fixed::pix_round;
using fixed::wrap32;
using MetricsHandle = std::shared_ptr<const AfLatinMetrics>;
using tt::glyf::GlyphOutline;
using tt::glyf::GlyphPoint;

// A face counts as glyf when it has neither a CFF nor a CFF2 table. Every `glyf` test in the
// scaler below rests on this check, so a face with either table takes the non-glyf branches
// throughout.
bool is_glyf_face(const tables::FontData& d) noexcept { return !d.cff && !d.cff2; }

// Neither a font program nor a CVT program of any weight.
bool without_hinting_programs(const tables::FontData& d) noexcept {
    // True only when both hold: the font program is missing or empty, and the CVT program is
    // missing or shorter than 8 bytes. A prep of a few bytes therefore still counts as no program.
    return (!d.fpgm || d.fpgm->empty()) && (!d.prep || d.prep->size() < 8);
}

// Step 2: where the outline in font units comes from, and whether its
// composite instructions count. Loads that want the outline without
// instructions take the face's cached one all the same (it differs only in
// a composite's instructions, which they then leave unread): decoding the
// glyph again on every load was a sixth of an unhinted load's time.
struct Source {
    // Shared handle: either an outline decoded for this load alone, or the face's cached one.
    tables::GlyphOutlineHandle outline;
    // False only on the path through `outline_without_instructions`. There a composite's own
    // instructions are left unread even though the cached outline carries them.
    bool instructions = true;
};

// Two paths. A native load of a glyf face decodes the glyph afresh with grid rounding at this
// set's scales. Every other load picks the instruction-reading loader or the cached outline from
// the condition below. Both paths draw nested component loads from the same `budget`.
FontResult<Source> load_outline(const tables::FontData& d, std::uint16_t g, const ScaleSet& set,
                                const ScaleOptions& o, bool hinting, std::uint32_t& budget) {
    if (o.native && is_glyf_face(d)) {
        // Read afresh: the composite offsets are snapped for this size.
        tt::glyf::GlyfLoadContext ctx;
        // Only a varied face with a gvar table passes deltas and normalized coordinates. Otherwise
        // the default instance's points are loaded.
        if (d.gvar && d.is_varied()) {
            ctx.gvar = &*d.gvar;
            ctx.coords = d.normalized_coords_fixed;
        }
        ctx.load_instructions = true;
        ctx.round_to_grid = true;
        ctx.round_x_scale = set.x_scale;
        ctx.round_y_scale = set.y_scale;
        // The glyf loader's own nested loads decrement this same counter, so they share the whole
        // load's limit.
        ctx.component_budget = &budget;
        auto loaded = tt::glyf::load_glyph_inner(d.glyf, d.loca, static_cast<std::uint16_t>(d.head.index_to_loc_format),
                                                 g, d.hmtx, ctx);
        if (!loaded) return std::unexpected(loaded.error());
        // Wrapped in a shared handle to match the cached path's type; a native load always reads
        // composite instructions.
        return Source{std::make_shared<const GlyphOutline>(std::move(*loaded)), true};
    }
    // Instructions are read for native loads, or for hinted loads without caller metrics when the
    // face has hinting programs or an empty loca. For example, hinting on a face with neither fpgm
    // nor prep and a non-empty loca gives false, and the cached outline is used.
    const bool instructions = o.native || (!o.metrics && hinting && (!without_hinting_programs(d) || d.loca.empty()));
    auto outline = instructions ? d.load_glyph_outline(g, &budget) : detail::outline_without_instructions(d, g, budget);
    if (!outline) return std::unexpected(outline.error());
    return Source{std::move(*outline), instructions};
}

// Step 5: style metrics of the scaler's own, for a glyph that came
// without any. Glyph 0 takes the fallback style.
MetricsHandle own_metrics(const ScalingFace& face, std::uint16_t g, bool italic) {
    // The face's own globals are reused only when their italic setting matches. Otherwise a fresh
    // set is built, and it lives only for this call.
    const autohint::globals::FaceGlobals* globals = face.own_globals;
    std::optional<autohint::globals::FaceGlobals> fresh;
    if (globals == nullptr || globals->italic != italic) {
        fresh.emplace(face.data.handle(), italic);
        globals = &*fresh;
    }
    // Glyph 0 skips the coverage lookup. Any other glyph takes its style from the coverage table.
    // It gets null when coverage is missing or too short, and the load then runs without automatic
    // hinting.
    std::size_t style = autohint::styles::kFallbackStyle;
    if (g != 0) {
        globals->ensure_coverage();
        const auto& coverage = *globals->coverage;
        if (!coverage || g >= coverage->style.size()) return nullptr;
        style = coverage->style[g];
    }
    // The metrics are computed at the face's exact scales, not at those of the `ScaleSet` passed
    // to the scaler.
    return autohint::metrics::get_metrics_for_style(*globals, style, face.scale.x_scale, face.scale.y_scale);
}

// The drop-out bits a context's scan settings ask for.
std::int32_t dropout_bits(const tt::hinter::exec::ExecContext& c) noexcept {
    // Scan types other than 0, 1, 4 and 5 give the same bits as a context without scan control.
    if (!c.gs.scan_control) return 8;
    switch (c.gs.scan_type) {
    case 0: return 0x20;
    case 1: return 0;
    case 4: return 0x30;
    case 5: return 0x10;
    default: return 8;
    }
}

// Step 16: the hdmx width of `g` at `ppem`, when a record of that size
// holds it (the last of equal-size records wins).
std::optional<std::int32_t> hdmx_advance(const tt::hdmx::HdmxTable& t, std::int32_t ppem, std::uint16_t g) {
    // Only sizes 0 to 255 are looked up, the range an hdmx record's one-byte pixel size can hold.
    if (ppem < 0 || ppem >= 256) return std::nullopt;
    // `upper_bound` finds the first record larger than `ppem`, so records must be sorted by size.
    // With sizes {12, 16, 16, 20} and ppem 16, it stops at 20 and the step back lands on the
    // second 16.
    auto it = std::upper_bound(t.records.begin(), t.records.end(), ppem,
                               [](std::int32_t p, const tt::hdmx::DeviceRecord& r) { return p < r.pixel_size; });
    if (it == t.records.begin()) return std::nullopt;
    --it;
    if (it->pixel_size != ppem || g >= it->widths.size()) return std::nullopt;
    // hdmx widths are whole pixels; times 64 makes them 26.6, so 9 becomes 576.
    return std::int32_t{it->widths[g]} * 64;
}

// Reads `pts[0]` before the loop, so the span must not be empty. `scale_walked` returns early on
// empty points before calling it.
font::OutlineBox point_box(std::span<const GlyphPoint> pts) {
    font::OutlineBox b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const auto& p : pts) {
        b.x_min = std::min(b.x_min, p.x);
        b.y_min = std::min(b.y_min, p.y);
        b.x_max = std::max(b.x_max, p.x);
        b.y_max = std::max(b.y_max, p.y);
    }
    return b;
}

std::uint8_t tag_of(const GlyphOutline& o, const GlyphPoint& p) noexcept {
    // Cubic outlines keep the low two flag bits as the tag. Quadratic ones get 1 for on-curve and
    // 0 for off-curve.
    return o.is_cubic ? static_cast<std::uint8_t>(p.flags & 3) : static_cast<std::uint8_t>(p.on_curve ? 1 : 0);
}

// Step 7: a glyph without contours or points.
ScaledGlyph empty_glyph(const ScalingFace& face, std::uint16_t g, const ScaleSet& set, const GlyphOutline& ol,
                        const AfLatinMetrics* metrics, std::uint64_t opt, std::int32_t ys, std::int32_t advance_fu,
                        std::int32_t linear, std::int32_t a0, std::int32_t scaled_lsb) {
    const tables::FontData& d = face.data;
    ScaledGlyph s;
    // With style metrics the outline's overlap flag is kept. Without them, a size under 24 ppem
    // puts 0x100 in place of the overlap flag.
    s.outline_flags = metrics ? ol.overlap : (set.max_ppem < 24 ? 0x100 : ol.overlap);
    s.vertical_kind = metrics ? 1 : 0;
    if (metrics) {
        std::int32_t ah = 0, tsb = 0;
        // Without a vmtx, the advance is the face's line height and the top bearing is half of it.
        if (d.vmtx) {
            const VerticalMetric m = vmtx_metric(*d.vmtx, g);
            ah = m.advance;
            tsb = m.top_side_bearing;
        } else {
            ah = line_height_units(d);
            tsb = half(ah);
        }
        // The bearings are set only for glyf faces, faces with a vmtx, or loads with the vertical
        // option, and otherwise stay 0. The vertical advance is always set.
        if (is_glyf_face(d) || d.vmtx || (opt & option::kVertical)) {
            // Minus half the horizontal advance at the grid scale, floored to a whole pixel. A
            // scaled value of -250 floors to -256.
            s.autohint_vertical.bearing_x = pix_floor(mul_fix(face.scale.grid_x_scale, -half(advance_fu)));
            s.autohint_vertical.bearing_y = pix_floor(mul_fix(ys, tsb));
        }
        s.autohint_vertical.advance = pix_round(mul_fix(ys, ah));
    }
    s.linear_advance = linear;
    // The advance, the advance point and the centring advance all take `a0`; `pp1x` stays 0.
    s.advance = s.pp2x = s.centring_advance = a0;
    s.scaled_lsb = scaled_lsb;
    return s;
}

// Step 14: the automatic hinter on the scaled points.
autohint::latin::HintResult autohint_glyph(std::vector<GlyphPoint>& points, const GlyphOutline& outline,
                                           std::int32_t xs, std::uint16_t g,
                                           const AfLatinMetrics& metrics, std::uint64_t opt,
                                           const tables::FontData& face, std::uint8_t mono, std::int32_t origin_fu) {
    // The hinter works on its own point type. Only x and y are copied back afterwards, so flags
    // and on-curve bits are kept.
    std::vector<autohint::loader::ScaledPoint> work;
    work.reserve(points.size());
    for (const auto& p : points) work.push_back({p.x, p.y, static_cast<std::uint8_t>(p.on_curve ? 1 : 0)});
    autohint::latin::HintOptions h;
    // The italic option turns off horizontal hinting.
    h.skip_horz = (opt & option::kItalic) != 0;
    h.light = (opt & option::kLight) != 0;
    h.stem_adjust = (opt & option::kStemAdjust) != 0;
    h.horz_snap = (opt & option::kHorzSnap) != 0;
    h.vert_snap = (opt & option::kVertSnap) != 0;
    h.mono = mono != 0;
    // The vertical scale is the style's own (fitted to the x-height).
    const auto r = autohint::latin::apply_hints_with_advance(work, outline, xs, metrics.axis[1].scale, g, &metrics, h,
                                                             &face, origin_fu, std::nullopt);
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].x = work[i].x;
        points[i].y = work[i].y;
    }
    return r;
}

}  // namespace

// Runs the numbered steps in order for one glyph, returning early on any failure. The
// unhinted-composite step calls itself for USE_MY_METRICS components, charging `budget` and
// raising `depth` through `take_component` first.
FontResult<ScaledWithContext> detail::scale_walked(const ScalingFace& face, std::uint16_t g, const ScaleSet& set,
                                                   const ScaleOptions& o, bool t, std::uint32_t& budget,
                                                   std::uint8_t depth) {
    const tables::FontData& d = face.data;
    const bool glyf = is_glyf_face(d);
    const std::int32_t xs = set.x_scale;
    const std::uint64_t opt = o.option;
    // The high byte of `pair` asks for origin-at-zero hinting and also turns off hdmx widths. Its
    // low byte is read after automatic hinting.
    const bool origin_at_zero = (o.pair >> 8) != 0;

    // 1-4: side bearing, outline, advances.
    const std::int32_t lsb_fu = tt::glyf::hmtx_lsb(d.hmtx, g);
    auto loaded = load_outline(d, g, set, o, t, budget);
    if (!loaded) return std::unexpected(loaded.error());
    const tables::GlyphOutlineHandle outline_handle = std::move(loaded->outline);
    const GlyphOutline& ol = *outline_handle;
    // A composite's own instructions, when this load reads them.
    const std::span<const std::uint8_t> instructions =
        loaded->instructions || !ol.is_composite ? std::span<const std::uint8_t>(ol.instructions)
                                                 : std::span<const std::uint8_t>();
    // For a composite, the count passed to the gvar advance and phantom lookups is its component
    // count; for a simple glyph it is its point count.
    const std::size_t count = ol.is_composite ? ol.components.size() : ol.points.size();
    auto advance_units = d.hmtx_hori_advance_with_gvar_delta(g, count);
    if (!advance_units) return std::unexpected(advance_units.error());
    const std::int32_t advance_fu = *advance_units;
    // 16.16 scale times font units gives 26.6. An advance of 1000 at `xs` 0x8000 gives 500, about
    // 7.8 pixels.
    const std::int32_t linear = mul_fix(xs, advance_fu);
    // The origin in font units is the outline's base xMin minus the hmtx side bearing.
    const std::int32_t base_origin_fu = fixed::wrap_sub(ol.base_x_min, lsb_fu);
    std::int32_t a0 = linear;
    if (glyf && !o.metrics && !t) {
        // Unhinted glyf loads: the advance between the scaled origin and
        // the scaled advance point, each rounded on its own.
        a0 = fixed::wrap_sub(mul_fix(xs, fixed::wrap_add(base_origin_fu, advance_fu)), mul_fix(xs, base_origin_fu));
    }

    // 5-6: metrics of the scaler's own; the vertical scale.
    MetricsHandle metrics = o.metrics;
    // These are exactly the hinted loads whose outline came without instructions in step 2, so the
    // automatic hinter takes the place of bytecode for them.
    if (!metrics && t && !o.native && without_hinting_programs(d) && !d.loca.empty()) {
        metrics = own_metrics(face, g, (opt & option::kItalic) != 0);
    }
    const std::int32_t scaled_lsb = mul_fix(lsb_fu, xs);
    // Under automatic hinting, y is scaled by the style's fitted scale instead of the set's.
    const std::int32_t ys = metrics ? metrics->axis[1].scale : set.y_scale;

    // Either no contours or no points yields an empty glyph carrying only advances and side
    // bearing.
    if (ol.contour_count == 0 || ol.points.empty()) {
        return ScaledWithContext{
            empty_glyph(face, g, set, ol, metrics.get(), opt, ys, advance_fu, linear, a0, scaled_lsb), std::nullopt};
    }

    // 8: the origin in font units, and the point shift of the automatic hinter.
    const std::int32_t pp1x_fu =
        ol.is_composite && (metrics || t) ? fixed::wrap_sub(ol.x_min, ol.lsb) : base_origin_fu;
    std::int32_t shift_fu = 0;
    std::int32_t hinter_origin_fu = 0;
    // Only a glyf composite under automatic hinting gets a shift, taken from its USE_MY_METRICS
    // chain; the hinter origin copies it. A simple glyf glyph shifts by its base origin, except
    // under metrics with variation points. Non-glyf faces keep both at 0.
    if (glyf && ol.is_composite) {
        if (metrics) {
            auto e = detail::effective_composite_pp1x_fu(d, g, ol, budget, depth);
            if (!e) return std::unexpected(e.error());
            shift_fu = *e;
        }
        hinter_origin_fu = shift_fu;
    } else if (glyf) {
        shift_fu = metrics && ol.variation_points ? 0 : base_origin_fu;
        hinter_origin_fu = base_origin_fu;
    }

    // 9: phantom points.
    auto phantoms = detail::vertical_phantom_font_units(d, g, ol.base_y_max, count, ol.components, budget, depth);
    if (!phantoms) return std::unexpected(phantoms.error());
    const detail::VerticalPhantoms vp = *phantoms;
    // The advance point is the origin plus the advance, each scaled from font units.
    std::int32_t pp1x = mul_fix(xs, pp1x_fu);
    std::int32_t pp2x = mul_fix(xs, fixed::wrap_add(pp1x_fu, advance_fu));
    std::int32_t pp3y = 0, pp4y = 0;
    // Varied phantoms are in 1/64 font units and are rounded back after scaling. A top_64 of 51210
    // at `ys` 0x10000 gives (51210 + 32) >> 6 = 800.
    if (d.is_varied()) {
        pp3y = wrap32((std::int64_t{mul_fix(vp.top_64, ys)} + 32) >> 6);
        pp4y = wrap32((std::int64_t{mul_fix(vp.bottom_64, ys)} + 32) >> 6);
    } else {
        pp3y = mul_fix(ys, vp.top);
        pp4y = mul_fix(ys, vp.bottom);
    }

    ScaledWithContext out;
    ScaledGlyph& s = out.glyph;
    std::vector<GlyphPoint> pts;
    std::vector<std::uint8_t> tags;
    std::int32_t advance = a0;
    std::int32_t dropout = 0;
    // Set only on the hinted-composite path below; every other path leaves it empty.
    std::optional<ComponentMetrics> component;  // a USE_MY_METRICS component of step 12b

    // 10: an unhinted composite takes its points scaled whole, and its
    // origin and advance from a USE_MY_METRICS component.
    if (ol.is_composite && !metrics && !t) {
        // The loader scales the whole composite without hinting. Only the points are kept; tags
        // come later from `tag_of`.
        auto scaled = d.load_glyph_scaled_no_hinting(g, xs, set.y_scale, &budget);
        if (!scaled) return std::unexpected(scaled.error());
        pts = std::move(scaled->points);
        // Only the option bits, render mode and hdmx flag pass down. With no metrics, context or
        // native flag, the call below takes this same unhinted path for the component.
        ScaleOptions plain;
        plain.option = opt;
        plain.render_mode = o.render_mode;
        plain.hdmx = o.hdmx;
        // Each USE_MY_METRICS component overwrites the origin and advance point, so the last one
        // wins.
        for (const auto& c : ol.components) {
            if (!c.use_my_metrics) continue;
            if (auto taken = detail::take_component(budget, depth); !taken) return std::unexpected(taken.error());
            auto r = detail::scale_walked(face, c.glyph_index, set, plain, false, budget,
                                          static_cast<std::uint8_t>(depth + 1));
            if (!r) return std::unexpected(r.error());
            pp1x = r->glyph.pp1x;
            pp2x = r->glyph.pp2x;
            // `a0` follows too, so an empty result at step 12 still reports the component's
            // advance.
            a0 = fixed::wrap_sub(pp2x, pp1x);
            advance = a0;
        }
    }

    // 11: bytecode hinting and its context.
    const bool bytecode = d.fpgm && d.cvt && !metrics && t;
    std::optional<tt::hinter::exec::ExecContext> own_context;
    const tt::hinter::exec::ExecContext* ctx = nullptr;
    if (bytecode) {
        // A context passed in by the caller is used as is. Otherwise one is prepared here and held
        // in `own_context` for the rest of this call.
        ctx = o.context;
        if (ctx == nullptr) {
            auto prepared = prepare_native_bytecode_context(d, set, o.render_mode, *d.cvt, *d.fpgm);
            if (!prepared) return std::unexpected(prepared.error());
            own_context = std::move(*prepared);
            ctx = &*own_context;
        }
    }

    // 12: the points by case.
    bool hint_with_bytecode = false;
    // Automatic hinting: x moves by `shift_fu` before scaling so the hinter sees its origin at 0,
    // and y uses the style's scale.
    if (metrics) {
        pts.reserve(ol.points.size());
        for (const auto& p : ol.points) {
            pts.push_back({mul_fix(xs, fixed::wrap_sub(p.x, shift_fu)), mul_fix(ys, p.y), p.flags, p.on_curve});
        }
    } else if (ol.is_composite && t) {
        // Components are scaled with this load's context, so their hinting runs on the same
        // prepared programs.
        ScaleOptions with_context = o;
        with_context.context = ctx;
        auto placed = detail::scale_composite_components(face, ol, with_context, xs, ys, budget, depth);
        if (!placed) return std::unexpected(placed.error());
        pts = std::move(placed->points);
        tags = std::move(placed->tags);
        component = placed->use_my_metrics;
        // With instructions and a context, the composite goes to step 13. With no instructions, it
        // is placed relative to its origin here. With instructions but no context, neither branch
        // runs and the points keep their placed positions.
        if (!instructions.empty() && ctx != nullptr) {
            hint_with_bytecode = true;
        } else if (instructions.empty()) {
            if (component) {
                pp1x = component->pp1x;
                pp2x = component->pp2x;
                pp3y = component->pp3y;
                pp4y = component->pp4y;
            } else {
                // With no USE_MY_METRICS component, the origin and advance point come from the
                // base origin.
                pp1x = mul_fix(xs, base_origin_fu);
                pp2x = mul_fix(xs, fixed::wrap_add(base_origin_fu, advance_fu));
            }
            advance = fixed::wrap_sub(pp2x, pp1x);
            // Moves the points so the origin `pp1x` sits at x = 0.
            for (auto& p : pts) p.x = fixed::wrap_sub(p.x, pp1x);
            if (ctx != nullptr) dropout = dropout_bits(*ctx);
        }
    } else if (!ol.is_composite) {
        pts.reserve(ol.points.size());
        // Non-glyf hinted loads scale by `xs` and `ys` divided by 64 and rounded, applied to 16.16
        // coordinates, then shift right by 10. For a point at x 100 with `xs` 0x10000, this gives
        // ex 1024, mul_fix(6553600, 1024) = 102400, and 102400 >> 10 = 100.
        if (!glyf && t) {
            const std::int32_t ex = (xs + 32) / 64, ey = (ys + 32) / 64;
            for (std::size_t i = 0; i < ol.points.size(); ++i) {
                const GlyphPoint& p = ol.points[i];
                std::int32_t fx = wrap32(std::int64_t{p.x} * 65536), fy = wrap32(std::int64_t{p.y} * 65536);
                // Fixed-point coordinates replace the integer ones where the outline supplies them
                // for this index.
                if (ol.fixed_points && i < ol.fixed_points->size()) {
                    fx = (*ol.fixed_points)[i].first;
                    fy = (*ol.fixed_points)[i].second;
                }
                pts.push_back({mul_fix(fx, ex) >> 10, mul_fix(fy, ey) >> 10, p.flags, p.on_curve});
            }
        } else {
            const bool varied = d.is_varied();
            for (std::size_t i = 0; i < ol.points.size(); ++i) {
                const GlyphPoint& p = ol.points[i];
                GlyphPoint q = p;
                // Variation points are in 1/64 font units. Indices past their end fall back to the
                // point times 64. Either way the result is scaled and rounded back by adding 32
                // and shifting right by 6.
                if (ol.variation_points) {
                    std::int32_t vx = wrap32(std::int64_t{p.x} * 64), vy = wrap32(std::int64_t{p.y} * 64);
                    if (i < ol.variation_points->size()) {
                        vx = (*ol.variation_points)[i].first;
                        vy = (*ol.variation_points)[i].second;
                    }
                    q.x = wrap32((std::int64_t{mul_fix(vx, xs)} + 32) >> 6);
                    q.y = wrap32((std::int64_t{mul_fix(vy, ys)} + 32) >> 6);
                } else if (varied) {
                    q.x = wrap32((std::int64_t{mul_fix(wrap32(std::int64_t{p.x} * 64), xs)} + 32) >> 6);
                    q.y = wrap32((std::int64_t{mul_fix(wrap32(std::int64_t{p.y} * 64), ys)} + 32) >> 6);
                } else {
                    q.x = mul_fix(p.x, xs);
                    q.y = mul_fix(p.y, ys);
                }
                pts.push_back(q);
            }
        }
        // Simple glyphs go to bytecode hinting whenever step 11 prepared a context.
        hint_with_bytecode = bytecode;
    }
    // (a composite without metrics or hinting keeps the points of step 10)
    if (!metrics && !(ol.is_composite && t) && glyf && !bytecode) {
        for (auto& p : pts) p.x = fixed::wrap_sub(p.x, pp1x);
    }
    // Checked before `point_box`, which needs at least one point.
    if (pts.empty()) {
        // Components that scale to nothing leave nothing to place or hint.
        return ScaledWithContext{
            empty_glyph(face, g, set, ol, metrics.get(), opt, ys, advance_fu, linear, a0, scaled_lsb), std::nullopt};
    }
    // Only the hinted-composite path supplies tags; every other path derives them from the points
    // here.
    if (tags.empty()) {
        tags.reserve(pts.size());
        for (const auto& p : pts) tags.push_back(tag_of(ol, p));
    }

    if (hint_with_bytecode) {
        // 13: the glyph's instructions on a copy of the context.
        std::vector<GlyphPoint> unscaled = ol.points;
        for (auto& p : unscaled) p.flags = p.on_curve ? 1 : 0;
        tt::hinter::HorizontalMetrics h{mul_fix(xs, pp1x_fu), pp1x_fu, advance_fu};
        tt::hinter::VerticalMetrics v{vp.top, vp.bottom};
        tt::hinter::GlyphHintParams params;
        params.x_scale = xs;
        params.y_scale = ys;
        params.use_component_metrics = component.has_value();
        params.component_pp1_x = component ? component->pp1x : 0;
        params.component_pp2_x = component ? component->pp2x : 0;
        params.is_composite = ol.is_composite;
        params.origin_at_zero = origin_at_zero;
        // `ctx` is never null here: `hint_with_bytecode` is set only when `bytecode` prepared a
        // context, or when the composite branch checked `ctx`.
        params.pedantic = ctx->pedantic;
        auto hinted = tt::hinter::hint_glyph(pts, unscaled, tags, ol.end_points, h, v, params, instructions, *ctx);
        if (!hinted) return std::unexpected(hinted.error());
        tags = std::move(hinted->tags);
        s.contour_modes = std::move(hinted->contour_modes);
        pp1x = hinted->origin_x;
        pp2x = hinted->advance_point_x;
        pp3y = hinted->top_y;
        pp4y = hinted->bottom_y;
        // A hinted composite with a USE_MY_METRICS component takes that component's advance over
        // the hinter's.
        advance = component && ol.is_composite ? component->advance : hinted->advance_x;
        dropout = hinted->outline_flags;
        // The hinted context goes back to the caller along with the glyph.
        out.context = std::move(hinted->context);
    } else if (metrics) {
        // 14: the automatic hinter.
        const auto r = autohint_glyph(pts, ol, xs, g, *metrics, opt, d, o.mono, hinter_origin_fu);
        // The hinter's advance is used only when it reports a change and the low byte of `pair` is
        // non-zero; otherwise `a0` is kept.
        advance = r.changed && (o.pair & 0xFF) != 0 ? r.advance : a0;
    }
    // (15: plain scaling keeps the advance found so far.)

    // 16-17: hdmx, or the centring advance.
    std::optional<std::int32_t> device;
    // hdmx applies only to hinted loads of static faces that have the table and ask for it, looked
    // up at the set's maximum ppem.
    if (t && !origin_at_zero && o.hdmx && !d.is_varied() && d.hdmx) device = hdmx_advance(*d.hdmx, set.max_ppem, g);
    std::int32_t centring = advance;
    if (device) {
        // An hdmx width replaces both the advance and the centring advance.
        advance = centring = *device;
    } else if (o.render_mode == font::RenderMode::Mono && ol.is_composite) {
        if (component && t) centring = component->centring_advance;
        else if (instructions.empty()) centring = linear;
    }

    // 18: boxes of the final points.
    const font::OutlineBox cbox = point_box(pts);
    std::vector<font::OutlinePoint> points;
    points.reserve(pts.size());
    for (const auto& p : pts) points.push_back({p.x, p.y, static_cast<std::uint8_t>(p.on_curve ? 1 : 0)});
    s.control_box = cbox;
    s.exact_box = exact_box(points, tags, ol.end_points, cbox);

    // 19: vertical metrics.
    if (metrics) {
        s.vertical_kind = 1;
        s.autohint_vertical = autohint_vertical_metrics(d, face.scale.grid_x_scale, ol.points, advance_fu, ys,
                                                        cbox.x_min, cbox.y_max, (opt & option::kVertical) != 0,
                                                        vp.top, vp.bottom);
    } else {
        s.native_vertical = native_vertical_metrics(d.vmtx.has_value(), set.y_scale, pp3y, pp4y, cbox.y_max);
    }

    // 20-22: to the pixel origin, flags, the rest.
    const std::int32_t fx = pix_floor(cbox.x_min), fy = pix_floor(cbox.y_min);
    for (auto& p : points) {
        p.x = fixed::wrap_sub(p.x, fx);
        p.y = fixed::wrap_sub(p.y, fy);
    }
    s.points = std::move(points);
    s.tags = std::move(tags);
    s.contour_ends.reserve(ol.end_points.size());
    // End indices are narrowed to 16-bit signed values.
    for (const std::uint16_t e : ol.end_points) s.contour_ends.push_back(static_cast<std::int16_t>(e));
    s.contour_count = ol.contour_count;
    s.outline_flags = ol.overlap | dropout;
    // Hinted loads of non-glyf faces add flag 4.
    if (!glyf && t) s.outline_flags |= 4;
    // Below 24 ppem, loads without style metrics are marked high precision.
    if (set.max_ppem < 24 && !metrics) s.outline_flags |= font::kOutlineHighPrecision;
    // An arithmetic shift floors the minimums and adding 63 ceils the maximums. An x range of -70
    // to 650 gives pixels -2 to 11, a width of 13.
    s.pixel_box = {cbox.x_min >> 6, cbox.y_min >> 6, fixed::wrap_add(cbox.x_max, 63) >> 6,
                   fixed::wrap_add(cbox.y_max, 63) >> 6};
    s.pixel_width = fixed::wrap_sub(s.pixel_box.x_max, s.pixel_box.x_min);
    s.pixel_height = fixed::wrap_sub(s.pixel_box.y_max, s.pixel_box.y_min);
    s.linear_advance = linear;
    s.advance = advance;
    s.centring_advance = centring;
    s.pp1x = pp1x;
    s.pp2x = pp2x;
    s.pp3y = pp3y;
    s.pp4y = pp4y;
    s.scaled_lsb = scaled_lsb;
    return out;
}

FontResult<ScaledWithContext> scale_glyph_impl_with_scale(const ScalingFace& face, std::uint16_t glyph,
                                                          const ScaleSet& scales, const ScaleOptions& options,
                                                          bool hinting) {
    // Each top-level load starts a full component budget at depth 0; recursive calls share it.
    std::uint32_t budget = tt::glyf::kComponentLoadBudget;
    return detail::scale_walked(face, glyph, scales, options, hinting, budget, 0);
}

FontResult<ScaledGlyph> scale_glyph_impl(const ScalingFace& face, std::uint16_t glyph, const ScaleOptions& options) {
    // Loads with caller metrics use the exact scales; others use the set chosen by
    // `scale_set_without_metrics`. Hinting is always requested, and only the glyph is returned
    // while its context is dropped.
    const ScaleSet scales =
        options.metrics ? ScaleSet::exact(face.scale) : scale_set_without_metrics(face.data, face.scale);
    auto r = scale_glyph_impl_with_scale(face, glyph, scales, options, true);
    if (!r) return std::unexpected(r.error());
    return std::move(r->glyph);
}

}  // namespace lettrine::scaler
