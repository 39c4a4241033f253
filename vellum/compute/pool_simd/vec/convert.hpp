// Widening and narrowing between integer lane types.
//   widen_lo / widen_hi   the lower (upper) half of the lanes at twice the width,
//                         zero-extended for unsigned lanes, sign-extended for signed:
//                         u8x16 -> u16x8, u16x8 -> u32x4, i16x8 -> i32x4
//   narrow_sat_u8(a, b)   i16x8 pair -> u8x16, a's lanes first, clamped to 0..255
//   narrow_sat_i16(a, b)  i32x4 pair -> i16x8, clamped to -32768..32767
//   narrow_sat_u16(a, b)  i32x4 pair -> u16x8, clamped to 0..65535
// `narrow_trunc_u8` (u16x8 pair -> low bytes) is a composite in generic-inl.hpp.
#pragma once

#include "pictor/numeric.hpp"
#include "vellum/compute/pool_simd/vec/memory.hpp"

namespace vellum::compute::pool_simd::vec {

namespace scalar {
namespace detail {
// Copies W::lanes source lanes starting at lane `first` into W. The static_cast to the wider lane
// type zero-extends unsigned lanes and sign-extends signed ones. For example, a u8x16 with first =
// 8 gives a u16x8 of lanes 8..15. Callers pass 0 or half the source lane count, which keeps first
// + W::lanes within the source.
template <class W, class T>
[[gnu::always_inline]] inline W widen_half(vec128<T> v, std::size_t first) noexcept {
    W r;
    for (std::size_t i = 0; i < r.lanes; ++i) r.raw[i] = static_cast<lane_t<W>>(v.raw[first + i]);
    return r;
}
// The loop runs over h, the source lane count, so N must hold 2h lanes (two i32x4 give one i16x8).
// Lanes of a fill slots 0..h-1 and lanes of b fill h..2h-1, each narrowed through clamp_cast.
template <class N, class T>
[[gnu::always_inline]] inline N narrow_pair(vec128<T> a, vec128<T> b) noexcept {
    N r;
    constexpr std::size_t h = vec128<T>::lanes;
    for (std::size_t i = 0; i < h; ++i) {
        r.raw[i] = pictor::numeric::clamp_cast<lane_t<N>>(a.raw[i]);
        r.raw[h + i] = pictor::numeric::clamp_cast<lane_t<N>>(b.raw[i]);
    }
    return r;
}
}  // namespace detail
// ---- widen_lo / widen_hi.
[[gnu::always_inline]] inline u16x8 widen_lo(u8x16 v) noexcept { return detail::widen_half<u16x8>(v, 0); }
// The upper half starts at lane 8 for sixteen byte lanes and at lane 4 for the eight-lane inputs
// below.
[[gnu::always_inline]] inline u16x8 widen_hi(u8x16 v) noexcept { return detail::widen_half<u16x8>(v, 8); }
[[gnu::always_inline]] inline u32x4 widen_lo(u16x8 v) noexcept { return detail::widen_half<u32x4>(v, 0); }
[[gnu::always_inline]] inline u32x4 widen_hi(u16x8 v) noexcept { return detail::widen_half<u32x4>(v, 4); }
[[gnu::always_inline]] inline i32x4 widen_lo(i16x8 v) noexcept { return detail::widen_half<i32x4>(v, 0); }
[[gnu::always_inline]] inline i32x4 widen_hi(i16x8 v) noexcept { return detail::widen_half<i32x4>(v, 4); }
// ---- narrow_sat_u8 / narrow_sat_i16 / narrow_sat_u16.
[[gnu::always_inline]] inline u8x16 narrow_sat_u8(i16x8 a, i16x8 b) noexcept { return detail::narrow_pair<u8x16>(a, b); }
[[gnu::always_inline]] inline i16x8 narrow_sat_i16(i32x4 a, i32x4 b) noexcept { return detail::narrow_pair<i16x8>(a, b); }
[[gnu::always_inline]] inline u16x8 narrow_sat_u16(i32x4 a, i32x4 b) noexcept { return detail::narrow_pair<u16x8>(a, b); }
}  // namespace scalar

#if VELLUM_VEC_SSE41
namespace sse41 {
[[gnu::always_inline]] inline u16x8 widen_lo(u8x16 v) noexcept { return {_mm_cvtepu8_epi16(v.raw)}; }
// Interleaving the upper eight bytes with zero bytes puts a zero above each byte in little-endian
// order, which is the zero-extension; the cvtepu8 form reads only the low half.
[[gnu::always_inline]] inline u16x8 widen_hi(u8x16 v) noexcept { return {_mm_unpackhi_epi8(v.raw, _mm_setzero_si128())}; }
[[gnu::always_inline]] inline u32x4 widen_lo(u16x8 v) noexcept { return {_mm_cvtepu16_epi32(v.raw)}; }
// Same idea one size up: a zero 16-bit word goes above each of lanes 4..7.
[[gnu::always_inline]] inline u32x4 widen_hi(u16x8 v) noexcept { return {_mm_unpackhi_epi16(v.raw, _mm_setzero_si128())}; }
[[gnu::always_inline]] inline i32x4 widen_lo(i16x8 v) noexcept { return {_mm_cvtepi16_epi32(v.raw)}; }
// Unpacking v with itself puts each upper 16-bit lane in both halves of a 32-bit lane, and the
// arithmetic shift by 16 leaves the sign-extended copy. For example, -2 (0xfffe) becomes
// 0xfffefffe, and shifting right by 16 gives 0xfffffffe, which is -2.
[[gnu::always_inline]] inline i32x4 widen_hi(i16x8 v) noexcept { return {_mm_srai_epi32(_mm_unpackhi_epi16(v.raw, v.raw), 16)}; }
// The pack reads signed 16-bit lanes and saturates them to 0..255, with a in bytes 0-7 and b in
// bytes 8-15, matching narrow_pair's order.
[[gnu::always_inline]] inline u8x16 narrow_sat_u8(i16x8 a, i16x8 b) noexcept { return {_mm_packus_epi16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 narrow_sat_i16(i32x4 a, i32x4 b) noexcept { return {_mm_packs_epi32(a.raw, b.raw)}; }
// The unsigned-saturating 32-bit pack is an SSE4.1 instruction, which is why this half can map
// narrow_sat_u16 to one call.
[[gnu::always_inline]] inline u16x8 narrow_sat_u16(i32x4 a, i32x4 b) noexcept { return {_mm_packus_epi32(a.raw, b.raw)}; }
}  // namespace sse41
#endif

#if VELLUM_VEC_NEON
namespace neon {
[[gnu::always_inline]] inline u16x8 widen_lo(u8x16 v) noexcept { return {vmovl_u8(vget_low_u8(v.raw))}; }
// The high forms read the upper 64 bits directly, so no vget_high is needed.
[[gnu::always_inline]] inline u16x8 widen_hi(u8x16 v) noexcept { return {vmovl_high_u8(v.raw)}; }
[[gnu::always_inline]] inline u32x4 widen_lo(u16x8 v) noexcept { return {vmovl_u16(vget_low_u16(v.raw))}; }
[[gnu::always_inline]] inline u32x4 widen_hi(u16x8 v) noexcept { return {vmovl_high_u16(v.raw)}; }
[[gnu::always_inline]] inline i32x4 widen_lo(i16x8 v) noexcept { return {vmovl_s16(vget_low_s16(v.raw))}; }
[[gnu::always_inline]] inline i32x4 widen_hi(i16x8 v) noexcept { return {vmovl_high_s16(v.raw)}; }
// The first saturating narrow (signed to unsigned) fills the low eight bytes from a, and the high
// form appends b's narrowed lanes above them.
[[gnu::always_inline]] inline u8x16 narrow_sat_u8(i16x8 a, i16x8 b) noexcept { return {vqmovun_high_s16(vqmovun_s16(a.raw), b.raw)}; }
[[gnu::always_inline]] inline i16x8 narrow_sat_i16(i32x4 a, i32x4 b) noexcept { return {vqmovn_high_s32(vqmovn_s32(a.raw), b.raw)}; }
[[gnu::always_inline]] inline u16x8 narrow_sat_u16(i32x4 a, i32x4 b) noexcept { return {vqmovun_high_s32(vqmovun_s32(a.raw), b.raw)}; }
}  // namespace neon
#endif

}  // namespace vellum::compute::pool_simd::vec
