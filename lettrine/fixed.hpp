// Fixed-point and size arithmetic of the font engine, free of undefined
// behaviour: 16.16 multiply and divide, 26.6 pixel rounding, checked 64-bit
// sizes, saturating float-to-integer conversion, and the long-multiply and
// vector-length helpers shared by the bytecode hinter and the stroker.
// Every sum or product that may leave its type is done in a wider or an
// unsigned type; results narrowed to 32 bits keep their low 32 bits.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>

namespace lettrine::fixed {


// 16.16 divide: (|a|*65536 + |b|/2) / |b| with the sign of a*b; 0x7FFFFFFF
// with that sign when b is 0.
std::int32_t div_fix(std::int32_t a, std::int32_t b) noexcept;

// Wrapping 32-bit arithmetic, the one definition the font engine uses: the
// result is the low 32 bits of the exact value, read as two's complement (what
// the 32-bit sums and shifts of the font formats stand for). Sums and differences
// of 32-bit operands are formed exactly in 64 bits first; shifts are done on the
// unsigned representation, so no signed overflow can occur.
constexpr std::int32_t wrap32(std::int64_t v) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}
constexpr std::int32_t wrap_add(std::int64_t a, std::int64_t b) noexcept { return wrap32(a + b); }
constexpr std::int32_t wrap_sub(std::int64_t a, std::int64_t b) noexcept { return wrap32(a - b); }
// v << n (0 <= n < 32) keeping the low 32 bits.
constexpr std::int32_t wrap_shl32(std::int32_t v, int n) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << n);
}
// v << n (0 <= n < 64) keeping the low 64 bits.
constexpr std::int64_t wrap_shl64(std::int64_t v, int n) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(v) << n);
}

// 16.16 multiply rounded half away from zero: (a*b + 0x8000 - [a*b < 0]) >> 16.
// Inline: glyph scaling and hinting call it for every coordinate.
constexpr std::int32_t mul_fix(std::int32_t a, std::int32_t b) noexcept {
    const std::int64_t p = std::int64_t{a} * std::int64_t{b};
    return wrap32((p + 0x8000 - (p < 0 ? 1 : 0)) >> 16);
}
// 26.6 rounding to whole pixels (64 = one pixel), wrapping like the
// two's-complement sums they stand for.
constexpr std::int32_t pix_round(std::int32_t v) noexcept { return wrap32((std::int64_t{v} + 32) & ~std::int64_t{63}); }
constexpr std::int32_t pix_floor(std::int32_t v) noexcept { return v & ~std::int32_t{63}; }
constexpr std::int32_t pix_ceil(std::int32_t v) noexcept { return wrap32((std::int64_t{v} + 63) & ~std::int64_t{63}); }

// Checked 64-bit size arithmetic: nullopt when the result does not fit.
constexpr std::optional<std::uint64_t> checked_size_add(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}
constexpr std::optional<std::uint64_t> checked_size_mul(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// Float to integer, truncating toward zero; out-of-range values clamp to the
// target's limits and NaN becomes 0.
template <std::integral To, std::floating_point From>
constexpr To saturating_cast(From v) noexcept {
    if (std::isnan(v)) return To{0};
    constexpr From lo = static_cast<From>(std::numeric_limits<To>::min());
    constexpr From hi_excl = static_cast<From>(std::numeric_limits<To>::max() / 2 + 1) * From(2);
    if (v <= lo) return std::numeric_limits<To>::min();
    if (v >= hi_excl) return std::numeric_limits<To>::max();
    return static_cast<To>(v);
}

// sign(a)*sign(b)*sign(c) * ((|a|*|b| + |c|/2) / |c|) in unsigned 64-bit
// arithmetic; c = 0 gives 0x7FFFFFFF with the sign of a*b.
std::int64_t lt_mul_div_long(std::int64_t a, std::int64_t b, std::int64_t c) noexcept;

// Length of the vector (x, y) by a CORDIC vectoring pass.
std::int64_t lt_vector_length_long(std::int64_t x, std::int64_t y) noexcept;

// The 16.16 unit vector of (x, y) and its length.
struct NormLen {
    std::int32_t nx;
    std::int32_t ny;
    std::int32_t length;
};
NormLen lt_vector_norm_len(std::int32_t x, std::int32_t y) noexcept;

}  // namespace lettrine::fixed
