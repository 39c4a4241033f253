// The "F" / "I" resize passes on the 512-bit number rows
// (number_resample_rows_avx512.hpp), used by resample_numbers.cpp where the
// processor has them (avx512_number_rows_active()).
//
// Horizontal then vertical runs without a whole intermediate image: each share of
// output rows keeps the horizontal lines its windows read in a small ring (the
// tallest window plus one group of eight lines), computing each line once as the
// windows move down and dropping lines no window reads any more. The ring stays in
// the cache where an out_w x in_h intermediate would not. A line that two shares
// both read is computed by each, with the same steps, so the bytes are those of
// the whole-image passes. The ring holds the f64 of each line's words where it is
// small beside the source (the vertical sums then read them without widening).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// True where the 512-bit number rows run (the processor has them and no test caps
// the level below them).
bool avx512_number_rows_active() noexcept;

// `lines` lines of `in_w` words (stride in_w) through the horizontal table into
// lines of `out_w` words, eight lines per step.
void avx512_number_horizontal_pass(kernels::NumberKind kind, const std::uint8_t* src, std::size_t lines,
                                   std::uint32_t in_w, const kernels::NumberTaps& taps, std::uint32_t out_w,
                                   std::uint8_t* dst);

// Rows of `width` words through the vertical table into out_h rows.
void avx512_number_vertical_pass(kernels::NumberKind kind, const std::uint8_t* src, std::uint32_t width,
                                 const kernels::NumberTaps& taps, std::uint32_t out_h, std::uint8_t* dst);

// Whether the vertical table's windows move down monotonically (neither end ever
// goes back up), as the ring needs.
bool windows_move_down(const kernels::NumberTaps& taps, std::uint32_t out) noexcept;

// Both passes, w x h words into tw x th, through rings (windows_move_down(vc, th)
// must hold).
void avx512_number_ring_passes(kernels::NumberKind kind, const std::uint8_t* src, std::uint32_t w, std::uint32_t h,
                               const kernels::NumberTaps& hc, std::uint32_t tw, const kernels::NumberTaps& vc,
                               std::uint32_t th, std::uint8_t* dst);

}  // namespace vellum::compute::pool_simd::ops::adapters
