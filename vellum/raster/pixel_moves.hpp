// Whole-pixel moves over raw rows: flips, half turns, quarter turns, transposes and
// crops, for any pixel size. Each routine fills the result rows [y0, y1) only, so a
// caller may split an image into row bands and run them on several threads; every
// result pixel is copied from exactly one source pixel, whatever the split.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::raster::pixel_moves {

// A w x h source of `pixel` bytes per pixel to a w x h result:
// out(x, y) = src(flip_x ? w-1-x : x, flip_y ? h-1-y : y).
void flip_rows(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h, std::size_t pixel,
               bool flip_x, bool flip_y, std::uint32_t y0, std::uint32_t y1);

// A w x h source to an h x w result: out(x, y) = src(flip_x ? w-1-y : y, flip_y ? h-1-x : x).
// Transpose is (false, false), a clockwise quarter turn (false, true), a
// counter-clockwise one (true, false) and the transverse (true, true).
void swap_axes_rows(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h,
                    std::size_t pixel, bool flip_x, bool flip_y, std::uint32_t y0, std::uint32_t y1);

// Rows [y0, y1) of the cw-wide crop at (x0, oy) of a w-wide source.
void crop_rows(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::size_t pixel, std::uint32_t x0,
               std::uint32_t oy, std::uint32_t cw, std::uint32_t y0, std::uint32_t y1);

}  // namespace vellum::raster::pixel_moves
