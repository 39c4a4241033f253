// The horizontal pass of the 8-bit resize for filters with few taps per output
// column (upscales: bilinear 2, bicubic 4, Lanczos 6), shaped so that the compiler
// vectorises it across output pixels (vellum::ops::resize::tap_words).
//
// Every output pixel reads the same number of taps: a column's window is padded
// with zero weights to the widest one and moved left where it would end past the
// row, so each pixel has one start offset and a fixed run of weights. The window's
// bytes (taps x channels of them) are read as a few 32-bit words straight from the
// source row, and a vectorised loop fetches one word per lane with a gather
// instead of one byte per tap and channel. The sums are the documented fixed-point
// sums (zero weights add nothing, and integer addition in any order gives the same
// total), so the bytes are those of the per-column loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vellum/ops/vlm_resize.hpp"

namespace vellum::ops::resize::tap_words {

// Widest padded window taken: beyond it (downscales) the per-column loop is used.
inline constexpr std::size_t MAX_TAPS = 8;

struct TapWords {
    std::size_t channels = 0;
    std::size_t taps = 0;  // padded window; taps x channels is at least 4 bytes
    std::size_t pixels = 0;  // out_w
    // Per output pixel: byte offset of its window in the source row (below 2^30:
    // rows hold at most MAX_PIXELS pixels of at most 4 bytes).
    std::vector<std::int32_t> start;
    // Per tap k, per output pixel x: weights[k * pixels + x].
    std::vector<std::int32_t> weights;
};

// The table of one axis whose weighted sums fit 32 bits (the caller has checked
// it, see resize/fixed_point.hpp), or nothing when the per-column loop must run
// instead: a window wider than MAX_TAPS, a row narrower than the window, or a
// machine whose byte order is not little-endian (words are taken apart by shifts).
std::optional<TapWords> build(const vlm_resize::FilterCoeffs& coeffs, std::uint32_t in_w, std::size_t channels);

// One output row of table.pixels pixels from one source row of in_w pixels.
// `scratch` holds table.pixels words for the 3-channel rows (unused otherwise).
void run_row(const TapWords& table, const std::uint8_t* row, std::uint8_t* out, std::uint32_t* scratch);

}  // namespace vellum::ops::resize::tap_words
