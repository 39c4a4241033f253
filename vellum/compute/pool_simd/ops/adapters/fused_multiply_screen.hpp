// Multiply followed by Screen with the same second image, run by the batch
// executor as one pass with no intermediate image: each byte becomes
// 255 − floor((255 − m)·(255 − b) / 255) with m = floor(a·b / 255), the CPU's
// Multiply then its Screen.
//
// The pair is fused only when both operations' second images are copies of one
// image (the same pixel buffer, palette cell or result cell: equal pixels in two
// distinct images are not enough), the input is one of the 8-bit layouts of 1 to
// 4 bands, and the operand has its layout and size. Otherwise the path does not
// apply and Multiply runs alone.
//
// Telemetry: a record for "Multiply" and one for "Screen", each with
// floor(row / 16) x height vector blocks and (row mod 16) x height tail bytes,
// path "vector". Buffers from POOL_FROM_BYTES on go a row per work item to the pool.
#pragma once

#include <optional>
#include <span>

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// Whether two operand images are copies of one image.
bool same_operand(const image::Image& a, const image::Image& b) noexcept;

// The fused row over three buffers of one length: false, `out` untouched, when
// the lengths differ.
bool simd_fused_multiply_screen_row(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                    std::span<std::uint8_t> out);

// The fused result of `multiply` then `screen` on `image`, nothing when the path
// does not apply, or the operand's materialisation error.
VlmResult<std::optional<DynamicImage>> simd_fused_multiply_screen(const DynamicImage& image,
                                                                  const PipelineOp& multiply,
                                                                  const PipelineOp& screen);

}  // namespace vellum::compute::pool_simd::ops::adapters
