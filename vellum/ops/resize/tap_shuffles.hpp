// The horizontal pass of the 8-bit resize over a run of output columns whose
// windows repeat (vellum::ops::resize::tap_shuffles), on processors with AVX2 but
// not the AVX-512 level (which keeps its own wider clones): a resize by a ratio of
// small whole numbers (twice the width, a half, two thirds) gives the interior
// columns a repeating pattern of windows, column x + P taking the weights of column
// x with its window Q pixels further.
//
// Each 32-bit lane of a 256-bit register holds one output byte: a lane's four
// consecutive output bytes read their taps from one 16-byte stretch of the source
// row, which a byte shuffle (vpshufb) spreads into pairs of 16-bit samples, two
// taps a lane, so that one word multiply-add (vpmaddwd) forms both products and
// their sum. The weights take one of the exact forms of resize/pair_words.hpp (one
// word when every weight of the run is a 16-bit multiple of one power of two, as
// the bilinear and bicubic windows of an enlargement by 2 are; else two words,
// hi 2^11 + lo). The sums are the documented fixed-point sums of the per-column
// loop (zero weights add nothing, and the lanes' wrapping sums equal the true sums,
// which fit 32 bits: resize/fixed_point.hpp), so the bytes are the same.
//
// The shuffles, lane offsets and weights are tabled for one cycle of the pattern:
// the fewest whole periods that fill whole 32-byte stores. Cycle c reads and
// writes c cycles further along the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vellum/ops/vlm_resize.hpp"

namespace vellum::ops::resize::tap_shuffles {

// Longest period looked for (output columns), widest window, longest cycle (blocks
// of 8 output bytes).
inline constexpr std::size_t MAX_PERIOD = 8;
inline constexpr std::size_t MAX_TAPS = 8;
inline constexpr std::size_t MAX_BLOCKS = 64;

struct Table {
    std::size_t channels = 0;
    // Output columns [x0, x1) are written by the vector loop; the others are the
    // caller's.
    std::uint32_t x0 = 0, x1 = 0;
    std::size_t cycles = 0;   // whole cycles written
    std::size_t steps = 0;    // 32-byte stores per cycle
    std::size_t origin = 0;   // source byte all of cycle 0's offsets count from
    std::size_t advance = 0;  // source bytes from one cycle to the next
    std::size_t pairs = 0;    // pairs of taps per lane (the widest window, halved up)
    bool two_words = false;
    unsigned shift = 22;
    // Per step s, block b (0..3), lane half h: offset[(4 s + b) * 2 + h], the start
    // of the 16 source bytes the half's four lanes read. Half h of block b holds
    // output bytes 16 h + 4 b .. 16 h + 4 b + 3 of the step.
    std::vector<std::int32_t> offset;
    // Per step, block and pair j: 32 shuffle bytes at ((4 s + b) * pairs + j) * 32,
    // and eight weight words (the one-word form's multiples, or hi and lo) at
    // ((4 s + b) * pairs + j) * 8.
    std::vector<std::uint8_t> shuffle;
    std::vector<std::uint32_t> lo, hi;
};

// The table of an axis whose weighted sums fit 32 bits (the caller has checked it,
// see resize/fixed_point.hpp), or nothing: another processor level (the tests' cap
// counts), no repeating run whose whole cycles leave at most two cycles and 2 x
// MAX_TAPS columns of the row to the caller, a window wider than
// MAX_TAPS or whose four output bytes' taps do not lie within 16 source bytes, a
// cycle longer than MAX_BLOCKS, or a weight of the run that needs more than 23 bits.
std::optional<Table> build(const vlm_resize::FilterCoeffs& coeffs, std::uint32_t in_w, std::size_t channels);

// Output columns [t.x0, t.x1) of one row: `row` is the source row (in_w pixels of
// t.channels bytes), `out` the output row (its bytes from column t.x0 on are
// written). Without the vector level (a test cap changed in between) it computes
// the same bytes one column at a time.
void run_row(const Table& t, const vlm_resize::FilterCoeffs& coeffs, const std::uint8_t* row, std::uint8_t* out);

}  // namespace vellum::ops::resize::tap_shuffles
