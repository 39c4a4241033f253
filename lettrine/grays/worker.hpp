// The anti-aliased cell rasteriser: one pass of an outline into a caller's
// byte buffer. Small clip boxes collect their cells in a dense grid, large
// ones in sorted row lists; a per-row sweep turns the running cover into
// 8-bit coverage written straight into the buffer.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/font/loaded_outline.hpp"
#include "lettrine/grays/clip_box.hpp"
#include "lettrine/grays/coverage.hpp"
#include "lettrine/grays/raster_scratch.hpp"

#include <cstdint>
#include <span>

namespace lettrine::grays {

class Worker {
public:
    // One pass into `target`: pixel (x, y) (y counting up from the bottom of
    // a `height`-row target) is byte offset + (height-1-y)*pitch + x*stride.
    Worker(RasterScratch& scratch, std::span<std::uint8_t> target, std::int64_t height, std::int64_t origin_x,
           std::int64_t origin_y, std::int64_t pitch, std::int64_t stride, std::int64_t offset, std::int32_t flags)
        : scratch_(scratch), target_{target, height, pitch, stride, offset}, origin_x_(origin_x),
          origin_y_(origin_y), flags_(flags) {}

    // Rasterises the outline's contours (26.6 points, origin added) clipped
    // to `clip`, then sweeps the rows into the target.
    error::FontResult<void> convert_glyph(const font::LoadedOutline& outline, ClipBox clip);

private:
    template <class Cells>
    error::FontResult<void> convert_with(Cells& cells, const font::LoadedOutline& outline, const ClipBox& clip);

    RasterScratch& scratch_;
    Target target_;
    std::int64_t origin_x_;
    std::int64_t origin_y_;
    std::int32_t flags_;
};

}  // namespace lettrine::grays
