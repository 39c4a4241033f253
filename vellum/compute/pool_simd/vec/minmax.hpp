// Minimum and maximum. Integer `min`/`max` compare lane values (u8x16 … i32x4).
// Float `min_num`/`max_num` order -0 below +0 and prefer a number to NaN (NaN
// only when both lanes are NaN); they are composites in generic-inl.hpp, built on
// the compares, so every target gives the same bits.
#pragma once

#include <algorithm>
#include <type_traits>

#include "vellum/compute/pool_simd/vec/compare.hpp"

namespace vellum::compute::pool_simd::vec {

namespace scalar {
// ---- min / max (integer lanes).
template <class T>
    requires std::is_integral_v<T>
[[gnu::always_inline]] inline vec128<T> min(vec128<T> a, vec128<T> b) noexcept {
    // Each lane takes the smaller value under T's own ordering, so the same bits compare
    // differently by signedness. In i16 lanes, −1 and 5 give −1; read as u16 (65535 and 5), they
    // give 5. a is a copy, so it is overwritten and returned.
    for (std::size_t i = 0; i < a.lanes; ++i) a.raw[i] = std::min(a.raw[i], b.raw[i]);
    return a;
}
template <class T>
    requires std::is_integral_v<T>
[[gnu::always_inline]] inline vec128<T> max(vec128<T> a, vec128<T> b) noexcept {
    // This is the same lane loop with std::max; the vector halves below must give these exact
    // results for every lane type they cover.
    for (std::size_t i = 0; i < a.lanes; ++i) a.raw[i] = std::max(a.raw[i], b.raw[i]);
    return a;
}
}  // namespace scalar

#if VELLUM_VEC_SSE41
namespace sse41 {
// Each overload picks its instruction by lane width and signedness; the u16 and both 32-bit forms
// are SSE4.1 instructions. There are plain overloads for the five integer types and no template,
// so any other lane type has no min/max here.
[[gnu::always_inline]] inline u8x16 min(u8x16 a, u8x16 b) noexcept { return {_mm_min_epu8(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u16x8 min(u16x8 a, u16x8 b) noexcept { return {_mm_min_epu16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 min(i16x8 a, i16x8 b) noexcept { return {_mm_min_epi16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u32x4 min(u32x4 a, u32x4 b) noexcept { return {_mm_min_epu32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i32x4 min(i32x4 a, i32x4 b) noexcept { return {_mm_min_epi32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u8x16 max(u8x16 a, u8x16 b) noexcept { return {_mm_max_epu8(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u16x8 max(u16x8 a, u16x8 b) noexcept { return {_mm_max_epu16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 max(i16x8 a, i16x8 b) noexcept { return {_mm_max_epi16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u32x4 max(u32x4 a, u32x4 b) noexcept { return {_mm_max_epu32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i32x4 max(i32x4 a, i32x4 b) noexcept { return {_mm_max_epi32(a.raw, b.raw)}; }
}  // namespace sse41
#endif

#if VELLUM_VEC_NEON
namespace neon {
// NEON has one instruction per width and signedness, so each overload maps one to one, matching
// the five SSE overloads.
[[gnu::always_inline]] inline u8x16 min(u8x16 a, u8x16 b) noexcept { return {vminq_u8(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u16x8 min(u16x8 a, u16x8 b) noexcept { return {vminq_u16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 min(i16x8 a, i16x8 b) noexcept { return {vminq_s16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u32x4 min(u32x4 a, u32x4 b) noexcept { return {vminq_u32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i32x4 min(i32x4 a, i32x4 b) noexcept { return {vminq_s32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u8x16 max(u8x16 a, u8x16 b) noexcept { return {vmaxq_u8(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u16x8 max(u16x8 a, u16x8 b) noexcept { return {vmaxq_u16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 max(i16x8 a, i16x8 b) noexcept { return {vmaxq_s16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u32x4 max(u32x4 a, u32x4 b) noexcept { return {vmaxq_u32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i32x4 max(i32x4 a, i32x4 b) noexcept { return {vmaxq_s32(a.raw, b.raw)}; }
}  // namespace neon
#endif

}  // namespace vellum::compute::pool_simd::vec
