// What a load-mode loader hands back: the glyph's outline twice (as the
// slot reports it, and placed for the rasterisers), its metrics, its boxes
// and, for a composite loaded without recursion, its components.
#pragma once

#include "lettrine/font/loaded_outline.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace lettrine::font {

// One component of a composite reported without loading it: its 16.16
// transform, its two arguments, glyph index and flag word as stored.
struct Subglyph {
    std::int32_t xx = 0x10000;
    std::int32_t xy = 0;
    std::int32_t yx = 0;
    std::int32_t yy = 0x10000;
    std::int32_t argument1 = 0;
    std::int32_t argument2 = 0;
    std::uint16_t glyph_index = 0;
    std::uint16_t flags = 0;
    friend bool operator==(const Subglyph&, const Subglyph&) = default;
};

// The outline a glyph slot reports: absolute 26.6 points (font units for
// an unscaled load) with the box of its points.
struct SlotOutline {
    std::vector<std::int16_t> contour_ends;
    std::vector<OutlinePoint> points;
    std::vector<std::uint8_t> tags;
    std::vector<std::uint8_t> contour_modes;
    std::int32_t contour_count = 0;
    std::int32_t flags = 0;
    OutlineBox box;
};

// 26.6 (font units for an unscaled load).
struct GlyphMetrics {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t hori_bearing_x = 0;
    std::int32_t hori_bearing_y = 0;
    std::int32_t hori_advance = 0;
    std::int32_t vert_bearing_x = 0;
    std::int32_t vert_bearing_y = 0;
    std::int32_t vert_advance = 0;
    friend bool operator==(const GlyphMetrics&, const GlyphMetrics&) = default;
};

struct LoadedGlyph {
    std::vector<Subglyph> subglyphs;
    std::optional<SlotOutline> outline;
    std::optional<LoadedOutline> render_outline;
    GlyphMetrics metrics;
    OutlineBox control_box;
    OutlineBox exact_box;  // the box of the curves themselves
    bool composite = false;

    // No subglyphs, empty outlines (present), metrics and boxes 0.
    static LoadedGlyph empty() {
        LoadedGlyph g;
        g.outline.emplace();
        g.render_outline.emplace();
        return g;
    }
};

}  // namespace lettrine::font
