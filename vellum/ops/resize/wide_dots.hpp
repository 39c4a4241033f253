// The horizontal pass of the 8-bit resize for one-, three- and four-channel rows and
// wide windows (shrinks) as 16-bit dot products (vellum::ops::resize::wide_dots).
//
// Each weight w of the table (22-bit fixed point, -2^22 <= w < 2^22) is split as
// w = 128 hi + lo with 0 <= lo < 128, so both halves fit 16 bits; each sample p
// (0..255) is stored as the pair (p, 128 p), which fits 16 bits too. Then
// lo * p + hi * (128 p) is exactly w * p, and one output channel's sum is a dot
// product of 16-bit numbers into 32 bits, which vectorises as one multiply-add of
// 16-bit pairs per two products. The row is first split into one plane of pairs
// per channel; every output pixel gets the same number of taps, its window padded
// with zero weights to a multiple of 8 and moved left where it would end past the
// row. The sums are the fixed-point sums of the per-column loop: integer sums that
// fit 32 bits in every order (resize/fixed_point.hpp), so the bytes are the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vellum/ops/vlm_resize.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::ops::resize::wide_dots {

struct WideDots {
    std::size_t len = 0;     // 16-bit numbers per window: 2 x the padded tap count
    std::size_t pixels = 0;  // out_w
    std::size_t in_w = 0;
    std::size_t channels = 4;  // 1, 3 or 4
    // Per output pixel: index of its window's first pair in a plane (2 x pixel).
    std::vector<std::int32_t> start;
    // Per output pixel x: weights[x * len + 2k] = lo and [.. + 2k + 1] = hi of tap k.
    std::vector<std::int16_t> weights;
};

// Widest row taken: the planes of a row (16 bytes per pixel, per thread) stay
// within 16 MiB.
inline constexpr std::uint32_t MAX_ROW = 1u << 20;

// The table of a one-, three- or four-channel axis whose sums fit 32 bits (checked by the caller),
// or nothing: another channel count, a window no wider than tap_words takes, a
// row wider than MAX_ROW, a padded window wider than the row, a weight outside
// [-2^22, 2^22), or a table of more than 2^24 numbers.
std::optional<WideDots> build(const vlm_resize::FilterCoeffs& coeffs, std::uint32_t in_w, std::size_t channels);

// Per-thread planes of run_row (written before read).
using Planes = raster::samples::OverwriteVector<std::int16_t>;

// One output row of table.pixels pixels from one source row of in_w pixels; with
// `premultiply` (four channels only) the row's colour bytes are premultiplied by alpha on the way
// (premultiply::premultiply_byte).
void run_row(const WideDots& table, const std::uint8_t* row, bool premultiply, std::uint8_t* out, Planes& planes);

}  // namespace vellum::ops::resize::wide_dots
