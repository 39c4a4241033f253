// Row bodies of the vector backend's sharpness enhancement, in the CPU kernel's
// arithmetic (vellum/ops/sharpness.hpp).
//  - smooth: s[i] for bytes i in [begin, end) of an interior row: the 3 x 3
//    smoothing (1 1 1 / 1 5 1 / 1 1 1 over 13) of byte i with neighbours `step`
//    bytes apart, in f32 products and sums rounded one by one in the CPU's order
//    (the row below, plus 0.5, the own row, the row above), clipped to 0..255 and
//    truncated. Reads bytes [begin - step, end + step) of up, mid and down.
//  - blend: out[i] = T(g s[i] + f mid[i]) for i < n, the products and the sum in
//    f64 rounded one by one (T: NaN and below 0 give 0, 255 and more give 255,
//    else truncation); bytes whose place in the pixel, i % channels, is `colour`
//    or more (alpha) are mid[i]. channels is 1, 2, 3 or 4.
// 16 bytes per block, the last partial block with bounded loads.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__aarch64__)
#define VELLUM_HAS_VECTOR_SHARPNESS_ROWS 1
#else
#define VELLUM_HAS_VECTOR_SHARPNESS_ROWS 0
#endif

namespace vellum::compute::pool_simd::ops::kernels {

struct SharpnessRows {
    void (*smooth)(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, std::uint8_t* s,
                   std::size_t begin, std::size_t end, std::size_t step);
    void (*blend)(const std::uint8_t* s, const std::uint8_t* mid, std::uint8_t* out, std::size_t n, double g, double f,
                  std::size_t channels, std::size_t colour);
};

const SharpnessRows& scalar_sharpness_rows() noexcept;
#if VELLUM_HAS_VECTOR_SHARPNESS_ROWS
const SharpnessRows& vector_sharpness_rows() noexcept;
#endif
// The vector set when the processor runs it, else the scalar one.
const SharpnessRows& sharpness_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
