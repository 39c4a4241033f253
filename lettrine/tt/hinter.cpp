/*
 * Hints TrueType glyphs in two stages. prepare_context builds a context for one size, runs the
 * font program and then the CVT program on it, and sets compat_state. hint_glyph copies that
 * context, loads the glyph's points plus four phantom points into a zone, and runs the glyph's
 * instructions. From the result it derives the metrics, the shifted output points, the tags and
 * the drop-out settings. compat_state decides whether the hinted or the unhinted phantom points
 * give the metrics.
 */
#include "lettrine/tt/hinter.hpp"

#include "lettrine/fixed.hpp"

#include <algorithm>

namespace lettrine::tt::hinter {

namespace {

using error::FontResult;
using exec::kCvtProgram;
using exec::kFontProgram;
using exec::kGlyphProgram;

std::int32_t round16(std::int64_t v) noexcept { return gs::round16(v); }

}  // namespace

FontResult<ExecContext> prepare_context(std::span<const std::int32_t> cvt, std::span<const std::uint8_t> font_program,
                                        std::span<const std::uint8_t> cvt_program, const ContextLimits& limits) {
    auto created = ExecContext::new_with_context_allocation(cvt, font_program, limits);
    if (!created) return created;
    ExecContext c = std::move(*created);
    if (!font_program.empty()) {
        c.ip = 0;
        c.stack.clear();
        c.code_range = kFontProgram;
        c.program_kind = kFontProgram;
        const gs::GraphicsState saved = c.gs;
        zone::GlyphZone empty;
        // No glyph is loaded, so zone 1 is empty; storage, definitions and CVT changes stay in the
        // context.
        auto r = c.run_program(empty);
        c.gs = saved;
        if (!r) return std::unexpected(r.error());
    }
    // run_prep restores storage from this copy before the CVT program runs.
    const std::vector<std::int32_t> snapshot = c.storage;
    if (auto r = c.run_prep(cvt_program, snapshot); !r) return std::unexpected(r.error());
    // Mono mode always turns compatibility off. Otherwise it is off (0) only if the CVT program
    // set bit 0x4 of instruct_control, and it is 4 when on.
    if (limits.render_mode == 1) c.compat_state = 0;
    else c.compat_state = (c.gs.instruct_control & 0x4) ? 0 : 4;
    return c;
}

FontResult<HintedGlyph> hint_glyph(std::span<glyf::GlyphPoint> points, std::span<const glyf::GlyphPoint> unscaled,
                                   std::span<const std::uint8_t> flags, std::span<const std::uint16_t> contour_ends,
                                   const HorizontalMetrics& horizontal, const VerticalMetrics& vertical,
                                   const GlyphHintParams& params, std::span<const std::uint8_t> instructions,
                                   const ExecContext& context) {
    const std::size_t n = points.size();
    const bool has_program = !instructions.empty();

    // 1. Flag bytes.
    std::vector<std::uint8_t> flag_bytes(unscaled.size());
    for (std::size_t i = 0; i < unscaled.size(); ++i) {
        std::uint8_t f = i < flags.size() ? flags[i] : unscaled[i].flags;
        // Bits 3 and 4 carry a two-bit per-point value that goes into the zone's flags and comes
        // back into the tags; a composite with its own program starts with them cleared.
        if (params.is_composite && has_program) f = static_cast<std::uint8_t>(f & ~0x18);
        flag_bytes[i] = f;
    }

    // 2. The glyph zone with its four phantom points.
    zone::GlyphZone z = zone::GlyphZone::zeroed(n + 4);
    // n + 4 no longer fits in 16 bits once n exceeds 65531, so the count saturates at 0xFFFF.
    z.point_count = static_cast<std::uint16_t>(n > 65531 ? 0xFFFF : n + 4);
    z.contour_ends.assign(contour_ends.begin(), contour_ends.end());
    z.contour_count = static_cast<std::uint16_t>(std::min<std::size_t>(contour_ends.size(), 0xFFFF));
    for (std::size_t i = 0; i < n; ++i) {
        z.cur_x[i] = points[i].x;
        z.cur_y[i] = points[i].y;
        if (i < unscaled.size()) {
            z.orus_x[i] = unscaled[i].x;
            z.orus_y[i] = unscaled[i].y;
            z.flags[i] = static_cast<std::uint8_t>((flag_bytes[i] >> 3) & 3);
        }
    }

    // 3. Phantom points.
    const std::int64_t advance_end_units = std::int64_t{horizontal.origin_units} + horizontal.advance_units;
    // The advance phantom point sits at origin plus advance in font units, multiplied by x_scale
    // with rounding.
    const std::int32_t pp2_scaled = round16(std::int64_t{params.x_scale} * advance_end_units);
    std::int32_t pp1_x = horizontal.origin_x;
    std::int32_t pp2_x = pp2_scaled;
    std::int32_t pp1_units = horizontal.origin_units;
    std::int32_t pp2_units = fixed::wrap32(advance_end_units);
    // With the origin at zero both points move left by origin_x, so pp2 becomes the advance
    // itself.
    if (params.origin_at_zero) {
        pp1_x = 0;
        pp1_units = 0;
        pp2_x = fixed::wrap32(std::int64_t{pp2_scaled} - horizontal.origin_x);
        pp2_units = horizontal.advance_units;
    } else if (params.is_composite && params.use_component_metrics) {
        pp1_x = params.component_pp1_x;
        pp2_x = params.component_pp2_x;
    }
    // pp3 and pp4 carry only y; their x stays zero, and so does the y of pp1 and pp2.
    const std::int32_t pp3_y = round16(std::int64_t{params.y_scale} * vertical.top_units);
    const std::int32_t pp4_y = round16(std::int64_t{params.y_scale} * vertical.bottom_units);
    const std::size_t pp1 = n;
    z.cur_x[pp1] = pp1_x;
    z.orus_x[pp1] = pp1_units;
    z.cur_x[pp1 + 1] = pp2_x;
    z.orus_x[pp1 + 1] = pp2_units;
    z.cur_y[pp1 + 2] = pp3_y;
    z.orus_y[pp1 + 2] = vertical.top_units;
    z.cur_y[pp1 + 3] = pp4_y;
    z.orus_y[pp1 + 3] = vertical.bottom_units;

    // 4. Original positions; a composite measures its already scaled points.
    z.org_x = z.cur_x;
    z.org_y = z.cur_y;

    // 5. The glyph's own copy of the prepared context.
    HintedGlyph out{.contour_modes = {}, .tags = {}, .context = context};
    ExecContext& c = out.context;
    if (params.is_composite) {
        // Both scales become 0x10000, so unit-based measurements read these scaled positions
        // unchanged.
        z.orus_x = z.cur_x;
        z.orus_y = z.cur_y;
        c.x_scale = 0x10000;
        c.y_scale = 0x10000;
    }
    c.is_composite = params.is_composite;
    c.pedantic = params.pedantic;

    // 6. Phantom points on the grid (original positions keep the exact values).
    z.cur_x[pp1] = fixed::pix_round(z.cur_x[pp1]);
    z.cur_x[pp1 + 1] = fixed::pix_round(z.cur_x[pp1 + 1]);
    z.cur_y[pp1 + 2] = fixed::pix_round(z.cur_y[pp1 + 2]);
    z.cur_y[pp1 + 3] = fixed::pix_round(z.cur_y[pp1 + 3]);

    // 7. The glyph program.
    if (has_program) {
        // The two low bits record which IUP passes have run (set_cur_in also freezes y once the
        // state reaches 7); clearing them starts each glyph with none.
        c.compat_state = static_cast<std::uint8_t>(c.compat_state & ~0x3);
        if (params.reset_vectors) {
            c.gs.proj_vector = c.gs.dual_vector = c.gs.freedom_vector = {0x4000, 0};
            c.gs.move_vector = {0x10000, 0};
        }
        c.stack.clear();
        c.call_stack.clear();
        c.glyph_program = std::make_shared<const std::vector<std::uint8_t>>(instructions.begin(), instructions.end());
        c.ip = 0;
        c.code_range = kGlyphProgram;
        c.program_kind = kGlyphProgram;
        auto r = c.run_program(z);
        // Outside pedantic mode a failing program is ignored, and the moves it made so far are
        // kept.
        if (!r && params.pedantic) return std::unexpected(r.error());
    }

    // 8. Hinted metrics.
    const bool use_hinted = c.compat_state == 0 || (!has_program && params.is_composite);
    std::int32_t m_pp1 = 0;
    std::int32_t m_pp2 = 0;
    std::int32_t m_pp3 = 0;
    std::int32_t m_pp4 = 0;
    if (use_hinted) {
        m_pp1 = z.cur_x[pp1];
        m_pp2 = z.cur_x[pp1 + 1];
        m_pp3 = z.cur_y[pp1 + 2];
        m_pp4 = z.cur_y[pp1 + 3];
    } else {
        const bool component = params.is_composite && params.use_component_metrics;
        m_pp1 = component ? params.component_pp1_x : horizontal.origin_x;
        m_pp2 = component ? params.component_pp2_x : pp2_scaled;
        m_pp3 = pp3_y;
        m_pp4 = pp4_y;
    }
    out.origin_x = m_pp1;
    out.advance_point_x = m_pp2;
    // pp1 64 and pp2 640 give an advance of 576.
    out.advance_x = fixed::wrap32(std::int64_t{m_pp2} - m_pp1);
    out.top_y = m_pp3;
    out.bottom_y = m_pp4;

    // 9. Output points.
    std::int32_t s = 0;
    // The shift puts the origin at x 0. It uses the hinted pp1 when hinted metrics apply, no shift
    // for a composite with its origin at zero, and the unhinted origin_x otherwise.
    if (params.origin_at_zero) {
        if (c.compat_state == 0 && !params.is_composite) s = z.cur_x[pp1];
        else s = params.is_composite ? 0 : horizontal.origin_x;
    } else {
        s = use_hinted ? z.cur_x[pp1] : horizontal.origin_x;
    }
    for (std::size_t i = 0; i < n; ++i) {
        points[i].x = fixed::wrap32(std::int64_t{z.cur_x[i]} - s);
        points[i].y = z.cur_y[i];
    }

    // 10. Tags. A glyph with instructions but no contours (or no points) has
    // no first contour whose drop-out mode the first tag would announce: the
    // marks are skipped.
    const std::size_t tag_count = std::min(unscaled.size(), n);
    out.tags.resize(tag_count);
    for (std::size_t i = 0; i < tag_count; ++i) {
        // Bits 3 and 4 of each tag take the value the program left in the zone.
        out.tags[i] = static_cast<std::uint8_t>((flag_bytes[i] & ~0x18) | ((z.flags[i] & 3) << 3));
    }
    if (has_program && !contour_ends.empty() && !out.tags.empty()) out.tags[0] |= static_cast<std::uint8_t>(0x04 | (c.gs.scan_type << 5));

    // 11. Drop-out settings.
    std::uint8_t mode = 3;
    std::int32_t outline_flags = 8;
    if (c.gs.scan_control) {
        switch (c.gs.scan_type) {
            case 0: mode = 0; outline_flags = 0x20; break;
            case 1: mode = 1; outline_flags = 0; break;
            case 4: mode = 4; outline_flags = 0x30; break;
            case 5: mode = 5; outline_flags = 0x10; break;
            default: mode = 3; outline_flags = 8; break;
        }
    }
    out.contour_modes.assign(contour_ends.size(), mode);
    // With a program, the first contour takes the low three bits of scan_type even when scan
    // control is off.
    if (has_program && !out.contour_modes.empty()) out.contour_modes[0] = c.gs.scan_type & 7;
    out.outline_flags = outline_flags;
    return out;
}

}  // namespace lettrine::tt::hinter
