// The 22-bit fixed-point arithmetic of the 8-bit resize passes
// (vellum::ops::resize::fixed_point): a weighted sum S of 8-bit samples becomes
// the byte clip8((S + 2^21) >> 22), with an arithmetic (flooring) shift.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vellum/numeric.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::ops::resize::fixed_point {

inline constexpr std::int64_t ROUND = 2097152;  // 2^21, half of the 2^22 weight scale

// The row loops around it vectorise: numeric::clamp_byte is a maximum and a
// minimum per vector.
template <typename Acc>
inline std::uint8_t clip8(Acc s) noexcept {
    return numeric::clamp_byte((s + static_cast<Acc>(ROUND)) >> 22);  // arithmetic shift: floor
}

// True when every weighted sum of one axis, rounding term included, fits a signed
// 32-bit accumulator, so that the sums may be computed in 32 bits with 32-bit
// weights and give the same bytes as in 64 bits.
//
// The bound: let P and N be the sums of a position's positive and negative
// weights. With samples in [0, 255], every partial sum of the position's products,
// in any order, lies in [-255 N, 255 P], and each single product within that too.
// So with W = the largest P or N over all positions, all sums and products lie in
// [-255 W, 255 W], and adding ROUND keeps them below 255 W + 2^21; when that is
// below 2^31 - 1 nothing overflows. Each weight is then at most W in magnitude, so
// it fits 32 bits as well. (The tables' weights sum to about 2^22 per position, so
// W is about 2^22 for the positive filters and a little above it for those with
// negative lobes: 255 W is near 2^30, well inside.) A position with an absurd
// weight sum (beyond 2^40) ends the check early: such a table takes 64 bits.
inline bool fits_i32(const vlm_resize::FilterCoeffs& c) {
    std::int64_t worst = 0;
    for (std::size_t i = 0; i < c.tap_count.size(); ++i) {
        std::int64_t pos = 0, neg = 0;
        for (std::uint64_t k = 0; k < c.tap_count[i]; ++k) {
            const std::int64_t w = c.weights[c.weight_offset[i] + k];
            (w > 0 ? pos : neg) += w;
        }
        worst = std::max({worst, pos, -neg});
        if (worst > (std::int64_t{1} << 40)) return false;
    }
    return worst * 255 + ROUND < (std::int64_t{1} << 31) - 1;
}

// The same bound for one window of n weights.
inline bool window_fits_i32(const std::int32_t* w, std::size_t n) {
    std::int64_t pos = 0, neg = 0;
    for (std::size_t t = 0; t < n; ++t) (w[t] > 0 ? pos : neg) += w[t];
    return std::max(pos, -neg) * 255 + ROUND < (std::int64_t{1} << 31) - 1;
}

}  // namespace vellum::ops::resize::fixed_point
