// The horizontal pass of the 8-bit resize over a run of output columns that share
// one window shape (vellum::ops::resize::periodic_taps): an exact integer shrink
// (k source pixels per output pixel) gives every interior column the same weights,
// its window starting k pixels after the previous column's. The source row is split
// into its k phases (pixels p with p mod k = r, side by side), so that tap t of all
// the run's columns reads one contiguous stretch of one phase, and the pass becomes
// one whole-row multiply-add per tap (four taps per sweep), vectorised across the
// columns; a symmetric window adds each mirrored pair of samples first, one
// product per pair (on processors with AVX-512, in 16-bit multiply-adds with all
// of a block's sums in registers: resize/mirror_words.hpp). The products are those
// of the per-column loop (a pair's is the sum of its two) and 32-bit integer sums
// do not depend on their order (resize/fixed_point.hpp), so the bytes are the same.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "vellum/ops/resize/mirror_words.hpp"
#include "vellum/ops/vlm_resize.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::ops::resize::periodic_taps {

// Shortest run worth splitting a row into phases for.
inline constexpr std::uint32_t MIN_RUN = 8;

// Output columns [x0, x1): the same tap count and weights, windows `step` source
// pixels apart (step >= 1).
struct Run {
    std::uint32_t x0 = 0, x1 = 0;
    std::uint64_t step = 0;
};

// True when columns a and b of the table have the same tap count and weights.
inline bool same_weights(const vlm_resize::FilterCoeffs& c, std::size_t a, std::size_t b) {
    const std::uint64_t n = c.tap_count[a];
    return n == c.tap_count[b] &&
           std::equal(c.weights.begin() + static_cast<std::ptrdiff_t>(c.weight_offset[a]),
                      c.weights.begin() + static_cast<std::ptrdiff_t>(c.weight_offset[a] + n),
                      c.weights.begin() + static_cast<std::ptrdiff_t>(c.weight_offset[b]));
}
// The same for f64 weights, bit for bit (a weight of -0.0 is not taken for +0.0).
inline bool same_weights(const vlm_resize::FilterCoeffsF64& c, std::size_t a, std::size_t b) {
    const auto& x = c.rows[a];
    const auto& y = c.rows[b];
    return c.tap_count[a] == c.tap_count[b] && x.size() == y.size() &&
           (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
}

// The longest such run of the table (columns with taps only), or nothing when none
// reaches MIN_RUN columns.
std::optional<Run> find_run(const vlm_resize::FilterCoeffs& c);
// The same for a table of f64 weights.
std::optional<Run> find_run(const vlm_resize::FilterCoeffsF64& c);

// Per-thread buffers of run_row (every byte read is written first).
struct Scratch {
    raster::samples::OverwriteVector<std::uint8_t> phases;
    raster::samples::OverwriteVector<std::int32_t> acc;
    // A symmetric window in word multiply-adds: its split weights and its taps' rows.
    mirror_words::Weights mirrored;
    std::vector<const std::uint8_t*> rows;
};

// Output columns [run.x0, run.x1) of one row of `ch`-byte pixels: out receives
// (x1 - x0) * ch bytes (the row's bytes from column x0). `w32` are the table's
// weights as 32-bit numbers; the table's sums must fit 32 bits.
void run_row(const Run& run, const vlm_resize::FilterCoeffs& c, const std::int32_t* w32, const std::uint8_t* row,
             std::size_t ch, std::uint8_t* out, Scratch& scratch);

}  // namespace vellum::ops::resize::periodic_taps
