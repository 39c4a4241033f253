// Products of adjacent 16-bit lane pairs: `mul_add_pairs(a, b)` gives the i32x4
// whose lane i is a[2i] b[2i] + a[2i+1] b[2i+1], each product exact in 32 bits
// and the sum wrapping (it leaves 32 bits only for -32768 x -32768 twice). One
// instruction on SSE2 (pmaddwd); two widening multiplies and a pairwise add on
// NEON.
#pragma once

#include <cstdint>

#include "vellum/compute/pool_simd/vec/types.hpp"

namespace vellum::compute::pool_simd::vec {

namespace scalar {
[[gnu::always_inline]] inline vec128<std::int32_t> mul_add_pairs(vec128<std::int16_t> a, vec128<std::int16_t> b) noexcept {
    vec128<std::int32_t> r;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto p0 = static_cast<std::uint32_t>(std::int32_t{a.raw[2 * i]} * b.raw[2 * i]);
        const auto p1 = static_cast<std::uint32_t>(std::int32_t{a.raw[2 * i + 1]} * b.raw[2 * i + 1]);
        r.raw[i] = static_cast<std::int32_t>(p0 + p1);
    }
    return r;
}
}  // namespace scalar

#if VELLUM_VEC_SSE41
namespace sse41 {
[[gnu::always_inline]] inline i32x4 mul_add_pairs(i16x8 a, i16x8 b) noexcept { return {_mm_madd_epi16(a.raw, b.raw)}; }
}  // namespace sse41
#endif

#if VELLUM_VEC_NEON
namespace neon {
[[gnu::always_inline]] inline i32x4 mul_add_pairs(i16x8 a, i16x8 b) noexcept {
    const int32x4_t lo = vmull_s16(vget_low_s16(a.raw), vget_low_s16(b.raw));
    const int32x4_t hi = vmull_high_s16(a.raw, b.raw);
    return {vpaddq_s32(lo, hi)};
}
}  // namespace neon
#endif

}  // namespace vellum::compute::pool_simd::vec
