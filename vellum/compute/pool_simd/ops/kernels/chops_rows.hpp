// Row bodies of the two-image channel operations: each combines n bytes of `a`
// and `b` sample by sample into `out` (which may be `a` or `b`) in 16-byte
// blocks; the last partial block is read and written through bounded partial
// loads and stores, so nothing outside the n bytes is touched.
//
// Every body reproduces the CPU kernel's sample rule exactly (vellum/ops/
// chops_kernels.hpp and light_blend_tables.hpp): the light-blend rules, whose CPU
// form is a 65,536-entry table, are computed in 16-bit lanes (floor(x / 255) as
// the upper half of x * 32,897 shifted right by 7, floor(x / 127) for x up to 32,385 as the upper half
// of x * 33,027 shifted right by 6, floor(x / 65,536) as the upper half of a
// 16-bit product). Add and Subtract with a scale or an offset are not here: their
// adapter looks each a ± b up in a table of the 511 sums the CPU's sample rule
// gives. Blend takes the CPU's f64 steps, two products and one sum, truncated
// toward zero and clamped (vellum/ops/combine_kernels.hpp).
//
// Compiled twice like point_rows.hpp: the vector half (chops_rows_vector.cpp)
// and the scalar half (chops_rows_scalar.cpp); `chops_rows()` follows the
// point rows' choice (and their test-only scalar switch).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

enum class ChopsRow : std::uint8_t {
    AddSaturating,
    SubtractSaturating,
    AddModulo,
    SubtractModulo,
    Multiply,
    Screen,
    Lighter,
    Darker,
    Difference,
    And,
    Or,
    Xor,
    Overlay,
    SoftLight,
    HardLight,
};
inline constexpr std::size_t CHOPS_ROW_COUNT = 15;
inline constexpr int BLEND_FIXED_SHIFT = 15;

using ChopsRowFn = void (*)(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n);

struct ChopsRows {
    ChopsRowFn binary[CHOPS_ROW_COUNT];
    // Blend: one_minus·a + alpha·b in f64 (two products, one sum, never fused),
    // clamped to 0..255 and truncated; the weights are finite.
    void (*blend)(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n, double one_minus,
                  double alpha);
    // Blend in fixed point: (wa·a + wb·b + bias) >> BLEND_FIXED_SHIFT (an
    // arithmetic shift) clamped to 0..255, the byte pairs multiplied and summed
    // into 32-bit lanes (eight samples per multiply-add pair). Equal to `blend`
    // only for weights and a bias proved against it (adapters/blend_weights.hpp).
    void (*blend_fixed)(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n,
                        std::int16_t wa, std::int16_t wb, std::int32_t bias);
    // Extract band: byte `band` of each of `pixels` pixels of `channels` (1 to 4)
    // interleaved bytes; 16 pixels (`channels` blocks) at a time, the last partial
    // group through a zeroed copy of its valid bytes.
    void (*extract)(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, std::size_t channels,
                    std::size_t band);
    // Merge: `channels` (2 to 4) planes of `pixels` bytes interleaved into `out`,
    // 16 pixels at a time; the last partial group is read with bounded loads and
    // written through a group buffer, only its valid bytes.
    void (*merge)(const std::uint8_t* const* planes, std::uint8_t* out, std::size_t pixels, std::size_t channels);
};

const ChopsRows& scalar_chops_rows() noexcept;
#if VELLUM_HAS_VECTOR_POINT_ROWS
const ChopsRows& vector_chops_rows() noexcept;
#endif
// The vector rows where point_rows() gives the vector set, else the scalar rows.
const ChopsRows& chops_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
