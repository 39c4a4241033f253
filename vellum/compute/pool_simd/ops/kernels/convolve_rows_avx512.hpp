// The 3x3 and 5x5 convolution rows of convolve_rows.hpp on 512-bit registers: 16
// f32 lanes, each lane one output sample computed in the same steps as the CPU
// kernel (bias, then per weight row the centre product and the fused neighbours
// from the left, the row sums added in weight-row order; clipped to 0..255 with
// NaN giving 0, truncated), so the bytes are those of the scalar rows.
//
//  - byte rows read the input as floats already converted (each input row is
//    converted once by `bytes_to_floats_avx512` and read by the S output rows that
//    use it); `rows[r]` is the float row weight row r applies to, read over
//    [begin - (S / 2) step, end + (S / 2) step) and nowhere else; output bytes
//    [begin, end) are written, 64 a step, the last partial group under lane masks.
//  - i32 rows: pixels [S / 2, width - S / 2) of a row of little-endian i32
//    samples, as `ConvolveRows::i32_3`/`i32_5`.
//
// Compiled with function-level target attributes on x86-64 (GCC and Clang);
// elsewhere `avx512_convolve_rows_supported()` is false and the functions forward
// to the scalar rows. Callers check the processor first (see wide_rows.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::compute::pool_simd::ops::kernels {

// Whether this processor has AVX-512 F, BW, VL and VBMI (no level cap applied).
bool avx512_convolve_rows_supported() noexcept;

// out[i] = in[i] as a float, for i < n; reads n bytes exactly.
void bytes_to_floats_avx512(const std::uint8_t* in, float* out, std::size_t n);

void conv_row3f_avx512(const float* const* rows, std::uint8_t* out, std::size_t begin, std::size_t end,
                       std::size_t step, const float* k, float bias);
void conv_row5f_avx512(const float* const* rows, std::uint8_t* out, std::size_t begin, std::size_t end,
                       std::size_t step, const float* k, float bias);

void conv_i32_3_avx512(const std::uint8_t* const* rows, std::uint8_t* out, std::uint32_t width, const float* k,
                       float bias);
void conv_i32_5_avx512(const std::uint8_t* const* rows, std::uint8_t* out, std::uint32_t width, const float* k,
                       float bias);

}  // namespace vellum::compute::pool_simd::ops::kernels
