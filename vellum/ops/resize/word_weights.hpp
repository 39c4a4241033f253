// The 22-bit fixed-point weights of the 8-bit resize passes as 16-bit factors of
// word multiply-adds (vellum::ops::resize::word_weights), in the exact forms the
// word kernels split them into (resize/pair_words.hpp, mirror_words.hpp,
// tap_shuffles.hpp):
//   - one word: every weight of a window a multiple m 2^e of one power of two (e at
//     most 21) with m a 16-bit number;
//   - two words: w = hi 2^11 + lo with lo = w mod 2^11 (0 .. 2047) and hi = w >> 11
//     (flooring).
// Two such 16-bit numbers share a 32-bit word, the first in the low half.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace vellum::ops::resize::word_weights {

inline constexpr int LOW_BITS = 11;
inline constexpr std::int32_t LOW_MASK = (1 << LOW_BITS) - 1;

// The halves of w in the two-word form.
constexpr std::int64_t low_of(std::int64_t w) { return w & LOW_MASK; }
constexpr std::int64_t high_of(std::int64_t w) { return w >> LOW_BITS; }  // arithmetic: floor

// Two 16-bit numbers in one word (two's complement, modulo 2^16 each: conversions
// to unsigned types are defined so), the first in the low half.
constexpr std::uint32_t halves(std::int64_t first, std::int64_t second) {
    return std::uint32_t{static_cast<std::uint16_t>(first)} | std::uint32_t{static_cast<std::uint16_t>(second)} << 16;
}

// The 16-bit number of the word's half t % 2 (halves' order).
constexpr std::int64_t half_of(std::uint32_t word, std::size_t t) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(word >> ((t % 2) * 16)));  // modular
}

// The two-word form's weight from the words of its high and low halves (exact).
constexpr std::int64_t joined(std::uint32_t hi_word, std::uint32_t lo_word, std::size_t t) {
    return half_of(hi_word, t) * (std::int64_t{1} << LOW_BITS) + (half_of(lo_word, t) & LOW_MASK);
}

// e of the one-word form for weights whose bits are or-ed into `bits`: the largest
// power of two that divides every one of them (-w has as many trailing zeros as
// w), at most 2^21.
constexpr int common_exponent(std::uint64_t bits) { return bits == 0 ? 21 : std::min(std::countr_zero(bits), 21); }

// True when the multiple w / 2^e is a 16-bit number (e from common_exponent).
constexpr bool one_word(std::int64_t w, int e) {
    const std::int64_t m = w / (std::int64_t{1} << e);  // exact: a multiple
    return m >= -32768 && m <= 32767;
}

}  // namespace vellum::ops::resize::word_weights
