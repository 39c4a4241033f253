// Row kernels of the reduce of 16-bit layouts: see reduce_wide_rows.hpp.
#include "vellum/ops/resize/reduce_wide_rows.hpp"

#include "pictor/cpu_clones.hpp"

namespace vellum::ops::resize::reduce_wide_rows {

namespace {

PICTOR_CLONED(void, start_sums_cloned,
              (const std::uint16_t* __restrict row, std::uint32_t* __restrict sums, std::size_t len), (row, sums, len),
              noexcept) {
    for (std::size_t i = 0; i < len; ++i) sums[i] = row[i];
}

PICTOR_CLONED(void, add_sums_cloned,
              (const std::uint16_t* __restrict row, std::uint32_t* __restrict sums, std::size_t len), (row, sums, len),
              noexcept) {
    // Widening add: a column's sum reaches 65,537 × 65,535 = 2^32 - 1, the most a uint32_t holds,
    // only after 65,537 full-scale rows.
    for (std::size_t i = 0; i < len; ++i) sums[i] += row[i];
}

template <std::size_t C>
void boxes(const std::uint32_t* sums, std::size_t fx, std::size_t n, const RoundedDivide& d,
           std::uint16_t* out) noexcept {
    for (std::size_t c = 0; c < n; ++c) {
        // Box c's column sums start at pixel c fx, C sums a pixel; for example, fx = 3 and C = 4
        // put box 2 at sums[24].
        const std::uint32_t* p = sums + c * fx * C;
        for (std::size_t k = 0; k < C; ++k) {
            // A 64-bit total, since fx column sums of up to 2^32 - 1 each can pass 32 bits.
            std::uint64_t s = 0;
            for (std::size_t x = 0; x < fx; ++x) s += p[x * C + k];
            // d.of adds half its count before dividing, so an exact half rounds up.
            out[c * C + k] = d.of(s);
        }
    }
}

}  // namespace

void start_sums(const std::uint16_t* row, std::uint32_t* sums, std::size_t len) noexcept {
    start_sums_cloned(row, sums, len);
}

void add_sums(const std::uint16_t* row, std::uint32_t* sums, std::size_t len) noexcept {
    add_sums_cloned(row, sums, len);
}

void box_averages(std::size_t ch, const std::uint32_t* sums, std::size_t fx, std::size_t n, const RoundedDivide& d,
                  std::uint16_t* out) noexcept {
    switch (ch) {
        case 1: return boxes<1>(sums, fx, n, d, out);
        case 2: return boxes<2>(sums, fx, n, d, out);
        case 3: return boxes<3>(sums, fx, n, d, out);
        // Any ch outside 1 to 3, not only 4, takes the four-channel loop.
        default: return boxes<4>(sums, fx, n, d, out);
    }
}

}  // namespace vellum::ops::resize::reduce_wide_rows
