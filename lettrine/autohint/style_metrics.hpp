// The per-style metrics of the automatic hinter: the standard stem widths
// and blue zones measured on glyphs of the face, then scaled to the active
// size with the zones fitted to the pixel grid.
#pragma once

#include "lettrine/autohint/globals.hpp"
#include "lettrine/autohint/types.hpp"

#include <cstdint>
#include <memory>
#include <span>

namespace lettrine::autohint::latin {

// Sorts the first `count` widths and merges runs closer than `threshold`
// into their mean; `count` becomes the number of widths kept.
void sort_and_quantize_widths(std::size_t& count, std::span<types::WidthRecord> widths, std::int32_t threshold);

// Scales latin metrics to the size (16.16 scales), fitting the x-height
// (rounded up more eagerly from `increase_limit` ppem down) and activating
// the zones; returns the vertical scale finally used.
std::int32_t metrics_scale_dim_with_increase_x_height(types::AfLatinMetrics& metrics, std::int32_t x_scale,
                                                      std::int32_t y_scale, std::uint32_t increase_limit,
                                                      std::uint32_t ppem);

}  // namespace lettrine::autohint::latin

namespace lettrine::autohint::cjk {

// Scales one axis of CJK metrics and activates its zones.
void scale_axis(types::MetricsAxis& axis, std::int32_t scale);

}  // namespace lettrine::autohint::cjk

namespace lettrine::autohint::metrics {

// Measures the style's unscaled widths and zones on the face's glyphs.
types::AfLatinMetrics measure_style(const tables::FontData& face, std::size_t style,
                                    std::span<const std::uint8_t> non_base, std::span<const std::uint8_t> digits);

// The metrics of `style` (0..58) at the given scales, measured on first
// request and cached in the globals; none only without a coverage.
std::shared_ptr<const types::AfLatinMetrics> get_metrics_for_style(const globals::FaceGlobals& globals,
                                                                   std::size_t style, std::int32_t x_scale,
                                                                   std::int32_t y_scale);

}  // namespace lettrine::autohint::metrics
