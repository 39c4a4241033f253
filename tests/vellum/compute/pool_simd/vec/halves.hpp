// Shared by the vector-layer tests: the two halves under test (the scalar one,
// which runs everywhere, and the native one this file was compiled for), lane
// generators that mix random values with the edge values each rule is about,
// and lane-exact comparison.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace {

namespace vv = vellum::compute::pool_simd::vec;

// These tests are built for the vector half on both vector targets (-msse4.1 on
// x86-64, see tests/CMakeLists.txt); otherwise "native" would quietly be scalar.
#if defined(__x86_64__) || defined(__aarch64__)
static_assert(vv::NATIVE_IS_VECTOR, "the vector-layer tests must be compiled for the native vector half");
#endif

// Wraps one half's namespace in a struct of type aliases and static forwarders so a typed test can
// reach it through TypeParam. The functions forwarded here take a lane pointer, a scalar, nothing,
// or an explicit template argument, so argument-dependent lookup on a vector argument cannot pick
// the half for them. Ops that take vectors, such as add, eq or store, are called unqualified and
// found through their vector arguments.
#define VEC_TEST_HALF(Name, ns)                                                                              \
    struct Name {                                                                                            \
        using u8x16 = ns::u8x16;                                                                             \
        using u16x8 = ns::u16x8;                                                                             \
        using i16x8 = ns::i16x8;                                                                             \
        using u32x4 = ns::u32x4;                                                                             \
        using i32x4 = ns::i32x4;                                                                             \
        using f32x4 = ns::f32x4;                                                                             \
        using f64x2 = ns::f64x2;                                                                             \
        template <class V>                                                                                   \
        static V load(const vv::lane_t<V>* p) {                                                              \
            return ns::load<V>(p);                                                                           \
        }                                                                                                    \
        template <class V>                                                                                   \
        static V load_partial(const vv::lane_t<V>* p, std::size_t n) {                                       \
            return ns::load_partial<V>(p, n);                                                                \
        }                                                                                                    \
        template <class V>                                                                                   \
        static V set1(vv::lane_t<V> x) {                                                                     \
            return ns::set1<V>(x);                                                                           \
        }                                                                                                    \
        template <class V>                                                                                   \
        static V zero() {                                                                                    \
            return ns::zero<V>();                                                                            \
        }                                                                                                    \
        template <class To, class From>                                                                      \
        static To bitcast(From v) {                                                                          \
            return ns::bitcast<To>(v);                                                                       \
        }                                                                                                    \
        template <int N, class V>                                                                            \
        static V shl(V v) {                                                                                  \
            return ns::shl<N>(v);                                                                            \
        }                                                                                                    \
        template <int N, class V>                                                                            \
        static V shr(V v) {                                                                                  \
            return ns::shr<N>(v);                                                                            \
        }                                                                                                    \
        static ns::Table256 load_table256(const std::uint8_t* t) { return ns::load_table256(t); }            \
        static ns::u8x16 load_halves(const std::uint8_t* lo, const std::uint8_t* hi) {                       \
            return ns::load_halves(lo, hi);                                                                  \
        }                                                                                                    \
    }

// The scalar half runs on every target.
VEC_TEST_HALF(ScalarHalf, vv::scalar);
// The native half is the one this build targets; the static_assert above makes it a real vector
// half on x86-64 and aarch64.
VEC_TEST_HALF(NativeHalf, vv::native);
#undef VEC_TEST_HALF

using Halves = ::testing::Types<ScalarHalf, NativeHalf>;

struct HalfNames {
    template <class H>
    static std::string GetName(int) {
        // These names appear in test output, so a failure shows which half broke.
        return std::is_same_v<H, ScalarHalf> ? "scalar" : "native";
    }
};

