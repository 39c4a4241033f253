// What a load-mode loader hands back: the glyph's outline twice (as the
// slot reports it, and placed for the rasterisers), its metrics, its boxes
// and, for a composite loaded without recursion, its components.
#pragma once

#include "lettrine/font/loaded_outline.hpp"
#include "lettrine/tt/glyf.hpp"
#include "lettrine/tt/sbit.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace lettrine::font {

// One component of a composite reported without loading it: its 16.16
// transform, its two arguments, glyph index and flag word as stored.
using Subglyph = tt::glyf::CompositeComponent;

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
    friend bool operator==(const SlotOutline&, const SlotOutline&) = default;
};

// Width, height, horizontal and vertical bearings and advances: 26.6
// (font units for an unscaled load). Embedded bitmaps carry the same record.
using GlyphMetrics = tt::sbit::SbitMetrics;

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
