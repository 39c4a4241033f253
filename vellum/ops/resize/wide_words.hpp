// The horizontal pass of the 8-bit resize for four-channel rows and windows too
// wide for tap_words (shrinks), across output pixels (vellum::ops::resize::wide_words).
//
// As in tap_words, every output pixel gets the same number of taps: its window is
// padded with zero weights to the widest one and moved left where it would end
// past the row. Tap k of all the row's pixels is then one vectorised loop: each
// lane fetches its pixel's k-th source pixel as one 32-bit word (a gather) and
// adds weight times each of its four bytes to four running sums. The sums are the
// fixed-point sums of the per-column loop (zero weights add nothing, and 32-bit
// integer sums do not depend on their order, see resize/fixed_point.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vellum/ops/vlm_resize.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::ops::resize::wide_words {

struct WideWords {
    std::size_t taps = 0;    // padded window
    std::size_t pixels = 0;  // out_w
    // Per output pixel: byte offset of its window in the source row.
    std::vector<std::int32_t> start;
    // Per tap k, per output pixel x: weights[k * pixels + x].
    std::vector<std::int32_t> weights;
};

// The table of a four-channel axis whose sums fit 32 bits (checked by the caller),
// or nothing: another channel count, a window no wider than tap_words takes, a
// row narrower than the window, a table of more than 2^24 weights, or a machine
// that is not little-endian.
std::optional<WideWords> build(const vlm_resize::FilterCoeffs& coeffs, std::uint32_t in_w, std::size_t channels);

// Per-thread sums of run_row (written before read).
using Sums = raster::samples::OverwriteVector<std::int32_t>;

// One output row of table.pixels RGBA pixels from one source row.
void run_row(const WideWords& table, const std::uint8_t* row, std::uint8_t* out, Sums& sums);

}  // namespace vellum::ops::resize::wide_words
