// The encoder's 4x4 transforms: the forward DCT of a residual, the forward Walsh-Hadamard
// transform of a macroblock's sixteen luma DC terms, the inverse DCT added to a prediction
// (the decoder's own inverse transforms, so the encoder predicts from what a decoder rebuilds)
// and the weighted Hadamard measure of the spectral distortion.
#pragma once

#include <array>
#include <cstdint>

namespace pictor::codecs::webp::encode::vp8 {

using Block16 = std::array<std::int16_t, 16>;

// Residual (row-major, -255..255) to coefficients (raster order of frequencies).
Block16 fdct4x4(const Block16& residual) noexcept;
// The sixteen DC terms (block raster order) to the Y2 block.
Block16 fwht4x4(const Block16& dc) noexcept;
// The dequantised Y2 block to the sixteen DC terms.
Block16 iwht4x4(const Block16& y2) noexcept;
// Inverse DCT of `coeffs` added to the 4x4 prediction at `pred` (row stride `pred_stride`),
// clamped, written at `out` (row stride `out_stride`).
void idct_add4x4(const Block16& coeffs, const std::uint8_t* pred, int pred_stride, std::uint8_t* out,
                 int out_stride) noexcept;

// Weighted Hadamard sum of the 4x4 pixels at `p` (row stride `stride`).
std::uint32_t weighted_transform(const std::uint8_t* p, int stride) noexcept;
// |W(a) - W(b)| >> 5 for each 4x4 block, summed over the 16x16 block (stride 16).
std::uint32_t transform_distortion_16x16(const std::uint8_t* a, const std::uint8_t* b) noexcept;

}  // namespace pictor::codecs::webp::encode::vp8
