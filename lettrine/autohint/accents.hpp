// Accent rules of the latin hinting pass: tildes stretched and put on the
// grid before the vertical analysis, hooks and attached marks kept off the
// blue zones, accents above and marks below kept a pixel away from the base.
#pragma once

#include "lettrine/autohint/types.hpp"

#include <cstdint>
#include <utility>

namespace lettrine::autohint::latin {

std::pair<std::int32_t, std::int32_t> contour_y_bounds(const types::GlyphHints& hints, std::size_t c);
void recompute_vertical_extrema(types::GlyphHints& hints);
std::size_t find_highest_contour(const types::GlyphHints& hints);
std::size_t find_second_highest_contour(const types::GlyphHints& hints);
bool contour_horizontal_overlap(const types::GlyphHints& hints, std::size_t c);
void move_contours_up(types::GlyphHints& hints, std::int32_t level, std::int32_t amount);
void move_contours_down(types::GlyphHints& hints, std::int32_t level, std::int32_t amount);
// Stretches a tilde contour so that its wave stays at least a pixel deep;
// returns how much it grew (26.6).
std::int32_t stretch_top_tilde(types::GlyphHints& hints, std::size_t c);
std::int32_t vertical_separation_accent_height_limit(const types::AfLatinMetrics& metrics, std::uint32_t cls);

// The three rule groups, by glyph class.
void adjust_tildes(types::GlyphHints& hints, std::uint32_t cls);
void mark_hook_edges(types::GlyphHints& hints, std::uint32_t cls);
void separate_accents(types::GlyphHints& hints, std::uint32_t cls);

}  // namespace lettrine::autohint::latin
