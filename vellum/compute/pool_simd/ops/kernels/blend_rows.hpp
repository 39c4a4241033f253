// Row body of the vector blend for weights with no exact fixed-point form (0.3
// among them): 16-bit products give the CPU's byte for almost every (a, b) pair,
// and the pairs whose product lands close below a whole number, where the CPU's
// f64 roundings decide, are flagged and take the CPU's byte from a table of all
// 65,536 pairs.
//
// Per sample: t = mul_hi(a << 8, wa) + mul_hi(b << 8, wb) + bias (16 bits, no
// wrap), byte t >> 8; flagged where t & 255 is below `window`. Sixteen samples
// per group; a group with a flagged sample stores its bytes and then rewrites the
// flagged ones from the table. The form is only used as proved against the CPU
// for every pair (adapters/blend_window.hpp).
//
// Compiled twice like the point rows (blend_rows_vector.cpp with the native half,
// blend_rows_scalar.cpp with the scalar half); `blend_rows()` picks the same set
// `point_rows()` does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::compute::pool_simd::ops::kernels {

struct BlendWindow {
    std::uint16_t wa = 0, wb = 0;  // the weights times 2^16, rounded
    std::uint16_t bias = 0;
    std::uint8_t window = 0;              // low bytes below this are flagged
    const std::uint8_t* table = nullptr;  // the CPU's byte of pair (a, b) at a * 256 + b
};

struct BlendRows {
    void (*blend_window)(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n,
                         const BlendWindow& w);
};

const BlendRows& scalar_blend_rows() noexcept;
#if defined(__x86_64__) || defined(__aarch64__)
const BlendRows& vector_blend_rows() noexcept;
#endif

// The vector set where the point rows run vectors (also forced scalar with them).
const BlendRows& blend_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
