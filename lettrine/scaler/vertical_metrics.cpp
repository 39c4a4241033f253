/*
 * Derives the vertical metrics of a scaled glyph in two ways. native_vertical_metrics reads the
 * top side bearing and advance height back into font units from the 26.6 phantom points, then
 * scales them again. autohint_vertical_metrics measures the font-unit outline and places it
 * against the grid-fitted box. Both are pure functions of their arguments and share no state. The
 * face record is read only for whether it has a vmtx, CFF or CFF2, and for its line height.
 */
#include "lettrine/scaler/vertical_metrics.hpp"

#include "lettrine/fixed.hpp"
#include "lettrine/scaler/face_metrics.hpp"

#include <algorithm>

namespace lettrine::scaler {

using fixed::div_fix;
using fixed::mul_fix;
using fixed::pix_ceil;
using fixed::pix_floor;
using fixed::pix_round;
using fixed::wrap32;

NativeVerticalMetrics native_vertical_metrics(bool has_vmtx, std::int32_t s, std::int32_t pp3y, std::int32_t pp4y,
                                              std::int32_t y_max) noexcept {
    if (!has_vmtx) return {};
    NativeVerticalMetrics m;
    m.present = true;
    // The bearing goes back to font units and is cut to int16 before it is scaled again, so it
    // lands on a whole font unit; for example, at s = 0x8000 (0.5), pp3y - y_max = 320 gives 640
    // font units and then 320 again.
    const auto tsb = static_cast<std::int16_t>(div_fix(fixed::wrap_sub(pp3y, y_max), s));
    m.bearing_y = mul_fix(s, tsb);
    const std::int32_t height = fixed::wrap_sub(pp3y, pp4y);
    // The advance is set only when the top phantom point lies above the bottom one; otherwise it
    // keeps the struct's default. The uint16 cast keeps the low 16 bits of the font-unit height.
    if (height > 0) m.advance = mul_fix(s, static_cast<std::uint16_t>(div_fix(height, s)));
    return m;
}

AutohintVerticalMetrics autohint_vertical_metrics(const tables::FontData& face, std::int32_t g,
                                                  std::span<const tt::glyf::GlyphPoint> points,
                                                  std::int32_t adv, std::int32_t s, std::int32_t x_min,
                                                  std::int32_t y_max, bool vertical, std::int32_t top,
                                                  std::int32_t bottom) noexcept {
    // These are the outline's bounds in font units; with no points all three stay zero.
    std::int32_t y_min_fu = 0, y_max_fu = 0, x_min_fu = 0;
    if (!points.empty()) {
        y_min_fu = y_max_fu = points[0].y;
        x_min_fu = points[0].x;
        for (const auto& p : points) {
            y_min_fu = std::min(y_min_fu, p.y);
            y_max_fu = std::max(y_max_fu, p.y);
            x_min_fu = std::min(x_min_fu, p.x);
        }
    }
    const bool cff = face.cff || face.cff2;
    std::int32_t height = 0;
    std::int32_t tsb = 0;
    std::int32_t line = 0;
    // With a vmtx, the line runs between the top and bottom phantom points and the bearing is
    // measured down from the top one. Without a vmtx, the face's line height is used and the glyph
    // is centred in it, with half the spare space above.
    if (face.vmtx) {
        line = fixed::wrap_sub(top, bottom);
        tsb = fixed::wrap_sub(top, y_max_fu);
    } else {
        height = fixed::wrap_sub(y_max_fu, y_min_fu);
        // glyf heights are truncated to 16 bits; CFF heights are kept whole.
        if (!cff) height = static_cast<std::int16_t>(height);
        line = line_height_units(face);
        tsb = half(fixed::wrap_sub(line, height));
    }
    AutohintVerticalMetrics m;
    if (!cff || face.vmtx) {
        // This branch covers glyf faces, and any face with a vmtx. bearing_x sets the left edge
        // half the advance left of the floored box at the whole-pixel x scale, and bearing_y lifts
        // the ceiled box top by the scaled top bearing.
        m.bearing_x = pix_floor(fixed::wrap_add(pix_floor(x_min), mul_fix(g, -half(adv))));
        m.bearing_y = pix_floor(fixed::wrap_add(pix_ceil(y_max), mul_fix(s, fixed::wrap_sub(tsb, y_max_fu))));
    } else if (vertical) {
        // This is vertical CFF without a vmtx. k is the depth below the baseline when the top is
        // at or above zero, else the larger of height and top; the glyph is centred in the line by
        // k.
        const std::int32_t k = y_max_fu >= 0 ? wrap32(-std::int64_t{y_min_fu}) : std::max(height, y_max_fu);
        m.bearing_x = pix_floor(fixed::wrap_sub(pix_floor(x_min), mul_fix(g, half(adv))));
        const std::int32_t rise = fixed::wrap_sub(half(fixed::wrap_sub(line, k)), y_max_fu);
        m.bearing_y = pix_floor(fixed::wrap_add(pix_ceil(y_max), mul_fix(s, rise)));
    } else {
        // This is horizontal CFF without a vmtx: the outline's own font-unit left and top edges
        // are placed at the grid-fitted box.
        m.bearing_x = pix_floor(fixed::wrap_sub(pix_floor(x_min), mul_fix(g, x_min_fu)));
        m.bearing_y = pix_floor(fixed::wrap_sub(pix_ceil(y_max), mul_fix(s, y_max_fu)));
    }
    // The advance is the line scaled and rounded to whole pixels, in every branch.
    m.advance = pix_round(mul_fix(s, line));
    return m;
}

}  // namespace lettrine::scaler
