// Arithmetic the codecs and the image core rely on, without undefined behaviour:
// float-to-integer conversion that saturates (NaN gives 0), integer narrowing that
// clamps (`clamp_cast`, `clamp_byte`), integer arithmetic that wraps (done in
// unsigned types), and size arithmetic that reports overflow. Each rule is defined
// here once; kernels, vector-layer tests and parameter checks call these rather
// than a local copy. (A float "clamp to 0..255 and truncate" is
// `saturating_cast<std::uint8_t>`.)
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace pictor::numeric {

// Float to integer, truncating toward zero; values beyond the target's range
// clamp to its limits and NaN becomes 0.
template <std::integral To, std::floating_point From>
constexpr To saturating_cast(From v) noexcept {
    if (std::isnan(v)) return To{0};
    constexpr From lo = static_cast<From>(std::numeric_limits<To>::min());
    // max()+1 is a power of two, exactly representable in any float type.
    constexpr From hi_excl = static_cast<From>(std::numeric_limits<To>::max() / 2 + 1) * From(2);
    if (v <= lo) return std::numeric_limits<To>::min();
    if (v >= hi_excl) return std::numeric_limits<To>::max();
    return static_cast<To>(v);
}

// Integer to narrower integer, clamping to the target's range.
template <std::integral To, std::integral From>
constexpr To clamp_cast(From v) noexcept {
    if (std::cmp_less(v, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
    if (std::cmp_greater(v, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
    return static_cast<To>(v);
}

// Integer to byte, clamping to 0..255: below 0 gives 0, above 255 gives 255. The one
// byte clamp of the codecs, the image core and the GPU parameter checks.
// Written as a maximum and a minimum in a type at least as wide as int: the values of
// `clamp_cast<std::uint8_t>`, in the form that loops vectorise to two instructions.
template <std::integral From>
constexpr std::uint8_t clamp_byte(From v) noexcept {
    using Wide = std::conditional_t<(sizeof(From) < sizeof(int)), int, From>;
    const Wide w = static_cast<Wide>(v);
    if constexpr (std::is_signed_v<Wide>) {
        return static_cast<std::uint8_t>(std::min<Wide>(std::max<Wide>(w, 0), 255));
    } else {
        return static_cast<std::uint8_t>(std::min<Wide>(w, 255));
    }
}

// Round half away from zero, then saturate.
template <std::integral To, std::floating_point From>
To saturating_round(From v) noexcept {
    return saturating_cast<To>(std::round(v));
}

// The single-precision bit pattern of a half-precision value given by its bits.
// Every half value is a float, so the conversion is exact: signed zeros, subnormals
// (made normal), infinities and NaNs (payload kept) included.
constexpr std::uint32_t half_bits_to_float_bits(std::uint16_t h) noexcept {
    const std::uint32_t sign = std::uint32_t{h & 0x8000u} << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1Fu;
    std::uint32_t mantissa = h & 0x3FFu;
    if (exponent == 0x1F) return sign | 0x7F800000u | (mantissa << 13);
    if (exponent != 0) return sign | ((exponent + 112) << 23) | (mantissa << 13);
    if (mantissa == 0) return sign;
    // Subnormal: 2^-14 x m / 1024; shift the leading one up to the implicit bit.
    std::uint32_t e = 113;
    while ((mantissa & 0x400u) == 0) {
        mantissa <<= 1;
        --e;
    }
    return sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
}

// Two's-complement wrapping arithmetic for signed or unsigned operands.
template <std::integral T>
constexpr T wrapping_add(T a, T b) noexcept {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}
template <std::integral T>
constexpr T wrapping_sub(T a, T b) noexcept {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
}
template <std::integral T>
constexpr T wrapping_mul(T a, T b) noexcept {
    using U = std::make_unsigned_t<T>;
    // Promote through unsigned int at least, so uint16 * uint16 cannot overflow int.
    using W = std::conditional_t<(sizeof(U) < sizeof(unsigned)), unsigned, U>;
    return static_cast<T>(static_cast<U>(static_cast<W>(static_cast<U>(a)) * static_cast<W>(static_cast<U>(b))));
}
template <std::integral T>
constexpr T wrapping_neg(T a) noexcept {
    return wrapping_sub(T{0}, a);
}

// Checked arithmetic: nullopt on overflow.
template <std::integral T>
constexpr std::optional<T> checked_add(T a, T b) noexcept {
    T r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}
template <std::integral T>
constexpr std::optional<T> checked_sub(T a, T b) noexcept {
    T r;
    if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
    return r;
}
template <std::integral T>
constexpr std::optional<T> checked_mul(T a, T b) noexcept {
    T r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// Saturating integer arithmetic (counters that must not wrap).
template <std::integral T>
constexpr T saturating_add(T a, T b) noexcept {
    T r;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return (b > T{0}) ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}
template <std::integral T>
constexpr T saturating_mul(T a, T b) noexcept {
    T r;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    return ((a < T{0}) != (b < T{0})) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

using u128 = unsigned __int128;
using i128 = __int128;

}  // namespace pictor::numeric
