// Segments, stems and edges of one glyph for the latin writing system, and
// the latin stem-width rule.
#pragma once

#include "lettrine/autohint/types.hpp"

#include <cstdint>
#include <span>

namespace lettrine::autohint::latin {

// More segments than this in one dimension and the dimension gets none.
inline constexpr std::size_t kMaxSegments = 1000;

// Builds the segments and major direction of `dim` from the loaded points.
void compute_segments(types::GlyphHints& hints, types::Dimension dim);

// Pairs opposite segments into stems (link) and one-sided serifs;
// `widths` holds the dimension's standard widths, `width_count` of them valid.
void link_segments_inner(types::GlyphHints& hints, types::Dimension dim, std::size_t width_count,
                         std::span<const types::WidthRecord> widths, std::size_t capacity);

// Gathers the linked segments of `dim` into edges, using the hints' metrics
// (edge distance threshold, script flag) when present.
void compute_edges(types::GlyphHints& hints, types::Dimension dim);

// Snaps `d` (26.6) to the nearest scaled standard width when close enough.
std::int32_t snap_width(std::span<const types::WidthRecord> widths, std::int32_t d) noexcept;

// The hinted width (26.6) of a stem of `width`; the sign follows `width`.
std::int32_t compute_stem_width(std::uint32_t scaler_flags, std::int32_t ppem, bool vertical, std::int32_t width,
                                std::int32_t delta, std::uint8_t base_flags, std::uint8_t stem_flags,
                                std::span<const types::WidthRecord> widths, bool extra_light) noexcept;

}  // namespace lettrine::autohint::latin
