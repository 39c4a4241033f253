// Loads, stores, constants and bit casts. The result type of a load or a
// constant cannot be deduced, so it is named: `load<u8x16>(p)`.
// Partial loads and stores (`load_partial`, `store_partial`) are composites in
// generic-inl.hpp: they go through a zeroed 16-byte block and never touch memory
// past the `n` lanes asked for.
#pragma once

#include <cstring>
#include <type_traits>

#include "vellum/compute/pool_simd/vec/types.hpp"

namespace vellum::compute::pool_simd::vec {

namespace scalar {
// ---- load: 16 bytes from p (no alignment needed) into the lanes, lane 0 first.
template <class V>
[[gnu::always_inline]] inline V load(const lane_t<V>* p) noexcept {
    V v;
    std::memcpy(v.raw.data(), p, VECTOR_BYTES);
    return v;
}
// ---- store: the lanes to 16 bytes at p (no alignment needed).
template <class T>
[[gnu::always_inline]] inline void store(vec128<T> v, T* p) noexcept {
    std::memcpy(p, v.raw.data(), VECTOR_BYTES);
}
// ---- zero: every lane 0 (+0.0 for floats).
template <class V>
[[gnu::always_inline]] inline V zero() noexcept {
    V v;
    v.raw.fill(lane_t<V>{0});
    return v;
}
// ---- set1: every lane x.
template <class V>
[[gnu::always_inline]] inline V set1(lane_t<V> x) noexcept {
    V v;
    v.raw.fill(x);
    return v;
}
// ---- bitcast: the same 16 bytes read as another vector type.
template <class To, class T>
[[gnu::always_inline]] inline To bitcast(vec128<T> v) noexcept {
    To r;
    std::memcpy(r.raw.data(), v.raw.data(), VECTOR_BYTES);
    return r;
}
}  // namespace scalar

#if VELLUM_VEC_SSE41
namespace sse41 {
template <class V>
[[gnu::always_inline]] inline V load(const lane_t<V>* p) noexcept {
    if constexpr (std::is_same_v<lane_t<V>, float>) return V{_mm_loadu_ps(p)};
    else if constexpr (std::is_same_v<lane_t<V>, double>) return V{_mm_loadu_pd(p)};
    else return V{_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
}
template <class V>
[[gnu::always_inline]] inline void store(V v, lane_t<V>* p) noexcept {
    if constexpr (std::is_same_v<lane_t<V>, float>) _mm_storeu_ps(p, v.raw);
    else if constexpr (std::is_same_v<lane_t<V>, double>) _mm_storeu_pd(p, v.raw);
    else _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v.raw);
}
template <class V>
[[gnu::always_inline]] inline V zero() noexcept {
    if constexpr (std::is_same_v<lane_t<V>, float>) return V{_mm_setzero_ps()};
    else if constexpr (std::is_same_v<lane_t<V>, double>) return V{_mm_setzero_pd()};
    else return V{_mm_setzero_si128()};
}
template <class V>
[[gnu::always_inline]] inline V set1(lane_t<V> x) noexcept {
    using T = lane_t<V>;
    if constexpr (std::is_same_v<T, float>) return V{_mm_set1_ps(x)};
    else if constexpr (std::is_same_v<T, double>) return V{_mm_set1_pd(x)};
    else if constexpr (sizeof(T) == 1) return V{_mm_set1_epi8(static_cast<char>(x))};
    else if constexpr (sizeof(T) == 2) return V{_mm_set1_epi16(static_cast<short>(x))};
    else return V{_mm_set1_epi32(static_cast<int>(x))};
}
namespace detail {
template <class V>
[[gnu::always_inline]] inline __m128i as_int(V v) noexcept {
    if constexpr (std::is_same_v<lane_t<V>, float>) return _mm_castps_si128(v.raw);
    else if constexpr (std::is_same_v<lane_t<V>, double>) return _mm_castpd_si128(v.raw);
    else return v.raw;
}
}  // namespace detail
template <class To, class From>
[[gnu::always_inline]] inline To bitcast(From v) noexcept {
    const __m128i i = detail::as_int(v);
    if constexpr (std::is_same_v<lane_t<To>, float>) return To{_mm_castsi128_ps(i)};
    else if constexpr (std::is_same_v<lane_t<To>, double>) return To{_mm_castsi128_pd(i)};
    else return To{i};
}
// Native: two 8-byte loads into the halves of one register (no trip through memory).
[[gnu::always_inline]] inline u8x16 load_halves(const std::uint8_t* lo, const std::uint8_t* hi) noexcept {
    const __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lo)));
    return u8x16{_mm_castpd_si128(_mm_loadh_pd(low, reinterpret_cast<const double*>(hi)))};
}
}  // namespace sse41
#endif

#if VELLUM_VEC_NEON
namespace neon {
// NEON loads and stores of any lane type are byte copies of the register.
template <class V>
[[gnu::always_inline]] inline V load(const lane_t<V>* p) noexcept {
    V v;
    std::memcpy(&v.raw, p, VECTOR_BYTES);
    return v;
}
template <class V>
[[gnu::always_inline]] inline void store(V v, lane_t<V>* p) noexcept {
    std::memcpy(p, &v.raw, VECTOR_BYTES);
}
template <class V>
[[gnu::always_inline]] inline V set1(lane_t<V> x) noexcept {
    using T = lane_t<V>;
    if constexpr (std::is_same_v<T, std::uint8_t>) return V{vdupq_n_u8(x)};
    else if constexpr (std::is_same_v<T, std::uint16_t>) return V{vdupq_n_u16(x)};
    else if constexpr (std::is_same_v<T, std::int16_t>) return V{vdupq_n_s16(x)};
    else if constexpr (std::is_same_v<T, std::uint32_t>) return V{vdupq_n_u32(x)};
    else if constexpr (std::is_same_v<T, std::int32_t>) return V{vdupq_n_s32(x)};
    else if constexpr (std::is_same_v<T, float>) return V{vdupq_n_f32(x)};
    else return V{vdupq_n_f64(x)};
}
template <class V>
[[gnu::always_inline]] inline V zero() noexcept {
    return set1<V>(lane_t<V>{0});
}
template <class To, class From>
[[gnu::always_inline]] inline To bitcast(From v) noexcept {
    To r;
    std::memcpy(&r.raw, &v.raw, VECTOR_BYTES);
    return r;
}
// Native: two 8-byte loads combined.
[[gnu::always_inline]] inline u8x16 load_halves(const std::uint8_t* lo, const std::uint8_t* hi) noexcept {
    return u8x16{vcombine_u8(vld1_u8(lo), vld1_u8(hi))};
}
}  // namespace neon
#endif

}  // namespace vellum::compute::pool_simd::vec
