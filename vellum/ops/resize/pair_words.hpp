// The sums of a window of rows in 16-bit pair multiply-adds
// (vellum::ops::resize::pair_words), on processors with AVX2 but not the AVX-512
// level (which keeps its own wider clones).
//
// The samples of two taps are interleaved as 16-bit numbers, so that one word
// multiply-add (vpmaddwd) forms both products and their sum in each 32-bit lane.
// The 22-bit fixed-point weights are too wide for a 16-bit factor, so they are
// written in one of two exact forms, chosen per window:
//   - one word: every weight a multiple m 2^e of one power of two with m a 16-bit
//     number (e at most 21). Then sum w p = 2^e sum m p, and the byte
//     clip8((sum w p + 2^21) >> 22) is clip8((sum m p + 2^(s-1)) >> s), s = 22 - e:
//     both are the floor of one number divided by 2^22. The bicubic windows of an
//     enlargement by 2 are such (multiples of 2^15).
//   - two words: w = hi 2^11 + lo with lo = w mod 2^11 and hi = w >> 11 (flooring),
//     and the sum is (sum hi p) 2^11 + sum lo p.
// The lanes wrap (they compute modulo 2^32) and the window's true sum, rounding term
// included, lies in the signed 32-bit range (checked when the weights are split), so
// the combined sum is that true sum exactly, whatever the order of the terms: the
// bytes are those of the per-column loop. A block of 32 outputs keeps all its sums
// in registers across the whole window, and is clipped and stored once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellum::ops::resize::pair_words {

// One window's weights, split. Taps 2j and 2j + 1 share one 32-bit word per form
// (tap 2j in the low half; a missing last tap weighs 0). With one word, `lo` holds
// the multiples m and `hi` is empty.
struct Weights {
    std::vector<std::uint32_t> hi, lo;
    std::size_t taps = 0;
    unsigned shift = 22;  // s of the one-word form
};

// Splits the n weights `w` into `into` and returns true when the vector kernel may
// take them: the processor runs the x86-64-v3 level and not the x86-64-v4 one (the
// tests' cap counts), n >= 1, and every sum of the window with 8-bit samples,
// rounding term included, fits a signed 32-bit number. Otherwise returns false
// (`into` is then unspecified) and the caller keeps its own loop.
bool split(const std::int32_t* w, std::size_t n, Weights& into);

// out[i] = clip8(sum over t < n of w_t rows[t][i]) for i < len (resize/fixed_point.hpp):
// `rows` holds the window's n rows in tap order, each read at bytes [0, len) only.
// `w` comes from a `split` that returned true. Without the vector level (a test cap
// changed in between) or for a row shorter than a block it takes the scalar sums:
// the same bytes.
void sum_rows(std::uint8_t* out, const std::uint8_t* const* rows, const Weights& w, std::size_t len) noexcept;

}  // namespace vellum::ops::resize::pair_words
