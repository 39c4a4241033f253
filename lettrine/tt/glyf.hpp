// TrueType glyph outlines: one glyph of a 'glyf' table, located through
// 'loca', decoded (simple or composite), varied by its 'gvar' deltas and,
// when asked, scaled from font units to 26.6 pixels. GlyphOutline is also
// the record the CFF and CFF2 charstring loaders deliver.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/tt/gvar.hpp"
#include "lettrine/tt/hmtx.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace lettrine::tt::glyf {

struct GlyphPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t flags = 0;  // the raw flag byte; in a cubic outline the low two bits are the tag
    bool on_curve = false;
    friend bool operator==(const GlyphPoint&, const GlyphPoint&) = default;
};

struct CompositeComponent {
    // 16.16 transform: x' = xx*x + xy*y, y' = yx*x + yy*y.
    std::int32_t xx = 0x10000;
    std::int32_t xy = 0;
    std::int32_t yx = 0;
    std::int32_t yy = 0x10000;
    std::int32_t argument1 = 0;
    std::int32_t argument2 = 0;
    std::uint16_t glyph_index = 0;
    std::uint16_t flags = 0;
    bool args_are_xy_values = false;
    bool round_xy_to_grid = false;
    bool use_my_metrics = false;
    friend bool operator==(const CompositeComponent&, const CompositeComponent&) = default;
};

struct GlyphOutline {
    std::vector<std::uint16_t> end_points;
    std::vector<GlyphPoint> points;
    std::vector<std::uint8_t> instructions;
    std::vector<CompositeComponent> components;
    // Points of a simple glyph after its variation deltas, in 1/64 font unit.
    std::optional<std::vector<std::pair<std::int32_t, std::int32_t>>> variation_points;
    // 16.16 font-unit positions; only the charstring loaders fill this.
    std::optional<std::vector<std::pair<std::int32_t, std::int32_t>>> fixed_points;
    std::int32_t x_min = 0;
    std::int32_t y_min = 0;
    std::int32_t x_max = 0;
    std::int32_t y_max = 0;
    std::int32_t base_x_min = 0;
    std::int32_t base_y_max = 0;
    std::int32_t lsb = 0;
    std::uint8_t overlap = 0;
    std::uint16_t contour_count = 0;
    bool is_composite = false;
    bool is_cubic = false;
    friend bool operator==(const GlyphOutline&, const GlyphOutline&) = default;
};

// Sets the box (x_min, y_min, x_max, y_max) to the extent of the points;
// without points it is left as it is.
void fit_box_to_points(GlyphOutline& outline) noexcept;

// A composite glyph may name other composites many times over: without a
// count of all component loads, 100 levels of two components each would
// ask for 2^100 loads. Real fonts stay far below this.
inline constexpr std::uint32_t kComponentLoadBudget = 4096;

// The deepest nesting of components that loads (the glyph asked for is 0).
inline constexpr std::uint8_t kMaxComponentDepth = 100;

struct GlyfLoadContext {
    const gvar::GvarTable* gvar = nullptr;  // only for a varied face with gvar
    std::span<const std::int32_t> coords;   // 16.16 normalised coordinates
    bool round_to_grid = false;
    std::int32_t round_x_scale = 0;
    std::int32_t round_y_scale = 0;
    bool scale = false;
    std::int32_t x_scale = 0;
    std::int32_t y_scale = 0;
    std::uint8_t depth = 0;
    bool load_instructions = false;
    bool precise = false;
    // Component loads left for this glyph and everything it draws in; shared
    // by the nested loads. Null: a fresh budget of kComponentLoadBudget.
    std::uint32_t* component_budget = nullptr;
};

error::FontResult<GlyphOutline> load_glyph_inner(std::span<const std::uint8_t> glyf,
                                                 std::span<const std::uint8_t> loca, std::uint16_t loca_format,
                                                 std::uint16_t glyph_index, const hmtx::HmtxTable& hmtx,
                                                 const GlyfLoadContext& ctx);

// (last record's WE_HAVE_INSTRUCTIONS, offset after the last record, records).
error::FontResult<std::tuple<bool, std::size_t, std::vector<CompositeComponent>>> parse_composite_components(
    std::span<const std::uint8_t> glyph);

// The offset of an unscaled load, snapped to whole pixels when the component
// and the context ask for it.
std::pair<std::int32_t, std::int32_t> component_xy_offset(const CompositeComponent& c, bool round_to_grid,
                                                          std::int32_t round_x_scale, std::int32_t round_y_scale);

error::FontResult<GlyphOutline> apply_simple_variation(std::uint16_t glyph_index, GlyphOutline outline,
                                                       const gvar::GvarTable& gvar,
                                                       std::span<const std::int32_t> coords);

error::FontResult<void> apply_composite_variation(std::uint16_t glyph_index,
                                                  std::vector<CompositeComponent>& components,
                                                  const gvar::GvarTable& gvar, std::span<const std::int32_t> coords);

// The hmtx side bearing used for glyf outlines: the long metric's, else the
// trailing array's, else 0.
std::int32_t hmtx_lsb(const hmtx::HmtxTable& hmtx, std::uint32_t glyph) noexcept;

}  // namespace lettrine::tt::glyf
