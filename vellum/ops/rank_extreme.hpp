// The 8-bit minimum and maximum filters (vellum::ops::rank_filter): the ranks 0
// and size * size - 1 of rank_filter.hpp for 8-bit layouts, every channel (alpha
// included) alike.
//
// The extreme of a clamped window is the extreme of the window clipped to the
// image (clamping only repeats samples already in it), and it separates exactly
// into the extreme of each column followed by the extreme along the row, in any
// order: the bytes depend on nothing but the window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::rank_filter {

// The minimum (is_max false) or maximum of every size x size window (size odd) of
// the 8-bit image `in8`, edges repeated; the result keeps `layout`.
kernel_frame::VlmResult<kernel_frame::DynamicImage> extreme_8bit(const kernel_frame::DynamicImage& in8,
                                                                 kernel_frame::DynamicTag layout, std::uint32_t size,
                                                                 bool is_max);

// The same over raw rows: `src` and `out` (which must not overlap) hold h rows of
// w pixels of `ch` bytes each, w and h at least 1; rows are split between threads
// when `parallel`. The vector backend's wide windows run this too, as no pass of
// its own is faster.
void extreme_rows(const std::uint8_t* src, std::uint8_t* out, std::size_t w, std::size_t h, std::size_t ch,
                  std::uint32_t size, bool is_max, bool parallel);

}  // namespace vellum::ops::rank_filter
