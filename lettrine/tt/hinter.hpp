// Bytecode hinting of TrueType glyphs: a context prepared once per size and
// render mode (font program and CVT program run), then each glyph's
// instructions run on a copy of it.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/tt/glyf.hpp"
#include "lettrine/tt/hinter/exec.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::tt::hinter {

using exec::ContextLimits;
using exec::ExecContext;

// Builds a context for one size and render mode and runs the font program
// (graphics state restored afterwards) and the CVT program on it. `cvt`
// holds font units times 64 (tables::parse_cvt).
error::FontResult<ExecContext> prepare_context(std::span<const std::int32_t> cvt, std::span<const std::uint8_t> font_program,
                                               std::span<const std::uint8_t> cvt_program, const ContextLimits& limits);

struct GlyphHintParams {
    std::int32_t x_scale = 0x10000;
    std::int32_t y_scale = 0x10000;
    bool use_component_metrics = false;
    std::int32_t component_pp1_x = 0;
    std::int32_t component_pp2_x = 0;
    bool is_composite = false;
    bool reset_vectors = false;
    bool origin_at_zero = false;
    bool pedantic = false;
};

struct HorizontalMetrics {
    std::int32_t origin_x = 0;       // scaled x of the origin phantom point
    std::int32_t origin_units = 0;   // its x in font units
    std::int32_t advance_units = 0;  // the advance width in font units
};

struct VerticalMetrics {
    std::int32_t top_units = 0;
    std::int32_t bottom_units = 0;
};

struct HintedGlyph {
    std::vector<std::uint8_t> contour_modes;
    std::vector<std::uint8_t> tags;
    ExecContext context;
    std::int32_t advance_x = 0;
    std::int32_t origin_x = 0;
    std::int32_t advance_point_x = 0;
    std::int32_t top_y = 0;
    std::int32_t bottom_y = 0;
    std::int32_t outline_flags = 0;
};

// Runs `instructions` on a copy of `context` (left unchanged) for the
// glyph's scaled `points`, rewritten in place with the hinted positions.
// `unscaled` are the same points in font units; `flags`, when given, take
// precedence over the points' own flag bytes. Errors of the glyph program
// are returned only in pedantic mode.
error::FontResult<HintedGlyph> hint_glyph(std::span<glyf::GlyphPoint> points, std::span<const glyf::GlyphPoint> unscaled,
                                          std::span<const std::uint8_t> flags, std::span<const std::uint16_t> contour_ends,
                                          const HorizontalMetrics& horizontal, const VerticalMetrics& vertical,
                                          const GlyphHintParams& params, std::span<const std::uint8_t> instructions,
                                          const ExecContext& context);

}  // namespace lettrine::tt::hinter
