// Lane shuffles. `zip_lo(a, b)` interleaves the lower halves of a and b
// (a0 b0 a1 b1 ...), `zip_hi` the upper halves; for 8-, 16- and 32-bit lanes.
// `bytes_from<K>(a, b)` (0 <= K <= 16) is the 16 bytes from byte K of a then b:
// a_K .. a_15 b_0 .. b_(K-1).
#pragma once

#include <type_traits>

#include "vellum/compute/pool_simd/vec/memory.hpp"

namespace vellum::compute::pool_simd::vec {

namespace scalar {
// ---- zip_lo / zip_hi: a0 b0 a1 b1 ... from the lower (upper) halves.
template <class T>
    requires std::is_integral_v<T>
[[gnu::always_inline]] inline vec128<T> zip_lo(vec128<T> a, vec128<T> b) noexcept {
    // r starts uninitialised, but the loop writes every lane: lanes / 2 pairs fill all lanes. For
    // u16x8 with a = 0..7 and b = 10..17, the result is 0 10 1 11 2 12 3 13.
    vec128<T> r;
    for (std::size_t i = 0; i < r.lanes / 2; ++i) {
        r.raw[2 * i] = a.raw[i];
        r.raw[2 * i + 1] = b.raw[i];
    }
    return r;
}
template <class T>
    requires std::is_integral_v<T>
[[gnu::always_inline]] inline vec128<T> zip_hi(vec128<T> a, vec128<T> b) noexcept {
    vec128<T> r;
    // h is the first lane of the upper half. For u32x4, h = 2, so the result is a2 b2 a3 b3.
    constexpr std::size_t h = vec128<T>::lanes / 2;
    for (std::size_t i = 0; i < h; ++i) {
        r.raw[2 * i] = a.raw[h + i];
        r.raw[2 * i + 1] = b.raw[h + i];
    }
    return r;
}
template <std::size_t K>
    requires(K <= 16)
[[gnu::always_inline]] inline u8x16 bytes_from(u8x16 a, u8x16 b) noexcept {
    u8x16 r;
    // Index i + K below 16 reads a, otherwise b at i + K − 16. With K = 3 the result is a3..a15
    // then b0 b1 b2; K = 0 returns a, and K = 16 returns b.
    for (std::size_t i = 0; i < 16; ++i) r.raw[i] = i + K < 16 ? a.raw[i + K] : b.raw[i + K - 16];
    return r;
}
}  // namespace scalar

#if VELLUM_VEC_SSE41
namespace sse41 {
template <class V>
    requires std::is_integral_v<lane_t<V>>
[[gnu::always_inline]] inline V zip_lo(V a, V b) noexcept {
    // All the integer types share __m128i, so lane width alone picks the unpack instruction and
    // signedness plays no part. The else branch serves 4-byte lanes, the widest integer lanes
    // among the types.
    constexpr std::size_t s = sizeof(lane_t<V>);
    if constexpr (s == 1) return {_mm_unpacklo_epi8(a.raw, b.raw)};
    else if constexpr (s == 2) return {_mm_unpacklo_epi16(a.raw, b.raw)};
    else return {_mm_unpacklo_epi32(a.raw, b.raw)};
}
template <class V>
    requires std::is_integral_v<lane_t<V>>
[[gnu::always_inline]] inline V zip_hi(V a, V b) noexcept {
    constexpr std::size_t s = sizeof(lane_t<V>);
    if constexpr (s == 1) return {_mm_unpackhi_epi8(a.raw, b.raw)};
    else if constexpr (s == 2) return {_mm_unpackhi_epi16(a.raw, b.raw)};
    else return {_mm_unpackhi_epi32(a.raw, b.raw)};
}
template <std::size_t K>
    requires(K <= 16)
[[gnu::always_inline]] inline u8x16 bytes_from(u8x16 a, u8x16 b) noexcept {
    // palignr joins b (high) and a (low) into 32 bytes and shifts right by K bytes, which gives
    // a_K..a_15 b_0..b_(K−1); K = 16 yields b.
    return {_mm_alignr_epi8(b.raw, a.raw, K)};
}
}  // namespace sse41
#endif

#if VELLUM_VEC_NEON
namespace neon {
// zip1 interleaves the low halves and zip2 (below) the high halves, one overload per integer type.
[[gnu::always_inline]] inline u8x16 zip_lo(u8x16 a, u8x16 b) noexcept { return {vzip1q_u8(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u16x8 zip_lo(u16x8 a, u16x8 b) noexcept { return {vzip1q_u16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 zip_lo(i16x8 a, i16x8 b) noexcept { return {vzip1q_s16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u32x4 zip_lo(u32x4 a, u32x4 b) noexcept { return {vzip1q_u32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i32x4 zip_lo(i32x4 a, i32x4 b) noexcept { return {vzip1q_s32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u8x16 zip_hi(u8x16 a, u8x16 b) noexcept { return {vzip2q_u8(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u16x8 zip_hi(u16x8 a, u16x8 b) noexcept { return {vzip2q_u16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 zip_hi(i16x8 a, i16x8 b) noexcept { return {vzip2q_s16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u32x4 zip_hi(u32x4 a, u32x4 b) noexcept { return {vzip2q_u32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i32x4 zip_hi(i32x4 a, i32x4 b) noexcept { return {vzip2q_s32(a.raw, b.raw)}; }
template <std::size_t K>
    requires(K <= 16)
[[gnu::always_inline]] inline u8x16 bytes_from(u8x16 a, u8x16 b) noexcept {
    // vextq_u8 takes an immediate only in 0..15, so K = 16 returns b directly, as the byte formula
    // gives.
    if constexpr (K == 16) return b;
    else return {vextq_u8(a.raw, b.raw, K)};
}
}  // namespace neon
#endif

}  // namespace vellum::compute::pool_simd::vec
