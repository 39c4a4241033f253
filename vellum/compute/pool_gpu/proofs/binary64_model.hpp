// Integer models of the arithmetic the typed resize shaders do in software: an
// ordered binary64 accumulator held as a 128-bit magnitude with the exponent of its
// lowest bit, and the single roundings of exact 128-bit sums to f32 and to i32.
//
// Every function returns nothing where the model cannot represent what the shader
// would do (a bit pattern shifted out of 128 bits, an exponent that overflows):
// such an outcome is undecidable and the caller refuses its proof.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

namespace vellum::compute::pool_gpu {

using u128 = unsigned __int128;
using i128 = __int128;

// Bit length (0 for 0).
std::uint32_t u128_bit_length(u128 v) noexcept;
// v << s and v >> s, 0 for a shift of 128 or more (never undefined).
u128 u128_shl(u128 v, std::uint64_t s) noexcept;
u128 u128_shr(u128 v, std::uint64_t s) noexcept;
// v >> s rounded to nearest, ties to even (s below 128).
u128 u128_shr_round_even(u128 v, std::uint32_t s) noexcept;

enum class F64Kind : std::uint8_t { Finite, Infinity, NaN };

// One binary64 value: a finite value is (-1)^negative * magnitude * 2^exponent with
// at most 53 significant bits; a zero may carry either sign.
struct OrderedF64 {
    u128 magnitude = 0;
    std::int32_t exponent = 0;
    bool negative = false;
    F64Kind kind = F64Kind::Finite;

