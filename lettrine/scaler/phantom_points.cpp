// Phantom points in font units: the origin a composite is hinted from, and
// the top and bottom of the glyph for vertical layout. Both follow chains
// of USE_MY_METRICS components, one bounded level at a time.
#include "lettrine/scaler/face_metrics.hpp"
#include "lettrine/scaler/scale_walk.hpp"

#include "lettrine/fixed.hpp"

#include <cstdlib>

namespace lettrine::scaler::detail {

namespace {

using error::FontError;
using error::FontResult;
using fixed::wrap32;

// If hmtx has an entry, the glyph's left side bearing is subtracted from base_x_min. Otherwise
// base_x_min is used as is.
std::int32_t origin_of(const tables::FontData& data, std::uint16_t glyph, const tt::glyf::GlyphOutline& outline) {
    std::uint16_t advance = 0;
    std::int16_t lsb = 0;
    if (!data.hmtx.metric(glyph, advance, lsb)) return outline.base_x_min;
    return wrap32(std::int64_t{outline.base_x_min} - lsb);
}

}  // namespace

// The no-hinting loader is tried only when the cached load fails; both charge the same budget.
FontResult<tables::GlyphOutlineHandle> outline_without_instructions(const tables::FontData& data,
                                                                    std::uint16_t glyph, std::uint32_t& budget) {
    auto cached = data.load_glyph_outline(glyph, &budget);
    if (cached) return cached;
    return data.load_glyph_outline_no_hinting(glyph, &budget);
}

// Depth is checked before budget, and each successful call consumes one budget unit.
FontResult<void> take_component(std::uint32_t& budget, std::uint8_t depth) noexcept {
    if (depth >= tt::glyf::kMaxComponentDepth) {
        return std::unexpected(FontError(FontError::Kind::InvalidGlyphOutline, "glyf: composite recursion too deep"));
    }
    if (budget == 0) return error::fail(FontError::Kind::InvalidGlyphComposite);
    --budget;
    return {};
}

// Starts from the glyph's own origin. Each USE_MY_METRICS component replaces it with that
// component's effective origin, found recursively one depth deeper, so the last flagged component
// in order wins.
FontResult<std::int32_t> effective_composite_pp1x_fu(const tables::FontData& data, std::uint16_t glyph,
                                                     const tt::glyf::GlyphOutline& outline, std::uint32_t& budget,
                                                     std::uint8_t depth) {
    std::int32_t origin = origin_of(data, glyph, outline);
    if (!outline.is_composite) return origin;
    for (const auto& c : outline.components) {
        if (!c.use_my_metrics) continue;
        if (auto taken = take_component(budget, depth); !taken) return std::unexpected(taken.error());
        auto loaded = outline_without_instructions(data, c.glyph_index, budget);
        if (!loaded) return std::unexpected(loaded.error());
        auto nested = effective_composite_pp1x_fu(data, c.glyph_index, **loaded, budget,
                                                  static_cast<std::uint8_t>(depth + 1));
        if (!nested) return nested;
        origin = *nested;
    }
    return origin;
}

FontResult<VerticalPhantoms> vertical_phantom_font_units(const tables::FontData& data, std::uint16_t glyph,
                                                         std::int32_t y_top, std::size_t count,
                                                         std::span<const tt::glyf::CompositeComponent> components,
                                                         std::uint32_t& budget, std::uint8_t depth) {
    // The chain is followed in a loop: each step keeps the outline whose
    // components it reads next.
    tables::GlyphOutlineHandle held;
    for (;;) {
        const tt::glyf::CompositeComponent* chosen = nullptr;
        // Scanning from the back picks the last flagged component of the current outline.
        for (auto it = components.rbegin(); it != components.rend(); ++it) {
            if (it->use_my_metrics) {
                chosen = &*it;
                break;
            }
        }
        if (chosen == nullptr) break;
        if (auto taken = take_component(budget, depth); !taken) return std::unexpected(taken.error());
        auto loaded = outline_without_instructions(data, chosen->glyph_index, budget);
        if (!loaded) return std::unexpected(loaded.error());
        glyph = chosen->glyph_index;
        // held keeps the loaded outline alive while components views its component list.
        held = std::move(*loaded);
        y_top = held->base_y_max;
        // count is the number of components for a composite and the number of points for a simple
        // glyph; the phantom deltas are indexed past it.
        count = held->is_composite ? held->components.size() : held->points.size();
        components = held->components;
        ++depth;
    }
    VerticalPhantoms v;
    // With a vmtx, top = y_top + top side bearing and bottom = top − advance, using the glyph the
    // chain ended on. Without one, the line extent is used.
    if (data.vmtx) {
        const VerticalMetric m = vmtx_metric(*data.vmtx, glyph);
        v.top = wrap32(std::int64_t{y_top} + m.top_side_bearing);
        v.bottom = wrap32(std::int64_t{v.top} - m.advance);
    } else {
        const AscenderDescender e = line_extent(data);
        v.top = e.ascender;
        v.bottom = wrap32(std::int64_t{e.ascender} - std::llabs(std::int64_t{e.ascender} - e.descender));
    }
    // These are 26.6 copies of the font-unit values, before any variation.
    v.top_64 = wrap32(std::int64_t{v.top} * 64);
    v.bottom_64 = wrap32(std::int64_t{v.bottom} * 64);
    if (data.gvar && data.is_varied()) {
        // count + 4 deltas are requested; indices count+2 and count+3 are the top and bottom
        // phantoms.
        auto deltas = data.gvar->glyph_deltas_fixed_inner(glyph, count + 4, data.normalized_coords_fixed, nullptr);
        if (!deltas) return std::unexpected(deltas.error());
        // An empty result leaves the values unvaried.
        if (*deltas) {
            const auto& d = **deltas;
            auto dy = [&](std::size_t i) -> std::int64_t { return i < d.size() ? d[i].y : 0; };
            // The 16.16 deltas are rounded to font units and separately to 26.6. For example, dy =
            // 0x18000 (1.5) adds 2 to top and 96 to top_64.
            v.top = wrap32(v.top + ((dy(count + 2) + 0x8000) >> 16));
            v.bottom = wrap32(v.bottom + ((dy(count + 3) + 0x8000) >> 16));
            v.top_64 = wrap32(v.top_64 + ((dy(count + 2) + 512) >> 10));
            v.bottom_64 = wrap32(v.bottom_64 + ((dy(count + 3) + 512) >> 10));
        }
    }
    return v;
}

}  // namespace lettrine::scaler::detail
