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
// Both run the CPU backend's row forms (vellum/ops/convert_rows.hpp) in the same
// number types and order, so their bytes are those of the single-pixel
// rgb_to_ycbcr and rgb_to_hsv:
// - YCbCr: each table entry from its 16-bit form (NarrowForm) in 16-bit lanes,
//   thirty-two pixels per register, the three sums, >> 6 and the + 128 kept to
//   the low 8 bits.
// - HSV: the integer hue position, divisor, range and largest channel in 32-bit
//   lanes, then the hue's float division, its whole-number test and the mask of
//   whole hues that round down, and the saturation as floor(256 q - q) of the
//   float quotient q = range / max.
//
// The file holds the AVX-512 code only on x86-64 with GCC-style target
// attributes; elsewhere the same functions are plain loops over the same forms
// (never chosen by the adapter there).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/ops/convert_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

// `forms` are the eight 16-bit table forms in ycbcr_tables() order
// (convert_rows::ycbcr_narrow_forms()).
void ycbcr_rows_avx512(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n,
                       const vellum::ops::convert_rows::NarrowForm* forms);

// `hue_mask` is the 256-bit mask of convert_rows::hsv_hue_mask().
void hsv_rows_avx512(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n,
                     const std::uint32_t* hue_mask);

}  // namespace vellum::compute::pool_simd::ops::kernels
