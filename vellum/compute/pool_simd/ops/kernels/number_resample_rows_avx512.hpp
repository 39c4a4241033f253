// 512-bit rows of the "F" / "I" convolution resize: eight f64 lanes per register,
// each lane one sum taken with the CPU resampler's steps (number_resample_rows.hpp:
// taps in order from +0.0, the first 16 floor(n / 16) of an "F" horizontal sum split
// into a rounded product and an addition, every other tap one fused multiply-add).
//
// Horizontal: the lanes are eight source lines. Each block of eight samples of the
// eight lines is widened to f64 and transposed into the scratch, so that one tap of
// one output is a single load and multiply-add for all eight lines; a sum never
// mixes lanes and never changes its order of taps. Eight outputs are summed side
// by side. Where the windows move along the line (a resize), the samples are
// widened just before the windows reach them into a buffer of
// AVX512_NUMBER_STREAM samples that stays in the first-level cache, instead of
// the whole line at once. Vertical: the lanes are columns,
// read from a list of row pointers (the rows need not be evenly spaced: the banded
// resize keeps its intermediate lines in a ring).
//
// Partial blocks (fewer than eight samples or columns left) load and store under a
// lane mask: nothing outside the given words is read or written.
//
// Compiled with function-level target attributes on x86-64 (GCC and Clang);
// elsewhere `avx512_number_rows_supported()` is false and the functions are never
// called. Callers check the processor first (see wide_rows.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

// Whether this processor has AVX-512 F, BW, VL and VBMI (no level cap applied).
bool avx512_number_rows_supported() noexcept;

// Lines per horizontal call.
inline constexpr std::size_t AVX512_NUMBER_LINES = 8;

// Samples of the eight lines held as f64 at once by a horizontal call over
// windows that move along the line (longer lines only).
inline constexpr std::uint32_t AVX512_NUMBER_STREAM = 256;

// What the horizontal calls of one table share, made once per pass: whether the
// windows stream (see above), and for each block of eight outputs the samples its
// windows read and the weights of tap k of the eight outputs side by side (split
// taps, then fused ones, each counted from the output's first tap of its kind),
// with a mask byte per tap (bit j: output j has it) where not all of them do.
struct Avx512NumberPlan {
    struct Block {
        std::uint64_t lo = 0, hi = 0;   // samples [lo, hi) read (hi = 0: none)
        std::uint64_t weights = 0;      // the block's first weight in `weights`
        std::uint64_t masks = 0;        // its first mask byte in `masks`
        std::uint64_t split_all = 0, split_any = 0;  // split taps every output / some output has
        std::uint64_t fused_all = 0, fused_any = 0;  // the same for fused taps
    };
    bool stream = false;
    std::vector<Block> blocks;  // ceil(out_w / 8) blocks, the last one possibly partial
    std::vector<double> weights;
    std::vector<std::uint8_t> masks;
};

// The plan of `kind` over the horizontal table of in_w samples into out_w outputs.
Avx512NumberPlan avx512_number_plan(NumberKind kind, const NumberTaps& taps, std::uint32_t in_w,
                                    std::uint32_t out_w);

// Up to eight lines at once (lines[0 .. n-1], n in 1..8) of `in_w` words each
// into outs[0 .. n-1] of `out_w` words, as NumberResampleRows::horizontal. `plan`
// is avx512_number_plan(kind, taps, in_w, out_w); `scratch` holds 8 x in_w doubles.
void avx512_number_horizontal(NumberKind kind, const std::uint32_t* const* lines, std::size_t n, std::uint32_t in_w,
                              const NumberTaps& taps, const Avx512NumberPlan& plan, std::uint32_t out_w,
                              std::uint32_t* const* outs, double* scratch);

// As avx512_number_horizontal, each result stored as the f64 of its word (an f32
// widened, or an i32): lines a vertical pass reads many times without widening.
void avx512_number_horizontal_f64(NumberKind kind, const std::uint32_t* const* lines, std::size_t n,
                                  std::uint32_t in_w, const NumberTaps& taps, const Avx512NumberPlan& plan,
                                  std::uint32_t out_w, double* const* outs, double* scratch);

// One output row of `width` words: the fused sum over k < n of weights[k] x
// rows[k][x], for each column x. n may be 0 (zeros as the kind stores them).
void avx512_number_vertical(NumberKind kind, const std::uint32_t* const* rows, const double* weights,
                            std::uint64_t n, std::uint32_t width, std::uint32_t* out);

// As avx512_number_vertical over rows of f64 (as avx512_number_horizontal_f64
// stores them): the same sums, the same words.
void avx512_number_vertical_f64(NumberKind kind, const double* const* rows, const double* weights, std::uint64_t n,
                                std::uint32_t width, std::uint32_t* out);

}  // namespace vellum::compute::pool_simd::ops::kernels
