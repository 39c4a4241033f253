// Builds a hinter work record from contours given in font units.
#pragma once

#include "lettrine/autohint/loader.hpp"
#include "lettrine/fixed.hpp"

#include <vector>

namespace lettrine_test::autohint {

// A contour point in font units; `on` defaults to true, so on-curve corners can be written as just
// {x, y}.
struct P {
    int x, y;
    bool on = true;
};

// Loads `contours` at the 16.16 `scale` (font units to 26.6).
inline lettrine::autohint::types::GlyphHints load(const std::vector<std::vector<P>>& contours, int upem = 1000,
                                                  std::int32_t scale = 0x10000) {
    lettrine::tt::glyf::GlyphOutline o;
    std::vector<lettrine::autohint::loader::ScaledPoint> scaled;
    for (const auto& c : contours) {
        for (const auto& p : c) {
            // Each point goes both into the outline in font units and, via mul_fix, into the
            // scaled array at the same index. For example, at scale 0x8000 the point (300, 0)
            // becomes (150, 0).
            o.points.push_back({p.x, p.y, static_cast<std::uint8_t>(p.on ? 1 : 0), p.on});
            scaled.push_back({lettrine::fixed::mul_fix(p.x, scale), lettrine::fixed::mul_fix(p.y, scale),
                              static_cast<std::uint8_t>(p.on ? 1 : 0)});
        }
        // This records the last index of the contour just appended, so a one-point contour ends at
        // its own index.
        o.end_points.push_back(static_cast<std::uint16_t>(o.points.size() - 1));
    }
    o.contour_count = static_cast<std::uint16_t>(contours.size());
    lettrine::autohint::types::GlyphHints h;
    // Both scales are set before reload, so it works with the same scale that produced `scaled`.
    h.x_scale = h.y_scale = scale;
    lettrine::autohint::loader::reload(h, o, scaled, upem, 0);
    return h;
}

}  // namespace lettrine_test::autohint
