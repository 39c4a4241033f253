// Bitwise operations on the 128 bits, for every vector type (floats included:
// masks from the compares are combined with these).
#pragma once

#include <cstring>

#include "vellum/compute/pool_simd/vec/memory.hpp"

namespace vellum::compute::pool_simd::vec {

namespace scalar {
namespace detail {
// Works on the object bytes through memcpy, so the same code serves integer and float lanes
// without reading floats as integers. f gets each byte pair promoted to unsigned, and its result
// is cut back to 8 bits, which drops the high bits that ~x sets. The result is written into a's
// storage, so the type T is kept.
template <class T, class F>
[[gnu::always_inline]] inline vec128<T> bytewise(vec128<T> a, vec128<T> b, F f) noexcept {
    std::uint8_t x[VECTOR_BYTES], y[VECTOR_BYTES];
    std::memcpy(x, a.raw.data(), VECTOR_BYTES);
    std::memcpy(y, b.raw.data(), VECTOR_BYTES);
    for (std::size_t i = 0; i < VECTOR_BYTES; ++i) x[i] = static_cast<std::uint8_t>(f(x[i], y[i]));
    std::memcpy(a.raw.data(), x, VECTOR_BYTES);
    return a;
}
}  // namespace detail
// ---- bit_and / bit_or / bit_xor: the bitwise operation on all 128 bits.
template <class T>
[[gnu::always_inline]] inline vec128<T> bit_and(vec128<T> a, vec128<T> b) noexcept {
    return detail::bytewise(a, b, [](unsigned x, unsigned y) { return x & y; });
}
template <class T>
[[gnu::always_inline]] inline vec128<T> bit_or(vec128<T> a, vec128<T> b) noexcept {
    return detail::bytewise(a, b, [](unsigned x, unsigned y) { return x | y; });
}
template <class T>
[[gnu::always_inline]] inline vec128<T> bit_xor(vec128<T> a, vec128<T> b) noexcept {
    return detail::bytewise(a, b, [](unsigned x, unsigned y) { return x ^ y; });
}
// ---- bit_andnot: (NOT a) AND b.
template <class T>
[[gnu::always_inline]] inline vec128<T> bit_andnot(vec128<T> a, vec128<T> b) noexcept {
    // Worked through one byte: x = 0x0f gives ~x = 0xfffffff0, and with y = 0xff the result is
    // 0xf0 after the 8-bit cast.
    return detail::bytewise(a, b, [](unsigned x, unsigned y) { return ~x & y; });
}
}  // namespace scalar

#if VELLUM_VEC_SSE41
namespace sse41 {
// as_int reinterprets float and double registers as integer ones, so one 128-bit integer
// instruction handles every lane type; bitcast turns the result back into V.
template <class V>
[[gnu::always_inline]] inline V bit_and(V a, V b) noexcept {
    return bitcast<V>(u8x16{_mm_and_si128(detail::as_int(a), detail::as_int(b))});
}
template <class V>
[[gnu::always_inline]] inline V bit_or(V a, V b) noexcept {
    return bitcast<V>(u8x16{_mm_or_si128(detail::as_int(a), detail::as_int(b))});
}
template <class V>
[[gnu::always_inline]] inline V bit_xor(V a, V b) noexcept {
    return bitcast<V>(u8x16{_mm_xor_si128(detail::as_int(a), detail::as_int(b))});
}
template <class V>
[[gnu::always_inline]] inline V bit_andnot(V a, V b) noexcept {
    // The intrinsic already computes (NOT first) AND second, so the operand order matches the
    // scalar half.
    return bitcast<V>(u8x16{_mm_andnot_si128(detail::as_int(a), detail::as_int(b))});
}
}  // namespace sse41
#endif

#if VELLUM_VEC_NEON
namespace neon {
namespace detail {
// Reinterprets any vector as bytes so the byte-wise NEON instructions serve every lane type.
template <class V>
[[gnu::always_inline]] inline uint8x16_t as_u8(V v) noexcept {
    return bitcast<u8x16>(v).raw;
}
}  // namespace detail
template <class V>
[[gnu::always_inline]] inline V bit_and(V a, V b) noexcept {
    return bitcast<V>(u8x16{vandq_u8(detail::as_u8(a), detail::as_u8(b))});
}
template <class V>
[[gnu::always_inline]] inline V bit_or(V a, V b) noexcept {
    return bitcast<V>(u8x16{vorrq_u8(detail::as_u8(a), detail::as_u8(b))});
}
template <class V>
[[gnu::always_inline]] inline V bit_xor(V a, V b) noexcept {
    return bitcast<V>(u8x16{veorq_u8(detail::as_u8(a), detail::as_u8(b))});
}
// Worked through one byte: a = 0x0f and b = 0xff give b AND NOT a = 0xf0, the same as the other
// halves.
template <class V>
[[gnu::always_inline]] inline V bit_andnot(V a, V b) noexcept {
    // vbic(x, y) is x AND NOT y.
    return bitcast<V>(u8x16{vbicq_u8(detail::as_u8(b), detail::as_u8(a))});
}
}  // namespace neon
#endif

}  // namespace vellum::compute::pool_simd::vec
