// The CPU's own "F" sums for the typed resize replays, a whole line or output row
// at a time, with the magnitudes their roundings produced (for the exact-sum
// decision) and whether a special sample was met.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::compute::pool_gpu {

struct RunSum {
    std::uint32_t cpu = 0;  // the CPU's f32 word (of `acc`)
    double acc = 0.0;
    double magnitudes = 0.0;
    bool special = false;  // a sample with exponent field 255: the other fields mean nothing
};

// Horizontal pass over one line: output p sums line[xmin[p] + t] * weights[offset[p] + t]
// for t below offset[p + 1] - offset[p], the products of the first taps (the count
// rounded down to a multiple of 16) rounded on their own. Every read must lie in
// the line (the caller's checked table).
void replay_line_sums(const std::uint32_t* line, const std::uint64_t* xmin, const std::uint64_t* offset,
                      const double* weights, std::size_t outs, RunSum* out) noexcept;

// Vertical pass, one output row: column b sums first[t * width + b] * w[t] for t
// below n, every step fused; out[b] for b below width.
void replay_column_sums(const std::uint32_t* first, std::size_t width, std::uint64_t n, const double* w,
                        RunSum* out) noexcept;

}  // namespace vellum::compute::pool_gpu
