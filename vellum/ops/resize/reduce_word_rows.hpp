// Row kernels of the "I" and "F" reduce by whole factors (vellum/ops/reduce.hpp),
// one 32-bit number a pixel: the 2 x 2 boxes and the rows of whole boxes. The
// portable loops run on every processor; 512-bit forms where
// reduce_rows::wide_registers() says so, and 256-bit 2 x 2 boxes
// (reduce_rows_avx2.hpp) on x86-64-v3 processors otherwise. Every form gives the
// same words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::ops::resize::reduce_word_rows {

// n words from 2 x 2 boxes of the little-endian words of rows r0 and r1 (4 n
// bytes each): for "F", ((p01 + p00) + p10) + p11 in f32 (where two NaNs meet,
// the running sum's, made quiet), then (1 / 4) x (0 + that sum) in f64 narrowed to
// f32; for "I", the wrapping i32 sum divided by 4 in f64 and rounded half away
// from zero. p01 is the second word of the first row, p10 the first of the second.
// `next0` and `next1`, where not null, are the two rows the next call reads (as
// long as these): some forms fetch them into the cache meanwhile.
void halve_words(bool integer, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n,
                 const std::uint8_t* next0 = nullptr, const std::uint8_t* next1 = nullptr) noexcept;

// n words from n whole boxes of fx x fy little-endian words (fx, fy at least 1):
// box j holds columns j fx to j fx + fx - 1 of the fy rows from `row0`, rows
// `stride` bytes apart. Summed as the reduce sums a whole box: a f64 sum from 0
// takes, for each pair of rows, the group ((p01 + p00) + p10) + p11 of each pair of
// columns (added in the sample type: "F" f32 keeping the running sum's NaN where
// two meet, "I" wrapping i32), then for an odd width the last column's p10 + p00;
// for an odd height the last row's p01 + p00 for each pair of columns and its last
// sample alone. "F": (1 / (fx fy)) x sum narrowed to f32; "I": sum / (fx fy)
// rounded half away from zero, saturated. `groups` is scratch of 4 n fx bytes
// (aligned for words) and `sums` of n doubles.
void box_words(bool integer, const std::uint8_t* row0, std::size_t stride, std::uint32_t fx, std::uint32_t fy,
               std::size_t n, void* groups, double* sums, std::uint8_t* out) noexcept;

}  // namespace vellum::ops::resize::reduce_word_rows
