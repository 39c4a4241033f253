// The Type 1 loaders: a glyph program's font-unit outline left in font
// units, scaled to the active size (its metrics fitted to the pixel grid
// or not), or scaled and hinted by the automatic hinter. The hints of the
// charstring itself are never used.
#include "lettrine/font/font_face.hpp"
#include "lettrine/font/unscaled_outline.hpp"

#include "lettrine/autohint/apply_hints.hpp"
#include "lettrine/fixed.hpp"
#include "lettrine/scaler/scaled_glyph.hpp"

#include <algorithm>
#include <climits>

namespace lettrine::font {

namespace {

using error::FontResult;
using fixed::mul_fix;
using fixed::pix_ceil;
using fixed::pix_floor;
using fixed::pix_round;
using fixed::wrap32;
using fixed::wrap_sub;

bool draws_nothing(const Type1GlyphOutline& program) {
    return program.points.empty() || program.contour_ends.empty();
}

// The empty glyph that still advances the pen.
LoadedGlyph empty_with_advance(std::int32_t advance) {
    LoadedGlyph g = LoadedGlyph::empty();
    g.metrics.hori_advance = advance;
    return g;
}

OutlineBox box_of(const tt::glyf::GlyphOutline& o) { return {o.x_min, o.y_min, o.x_max, o.y_max}; }

// Grid-fitted loads scale by the size of a font unit rounded to 1/1024 of a
// 26.6 unit (e = scale / 64, rounded): the coordinate enters the 16.16
// multiply as an integer part, so only its low 16 bits count, and the
// product is floored back to 26.6.
std::int32_t grid_scale_factor(std::int32_t scale) {
    return static_cast<std::int32_t>((std::int64_t{scale} + 32) / 64);
}
std::int32_t grid_scaled(std::int32_t v, std::int32_t factor) {
    return mul_fix(wrap32(std::int64_t{v} * 65536), factor) >> 10;
}

// One glyph program scaled with the face's whole-pixel scales.
LoadedGlyph scaled_program(const Type1GlyphOutline& program, const tables::ScaleState& scale, bool hinting) {
    const std::int32_t xs = scale.grid_x_scale, ys = scale.grid_y_scale;
    const std::int32_t ex = grid_scale_factor(xs), ey = grid_scale_factor(ys);
    const std::int32_t advance =
        hinting ? pix_round(grid_scaled(program.advance, ex)) : mul_fix(program.advance, xs);
    if (draws_nothing(program)) return empty_with_advance(advance);

    tt::glyf::GlyphOutline o = type1_hinter_outline(program);
    for (auto& p : o.points) {
        p.x = hinting ? grid_scaled(p.x, ex) : mul_fix(p.x, xs);
        p.y = hinting ? grid_scaled(p.y, ey) : mul_fix(p.y, ys);
    }
    tt::glyf::fit_box_to_points(o);
    const OutlineBox box = box_of(o);

    LoadedGlyph g;
    g.outline = no_scale_slot_outline(o, 0, box, 0);
    g.render_outline = no_scale_render_outline(o, 0, box, 0);
    GlyphMetrics& m = g.metrics;
    if (hinting) {
        const OutlineBox grid{pix_floor(box.x_min), pix_floor(box.y_min), pix_ceil(box.x_max), pix_ceil(box.y_max)};
        set_box_metrics(m, grid);
    } else {
        set_box_metrics(m, box);
    }
    m.hori_advance = advance;
    g.control_box = g.exact_box = box;
    return g;
}

}  // namespace

FontResult<LoadedGlyph> Font::glyph_slot_load_type1_unscaled(std::uint16_t glyph) const {
    auto program = type1_glyph_program(glyph);
    if (!program) return std::unexpected(program.error());
    if (draws_nothing(*program)) return empty_with_advance(program->advance);
    const tt::glyf::GlyphOutline o = type1_hinter_outline(*program);
    const OutlineBox box = box_of(o);
    LoadedGlyph g;
    g.outline = no_scale_slot_outline(o, 0, box, 0);
    // Placed at the whole-pixel corner of its box, as every other render
    // outline is, so that it draws where its placement says.
    g.render_outline = no_scale_render_outline(o, 0, box, 0);
    set_box_metrics(g.metrics, box);
    g.metrics.hori_advance = program->advance;
    g.control_box = g.exact_box = box;
    return g;
}

FontResult<LoadedGlyph> Font::glyph_slot_load_type1_scaled(std::uint16_t glyph, bool hinting) const {
    auto program = type1_glyph_program(glyph);
    if (!program) return std::unexpected(program.error());
    return scaled_program(*program, scale, hinting);
}

FontResult<LoadedGlyph> Font::glyph_slot_load_type1_autohinted(std::uint16_t glyph, bool vertical,
                                                              RenderMode mode) const {
    auto program = type1_glyph_program(glyph);
    if (!program) return std::unexpected(program.error());
    if (draws_nothing(*program)) return scaled_program(*program, scale, true);
    const tt::glyf::GlyphOutline units = type1_hinter_outline(*program);
    auto style = autohint_metrics_for_glyph_checked(glyph);
    if (!style) return std::unexpected(style.error());
    const autohint::types::AfLatinMetrics* metrics = style->get();

    // The vertical scale is the style's own (fitted to its x-height).
    const std::int32_t xs = scale.x_scale;
    const std::int32_t ys = metrics ? metrics->axis[1].scale : scale.y_scale;
    std::vector<autohint::loader::ScaledPoint> points;
    points.reserve(units.points.size());
    for (const auto& p : units.points) {
        points.push_back({mul_fix(p.x, xs), mul_fix(p.y, ys), static_cast<std::uint8_t>(p.on_curve ? 1 : 0)});
    }
    std::optional<std::int32_t> hinted_advance;
    // Without measured stem widths the hinter would leave the glyph as it is.
    if (metrics && (metrics->axis[0].width_count != 0 || metrics->axis[1].width_count != 0)) {
        const auto r = autohint::latin::apply_hints_with_advance(
            points, units, xs, ys, glyph, metrics,
            autohint::latin::options_for_render_mode(static_cast<int>(mode), italic), nullptr, 0, program->advance);
        if (r.changed) hinted_advance = r.advance;
    }
    const std::int32_t advance = hinted_advance.value_or(pix_round(mul_fix(program->advance, xs)));

    tt::glyf::GlyphOutline hinted = units;
    for (std::size_t i = 0; i < hinted.points.size(); ++i) {
        hinted.points[i].x = points[i].x;
        hinted.points[i].y = points[i].y;
    }
    tt::glyf::fit_box_to_points(hinted);
    const OutlineBox box = box_of(hinted);
    const std::int32_t ox = pix_floor(box.x_min), oy = pix_floor(box.y_min);

    scaler::ScaledGlyph s;
    s.contour_ends.reserve(units.end_points.size());
    for (const std::uint16_t e : units.end_points) s.contour_ends.push_back(static_cast<std::int16_t>(e));
    s.points.reserve(hinted.points.size());
    for (const auto& p : hinted.points) {
        s.points.push_back({wrap_sub(p.x, ox), wrap_sub(p.y, oy), static_cast<std::uint8_t>(p.on_curve ? 1 : 0)});
    }
    s.tags = program->tags;
    s.contour_count = static_cast<std::int32_t>(std::min<std::size_t>(units.end_points.size(), INT_MAX));
    s.pixel_box = {box.x_min >> 6, box.y_min >> 6, wrap32((std::int64_t{box.x_max} + 63) >> 6),
                   wrap32((std::int64_t{box.y_max} + 63) >> 6)};
    s.pixel_width = wrap_sub(s.pixel_box.x_max, s.pixel_box.x_min);
    s.pixel_height = wrap_sub(s.pixel_box.y_max, s.pixel_box.y_min);
    s.vertical_kind = 1;
    s.autohint_vertical.bearing_x = pix_floor(wrap_sub(ox, mul_fix(xs, units.x_min)));
    s.autohint_vertical.bearing_y = pix_floor(wrap_sub(pix_ceil(box.y_max), mul_fix(ys, units.y_max)));
    s.linear_advance = s.advance = s.pp2x = s.centring_advance = advance;
    s.scaled_lsb = mul_fix(xs, units.x_min);
    s.control_box = s.exact_box = box;
    return slot_load_from_scaled(glyph, std::move(s), vertical ? SlotLayout::Vertical : SlotLayout::Horizontal);
}

}  // namespace lettrine::font