    friend bool operator==(const OrderedF64&, const OrderedF64&) = default;
};

// (-1)^negative * m * 2^s rounded to binary64 (nearest, ties to even), subnormals
// and overflow to infinity included.
std::optional<OrderedF64> gpu_f64_ordered_round(u128 m, std::int64_t s, bool negative) noexcept;

// The state plus the exact product p * 2^e (sign `negative`), rounding the product
// to binary64 first when `separate`, then the aligned sum once.
std::optional<OrderedF64> gpu_f64_ordered_add_product(const OrderedF64& state, u128 p, std::int64_t e,
                                                      bool negative, bool separate) noexcept;

// Round (-1)^negative * m * 2^e_min once to an f32 word. A zero magnitude keeps the
// given sign here (the shader would store +0, so such a sample never matches a +0).
std::optional<std::uint32_t> gpu_f64_u128_integer_to_f32(u128 m, bool negative, std::int64_t e_min) noexcept;
// The same for a two's complement sum (zero gives +0; the most negative value is
// undecidable).
std::optional<std::uint32_t> gpu_f64_integer_to_f32(i128 s, std::int64_t e_min) noexcept;
// s * 2^e_min rounded half away from zero to an i32 word; a value outside i32 is
// undecidable.
std::optional<std::uint32_t> gpu_i_f64_integer_to_i32(i128 s, std::int64_t e_min) noexcept;

// Sign-magnitude accumulation of the shaders: a zero term leaves the sum, a zero sum
// takes the term and its sign, equal signs add, different signs subtract the smaller
// magnitude and take the larger's sign (equal magnitudes keep the sum's sign). False
// on a carry out of 128 bits.
bool sign_magnitude_add(u128& sum, bool& sum_negative, u128 term, bool term_negative) noexcept;

// The hot paths of the replays, defined here so that they inline into them.
namespace binary64_detail {
inline constexpr u128 ONE = 1;
inline constexpr std::int64_t EXP_LIMIT = std::int64_t{1} << 40;  // far beyond any real exponent

inline bool exponent_in_range(std::int64_t e) noexcept { return e > -EXP_LIMIT && e < EXP_LIMIT; }

inline OrderedF64 infinity(bool negative) noexcept { return {0, 0, negative, F64Kind::Infinity}; }
inline OrderedF64 nan_value() noexcept { return {0, 0, false, F64Kind::NaN}; }
}  // namespace binary64_detail

inline std::uint32_t u128_bit_length(u128 v) noexcept {
    const auto hi = static_cast<std::uint64_t>(v >> 64);
    if (hi != 0) return 128 - static_cast<std::uint32_t>(std::countl_zero(hi));
    return 64 - static_cast<std::uint32_t>(std::countl_zero(static_cast<std::uint64_t>(v)));
}

inline u128 u128_shr_round_even(u128 v, std::uint32_t s) noexcept {
    if (s == 0) return v;
    if (s >= 128) return 0;
    const u128 q = v >> s;
    const u128 rem = v & ((binary64_detail::ONE << s) - 1);
    const u128 half = binary64_detail::ONE << (s - 1);
    if (rem > half || (rem == half && (q & 1) != 0)) return q + 1;
    return q;
}

inline std::optional<OrderedF64> gpu_f64_ordered_round(u128 m, std::int64_t s, bool negative) noexcept {
    if (m == 0) return OrderedF64{};
    if (!binary64_detail::exponent_in_range(s)) return std::nullopt;
    const std::int64_t len = u128_bit_length(m);
    const std::int64_t top = s + len - 1;
    if (top > 1023) return binary64_detail::infinity(negative);
    if (top < -1022) {
        const std::int64_t shift = s + 1074;
        u128 v;
        if (shift >= 0) {
            if (shift >= 128) return std::nullopt;
            v = m << shift;
        } else if (-shift > 128) {
            v = 0;
        } else if (-shift == 128) {
            v = m > (binary64_detail::ONE << 127) ? 1 : 0;
        } else {
            v = u128_shr_round_even(m, static_cast<std::uint32_t>(-shift));
        }
        if (v == 0) return OrderedF64{0, 0, negative, F64Kind::Finite};
        if (v >= (binary64_detail::ONE << 52)) return OrderedF64{binary64_detail::ONE << 52, -1074, negative, F64Kind::Finite};
        return OrderedF64{v, -1074, negative, F64Kind::Finite};
    }
    u128 mag;
    std::int64_t exp;
    if (len > 53) {
        const auto drop = static_cast<std::uint32_t>(len - 53);
        mag = u128_shr_round_even(m, drop);
        exp = s + drop;
        if (mag == (binary64_detail::ONE << 53)) {
            mag >>= 1;
            ++exp;
        }
    } else {
        mag = m << (53 - len);
        exp = s - (53 - len);
    }
    if (exp + 52 > 1023) return binary64_detail::infinity(negative);
    return OrderedF64{mag, static_cast<std::int32_t>(exp), negative, F64Kind::Finite};
}

inline bool sign_magnitude_add(u128& sum, bool& sum_negative, u128 term, bool term_negative) noexcept {
    if (term == 0) return true;
    if (sum == 0) {
        sum = term;
        sum_negative = term_negative;
        return true;
    }
    if (sum_negative == term_negative) {
        const u128 r = sum + term;
        if (r < sum) return false;
        sum = r;
        return true;
    }
    if (sum > term) {
        sum -= term;
    } else if (term > sum) {
        sum = term - sum;
        sum_negative = term_negative;
    } else {
        sum = 0;
    }
    return true;
}

inline std::optional<OrderedF64> gpu_f64_ordered_add_product(const OrderedF64& state, u128 p, std::int64_t e,
                                                      bool negative, bool separate) noexcept {
    if (state.kind == F64Kind::NaN) return state;
    if (p == 0) return state;
    OrderedF64 prod{p, 0, negative, F64Kind::Finite};
    std::int64_t prod_exp = e;
    bool rounded = false;
    if (separate) {
        auto r = gpu_f64_ordered_round(p, e, negative);
        if (!r) return std::nullopt;
        prod = *r;
        prod_exp = r->exponent;
        rounded = true;
    }
    if (state.kind == F64Kind::Infinity) {
        if (prod.kind == F64Kind::NaN) return binary64_detail::nan_value();
        if (prod.kind == F64Kind::Infinity && prod.negative != state.negative) return binary64_detail::nan_value();
        return state;
    }
    if (prod.kind != F64Kind::Finite) return prod;
    if (state.magnitude == 0) {
        if (rounded) return prod;
        return gpu_f64_ordered_round(p, e, negative);
    }
    if (prod.magnitude == 0) return state;  // a separate product that rounded to zero
    if (!binary64_detail::exponent_in_range(prod_exp)) return std::nullopt;
    const std::int64_t se = state.exponent;
    const std::int64_t s_top = se + u128_bit_length(state.magnitude);
    const std::int64_t p_top = prod_exp + u128_bit_length(prod.magnitude);
    const std::int64_t top = s_top > p_top ? s_top : p_top;
    std::int64_t e_min = se < prod_exp ? se : prod_exp;
    if (top - 127 > e_min) e_min = top - 127;
    auto align = [e_min](u128 m, std::int64_t ex, u128& out) {
        if (ex >= e_min) {
            const std::int64_t sh = ex - e_min;
            if (sh >= 128 || u128_bit_length(m) + sh > 128) return false;
            out = m << sh;
            return true;
        }
        const std::int64_t sh = e_min - ex;
        if (sh >= 128) {
            out = m != 0 ? 1 : 0;
            return true;
        }
        const u128 kept = m >> sh;
        const bool lost = (m & ((binary64_detail::ONE << sh) - 1)) != 0;
        out = kept | (lost ? 1 : 0);
        return true;
    };
    u128 a = 0, b = 0;
    if (!align(state.magnitude, se, a) || !align(prod.magnitude, prod_exp, b)) return std::nullopt;
    bool sign = state.negative;
    if (!sign_magnitude_add(a, sign, b, prod.negative)) return std::nullopt;
    return gpu_f64_ordered_round(a, e_min, sign);
}

inline std::optional<std::uint32_t> gpu_f64_u128_integer_to_f32(u128 m, bool negative, std::int64_t e_min) noexcept {
    const std::uint32_t sign = negative ? 0x80000000u : 0u;
    if (m == 0) return sign;
    if (!binary64_detail::exponent_in_range(e_min)) return std::nullopt;
    const std::int64_t len = u128_bit_length(m);
    std::int64_t exp = e_min + len - 1;
    if (exp > 127) return sign | 0x7f800000u;
    if (exp < -126) {
        const std::int64_t shift = e_min + 149;
        u128 v;
        if (shift >= 0) {
            if (shift >= 128) return std::nullopt;
            v = m << shift;
        } else {
            v = -shift >= 128 ? 0 : u128_shr_round_even(m, static_cast<std::uint32_t>(-shift));
        }
        if (v >= (binary64_detail::ONE << 23)) return sign | 0x00800000u;
        return sign | static_cast<std::uint32_t>(v);
    }
    u128 mag;
    if (len > 24) {
        mag = u128_shr_round_even(m, static_cast<std::uint32_t>(len - 24));
        if (mag == (binary64_detail::ONE << 24)) {
            mag >>= 1;
            ++exp;
            if (exp > 127) return sign | 0x7f800000u;
        }
    } else {
        mag = m << (24 - len);
    }
    return sign | (static_cast<std::uint32_t>(exp + 127) << 23) | (static_cast<std::uint32_t>(mag) & 0x7fffffu);
}

}  // namespace vellum::compute::pool_gpu
