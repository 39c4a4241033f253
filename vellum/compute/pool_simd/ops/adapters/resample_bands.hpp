// The bands of output rows in which the vector backend's banded resizes run both
// passes, as the CPU does: each band's source rows go through the horizontal pass,
// then the band's output rows through the vertical pass, so that the whole
// out_w x in_h intermediate is never held.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vellum/ops/vlm_resize.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// How many source rows a band may read: about 1 MiB of intermediate rows of
// `inter_row` bytes, or 32 filter heights where those are more.
inline std::uint64_t band_row_budget(std::size_t inter_row, const vellum::ops::vlm_resize::FilterCoeffs& vc) {
    constexpr std::size_t BAND_BYTES = std::size_t{1} << 20;
    constexpr std::uint64_t BAND_HEIGHTS = 32;
    std::uint64_t tallest = 0;
    for (std::uint64_t n : vc.tap_count) tallest = std::max(tallest, n);
    return std::max<std::uint64_t>({BAND_BYTES / std::max<std::size_t>(inter_row, 1), BAND_HEIGHTS * tallest, 1});
}

// Output rows [y0, y1) and the source rows [lo, hi) they read (lo == hi == 0 when
// they read none).
struct OutputBand {
    std::uint32_t y0;
    std::uint64_t lo, hi;
};

// The band that ends at output row y1 (exclusive, y1 > 0): rows are added upwards
// while the source rows they read together span at most `budget` rows; the first
// row is always taken.
inline OutputBand band_ending_at(const vellum::ops::vlm_resize::FilterCoeffs& vc, std::uint32_t y1,
                                 std::uint64_t budget) {
    std::uint64_t lo = UINT64_MAX, hi = 0;
    std::uint32_t y0 = y1;
    while (y0 > 0) {
        std::uint64_t nlo = lo, nhi = hi;
        if (const std::uint64_t n = vc.tap_count[y0 - 1]; n != 0) {
            nlo = std::min(lo, vc.xmin[y0 - 1]);
            nhi = std::max(hi, vc.xmin[y0 - 1] + n);
        }
        if (y0 < y1 && nhi > nlo && nhi - nlo > budget) break;
        lo = nlo;
        hi = nhi;
        --y0;
    }
    if (hi <= lo) lo = hi = 0;
    return {y0, lo, hi};
}

}  // namespace vellum::compute::pool_simd::ops::adapters
