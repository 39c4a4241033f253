// The span writer every vector drawing kernel paints with, and the vector
// pixel write ("PutPixel").
//
// `simd_draw_span` clips a span to its row and writes it with masked 16-byte
// block stores (draw_rows.hpp): the bytes of the row outside the span keep
// their values, nothing outside the row is touched.
#pragma once

#include <cstdint>
#include <span>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/pool_simd/ops/kernels/draw_rows.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

using kernels::DrawCounts;

// Writes the pixels first_x ..= last_x of row y of a width x height image of
// bpp-byte pixels held in `bytes` (blending only when bpp is 3 and `blend`
// is set). A span that misses the row writes nothing and counts nothing.
// InternalError when the row does not fit the buffer or is shorter than one
// block.
VlmResult<DrawCounts> simd_draw_span(std::span<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                                     std::int64_t first_x, std::int64_t last_x, std::uint64_t y, std::size_t bpp,
                                     std::uint32_t ink, bool blend);
// The same with the ink already laid out (no per-span setup).
VlmResult<DrawCounts> simd_draw_span_pattern(std::span<std::uint8_t> bytes, std::uint32_t width,
                                             std::uint32_t height, std::int64_t first_x, std::int64_t last_x,
                                             std::uint64_t y, const kernels::InkPattern& ink, bool blend);

// Writes one pixel's ink bytes with one block store (never blended).
// InternalError on an offset that overflows; false when the pixel lies
// outside the image or its buffer.
VlmResult<bool> simd_put_pixel_native(std::span<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                                      std::size_t bpp, std::uint32_t x, std::uint32_t y, std::uint32_t ink);

// "PutPixel": a copy of the image with the pixel written; ValueError
// "expected PutPixel op", NotImplementedError outside the image or on a
// layout the drawing kernels do not take.
VlmResult<DynamicImage> simd_put_pixel(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
