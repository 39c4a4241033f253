// Row bodies of the point kernels (invert, posterize mask, solarize, per-channel
// 256-entry table), each mapping n bytes from `in` to `out` (the same pointer for
// in-place work) in 16-byte blocks; the last partial block goes through a zeroed
// block and only its n mod 16 valid bytes are stored, so nothing outside the n
// bytes is read or written.
//
// The bodies are written once (point_rows-inl.hpp) and compiled twice: with the
// native vector half (point_rows_vector.cpp, -msse4.1 on x86-64, NEON on AArch64)
// and with the scalar half (point_rows_scalar.cpp). `point_rows()` picks the
// vector set when the processor runs it (SSE4.1 asked once), else the scalar one;
// both give the same bytes, and the tests run both.
//
// Contract of `lut`: `tables` holds channels x 256 bytes, band-major; byte i of
// the span belongs to channel i mod channels, so the span must start at a pixel
// boundary (callers pass whole rows). channels is 1 to 4.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__aarch64__)
#define VELLUM_HAS_VECTOR_POINT_ROWS 1
#else
#define VELLUM_HAS_VECTOR_POINT_ROWS 0
#endif

namespace vellum::compute::pool_simd::ops::kernels {

struct PointRows {
    void (*invert)(const std::uint8_t* in, std::uint8_t* out, std::size_t n);
    void (*mask)(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t keep);  // v AND keep
    void (*solarize)(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t threshold);
    void (*lut)(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t channels,
                const std::uint8_t* tables);
};

const PointRows& scalar_point_rows() noexcept;
#if VELLUM_HAS_VECTOR_POINT_ROWS
const PointRows& vector_point_rows() noexcept;
#endif

// Whether this processor runs the vector rows (x86-64: SSE4.1; AArch64: always).
bool vector_rows_supported() noexcept;
// The set the kernels use: the vector rows where supported, else the scalar rows.
const PointRows& point_rows() noexcept;
// Test-only: true makes `point_rows()` return the scalar rows (the bytes are the same).
void force_scalar_point_rows_for_tests(bool on) noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
