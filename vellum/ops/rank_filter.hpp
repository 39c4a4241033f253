// Rank filters (vellum::ops::rank_filter): the CPU adapters of MedianFilter,
// MaxFilter, MinFilter and RankFilter. Each output sample is the sample of a given
// rank (0-based, ascending) among the size x size samples of the same channel
// around it, the image edge extended by repeating the edge pixels; the rank is
// limited to size * size - 1.
#pragma once

#include <cstdint>

#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::rank_filter {

using kernel_frame::DynamicImage;
using kernel_frame::ModeText;
using kernel_frame::PipelineOp;
using kernel_frame::VlmResult;

// One output row of the 3 x 3 median of 8-bit samples (`ch` bytes per pixel, every
// channel alike): a, b and c are the window's rows above, at and below it (edge rows
// repeated), each row_bytes long; lo, mid and hi are scratch rows of row_bytes + 2 ch
// bytes each (the sorted columns, padded by one pixel). The CPU's row kernel, in the
// widest clone the processor runs.
void median3_row(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, const std::uint8_t* __restrict c,
                 std::uint8_t* __restrict lo, std::uint8_t* __restrict mid, std::uint8_t* __restrict hi,
                 std::uint8_t* __restrict out, std::size_t row_bytes, std::size_t ch);

// Mode exactly "F" or "I": the four bytes of each pixel are one f32 or i32 sample,
// ranked as such; the result is ImageRgba8. Otherwise every 8-bit channel, alpha
// included, is ranked alike (wider storage is narrowed first) and the result keeps
// the input's 8-bit layout. Empty images are DimensionError.
VlmResult<DynamicImage> rank_filter_impl(const DynamicImage& input, std::uint32_t size, std::uint32_t rank,
                                         const ModeText& mode);

VlmResult<DynamicImage> cpu_median_filter(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_max_filter(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_min_filter(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_rank_filter(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::ops::rank_filter
