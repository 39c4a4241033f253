// Compares and select. A compare gives a mask of the operands' type: all bits of
// a lane set where the relation holds, else all clear. Float compares are false
// when either lane is NaN. `select(mask, yes, no)` takes each bit from `yes`
// where the mask bit is set, else from `no`.
#pragma once

#include <cstring>
#include <type_traits>

#include "vellum/compute/pool_simd/vec/logic.hpp"

namespace vellum::compute::pool_simd::vec {

namespace scalar {
namespace detail {
// Builds an all-ones or all-zero pattern as wide as T and copies its bytes into T. Float lanes
// thus get the bit pattern with no value conversion; all ones in a float is a NaN pattern.
template <class T>
[[gnu::always_inline]] inline T mask_lane(bool on) noexcept {
    using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                    std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                                       std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
    // ~Bits{0} promotes to int for 8- and 16-bit Bits, so the cast brings it back to the lane
    // width.
    const Bits b = on ? static_cast<Bits>(~Bits{0}) : Bits{0};
    T t;
    std::memcpy(&t, &b, sizeof t);
    return t;
}
template <class T, class F>
[[gnu::always_inline]] inline vec128<T> relation(vec128<T> a, vec128<T> b, F f) noexcept {
    // Overwrites a's lanes with masks. A NaN operand makes ==, < and > false, so that lane comes
    // out all clear.
    for (std::size_t i = 0; i < a.lanes; ++i) a.raw[i] = mask_lane<T>(f(a.raw[i], b.raw[i]));
    return a;
}
}  // namespace detail
// ---- eq / lt / gt: lane masks of a == b, a < b, a > b.
template <class T>
[[gnu::always_inline]] inline vec128<T> eq(vec128<T> a, vec128<T> b) noexcept {
    // For floats, -0 and +0 compare equal, so that lane is all set.
    return detail::relation(a, b, [](T x, T y) { return x == y; });
}
template <class T>
[[gnu::always_inline]] inline vec128<T> lt(vec128<T> a, vec128<T> b) noexcept {
    return detail::relation(a, b, [](T x, T y) { return x < y; });
}
template <class T>
[[gnu::always_inline]] inline vec128<T> gt(vec128<T> a, vec128<T> b) noexcept {
    return detail::relation(a, b, [](T x, T y) { return x > y; });
}
// ---- select: bits of yes where the mask is set, of no elsewhere.
template <class T>
[[gnu::always_inline]] inline vec128<T> select(vec128<T> mask, vec128<T> yes, vec128<T> no) noexcept {
    // Each bit is taken from yes or no independently. This works for any lane type, and a mask
    // that is not whole lanes blends bits within a lane.
    return bit_or(bit_and(mask, yes), bit_andnot(mask, no));
}
}  // namespace scalar

#if VELLUM_VEC_SSE41
namespace sse41 {
// One cmpeq per lane width, shared by signed and unsigned lanes.
[[gnu::always_inline]] inline u8x16 eq(u8x16 a, u8x16 b) noexcept { return {_mm_cmpeq_epi8(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u16x8 eq(u16x8 a, u16x8 b) noexcept { return {_mm_cmpeq_epi16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 eq(i16x8 a, i16x8 b) noexcept { return {_mm_cmpeq_epi16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u32x4 eq(u32x4 a, u32x4 b) noexcept { return {_mm_cmpeq_epi32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i32x4 eq(i32x4 a, i32x4 b) noexcept { return {_mm_cmpeq_epi32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f32x4 eq(f32x4 a, f32x4 b) noexcept { return {_mm_cmpeq_ps(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f64x2 eq(f64x2 a, f64x2 b) noexcept { return {_mm_cmpeq_pd(a.raw, b.raw)}; }
// SSE has only signed integer greater-than, so the signed lanes map to it directly.
[[gnu::always_inline]] inline i16x8 gt(i16x8 a, i16x8 b) noexcept { return {_mm_cmpgt_epi16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i32x4 gt(i32x4 a, i32x4 b) noexcept { return {_mm_cmpgt_epi32(a.raw, b.raw)}; }
// Unsigned lanes: flip the sign bit, then compare signed.
[[gnu::always_inline]] inline u8x16 gt(u8x16 a, u8x16 b) noexcept {
    // XOR with the sign bit maps unsigned order onto signed order. For u8 200 > 100, the lanes
    // become 72 and -28, and 72 > -28 holds.
    const __m128i s = _mm_set1_epi8(static_cast<char>(0x80));
    return {_mm_cmpgt_epi8(_mm_xor_si128(a.raw, s), _mm_xor_si128(b.raw, s))};
}
[[gnu::always_inline]] inline u16x8 gt(u16x8 a, u16x8 b) noexcept {
    const __m128i s = _mm_set1_epi16(static_cast<short>(0x8000));
    return {_mm_cmpgt_epi16(_mm_xor_si128(a.raw, s), _mm_xor_si128(b.raw, s))};
}
[[gnu::always_inline]] inline u32x4 gt(u32x4 a, u32x4 b) noexcept {
    // The same flip applies at 32 bits, using 0x80000000 as the sign bit.
    const __m128i s = _mm_set1_epi32(static_cast<int>(0x80000000u));
    return {_mm_cmpgt_epi32(_mm_xor_si128(a.raw, s), _mm_xor_si128(b.raw, s))};
}
// cmpgt_ps and cmpgt_pd are ordered compares, so a NaN lane gives a clear mask.
[[gnu::always_inline]] inline f32x4 gt(f32x4 a, f32x4 b) noexcept { return {_mm_cmpgt_ps(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f64x2 gt(f64x2 a, f64x2 b) noexcept { return {_mm_cmpgt_pd(a.raw, b.raw)}; }
template <class V>
[[gnu::always_inline]] inline V lt(V a, V b) noexcept {
    // lt swaps the operands of gt; a NaN lane is still false.
    return gt(b, a);
}
template <class V>
[[gnu::always_inline]] inline V select(V mask, V yes, V no) noexcept {
    // Every lane type is viewed as integer bits, so one and, andnot and or sequence serves all of
    // them. _mm_andnot_si128(m, n) computes ~m & n.
    return bitcast<V>(u8x16{_mm_or_si128(_mm_and_si128(detail::as_int(mask), detail::as_int(yes)),
                                         _mm_andnot_si128(detail::as_int(mask), detail::as_int(no)))});
}
}  // namespace sse41
#endif

#if VELLUM_VEC_NEON
namespace neon {
// vceqq returns unsigned masks. The signed and float forms reinterpret them back to the operand
// type without changing any bits.
[[gnu::always_inline]] inline u8x16 eq(u8x16 a, u8x16 b) noexcept { return {vceqq_u8(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u16x8 eq(u16x8 a, u16x8 b) noexcept { return {vceqq_u16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 eq(i16x8 a, i16x8 b) noexcept { return {vreinterpretq_s16_u16(vceqq_s16(a.raw, b.raw))}; }
[[gnu::always_inline]] inline u32x4 eq(u32x4 a, u32x4 b) noexcept { return {vceqq_u32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i32x4 eq(i32x4 a, i32x4 b) noexcept { return {vreinterpretq_s32_u32(vceqq_s32(a.raw, b.raw))}; }
[[gnu::always_inline]] inline f32x4 eq(f32x4 a, f32x4 b) noexcept { return {vreinterpretq_f32_u32(vceqq_f32(a.raw, b.raw))}; }
[[gnu::always_inline]] inline f64x2 eq(f64x2 a, f64x2 b) noexcept { return {vreinterpretq_f64_u64(vceqq_f64(a.raw, b.raw))}; }
// NEON has native unsigned compares, so no sign flip is needed here.
[[gnu::always_inline]] inline u8x16 gt(u8x16 a, u8x16 b) noexcept { return {vcgtq_u8(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u16x8 gt(u16x8 a, u16x8 b) noexcept { return {vcgtq_u16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 gt(i16x8 a, i16x8 b) noexcept { return {vreinterpretq_s16_u16(vcgtq_s16(a.raw, b.raw))}; }
[[gnu::always_inline]] inline u32x4 gt(u32x4 a, u32x4 b) noexcept { return {vcgtq_u32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i32x4 gt(i32x4 a, i32x4 b) noexcept { return {vreinterpretq_s32_u32(vcgtq_s32(a.raw, b.raw))}; }
[[gnu::always_inline]] inline f32x4 gt(f32x4 a, f32x4 b) noexcept { return {vreinterpretq_f32_u32(vcgtq_f32(a.raw, b.raw))}; }
[[gnu::always_inline]] inline f64x2 gt(f64x2 a, f64x2 b) noexcept { return {vreinterpretq_f64_u64(vcgtq_f64(a.raw, b.raw))}; }
template <class V>
[[gnu::always_inline]] inline V lt(V a, V b) noexcept {
    // As on SSE, lt swaps the operands of gt.
    return gt(b, a);
}
template <class V>
[[gnu::always_inline]] inline V select(V mask, V yes, V no) noexcept {
    // vbslq picks each bit from yes where the mask bit is set, else from no, in one instruction
    // over the bytes.
    return bitcast<V>(u8x16{vbslq_u8(detail::as_u8(mask), detail::as_u8(yes), detail::as_u8(no))});
}
}  // namespace neon
#endif

}  // namespace vellum::compute::pool_simd::vec
