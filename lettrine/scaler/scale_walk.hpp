// What one glyph load shares across the scaler's nested work on composite
// glyphs: the count of component loads left (the glyf loader's own nested
// loads take from it too) and the nesting depth, both bounded whatever the
// font says.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/scaler/scaler.hpp"
#include "lettrine/tt/glyf.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace lettrine::scaler::detail {

// `budget` counts the component loads left for the whole glyph load;
// `depth` is the composite nesting reached so far.
error::FontResult<ScaledWithContext> scale_walked(const ScalingFace& face, std::uint16_t glyph,
                                                  const ScaleSet& scales, const ScaleOptions& options, bool hinting,
                                                  std::uint32_t& budget, std::uint8_t depth);

// The metrics a USE_MY_METRICS component lends its composite.
struct ComponentMetrics {
    std::int32_t advance = 0;
    std::int32_t centring_advance = 0;
    std::int32_t pp1x = 0;
    std::int32_t pp2x = 0;
    std::int32_t pp3y = 0;
    std::int32_t pp4y = 0;
};

struct ScaledComponents {
    std::vector<tt::glyf::GlyphPoint> points;
    std::vector<std::uint8_t> tags;
    std::optional<ComponentMetrics> use_my_metrics;
};

// Hinted loads of composites: every component scaled (and hinted) on its
// own, placed by its transform and offset.
error::FontResult<ScaledComponents> scale_composite_components(const ScalingFace& face,
                                                              const tt::glyf::GlyphOutline& composite,
                                                              const ScaleOptions& parent, std::int32_t x_scale,
                                                              std::int32_t y_scale, std::uint32_t& budget,
                                                              std::uint8_t depth);

// Phantom points in font units.
struct VerticalPhantoms {
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::int32_t top_64 = 0;  // 1/64 font unit
    std::int32_t bottom_64 = 0;
};

// The origin of a composite for the automatic hinter: the header's xMin
// minus the glyph's side bearing, or that of its last USE_MY_METRICS
// component, followed down.
error::FontResult<std::int32_t> effective_composite_pp1x_fu(const tables::FontData& data, std::uint16_t glyph,
                                                            const tt::glyf::GlyphOutline& outline,
                                                            std::uint32_t& budget, std::uint8_t depth);

// The top and bottom phantom points: those of the last USE_MY_METRICS
// component, followed down, else from the vmtx or the line height; moved by
// the gvar deltas of a varied face.
error::FontResult<VerticalPhantoms> vertical_phantom_font_units(
    const tables::FontData& data, std::uint16_t glyph, std::int32_t y_top, std::size_t count,
    std::span<const tt::glyf::CompositeComponent> components, std::uint32_t& budget, std::uint8_t depth);

// A glyph's outline in font units where its composite instructions are not
// read: the face's cached outline (decoded once), or, when reading the
// instructions fails, the outline loaded without them.
error::FontResult<tables::GlyphOutlineHandle> outline_without_instructions(const tables::FontData& data,
                                                                           std::uint16_t glyph,
                                                                           std::uint32_t& budget);

// Takes one component load from `budget`; fails when it is spent or when
// `depth` passes the nesting bound.
error::FontResult<void> take_component(std::uint32_t& budget, std::uint8_t depth) noexcept;

}  // namespace lettrine::scaler::detail
