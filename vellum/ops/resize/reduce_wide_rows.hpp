// Row kernels of the reduce by whole factors of 16-bit layouts
// (vellum/ops/reduce.hpp): column sums of a box's rows, then each box's rounded
// average. The loops are compiled for each instruction level
// (pictor/cpu_clones.hpp); every level gives the same samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::ops::resize::reduce_wide_rows {

// The rounded average (sum + n / 2) / n of n 16-bit samples, by one multiply
// where n is 2 .. 65,535: the dividend x is then below 65,536 n < 2^32, and with
// m = floor((2^64 - 1) / n) + 1 (at least 2^64 / n, less than 1 above it)
// x m / 2^64 exceeds x / n by less than 2^-32 < 1 / n, so its floor is x / n's.
// Other n divide.
struct RoundedDivide {
    std::uint64_t n, m;
    explicit RoundedDivide(std::uint64_t count)
        : n(count), m(count >= 2 && count < 65536 ? UINT64_MAX / count + 1 : 0) {}
    std::uint16_t of(std::uint64_t sum) const {
        const std::uint64_t x = sum + n / 2;
        if (m != 0) return static_cast<std::uint16_t>((static_cast<unsigned __int128>(x) * m) >> 64);
        return n == 0 ? 0 : static_cast<std::uint16_t>(x / n);
    }
};

// Rows of this many samples or fewer keep their column sums in 32 bits.
inline constexpr std::uint64_t SUM_ROWS = 65537;

// Column sums of a box's rows of 16-bit samples: `start` sets sums[i] to the
// sample, `add` adds it, for i < len.
void start_sums(const std::uint16_t* row, std::uint32_t* sums, std::size_t len) noexcept;
void add_sums(const std::uint16_t* row, std::uint32_t* sums, std::size_t len) noexcept;

// n boxes of `fx` pixels of `ch` (1 to 4) column sums each (box c: the sums of
// pixels c fx to c fx + fx - 1), each channel's sum averaged by `d` into n pixels
// of ch samples.
void box_averages(std::size_t ch, const std::uint32_t* sums, std::size_t fx, std::size_t n, const RoundedDivide& d,
                  std::uint16_t* out) noexcept;

}  // namespace vellum::ops::resize::reduce_wide_rows
