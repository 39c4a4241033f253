// 512-bit rows of the RGB -> "YCbCr" and RGB -> "HSV" conversions, for processors
// with AVX-512 F, BW, VL and VBMI (the adapter asks avx512_vbmi_rows_available()
// in adapters/wide_rows.hpp before it calls them).
//
// `n` pixels of `stride` bytes (3 or 4; R, G, B first) from `src` become three
// bytes each in `dst`. Sixty-four pixels at a time are taken apart into R, G and
// B byte planes with whole-register byte permutes, converted, and put back
// together the same way; the last group of a row is read and written with
// masked loads and stores, so nothing past either buffer is touched.
//
// Both follow the CPU backend's row forms (vellum/ops/convert_rows.hpp) in the
// same number types, so their bytes are those of the single-pixel rgb_to_ycbcr
// and rgb_to_hsv (the tests compare all 2^24 colours):
// - YCbCr: each table entry in 16-bit lanes, thirty-two pixels per register, from
//   the CPU's 16-bit form (NarrowForm) or, where every table has one, the
//   cheaper RoundedForm below; the three sums, >> 6 and the + 128 kept to the low
//   8 bits.
// - HSV: the integer hue position, hue divisor, range and largest channel in
//   16-bit lanes, then in 32-bit lanes the hue's float division, its
//   whole-number test and the mask of whole hues that round down, and the
//   saturation as the whole part of 255 times the float quotient range / max.
//
// The file holds the AVX-512 code only on x86-64 with GCC-style target
// attributes; elsewhere the same functions are plain loops over the same forms
// (never chosen by the adapter there).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vellum/ops/convert_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

// `forms` are the eight 16-bit table forms in ycbcr_tables() order
// (convert_rows::ycbcr_narrow_forms()).
void ycbcr_rows_avx512(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n,
                       const vellum::ops::convert_rows::NarrowForm* forms);

// A YCbCr table in 16-bit lanes with one multiply-high: entry v is
// v * whole + round(v * frac / 2^15) (the rounding of the multiply-high with
// rounding, halves up), for the never-positive tables min(that, -1) + 1. The
// tables hold trunc(v c 64 + 0.5): v c 64 rounded for the positive coefficients,
// one more than that for the negative ones (0 at v = 0), which the clamp and the
// one give; each form is checked against all 256 entries.
struct RoundedForm {
    std::int16_t whole = 0;
    std::int16_t frac = 0;
};

// The rounded multiply-high of v (0 to 255) by `frac`, as the instruction makes it.
constexpr std::int32_t rounded_product(std::int32_t v, std::int16_t frac) { return (((v * frac) >> 14) + 1) >> 1; }

constexpr std::int32_t rounded_at(RoundedForm f, bool never_positive, std::int32_t v) {
    const std::int32_t x = v * f.whole + rounded_product(v, f.frac);
    return never_positive ? std::min(x, -1) + 1 : x;
}

// The rounded forms of the eight tables (ycbcr_tables() order), each checked on
// every entry and the kernel's sums on the 16-bit range; nothing when some table
// has none (the rows of the 16-bit forms then run).
std::optional<std::array<RoundedForm, 8>> fit_ycbcr_rounded(const std::array<std::array<std::int32_t, 256>, 8>& tables);

// The same bytes as ycbcr_rows_avx512 through the rounded forms: two multiplies
// and at most one clamp per table entry instead of two multiplies, two adds, a
// shift and a clamp.
void ycbcr_rounded_rows_avx512(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n,
                               const RoundedForm* forms);

// `hue_mask` is the 256-bit mask of convert_rows::hsv_hue_mask().
void hsv_rows_avx512(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n,
                     const std::uint32_t* hue_mask);

}  // namespace vellum::compute::pool_simd::ops::kernels
