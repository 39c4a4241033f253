// The sums of a symmetric window in 16-bit multiply-adds
// (vellum::ops::resize::mirror_words), on processors with AVX2 (x86-64-v3: 256-bit
// registers) or AVX-512 (x86-64-v4: 512-bit ones).
//
// The weights are 22-bit fixed point, too wide for a 16-bit product, so each is
// split exactly: w = hi 2^11 + lo, with lo = w mod 2^11 (0 .. 2047) and hi = w >> 11
// (flooring), both 16-bit numbers. The two samples of a mirrored pair (taps t and
// n - 1 - t) share one weight, and their sum a (at most 510) is a 16-bit number
// too. So the window's sum is (sum a hi) 2^11 + sum a lo: two sums of 16-bit
// products, which the word multiply-add (vpmaddwd, then vpaddd; vpdpwssd where the
// processor has AVX-512 VNNI) forms two terms at a time in each 32-bit lane. The lanes wrap (they
// compute modulo 2^32) and the window's true sum, rounding term included, lies in
// the signed 32-bit range (checked when the weights are split), so the combined sum
// is that true sum exactly, whatever the order of the terms: the bytes are those of
// the per-column loop. A block of 64 outputs (32 at x86-64-v3) keeps all its sums in registers
// across the whole window, and is clipped and stored once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellum::ops::resize::mirror_words {

// One symmetric window's weights, split. The terms are the mirrored pairs of taps
// (t, n - 1 - t) for t < n / 2, then the middle tap of an odd count on its own;
// two terms per 32-bit word (the even term in the low half, a missing last one 0).
struct Weights {
    std::vector<std::uint32_t> hi, lo;
    std::size_t taps = 0;
};

// Splits the n weights `w` into `into` and returns true when the vector kernel may
// take them: the processor runs the x86-64-v3 level or above (now: the tests' cap counts),
// n >= 2, the window is symmetric and every sum of it with 8-bit samples, rounding
// term included, fits a signed 32-bit number. Otherwise returns false (`into` is
// then unspecified) and the caller keeps its own loop.
bool split(const std::int32_t* w, std::size_t n, Weights& into);

// out[i] = clip8(sum over t < n of w_t rows[t][i]) for i < len (resize/fixed_point.hpp):
// `rows` holds the window's n rows in tap order, each read at bytes [0, len) only.
// `w` comes from a `split` that returned true. Without the vector level (a test cap
// changed in between), or at x86-64-v3 for a row shorter than a block of 32, it
// takes the scalar sums: the same bytes.
void sum_rows(std::uint8_t* out, const std::uint8_t* const* rows, const Weights& w, std::size_t len) noexcept;

}  // namespace vellum::ops::resize::mirror_words
