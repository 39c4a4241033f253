// Convolution kernels (vellum::ops::convolve): the CPU adapters of Filter3x3 and
// Filter5x5. Weights are divided by the scale in f32; each interior sample is the
// bias (offset + 0.5) plus one fused row sum per weight row, added from the row
// below the centre upward; the result is truncated and clipped. The border of
// width size/2 keeps the input's pixels. Weight row 0 applies to the image row
// below the centre, so a kernel read as a picture is mirrored vertically.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::convolve {

using kernel_frame::DynamicImage;
using kernel_frame::ModeText;
using kernel_frame::PipelineOp;
using kernel_frame::VlmResult;

// Convolves `input` with a size x size kernel (size 3 or 5). With mode exactly "I"
// the four bytes of each pixel are one i32 sample (results below 0 give 0, NaN 0,
// large values 2147483647) and the result stays ImageRgba8; otherwise every 8-bit
// channel is filtered alike (16-bit and float storage is narrowed first) and the
// result keeps the input's 8-bit layout.
VlmResult<DynamicImage> convolve(const DynamicImage& input, std::uint32_t size, std::span<const float> weights,
                                 float scale, float offset, const ModeText& mode);

// The interior samples [begin, end) of one output row of 8-bit samples, on the
// processor's widest clone: rows[r] is the input row weight row r applies to (as
// bytes, or as the same values already converted to float), `step` the samples
// between neighbours, k the weights divided by the scale, bias offset + 0.5.
void conv_row3(const std::array<const std::uint8_t*, 3>& rows, std::uint8_t* out, std::size_t begin, std::size_t end,
               std::size_t step, const float* k, float bias);
void conv_row5(const std::array<const std::uint8_t*, 5>& rows, std::uint8_t* out, std::size_t begin, std::size_t end,
               std::size_t step, const float* k, float bias);
void conv_row3f(const std::array<const float*, 3>& rows, std::uint8_t* out, std::size_t begin, std::size_t end,
                std::size_t step, const float* k, float bias);
void conv_row5f(const std::array<const float*, 5>& rows, std::uint8_t* out, std::size_t begin, std::size_t end,
                std::size_t step, const float* k, float bias);
// out[i] = in[i] as a float (exact), for the float rows above.
void bytes_to_floats(const std::uint8_t* in, float* out, std::size_t n);

VlmResult<DynamicImage> cpu_filter3x3(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_filter5x5(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::ops::convolve
