/*
 * Turns multiple-master design coordinates into blend weights. Each axis's design value is mapped
 * to a normalized 16.16 value through its piecewise-linear design map. Each corner of the axis
 * cube then gets the product of one factor per axis. The Font setter stores the resulting weights
 * on the face.
 */
#include "lettrine/font/type1_mm.hpp"

#include "lettrine/fixed.hpp"
#include "lettrine/font/font_face.hpp"

namespace lettrine::font {

std::int32_t type1_mm_normalize(const MmAxis& axis, std::int64_t value) noexcept {
    const auto& map = axis.design_map;
    // Values below the first design point clamp to its normalized value; values past the last
    // clamp to the last.
    if (map.empty()) return 0;
    for (std::size_t i = 0; i < map.size(); ++i) {
        if (value == map[i].design) return map[i].normalized;
        if (value < map[i].design) {
            if (i == 0) return map[0].normalized;
            const MmDesignMapPoint& p = map[i - 1];
            const MmDesignMapPoint& q = map[i];
            // For points (100, 0) and (900, 65536), a value of 500 gives a step of 65536 × 400 /
            // 800 = 32768.
            const std::int64_t step = fixed::lt_mul_div_long(std::int64_t{q.normalized} - p.normalized,
                                                             value - p.design, std::int64_t{q.design} - p.design);
            return fixed::wrap32(std::int64_t{p.normalized} + step);
        }
    }
    return map.back().normalized;
}

std::vector<std::int32_t> type1_mm_blend_weights(std::span<const MmAxis> axes, std::span<const std::int64_t> values) {
    const std::size_t m = axes.size();
    // The weights double with every axis; real faces have at most four.
    if (m > kMaxMmAxes) return {};
    std::vector<std::int64_t> norm;
    norm.reserve(m);
    for (std::size_t j = 0; j < m; ++j) {
        const auto& map = axes[j].design_map;
        std::int64_t design = 0;
        if (j < values.size()) {
            design = values[j];
        } else if (map.size() >= 2) {
            // Half the width of the range, not its midpoint.
            design = (std::int64_t{map.back().design} - map.front().design) / 2;
        }
        norm.push_back(type1_mm_normalize(axes[j], design));
    }
    std::vector<std::int32_t> weights;
    weights.reserve(std::size_t{1} << m);
    // Bit j of `i` picks either norm[j] or 65536 − norm[j]. With two axes at 16384 and 32768,
    // corner 0 gets 49152, then (49152 × 32768 + 32768) >> 16 = 24576.
    for (std::uint64_t i = 0; i < (std::uint64_t{1} << m); ++i) {
        std::uint64_t w = 65536;
        for (std::size_t j = 0; j < m; ++j) {
            const std::int64_t t = (i >> j) & 1 ? norm[j] : 65536 - norm[j];
            // A factor of zero or below zeroes the whole corner; a factor of 65536 or more leaves
            // `w` unchanged.
            if (t <= 0) {
                w = 0;
                break;
            }
            if (t < 65536) w = (w * static_cast<std::uint64_t>(t) + 32768) >> 16;
        }
        weights.push_back(static_cast<std::int32_t>(w));
    }
    return weights;
}

error::FontResult<void> Font::set_type1_mm_design_coordinates_long(std::span<const std::int64_t> values,
                                                                  bool given) {
    if (!type1 || !type1->multiple_master) {
        return std::unexpected(
            error::FontError(error::FontError::Kind::InvalidArgument, "face has no Type 1 MM design coordinates"));
    }
    // The weights are rebuilt from scratch on each call. Any axis without a value falls back to
    // the default above.
    type1_mm_weights = type1_mm_blend_weights(type1->multiple_master->axes, values);
    type1_mm_coords_set = given;
    return {};
}

}  // namespace lettrine::font
