// Integer models of the arithmetic the typed resize shaders do in software: an
// ordered binary64 accumulator held as a 128-bit magnitude with the exponent of its
// lowest bit, and the single roundings of exact 128-bit sums to f32 and to i32.
//
// Every function returns nothing where the model cannot represent what the shader
// would do (a bit pattern shifted out of 128 bits, an exponent that overflows):
// such an outcome is undecidable and the caller refuses its proof.
#pragma once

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

}  // namespace vellum::compute::pool_gpu
