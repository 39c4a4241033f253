// The CPU's own "F" sums for the typed resize replays, a whole line or output row
// at a time, and the per-sample decisions the sweep of f_pass_sweep.hpp takes
// from them.
//
// Samples are 32-bit words in the machine's order read from byte storage (an
// image's own bytes on little-endian hosts, a word vector's otherwise): `line`,
// `first` and `s` point at bytes, indices count words.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vellum::compute::pool_gpu {

// Horizontal pass over one line: acc[p] is the sum over t below
// offset[p + 1] - offset[p] of line[xmin[p] + t] * weights[offset[p] + t] from +0,
// the products of the first taps (the count rounded down to a multiple of 16)
// rounded on their own, the rest fused. Every read must lie in the line (the
// caller's checked table).
// Vertical pass, one output row: acc[b] sums first[t * width + b] * w[t] for t
// below n from +0, every step fused, for b below width.
void replay_line_accs(const std::uint8_t* line, const std::uint64_t* xmin, const std::uint64_t* offset,
                      const double* weights, std::size_t outs, double* acc) noexcept;
void replay_column_accs(const std::uint8_t* first, std::size_t width, std::uint64_t n, const double* w,
                        double* acc) noexcept;

// The horizontal sums of replay_line_accs for a table whose rows all have fewer
// than 16 taps (every step fused), across outputs at once: tap t of output p
// reads word idx[t * stride + p] of the line (here a word array, so that the
// reads vectorise as gathers) with weight pw[t * stride + p], for
// t below `taps`, rows padded with zero weights at an index inside the line. A
// padded step fma(0, s, acc) leaves acc as it is for a finite s (acc is never
// -0: sums start at +0), so the sums are the CPU's wherever every word read is
// finite. Returns false when some sum is not finite (a special word was read,
// padded or not): the caller then sums that line with replay_line_accs.
bool replay_line_accs_padded(const std::uint32_t* line, const std::uint32_t* idx, const double* pw,
                             std::size_t outs, std::size_t stride, std::size_t taps, double* acc) noexcept;

// The largest magnitude and the smallest nonzero magnitude (as f32 bits; all
// ones when none) of the samples s[0 .. n), special samples left out.
void replay_sample_range(const std::uint8_t* s, std::size_t n, std::uint32_t& max_bits,
                         std::uint32_t& min_bits) noexcept;

// The sweep's decisions for one output from the CPU's sum `a`: 1 when it leaves
// the sample open for the ordered replay, which a finite nonzero sum settles.
inline std::uint32_t sweep_ordered_open(double a) noexcept {
    const double m = std::fabs(a);
    return static_cast<std::uint32_t>(!(m <= 0x1.fffffffffffffp1023) | (a == 0.0));
}

// 1 when it leaves the sample open for the exact-sum replay. The bound: the CPU's
// sum of at most 32 taps is off the exact sum by at most 2^-53 times the
// magnitudes its roundings produced, and those are at most 2n times the sum of
// |weight * sample| (each partial sum at most that, give or take
// (1 + 2^-53)^64), itself at most s_max * sum |weight|; `err` = s_max * n *
// sum |weight| * 2^-46 leaves a factor 8 over the bound exact_native_word uses
// (which holds where the sum is at least 2^-900). Settled: the exponent span fits
// (`span_ok`) and the interval of `err` around the sum, away from zero, holds one
// f32 word.
inline std::uint32_t sweep_exact_open(double a, double err, bool span_ok) noexcept {
    const double m = std::fabs(a);
    const double lo = a - err, hi = a + err;
    const bool settled = span_ok & (m <= 0x1.fffffffffffffp1023) & (m >= 0x1p-900) & (err < 0x1p900) &
                         ((lo > 0.0) | (hi < 0.0)) &
                         (std::bit_cast<std::uint32_t>(static_cast<float>(lo)) ==
                          std::bit_cast<std::uint32_t>(static_cast<float>(hi)));
    return static_cast<std::uint32_t>(!settled);
}

// For outputs j below n with the CPU's sums acc[j]: words[j] = the f32 word of
// acc[j]; returns bit 0 when some output is open for the exact-sum replay (err
// s_max * errk[j], span_ok wspan[j] <= span_limit), bit 1 when some is open for
// the ordered one, each only where `mask` has it (the replays still checked).
// errk and wspan advance by `stride` (0: one value for all).
std::uint32_t sweep_decide(const double* acc, std::size_t n, const double* errk, const std::int32_t* wspan,
                           std::size_t stride, double s_max, std::int32_t span_limit, std::uint32_t mask,
                           std::uint32_t* words) noexcept;

}  // namespace vellum::compute::pool_gpu
