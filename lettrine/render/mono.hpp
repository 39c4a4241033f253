// The 1-bit profile rasteriser: a pixel is set when its centre lies inside
// the outline; drop-out control keeps thin features.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/font/loaded_outline.hpp"
#include "lettrine/render/mono_scratch.hpp"

#include <cstdint>
#include <span>

namespace lettrine::render {

// The rounded pixel box (left, right, bottom, top pixel edges) of points
// spanning x_min .. x_max, y_min .. y_max (26.6); a box that rounds to zero
// width or height grows by one.
struct MonoBox {
    std::int64_t l = 0;
    std::int64_t r = 0;
    std::int64_t bo = 0;
    std::int64_t t = 0;
};
MonoBox mono_box(std::int64_t x_min, std::int64_t y_min, std::int64_t x_max, std::int64_t y_max);

// Bytes per row: whole 16-bit words.
constexpr std::int64_t mono_pitch(std::int64_t width) { return ((width + 15) >> 3) & ~std::int64_t{1}; }

// Draws the outline, whose points are already moved so that the box's
// lower-left corner is (0, 0), into a zeroed `rows` x `pitch` buffer;
// `scratch` lends the profile and sweep lists.
error::FontResult<void> render_mono(const font::LoadedOutline& outline, std::int64_t width, std::int64_t rows,
                                    std::int64_t pitch, std::span<std::uint8_t> buffer, MonoScratch& scratch);

}  // namespace lettrine::render
