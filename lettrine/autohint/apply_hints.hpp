// Hinting one scaled glyph outline with the automatic hinter: segments and
// edges in both dimensions, blue zones attached, edges moved to the grid,
// every point moved after its edges, then the horizontal shift and the
// hinted advance.
#pragma once

#include "lettrine/autohint/loader.hpp"
#include "lettrine/autohint/types.hpp"
#include "lettrine/tables.hpp"
#include "lettrine/tt/glyf.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace lettrine::autohint::latin {

struct HintOptions {
    bool skip_horz = false;  // the face is italic: x is left alone
    bool light = false;
    bool stem_adjust = false;
    bool horz_snap = false;
    bool vert_snap = false;
    bool mono = false;
};

// The options of each render mode (0 grey, 1 mono, 2 LCD, 3 vertical LCD)
// for the forced-autohint loaders; `italic` becomes skip_horz.
HintOptions options_for_render_mode(int mode, bool italic) noexcept;

struct HintResult {
    bool changed = false;
    std::int32_t advance = 0;  // 26.6; meaningful only when changed
};

// Hints `points` (26.6, one per outline point at least) in place. Without
// metrics, or when the gates refuse, nothing changes. `face` gives the
// horizontal metrics (and the accent rules); `advance` (font units)
// replaces the face's advance when given. `inspect`, when given, receives
// the work record after hinting (edges and points, for diagnostics).
HintResult apply_hints_with_advance(std::span<loader::ScaledPoint> points, const tt::glyf::GlyphOutline& outline,
                                    std::int32_t x_scale, std::int32_t y_scale, std::uint16_t glyph,
                                    const types::AfLatinMetrics* metrics, const HintOptions& options,
                                    const tables::FontData* face, std::int32_t x_shift,
                                    std::optional<std::int32_t> advance, types::GlyphHints* inspect = nullptr);

// Attaches blue-zone lines to the vertical edges of a latin style.
void compute_blue_edges(types::GlyphHints& hints);

// Moves the edges of `dim` to the grid (latin or CJK rules after the
// metrics' writing system); `widths` are the dimension's scaled standard
// widths and `ppem` the size for the stem-width rule.
void hint_edges(types::GlyphHints& hints, types::Dimension dim, std::span<const types::WidthRecord> widths,
                std::int32_t ppem);

// Moves the points of `dim` after its edges: edge points, strong points,
// then weak points interpolated along their contours.
void align_points(types::GlyphHints& hints, types::Dimension dim);

// Interpolates points first..last (ring order, inclusive, `u` current and
// `v` unhinted coordinate) between the references r1 and r2.
void iup_interp(types::GlyphHints& hints, std::span<const types::Index> run, types::Index r1, types::Index r2);

// The horizontal shift and the hinted advance (26.6) for a hinted glyph:
// `adv` the scaled advance, `keep` the fixed-pitch/digit decision.
HintResult shift_and_advance(types::GlyphHints& hints, std::int32_t adv, bool keep);

}  // namespace lettrine::autohint::latin

namespace lettrine::autohint::cjk {

// The CJK edge rules: blue edges, stems placed with a sub-pixel
// correction, the middle stem, and interpolation of the rest.
void cjk_hint_edges(types::GlyphHints& hints, types::Dimension dim, std::span<const types::WidthRecord> widths);

}  // namespace lettrine::autohint::cjk
