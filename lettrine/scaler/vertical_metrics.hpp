// The vertical metrics a scaled glyph carries for vertical layout: from the
// phantom points of a face with a vmtx, or, for automatically hinted
// glyphs, from the outline in font units and the grid-fitted box.
#pragma once

#include "lettrine/scaler/scaled_glyph.hpp"
#include "lettrine/tables.hpp"
#include "lettrine/tt/glyf.hpp"

#include <cstdint>
#include <span>

namespace lettrine::scaler {

// Absent without a vmtx; else the top side bearing and advance height in
// font units read back from the top and bottom phantom points (26.6) and
// scaled again by `y_scale`.
NativeVerticalMetrics native_vertical_metrics(bool has_vmtx, std::int32_t y_scale, std::int32_t pp3y,
                                              std::int32_t pp4y, std::int32_t y_max) noexcept;

// `points` in font units (the box is empty without any), `advance` in font
// units, `x_min` and `y_max` the 26.6 control box, `top` and `bottom` the
// phantom points in font units; `grid_x_scale` the face's whole-pixel x
// scale.
AutohintVerticalMetrics autohint_vertical_metrics(const tables::FontData& face, std::int32_t grid_x_scale,
                                                  std::span<const tt::glyf::GlyphPoint> points,
                                                  std::int32_t advance, std::int32_t y_scale, std::int32_t x_min,
                                                  std::int32_t y_max, bool vertical, std::int32_t top,
                                                  std::int32_t bottom) noexcept;

// v / 2 rounded toward zero.
constexpr std::int32_t half(std::int32_t v) noexcept { return v / 2; }

}  // namespace lettrine::scaler
