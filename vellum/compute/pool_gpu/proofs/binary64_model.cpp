#include "vellum/compute/pool_gpu/proofs/binary64_model.hpp"

#include <bit>

namespace vellum::compute::pool_gpu {

namespace {

constexpr u128 ONE = 1;
constexpr std::int64_t EXP_LIMIT = std::int64_t{1} << 40;  // far beyond any real exponent

bool exponent_in_range(std::int64_t e) noexcept { return e > -EXP_LIMIT && e < EXP_LIMIT; }

OrderedF64 infinity(bool negative) noexcept { return {0, 0, negative, F64Kind::Infinity}; }
OrderedF64 nan_value() noexcept { return {0, 0, false, F64Kind::NaN}; }

}  // namespace

std::uint32_t u128_bit_length(u128 v) noexcept {
    const auto hi = static_cast<std::uint64_t>(v >> 64);
    if (hi != 0) return 128 - static_cast<std::uint32_t>(std::countl_zero(hi));
    return 64 - static_cast<std::uint32_t>(std::countl_zero(static_cast<std::uint64_t>(v)));
}

u128 u128_shl(u128 v, std::uint64_t s) noexcept { return s >= 128 ? 0 : v << s; }
u128 u128_shr(u128 v, std::uint64_t s) noexcept { return s >= 128 ? 0 : v >> s; }

u128 u128_shr_round_even(u128 v, std::uint32_t s) noexcept {
    if (s == 0) return v;
    if (s >= 128) return 0;
    const u128 q = v >> s;
    const u128 rem = v & ((ONE << s) - 1);
    const u128 half = ONE << (s - 1);
    if (rem > half || (rem == half && (q & 1) != 0)) return q + 1;
    return q;
}

std::optional<OrderedF64> gpu_f64_ordered_round(u128 m, std::int64_t s, bool negative) noexcept {
    if (m == 0) return OrderedF64{};
    if (!exponent_in_range(s)) return std::nullopt;
    const std::int64_t len = u128_bit_length(m);
    const std::int64_t top = s + len - 1;
    if (top > 1023) return infinity(negative);
    if (top < -1022) {
        const std::int64_t shift = s + 1074;
        u128 v;
        if (shift >= 0) {
            if (shift >= 128) return std::nullopt;
            v = m << shift;
        } else if (-shift > 128) {
            v = 0;
        } else if (-shift == 128) {
            v = m > (ONE << 127) ? 1 : 0;
        } else {
            v = u128_shr_round_even(m, static_cast<std::uint32_t>(-shift));
        }
        if (v == 0) return OrderedF64{0, 0, negative, F64Kind::Finite};
        if (v >= (ONE << 52)) return OrderedF64{ONE << 52, -1074, negative, F64Kind::Finite};
        return OrderedF64{v, -1074, negative, F64Kind::Finite};
    }
    u128 mag;
    std::int64_t exp;
    if (len > 53) {
        const auto drop = static_cast<std::uint32_t>(len - 53);
        mag = u128_shr_round_even(m, drop);
        exp = s + drop;
        if (mag == (ONE << 53)) {
            mag >>= 1;
            ++exp;
        }
    } else {
        mag = m << (53 - len);
        exp = s - (53 - len);
    }
    if (exp + 52 > 1023) return infinity(negative);
    return OrderedF64{mag, static_cast<std::int32_t>(exp), negative, F64Kind::Finite};
}

bool sign_magnitude_add(u128& sum, bool& sum_negative, u128 term, bool term_negative) noexcept {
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

std::optional<OrderedF64> gpu_f64_ordered_add_product(const OrderedF64& state, u128 p, std::int64_t e,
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
        if (prod.kind == F64Kind::NaN) return nan_value();
        if (prod.kind == F64Kind::Infinity && prod.negative != state.negative) return nan_value();
        return state;
    }
    if (prod.kind != F64Kind::Finite) return prod;
    if (state.magnitude == 0) {
        if (rounded) return prod;
        return gpu_f64_ordered_round(p, e, negative);
    }
    if (prod.magnitude == 0) return state;  // a separate product that rounded to zero
    if (!exponent_in_range(prod_exp)) return std::nullopt;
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
        const bool lost = (m & ((ONE << sh) - 1)) != 0;
        out = kept | (lost ? 1 : 0);
        return true;
    };
    u128 a = 0, b = 0;
    if (!align(state.magnitude, se, a) || !align(prod.magnitude, prod_exp, b)) return std::nullopt;
    bool sign = state.negative;
    if (!sign_magnitude_add(a, sign, b, prod.negative)) return std::nullopt;
    return gpu_f64_ordered_round(a, e_min, sign);
}

std::optional<std::uint32_t> gpu_f64_u128_integer_to_f32(u128 m, bool negative, std::int64_t e_min) noexcept {
    const std::uint32_t sign = negative ? 0x80000000u : 0u;
    if (m == 0) return sign;
    if (!exponent_in_range(e_min)) return std::nullopt;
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
        if (v >= (ONE << 23)) return sign | 0x00800000u;
        return sign | static_cast<std::uint32_t>(v);
    }
    u128 mag;
    if (len > 24) {
        mag = u128_shr_round_even(m, static_cast<std::uint32_t>(len - 24));
        if (mag == (ONE << 24)) {
            mag >>= 1;
            ++exp;
            if (exp > 127) return sign | 0x7f800000u;
        }
    } else {
        mag = m << (24 - len);
    }
    return sign | (static_cast<std::uint32_t>(exp + 127) << 23) | (static_cast<std::uint32_t>(mag) & 0x7fffffu);
}

namespace {
constexpr i128 I128_MIN = static_cast<i128>(ONE << 127);
u128 magnitude_of(i128 s) noexcept { return s < 0 ? u128{0} - static_cast<u128>(s) : static_cast<u128>(s); }
}  // namespace

std::optional<std::uint32_t> gpu_f64_integer_to_f32(i128 s, std::int64_t e_min) noexcept {
    if (s == 0) return 0u;
    if (s == I128_MIN) return std::nullopt;
    return gpu_f64_u128_integer_to_f32(magnitude_of(s), s < 0, e_min);
}

std::optional<std::uint32_t> gpu_i_f64_integer_to_i32(i128 s, std::int64_t e_min) noexcept {
    if (s == 0) return 0u;
    if (s == I128_MIN) return std::nullopt;
    if (!exponent_in_range(e_min)) return std::nullopt;
    const u128 m = magnitude_of(s);
    u128 q;
    if (e_min >= 0) {
        if (e_min >= 128 || u128_bit_length(m) + e_min > 127) return std::nullopt;
        q = m << e_min;
    } else if (-e_min >= 128) {
        q = 0;
    } else {
        const auto r = static_cast<std::uint32_t>(-e_min);
        q = m >> r;
        if (((m >> (r - 1)) & 1) != 0) q += 1;
    }
    if (s > 0) {
        if (q >= (ONE << 31)) return std::nullopt;
        return static_cast<std::uint32_t>(q);
    }
    if (q > (ONE << 31)) return std::nullopt;
    return static_cast<std::uint32_t>(u128{0} - q);
}

}  // namespace vellum::compute::pool_gpu
