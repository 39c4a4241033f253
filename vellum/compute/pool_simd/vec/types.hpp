// The vector types: seven 128-bit vectors, each a one-member struct around the
// target's register, in three halves that define the same names:
//
//   scalar  plain arrays, on every machine (the layer tests and the sanitizers run it)
//   sse41   SSE2..SSE4.1 registers, compiled only where -msse4.1 is on
//   neon    AArch64 NEON registers
//
// `native` (vec.hpp) names the half the kernels run: sse41 or neon where the
// translation unit was compiled for it, else scalar. Every type carries its lane
// type (`lane_type`) and its lane count (`lanes`).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE4_1__)
#define VELLUM_VEC_SSE41 1
#include <smmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define VELLUM_VEC_NEON 1
#include <arm_neon.h>
#endif

namespace vellum::compute::pool_simd::vec {

// Every vector is 16 bytes; partial blocks and tails are counted in these.
inline constexpr std::size_t VECTOR_BYTES = 16;

template <class V>
using lane_t = typename V::lane_type;

namespace scalar {
template <class T>
struct vec128 {
    using lane_type = T;
    static constexpr std::size_t lanes = VECTOR_BYTES / sizeof(T);
    std::array<T, lanes> raw;
};
using u8x16 = vec128<std::uint8_t>;
using u16x8 = vec128<std::uint16_t>;
using i16x8 = vec128<std::int16_t>;
using u32x4 = vec128<std::uint32_t>;
using i32x4 = vec128<std::int32_t>;
using f32x4 = vec128<float>;
using f64x2 = vec128<double>;
}  // namespace scalar

#define VELLUM_VEC_TYPE(name, lane, reg)                                               \
    struct name {                                                                      \
        using lane_type = lane;                                                        \
        static constexpr std::size_t lanes = VECTOR_BYTES / sizeof(lane);              \
        reg raw;                                                                       \
    }

#if VELLUM_VEC_SSE41
namespace sse41 {
VELLUM_VEC_TYPE(u8x16, std::uint8_t, __m128i);
VELLUM_VEC_TYPE(u16x8, std::uint16_t, __m128i);
VELLUM_VEC_TYPE(i16x8, std::int16_t, __m128i);
VELLUM_VEC_TYPE(u32x4, std::uint32_t, __m128i);
VELLUM_VEC_TYPE(i32x4, std::int32_t, __m128i);
VELLUM_VEC_TYPE(f32x4, float, __m128);
VELLUM_VEC_TYPE(f64x2, double, __m128d);
}  // namespace sse41
#endif

#if VELLUM_VEC_NEON
namespace neon {
VELLUM_VEC_TYPE(u8x16, std::uint8_t, uint8x16_t);
VELLUM_VEC_TYPE(u16x8, std::uint16_t, uint16x8_t);
VELLUM_VEC_TYPE(i16x8, std::int16_t, int16x8_t);
VELLUM_VEC_TYPE(u32x4, std::uint32_t, uint32x4_t);
VELLUM_VEC_TYPE(i32x4, std::int32_t, int32x4_t);
VELLUM_VEC_TYPE(f32x4, float, float32x4_t);
VELLUM_VEC_TYPE(f64x2, double, float64x2_t);
}  // namespace neon
#endif

#undef VELLUM_VEC_TYPE

}  // namespace vellum::compute::pool_simd::vec
