// 512-bit reduce rows of "F" / "I" data (one 32-bit number per pixel): the same
// boxes, groups and words as NumberResampleRows::number_reduce, sixteen boxes per
// step. The groups of up to 2 x 2 samples are added in the sample type in sixteen
// 32-bit lanes (one lane per box, in the same order of additions as one box alone),
// then each group is widened to f64 and joins its box's sum in two registers of
// eight f64 lanes, so every box sees exactly the roundings of its scalar sum.
//
// The samples of one column of the sixteen boxes come from plain loads where the
// boxes are one column wide, from two loads and a two-register permute (even and
// odd words) where they are two wide, and from lane gathers otherwise (boxes
// over 2^26 words wide, a few to a row, take the scalar rows). The last
// step of a row loads, gathers and stores under a lane mask: nothing outside the
// boxes' words is read or written.
//
// Compiled with function-level target attributes on x86-64 (GCC and Clang);
// elsewhere the function is declared but never called: callers check
// avx512_vbmi_rows_available() first (ops/adapters/wide_rows.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

// As NumberResampleRows::number_reduce: boxes [0, count) of fx x fy words from
// `row0` (rows `stride` words apart) into out[0 .. count-1].
void avx512_number_reduce(NumberKind kind, const std::uint32_t* row0, std::size_t stride, std::uint32_t fx,
                          std::uint32_t fy, std::uint32_t count, std::uint32_t* out);

}  // namespace vellum::compute::pool_simd::ops::kernels
