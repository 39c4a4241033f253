// Reducing an animation to the frames that change the picture, and masking pixels that repeat
// the previous frame.
//
// The frames are drawn one after another on an RGBA canvas. A frame that leaves the canvas as
// it was is dropped and its duration added to the frame before it; every later frame that
// changes it is replaced by the smallest rectangle of changed pixels, re-prepared from the
// canvas. Disposal follows players: to background clears the frame's rectangle (and such a
// frame is written over all of it), to previous puts back what the rectangle showed before the
// frame. While writing, pixels that show the same colour as in the previous frame become the
// transparent index, which keeps each frame's LZW data small.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::gif::coalesce {

// The first `count` frames of the sequence reduced as above. With `fixed_disposal` every frame
// is disposed by `fixed_value`, otherwise by its own disposal. One frame is copied as it is
// (a rendered one placed at the origin as a plain frame) and no canvas is built.
std::expected<std::vector<types::DecodedFrame>, error::CodecError> coalesce_identical_frames_with_token(
    const types::DecodedSequence& sequence, std::size_t count, bool fixed_disposal, std::uint8_t fixed_value,
    const WorkBudgetToken* token);

// Draws `image` with its top-left corner at (x, y) on a canvas of 4 bytes a pixel, `canvas_width`
// pixels a row. P8 pixels whose palette alpha is 0 are left out when `skip_transparent` is set;
// Rgba8 pixels are written whatever their alpha. The image must lie inside the canvas.
std::expected<void, error::CodecError> composite_image(std::span<std::uint8_t> canvas, std::uint32_t canvas_width,
                                                       const types::DecodedImage& image, std::uint32_t x,
                                                       std::uint32_t y, bool skip_transparent);

// In place on `current`: each position whose current colour equals (in R, G, B) the colour the
// previous frame showed there becomes `transparency`. A position where the previous frame
// itself was transparent (`previous_transparency`) is left alone: what shows there is older.
// The two index lists cover the same rectangle.
void mask_equal_indexed_pixels(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> previous_palette,
                               std::optional<std::uint8_t> previous_transparency, std::span<std::uint8_t> current,
                               std::span<const std::uint8_t> current_palette, std::uint8_t transparency);

}  // namespace pictor::codecs::gif::coalesce
