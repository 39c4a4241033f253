// Row kernels of the reduce by whole factors (vellum/ops/reduce.hpp): the sums
// and averages of the 8-bit boxes, and the 2 x 2 boxes of "I" and "F" words. The
// portable loops are compiled for each instruction level (pictor/cpu_clones.hpp);
// the 2 x 2 boxes also have a form in 512-bit registers, taken on x86-64-v4
// processors. Every form gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::ops::resize::reduce_rows {

// n outputs of `ch` bytes (1 to 4) from 2 x 2 boxes: output i, byte k is
// (r0[2iC+k] + r0[(2i+1)C+k] + r1[2iC+k] + r1[(2i+1)C+k] + 2) >> 2, which is the
// 8-bit average of a box of four, ((sum + 2) * 2^22) >> 24. Reads 2 n ch bytes
// of each row.
void halve(std::size_t ch, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out,
           std::size_t n) noexcept;

// Column sums of a box's rows: `start` sets sums[i] = row[i], `add` adds row[i],
// for i < len.
void start_sums(const std::uint8_t* row, std::uint32_t* sums, std::size_t len) noexcept;
void add_sums(const std::uint8_t* row, std::uint32_t* sums, std::size_t len) noexcept;

// The 8-bit average of a box of n pixels of summed samples s: ((s + amend) *
// mult) >> 24, with mult = floor(2^32 / (256 n)) and amend = floor(n / 2). For
// n <= 65,536 and s <= 255 n the product stays below 2^32 and the result below 256.
struct Average {
    std::uint32_t mult, amend;
};

// n boxes of `fx` pixels of `ch` column sums each (box c: sums of pixels c fx to
// c fx + fx - 1), averaged with `a` into n pixels of ch bytes. The sums of a box
// must not pass 255 times its pixel count, which must be at most 65,536.
void box_averages(std::size_t ch, const std::uint32_t* sums, std::size_t fx, std::size_t n, Average a,
                  std::uint8_t* out) noexcept;

// n words from 2 x 2 boxes of the little-endian words of rows r0 and r1 (4 n
// bytes each): for "F", ((p01 + p00) + p10) + p11 in f32 (where two NaNs meet,
// the running sum's, made quiet), then (1 / 4) x (0 + that sum) in f64 narrowed to
// f32; for "I", the wrapping i32 sum divided by 4 in f64 and rounded half away
// from zero. p01 is the second word of the first row, p10 the first of the second.
void halve_words(bool integer, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out,
                 std::size_t n) noexcept;

}  // namespace vellum::ops::resize::reduce_rows
