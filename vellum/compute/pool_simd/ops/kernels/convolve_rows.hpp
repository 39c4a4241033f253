// Row bodies of the vector backend's 3x3 and 5x5 convolutions, in the CPU
// kernel's arithmetic: every sample is the f32 bias plus one row sum per weight
// row (weight row 0 first), each row sum being the centre product followed by
// fused multiply-adds of the neighbours from the left (3 taps: centre, -1, +1;
// 5 taps: -1, -2, 0, +1, +2), every step rounded once as the CPU's std::fma and
// f32 additions are.
//
// `rows[r]` is the input row weight row r applies to; `k` holds the S x S weights
// already divided by the scale.
//  - bytes: output bytes [begin, end) of an 8-bit row whose neighbours lie `step`
//    bytes apart; the sums are clipped to 0..255 (NaN gives 0) and truncated. 16
//    bytes per block, the last partial block with bounded loads; the caller keeps
//    begin >= (S / 2) step and end + (S / 2) step within the row.
//  - i32: pixels [S / 2, width - S / 2) of a row of little-endian i32 samples;
//    sums below 0 and NaN give 0, sums of 2^31 and more give 2147483647.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__aarch64__)
#define VELLUM_HAS_VECTOR_CONVOLVE_ROWS 1
#else
#define VELLUM_HAS_VECTOR_CONVOLVE_ROWS 0
#endif

namespace vellum::compute::pool_simd::ops::kernels {

struct ConvolveRows {
    void (*bytes3)(const std::uint8_t* const* rows, std::uint8_t* out, std::size_t begin, std::size_t end,
                   std::size_t step, const float* k, float bias);
    void (*bytes5)(const std::uint8_t* const* rows, std::uint8_t* out, std::size_t begin, std::size_t end,
                   std::size_t step, const float* k, float bias);
    void (*i32_3)(const std::uint8_t* const* rows, std::uint8_t* out, std::uint32_t width, const float* k, float bias);
    void (*i32_5)(const std::uint8_t* const* rows, std::uint8_t* out, std::uint32_t width, const float* k, float bias);
};

const ConvolveRows& scalar_convolve_rows() noexcept;
#if VELLUM_HAS_VECTOR_CONVOLVE_ROWS
const ConvolveRows& vector_convolve_rows() noexcept;
#endif
// The vector set when the processor runs it, else the scalar one.
const ConvolveRows& convolve_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
