// The raw points of one glyph from 'loca' and 'glyf', as far as the gvar
// comparison needs them: a simple glyph's points and contour ends, or a
// composite glyph's component offsets, with the bounding box's xMin. A
// checking reader of the tool's own; the engine's glyph loader is separate.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lettrine_dump {

struct GlyfPoints {
    bool composite = false;
    std::int16_t x_min = 0;
    std::vector<std::int32_t> xs;  // font units; component offsets for a composite
    std::vector<std::int32_t> ys;
    std::vector<std::uint16_t> contour_ends;
    std::vector<bool> xy_offsets;  // composite: whether the arguments are x, y offsets
};

// Nothing when the tables cannot be read; an empty glyph has no points.
std::optional<GlyfPoints> glyf_points(std::span<const std::uint8_t> loca, std::span<const std::uint8_t> glyf,
                                      bool long_offsets, std::uint32_t glyph);

}  // namespace lettrine_dump