// Edge lanes for LaneSource, chosen per lane type.
template <class T>
std::vector<T> edge_values() {
    using L = std::numeric_limits<T>;
    if constexpr (std::is_floating_point_v<T>) {
        // Among these, 2147483520 is 2^31 - 128, the largest float below 2^31, and -2147483904 is
        // -(2^31 + 256), the next float below -2^31. Both sit around the int32 saturation limits,
        // and 0.5, 1.5, 2.5 and 255.5 are rounding ties.
        return {T(0),        -T(0),      T(1),        T(-1),       T(0.5),      T(1.5),    T(2.5),  T(-2.5),
                T(255.5),    T(-0.5),    L::infinity(), -L::infinity(), L::quiet_NaN(), -L::quiet_NaN(), L::max(),
                L::lowest(), L::min(),   L::denorm_min(), T(2147483648.0), T(-2147483648.0), T(2147483520.0),
                T(-2147483904.0), T(65535.5), T(1e30)};
    } else {
        // T(255) and T(128) wrap for 8-bit signed lanes, but the lane types used here are u8, u16,
        // i16, u32 and i32.
        std::vector<T> v = {T(0), T(1), L::max(), L::min(), static_cast<T>(L::max() - 1), static_cast<T>(L::min() + 1),
                            T(15), T(16), T(17), T(127), T(128), T(255)};
        if constexpr (std::is_signed_v<T>) v.insert(v.end(), {T(-1), T(-128), T(-255), T(-256)});
        // For i16, static_cast of 0x8000 gives -32768, the sign bit alone.
        if constexpr (sizeof(T) >= 2) v.insert(v.end(), {T(256), T(32767), static_cast<T>(0x8000), T(0xff)});
        return v;
    }
}

// Random lanes, about a third of them edge values.
template <class T>
struct LaneSource {
    // Fixed seed: each new LaneSource replays the same lanes, so both halves and every run see
    // identical inputs.
    std::mt19937 rng{0x5eed1u};
    std::vector<T> edges = edge_values<T>();
    T next() {
        // About one draw in three returns an edge value.
        if (rng() % 3 == 0) return edges[rng() % edges.size()];
        if constexpr (std::is_floating_point_v<T>) {
            // ±3e9 reaches past the int32 range, so float-to-int conversions saturate on random
            // lanes too.
            std::uniform_real_distribution<T> d(T(-3e9), T(3e9));
            const T x = d(rng);
            // Dividing by 1e6 yields magnitudes up to 3000 with fractional parts, which exercise
            // truncation and rounding.
            return rng() % 2 ? x : x / T(1e6);  // some small magnitudes with fractions
        } else {
            // The draw is made as long long because uniform_int_distribution does not accept 8-bit
            // types; the range is still T's own.
            std::uniform_int_distribution<long long> d(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
            return static_cast<T>(d(rng));
        }
    }
    template <std::size_t N>
    std::array<T, N> lanes() {
        std::array<T, N> a;
        for (auto& x : a) x = next();
        return a;
    }
};

template <class V>
std::array<vv::lane_t<V>, V::lanes> lanes_of(V v) {
    std::array<vv::lane_t<V>, V::lanes> a;
    // store is found through the vector's namespace, as with the other unforwarded ops.
    store(v, a.data());
    return a;
}

// Lane equality: bit-exact, except that any NaN equals any NaN (payloads are
// not part of the layer's rules).
template <class T>
bool same_lane(T a, T b) {
    if constexpr (std::is_floating_point_v<T>) {
        // NaN matches only NaN, whatever its sign or payload.
        if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
        // memcmp tells -0 from +0, which == would treat as equal.
        return std::memcmp(&a, &b, sizeof a) == 0;
    } else {
        return a == b;
    }
}

template <class T, std::size_t N>
::testing::AssertionResult same_lanes(const std::array<T, N>& got, const std::array<T, N>& want) {
    for (std::size_t i = 0; i < N; ++i)
        if (!same_lane(got[i], want[i])) {
            return ::testing::AssertionFailure()
                   << "lane " << i << ": got " << +got[i] << ", want " << +want[i];
        }
    return ::testing::AssertionSuccess();
}

// Runs `check(a, b)` on 300 random pairs of lane arrays of T.
template <class T, std::size_t N, class F>
void for_random_pairs(F check) {
    LaneSource<T> src;
    // a and b come from one stream, so they differ, and each call of for_random_pairs restarts the
    // seed.
    for (int round = 0; round < 300; ++round) {
        const auto a = src.template lanes<N>();
        const auto b = src.template lanes<N>();
        check(a, b);
    }
}

// The all-ones / all-zeros lane mask the compares produce, as the lane type.
template <class T>
T mask_lane(bool on) {
    using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                    std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                                       std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
    // T must be 1, 2, 4 or 8 bytes; for float and double lanes the all-ones pattern is a NaN,
    // which is why compare tests check masks as bytes.
    return std::bit_cast<T>(on ? static_cast<Bits>(~Bits{0}) : Bits{0});
}

}  // namespace

namespace {
// Calls f(std::type_identity<V>{}) for each listed vector type.
template <class... V, class F>
void each_type(F f) {
    (f(std::type_identity<V>{}), ...);
}
}  // namespace
