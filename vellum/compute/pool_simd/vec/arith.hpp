// Lane arithmetic. Integer add, sub, mul and shifts wrap (two's complement, low
// half of the product); the `_sat` forms clamp to the lane range. Float add, sub,
// mul, div and sqrt round once each and are never contracted into a fused operation;
// `mul_add` is the one fused operation (one rounding), on every target.
// `mul_hi` (the high 16 bits of the 32-bit product) and `avg_round` (the
// rounded mean) are composites in generic-inl.hpp, native on the vector halves.
#pragma once

#include <cmath>
#include <type_traits>

#include "pictor/cpu_clones.hpp"
#include "pictor/numeric.hpp"
#include "vellum/compute/pool_simd/vec/memory.hpp"

#if VELLUM_VEC_SSE41
#include <immintrin.h>
#endif

namespace vellum::compute::pool_simd::vec {

namespace scalar {
namespace detail {
// Works on a's by-value copy in place: lane i becomes f(a[i], b[i]), and the copy is returned. The
// lane count comes from the vec128 type.
template <class T, class F>
[[gnu::always_inline]] inline vec128<T> lanewise(vec128<T> a, vec128<T> b, F f) noexcept {
    for (std::size_t i = 0; i < a.lanes; ++i) a.raw[i] = f(a.raw[i], b.raw[i]);
    return a;
}
}  // namespace detail
// ---- add / sub: wrapping for integers, one IEEE rounding for floats.
template <class T>
[[gnu::always_inline]] inline vec128<T> add(vec128<T> a, vec128<T> b) noexcept {
    // Floats use plain + with one rounding. Integers go through wrapping_add, so u8 lanes 250 + 10
    // give 4.
    if constexpr (std::is_floating_point_v<T>) return detail::lanewise(a, b, [](T x, T y) { return x + y; });
    else return detail::lanewise(a, b, [](T x, T y) { return pictor::numeric::wrapping_add(x, y); });
}
template <class T>
[[gnu::always_inline]] inline vec128<T> sub(vec128<T> a, vec128<T> b) noexcept {
    // Integer lanes wrap the other way as well: u8 3 - 5 gives 254.
    if constexpr (std::is_floating_point_v<T>) return detail::lanewise(a, b, [](T x, T y) { return x - y; });
    else return detail::lanewise(a, b, [](T x, T y) { return pictor::numeric::wrapping_sub(x, y); });
}
// ---- mul: low half of the product for 16/32-bit integers; one rounding for floats.
template <class T>
    requires(sizeof(T) >= 2)
[[gnu::always_inline]] inline vec128<T> mul(vec128<T> a, vec128<T> b) noexcept {
    // The constraint keeps 8-bit lanes out. Integer products keep the low half: u16 300 * 300 =
    // 90000 wraps to 24464.
    if constexpr (std::is_floating_point_v<T>) return detail::lanewise(a, b, [](T x, T y) { return x * y; });
    else return detail::lanewise(a, b, [](T x, T y) { return pictor::numeric::wrapping_mul(x, y); });
}
// ---- div (f32x4, f64x2): the quotient rounded once.
template <class T>
    requires std::is_floating_point_v<T>
[[gnu::always_inline]] inline vec128<T> div(vec128<T> a, vec128<T> b) noexcept {
    // Each lane is one correctly rounded quotient, the same bits as the divide instructions of the
    // vector halves.
    return detail::lanewise(a, b, [](T x, T y) { return x / y; });
}
// ---- sqrt (f32x4, f64x2): the square root rounded once, as std::sqrt (NaN below -0).
template <class T>
    requires std::is_floating_point_v<T>
[[gnu::always_inline]] inline vec128<T> sqrt(vec128<T> a) noexcept {
    // -0 stays -0, and any negative value below it gives NaN.
    for (auto& x : a.raw) x = std::sqrt(x);
    return a;
}
// ---- add_sat / sub_sat (u8x16, u16x8, i16x8): the exact result clamped to the lane range.
template <class T>
    requires(std::is_integral_v<T> && sizeof(T) <= 2)
[[gnu::always_inline]] inline vec128<T> add_sat(vec128<T> a, vec128<T> b) noexcept {
    // Widening both lanes to int makes the exact sum representable before clamp_cast clamps it.
    // For example, u8 200 + 100 = 300 gives 255, and i16 -30000 + -10000 gives -32768.
    return detail::lanewise(a, b, [](T x, T y) { return pictor::numeric::clamp_cast<T>(int{x} + int{y}); });
}
template <class T>
    requires(std::is_integral_v<T> && sizeof(T) <= 2)
[[gnu::always_inline]] inline vec128<T> sub_sat(vec128<T> a, vec128<T> b) noexcept {
    // The same widening applies here: u8 5 - 10 = -5 clamps to 0.
    return detail::lanewise(a, b, [](T x, T y) { return pictor::numeric::clamp_cast<T>(int{x} - int{y}); });
}
// ---- shl<N> / shr<N> (16/32-bit lanes): shift by N < lane bits; shr is logical
// for unsigned lanes and arithmetic for signed ones.
template <int N, class T>
    requires(std::is_integral_v<T> && sizeof(T) >= 2 && N >= 0 && N < 8 * static_cast<int>(sizeof(T)))
[[gnu::always_inline]] inline vec128<T> shl(vec128<T> a) noexcept {
    using U = std::make_unsigned_t<T>;
    // The shift runs in the unsigned type, so a negative signed lane is never shifted and
    // overflowed bits simply drop. For example, i16 0x4000 << 2 gives 0.
    for (auto& x : a.raw) x = static_cast<T>(static_cast<U>(static_cast<U>(x) << N));
    return a;
}
template <int N, class T>
    requires(std::is_integral_v<T> && sizeof(T) >= 2 && N >= 0 && N < 8 * static_cast<int>(sizeof(T)))
[[gnu::always_inline]] inline vec128<T> shr(vec128<T> a) noexcept {
    // >> is arithmetic on signed values and logical on unsigned ones, so i16 -8 >> 1 gives -4 and
    // u16 0xFFF8 >> 1 gives 0x7FFC. A 16-bit lane promotes to int first, which keeps its value, so
    // the result is unchanged.
    for (auto& x : a.raw) x = static_cast<T>(x >> N);
    return a;
}
// ---- mul_add (f32x4, f64x2): a * b + c with one rounding.
template <class T>
    requires std::is_floating_point_v<T>
[[gnu::always_inline]] inline vec128<T> mul_add(vec128<T> a, vec128<T> b, vec128<T> c) noexcept {
    // std::fma rounds once per lane, so results match the fused instructions of the vector halves
    // bit for bit.
    for (std::size_t i = 0; i < a.lanes; ++i) a.raw[i] = std::fma(a.raw[i], b.raw[i], c.raw[i]);
    return a;
}
}  // namespace scalar

#if VELLUM_VEC_SSE41
namespace sse41 {
// Each operation is one SSE intrinsic. Signed and unsigned lanes share the add and sub
// instructions, because two's-complement wrapping gives identical bits either way.
[[gnu::always_inline]] inline u8x16 add(u8x16 a, u8x16 b) noexcept { return {_mm_add_epi8(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u16x8 add(u16x8 a, u16x8 b) noexcept { return {_mm_add_epi16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 add(i16x8 a, i16x8 b) noexcept { return {_mm_add_epi16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u32x4 add(u32x4 a, u32x4 b) noexcept { return {_mm_add_epi32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i32x4 add(i32x4 a, i32x4 b) noexcept { return {_mm_add_epi32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f32x4 add(f32x4 a, f32x4 b) noexcept { return {_mm_add_ps(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f64x2 add(f64x2 a, f64x2 b) noexcept { return {_mm_add_pd(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u8x16 sub(u8x16 a, u8x16 b) noexcept { return {_mm_sub_epi8(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u16x8 sub(u16x8 a, u16x8 b) noexcept { return {_mm_sub_epi16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 sub(i16x8 a, i16x8 b) noexcept { return {_mm_sub_epi16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u32x4 sub(u32x4 a, u32x4 b) noexcept { return {_mm_sub_epi32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i32x4 sub(i32x4 a, i32x4 b) noexcept { return {_mm_sub_epi32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f32x4 sub(f32x4 a, f32x4 b) noexcept { return {_mm_sub_ps(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f64x2 sub(f64x2 a, f64x2 b) noexcept { return {_mm_sub_pd(a.raw, b.raw)}; }
// mullo keeps the low 16 or 32 bits of each product, the same for both signs. There is no 8-bit
// multiply here.
[[gnu::always_inline]] inline u16x8 mul(u16x8 a, u16x8 b) noexcept { return {_mm_mullo_epi16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 mul(i16x8 a, i16x8 b) noexcept { return {_mm_mullo_epi16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u32x4 mul(u32x4 a, u32x4 b) noexcept { return {_mm_mullo_epi32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i32x4 mul(i32x4 a, i32x4 b) noexcept { return {_mm_mullo_epi32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f32x4 mul(f32x4 a, f32x4 b) noexcept { return {_mm_mul_ps(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f64x2 mul(f64x2 a, f64x2 b) noexcept { return {_mm_mul_pd(a.raw, b.raw)}; }
// Divide and square root round correctly once per lane, matching the scalar half.
[[gnu::always_inline]] inline f32x4 div(f32x4 a, f32x4 b) noexcept { return {_mm_div_ps(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f64x2 div(f64x2 a, f64x2 b) noexcept { return {_mm_div_pd(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f32x4 sqrt(f32x4 a) noexcept { return {_mm_sqrt_ps(a.raw)}; }
[[gnu::always_inline]] inline f64x2 sqrt(f64x2 a) noexcept { return {_mm_sqrt_pd(a.raw)}; }
// adds_epu and adds_epi clamp to the unsigned or the signed range, chosen by the lane type of the
// overload.
[[gnu::always_inline]] inline u8x16 add_sat(u8x16 a, u8x16 b) noexcept { return {_mm_adds_epu8(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u16x8 add_sat(u16x8 a, u16x8 b) noexcept { return {_mm_adds_epu16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 add_sat(i16x8 a, i16x8 b) noexcept { return {_mm_adds_epi16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u8x16 sub_sat(u8x16 a, u8x16 b) noexcept { return {_mm_subs_epu8(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u16x8 sub_sat(u16x8 a, u16x8 b) noexcept { return {_mm_subs_epu16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 sub_sat(i16x8 a, i16x8 b) noexcept { return {_mm_subs_epi16(a.raw, b.raw)}; }
// N is a compile-time immediate. Lanes of 2 bytes use the 16-bit shift, and every other lane type
// takes the 32-bit one.
template <int N, class V>
[[gnu::always_inline]] inline V shl(V a) noexcept {
    if constexpr (sizeof(lane_t<V>) == 2) return {_mm_slli_epi16(a.raw, N)};
    else return {_mm_slli_epi32(a.raw, N)};
}
// srli shifts logically for unsigned lanes and srai shifts arithmetically for signed ones. The
// final else serves i32 lanes.
template <int N, class V>
[[gnu::always_inline]] inline V shr(V a) noexcept {
    using T = lane_t<V>;
    if constexpr (std::is_same_v<T, std::uint16_t>) return {_mm_srli_epi16(a.raw, N)};
    else if constexpr (std::is_same_v<T, std::int16_t>) return {_mm_srai_epi16(a.raw, N)};
    else if constexpr (std::is_same_v<T, std::uint32_t>) return {_mm_srli_epi32(a.raw, N)};
    else return {_mm_srai_epi32(a.raw, N)};
}
// Native: the high half of the 16-bit product.
[[gnu::always_inline]] inline u16x8 mul_hi(u16x8 a, u16x8 b) noexcept { return {_mm_mulhi_epu16(a.raw, b.raw)}; }
// The signed form takes the high half of the signed 32-bit product; the unsigned form above uses
// the unsigned product, so u16 0x8000 * 4 = 0x20000 gives 2.
[[gnu::always_inline]] inline i16x8 mul_hi(i16x8 a, i16x8 b) noexcept { return {_mm_mulhi_epi16(a.raw, b.raw)}; }
// Native: the rounded mean.
[[gnu::always_inline]] inline u8x16 avg_round(u8x16 a, u8x16 b) noexcept { return {_mm_avg_epu8(a.raw, b.raw)}; }
// Both forms give (a + b + 1) >> 1 without losing the carry: u8 1 and 2 give 2, and 255 and 255
// give 255.
[[gnu::always_inline]] inline u16x8 avg_round(u16x8 a, u16x8 b) noexcept { return {_mm_avg_epu16(a.raw, b.raw)}; }

namespace detail {
// The fused forms, for processors with FMA3 (asked once, through the one
// instruction-set switch; its test switch forces the per-lane path).
[[gnu::target("fma")]] inline __m128 fma_ps(__m128 a, __m128 b, __m128 c) noexcept { return _mm_fmadd_ps(a, b, c); }
// target("fma") lets only these two functions use FMA3 instructions while the rest stays SSE4.1.
// They may run only after have_fma() has returned true.
[[gnu::target("fma")]] inline __m128d fma_pd(__m128d a, __m128d b, __m128d c) noexcept {
    return _mm_fmadd_pd(a, b, c);
}
// Requires the whole x86-64-v3 level, which includes FMA3, rather than testing the FMA bit alone.
[[gnu::always_inline]] inline bool have_fma() noexcept { return pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3); }
// The per-lane forms: std::fma rounds once, as the instruction does.
[[gnu::always_inline]] inline __m128 fma_lanes_ps(__m128 a, __m128 b, __m128 c) noexcept {
    // The lanes spill to arrays so std::fma can run on each. alignas(16) is needed because
    // _mm_store_ps and _mm_load_ps require 16-byte aligned addresses.
    alignas(16) float x[4], y[4], z[4];
    _mm_store_ps(x, a);
    _mm_store_ps(y, b);
    _mm_store_ps(z, c);
    for (int i = 0; i < 4; ++i) x[i] = std::fma(x[i], y[i], z[i]);
    return _mm_load_ps(x);
}
[[gnu::always_inline]] inline __m128d fma_lanes_pd(__m128d a, __m128d b, __m128d c) noexcept {
    // The same spill for the two double lanes, again 16-byte aligned for the aligned store and
    // load.
    alignas(16) double x[2], y[2], z[2];
    _mm_store_pd(x, a);
    _mm_store_pd(y, b);
    _mm_store_pd(z, c);
    for (int i = 0; i < 2; ++i) x[i] = std::fma(x[i], y[i], z[i]);
    return _mm_load_pd(x);
}
}  // namespace detail
[[gnu::always_inline]] inline f32x4 mul_add(f32x4 a, f32x4 b, f32x4 c) noexcept {
    // The processor check runs on each call. Both branches round once per lane, so the result is
    // bit-identical whichever one runs.
    if (detail::have_fma()) return {detail::fma_ps(a.raw, b.raw, c.raw)};
    return {detail::fma_lanes_ps(a.raw, b.raw, c.raw)};
}
[[gnu::always_inline]] inline f64x2 mul_add(f64x2 a, f64x2 b, f64x2 c) noexcept {
    // The same choice for f64 lanes, with the same single rounding on both paths.
    if (detail::have_fma()) return {detail::fma_pd(a.raw, b.raw, c.raw)};
    return {detail::fma_lanes_pd(a.raw, b.raw, c.raw)};
}
}  // namespace sse41
#endif

#if VELLUM_VEC_NEON
namespace neon {
// Each operation maps to one NEON intrinsic. The u or s variant follows the lane type, though add
// and sub produce the same bits either way.
[[gnu::always_inline]] inline u8x16 add(u8x16 a, u8x16 b) noexcept { return {vaddq_u8(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u16x8 add(u16x8 a, u16x8 b) noexcept { return {vaddq_u16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 add(i16x8 a, i16x8 b) noexcept { return {vaddq_s16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u32x4 add(u32x4 a, u32x4 b) noexcept { return {vaddq_u32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i32x4 add(i32x4 a, i32x4 b) noexcept { return {vaddq_s32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f32x4 add(f32x4 a, f32x4 b) noexcept { return {vaddq_f32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f64x2 add(f64x2 a, f64x2 b) noexcept { return {vaddq_f64(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u8x16 sub(u8x16 a, u8x16 b) noexcept { return {vsubq_u8(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u16x8 sub(u16x8 a, u16x8 b) noexcept { return {vsubq_u16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 sub(i16x8 a, i16x8 b) noexcept { return {vsubq_s16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u32x4 sub(u32x4 a, u32x4 b) noexcept { return {vsubq_u32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i32x4 sub(i32x4 a, i32x4 b) noexcept { return {vsubq_s32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f32x4 sub(f32x4 a, f32x4 b) noexcept { return {vsubq_f32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f64x2 sub(f64x2 a, f64x2 b) noexcept { return {vsubq_f64(a.raw, b.raw)}; }
// vmulq keeps the low half of each product. As on SSE, there is no 8-bit multiply.
[[gnu::always_inline]] inline u16x8 mul(u16x8 a, u16x8 b) noexcept { return {vmulq_u16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 mul(i16x8 a, i16x8 b) noexcept { return {vmulq_s16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u32x4 mul(u32x4 a, u32x4 b) noexcept { return {vmulq_u32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i32x4 mul(i32x4 a, i32x4 b) noexcept { return {vmulq_s32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f32x4 mul(f32x4 a, f32x4 b) noexcept { return {vmulq_f32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f64x2 mul(f64x2 a, f64x2 b) noexcept { return {vmulq_f64(a.raw, b.raw)}; }
// vdivq and vsqrtq exist only on AArch64 and round correctly once per lane.
[[gnu::always_inline]] inline f32x4 div(f32x4 a, f32x4 b) noexcept { return {vdivq_f32(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f64x2 div(f64x2 a, f64x2 b) noexcept { return {vdivq_f64(a.raw, b.raw)}; }
[[gnu::always_inline]] inline f32x4 sqrt(f32x4 a) noexcept { return {vsqrtq_f32(a.raw)}; }
[[gnu::always_inline]] inline f64x2 sqrt(f64x2 a) noexcept { return {vsqrtq_f64(a.raw)}; }
// vqadd and vqsub clamp by the lane's signedness, as the scalar _sat forms do.
[[gnu::always_inline]] inline u8x16 add_sat(u8x16 a, u8x16 b) noexcept { return {vqaddq_u8(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u16x8 add_sat(u16x8 a, u16x8 b) noexcept { return {vqaddq_u16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 add_sat(i16x8 a, i16x8 b) noexcept { return {vqaddq_s16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u8x16 sub_sat(u8x16 a, u8x16 b) noexcept { return {vqsubq_u8(a.raw, b.raw)}; }
[[gnu::always_inline]] inline u16x8 sub_sat(u16x8 a, u16x8 b) noexcept { return {vqsubq_u16(a.raw, b.raw)}; }
[[gnu::always_inline]] inline i16x8 sub_sat(i16x8 a, i16x8 b) noexcept { return {vqsubq_s16(a.raw, b.raw)}; }
// Native: the rounded mean.
[[gnu::always_inline]] inline u8x16 avg_round(u8x16 a, u8x16 b) noexcept { return {vrhaddq_u8(a.raw, b.raw)}; }
// vrhadd gives (a + b + 1) >> 1 with the carry kept, the same as the SSE avg.
[[gnu::always_inline]] inline u16x8 avg_round(u16x8 a, u16x8 b) noexcept { return {vrhaddq_u16(a.raw, b.raw)}; }
template <int N, class V>
[[gnu::always_inline]] inline V shl(V a) noexcept {
    using T = lane_t<V>;
    // A shift by 0 is the identity, so a returns unchanged without an instruction.
    if constexpr (N == 0) return a;
    else if constexpr (std::is_same_v<T, std::uint16_t>) return {vshlq_n_u16(a.raw, N)};
    else if constexpr (std::is_same_v<T, std::int16_t>) return {vshlq_n_s16(a.raw, N)};
    else if constexpr (std::is_same_v<T, std::uint32_t>) return {vshlq_n_u32(a.raw, N)};
    else return {vshlq_n_s32(a.raw, N)};
}
template <int N, class V>
[[gnu::always_inline]] inline V shr(V a) noexcept {
    using T = lane_t<V>;
    // The immediate right shifts accept counts from 1 up to the lane width, so N == 0 must bypass
    // them. The signed intrinsics shift arithmetically and the unsigned ones logically.
    if constexpr (N == 0) return a;
    else if constexpr (std::is_same_v<T, std::uint16_t>) return {vshrq_n_u16(a.raw, N)};
    else if constexpr (std::is_same_v<T, std::int16_t>) return {vshrq_n_s16(a.raw, N)};
    else if constexpr (std::is_same_v<T, std::uint32_t>) return {vshrq_n_u32(a.raw, N)};
    else return {vshrq_n_s32(a.raw, N)};
}
// Native: AArch64 always has the fused multiply-add.
[[gnu::always_inline]] inline f32x4 mul_add(f32x4 a, f32x4 b, f32x4 c) noexcept { return {vfmaq_f32(c.raw, a.raw, b.raw)}; }
// vfmaq takes the addend first and returns c + a * b with one rounding. The arguments are
// reordered so that mul_add(a, b, c) keeps the scalar meaning.
[[gnu::always_inline]] inline f64x2 mul_add(f64x2 a, f64x2 b, f64x2 c) noexcept { return {vfmaq_f64(c.raw, a.raw, b.raw)}; }
}  // namespace neon
#endif

}  // namespace vellum::compute::pool_simd::vec
