// The horizontal pass of the "F" and "I" resize over several lines at once
// (vellum::ops::resize::float_lines).
//
// Summed one position at a time, an output word is one chain of dependent
// additions: the pass waits on each addition in turn. Here the lanes of a vector
// are up to LANES lines of the image instead: the lines' samples are first written
// side by side as f64 (sample x of line r at LANES * x + r), then for each output
// position every tap is one weight times LANES neighbouring values. Every lane
// takes exactly the steps of the one-line sum, in the same order:
//   "F": the f64 sum starts at +0.0; the products of the first 16 * floor(n / 16)
//   taps are rounded one by one and added (a NaN sum stays that NaN), the remaining
//   taps are fused multiply-adds (a NaN sample gives its NaN, even onto a NaN sum);
//   then one rounding to float. No taps give +0.0.
//   "I": every tap fused, then rounded half away from zero and saturated.
// so the words are the same bytes as the one-line loops give.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/ops/resize/float_runs.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::ops::resize::float_lines {

// Lines per sweep.
inline constexpr std::size_t LANES = 16;

// Most samples one interleaved stretch holds (LANES f64 values each: 1 MiB): the
// caller splits the positions so that their windows fit, and sums a wider window
// on its own with window_line_by_line.
inline constexpr std::size_t MAX_SPAN = 8192;

// Samples [lo, hi) of `count` (1 .. LANES) lines as f64, side by side into `out`
// (LANES * (hi - lo) values): value LANES * (x - lo) + r is sample x of line r; the
// lanes past `count` repeat the last line.
void interleave(float_runs::Kind kind, const std::uint8_t* const* lines, std::size_t count, std::size_t lo,
                std::size_t hi, double* out);

// Output positions [p0, p1) of the `count` lines interleaved from sample `lo` on:
// word p of outs[r] is the sum of line r over the taps of position p. The taps of
// those positions must lie inside the interleaved samples.
void sum_positions(float_runs::Kind kind, const vlm_resize::FilterCoeffsF64& c, std::uint32_t p0,
                   std::uint32_t p1, const double* lanes, std::size_t lo, std::uint8_t* const* outs,
                   std::size_t count);

// Position p of `count` lines, one line after another, straight from the lines'
// words (the same steps, for a window wider than MAX_SPAN): word p of outs[r] is
// the sum of lines[r] over the taps of position p.
void window_line_by_line(float_runs::Kind kind, const vlm_resize::FilterCoeffsF64& c, std::uint32_t p,
                         const std::uint8_t* const* lines, std::uint8_t* const* outs, std::size_t count);

}  // namespace vellum::ops::resize::float_lines
