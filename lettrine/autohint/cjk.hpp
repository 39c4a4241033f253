// Stems, edges and blue edges of one glyph for the CJK writing system, and
// the CJK stem-width rule. Segments come from the latin segment builder.
#pragma once

#include "lettrine/autohint/types.hpp"

#include <cstdint>
#include <span>

namespace lettrine::autohint::cjk {

void cjk_link_segments(types::GlyphHints& hints, types::Dimension dim);
void cjk_compute_edges(types::GlyphHints& hints, types::Dimension dim);
// Attaches to each edge of `dim` the nearest qualifying blue-zone line.
void cjk_compute_blue_edges(types::GlyphHints& hints, const types::AfLatinMetrics& metrics, types::Dimension dim);

std::int32_t compute_stem_width(std::uint32_t scaler_flags, bool vertical, std::int32_t width,
                                std::span<const types::WidthRecord> widths) noexcept;

}  // namespace lettrine::autohint::cjk
