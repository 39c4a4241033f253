// The CPU's own "F" sums for the typed resize replays, a whole line or output row
// at a time, and the per-sample decisions the sweep of f_pass_sweep.hpp takes
// from them.
//
// Samples are 32-bit words in the machine's order read from byte storage (an
// image's own bytes on little-endian hosts, a word vector's otherwise): `line`,
// `first` and `s` point at bytes, indices count words.
#pragma once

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

// The largest magnitude and the smallest nonzero magnitude (as f32 bits; all
// ones when none) of the samples s[0 .. n), special samples left out.
void replay_sample_range(const std::uint8_t* s, std::size_t n, std::uint32_t& max_bits,
                         std::uint32_t& min_bits) noexcept;

// The sweep's decisions for outputs j below n with the CPU's sums acc[j]: words[j]
// is the f32 word of acc[j]; flags[j] bit 0 is set unless the exact-sum replay is
// settled there (bound s_max * errk[j] around the sum, exponent span wspan[j] at
// most span_limit), bit 1 unless the ordered replay is (a finite nonzero sum).
// errk and wspan advance by `stride` (0: one value for all); flags keep only the
// bits of `mask` (the replays still being checked). Returns the OR of the flags.
std::uint8_t sweep_decide(const double* acc, std::size_t n, const double* errk, const std::int32_t* wspan,
                          std::size_t stride, double s_max, std::int32_t span_limit, std::uint8_t mask,
                          std::uint32_t* words, std::uint8_t* flags) noexcept;

}  // namespace vellum::compute::pool_gpu
