// Noise bytes of the vector backend's noise effect from values already drawn:
// out[i] = noise_byte({p[i], r[i]}, s) of vellum/ops/noise_draw.hpp for i < n,
// given ln_r[i] = std::log(r[i]) (the library's logarithm, taken by the caller
// per value). Eight values a block in 64-bit float lanes: ln r * -2, / r, sqrt,
// * p, * s, + 128, each rounded once as the scalar rule does, then clamped to
// 0 .. 255 (NaN to 0) and truncated. Reads n values of each array and writes n
// bytes, nothing beyond; returns the number of blocks, ceil(n / 8).
//
// The body is written once (noise_rows-inl.hpp) and compiled with the native
// vector half (noise_rows_vector.cpp) and the scalar half (noise_rows_scalar.cpp);
// both give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__aarch64__)
#define VELLUM_HAS_VECTOR_NOISE_ROWS 1
#else
#define VELLUM_HAS_VECTOR_NOISE_ROWS 0
#endif

namespace vellum::compute::pool_simd::ops::kernels {

// Values per block: four registers of two 64-bit lanes, narrowed to 8 bytes.
inline constexpr std::size_t NOISE_BLOCK = 8;

struct NoiseRows {
    std::uint64_t (*to_bytes)(const double* p, const double* r, const double* ln_r, std::size_t n, double s,
                              std::uint8_t* out);
};

const NoiseRows& scalar_noise_rows() noexcept;
#if VELLUM_HAS_VECTOR_NOISE_ROWS
const NoiseRows& vector_noise_rows() noexcept;
#endif
// The vector set when the processor runs it, else the scalar one.
const NoiseRows& noise_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
