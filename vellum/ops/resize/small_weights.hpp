// Resize sums in 16 bits for windows whose weights are small multiples of one
// power of two (vellum::ops::resize::small_weights): a bilinear halving weighs its
// four taps 2^19 x (1, 3, 3, 1), a bilinear quartering its eight 2^17 x (1, 3, 5,
// 7, 7, 5, 3, 1).
//
// With every weight w_t = m_t 2^e, the 22-bit fixed-point byte
// clip8((sum w_t p_t + 2^21) >> 22) equals clip8((S + 2^(s-1)) >> s) with
// S = sum m_t p_t and s = 22 - e (both floors of the same number divided by 2^22),
// and when 255 sum |m_t| + 2^(s-1) fits 15 bits every partial sum fits a signed
// 16-bit number, so the sums run in 16-bit lanes (twice as many per vector as the
// 32-bit sums, and with no 32-bit multiply) and give the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vellum/ops/resize/periodic_taps.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::ops::resize::small_weights {

// Widest window taken.
inline constexpr std::size_t MAX_TAPS = 8;

struct Weights {
    std::size_t taps = 0;
    unsigned shift = 0;  // s: 1..15
    std::array<std::int16_t, MAX_TAPS> m{};
};

// The 16-bit form of one window's 22-bit weights, or nothing: more than MAX_TAPS
// taps, all weights zero, or multiples too large for 16-bit sums.
std::optional<Weights> of(const std::int32_t* w, std::size_t n);

// Vertical: o[i] = the byte of sum_t w_t base[t * stride + i], i < len. The
// bilinear halving's window, here and in run_row, takes the kernels of
// resize/halving.hpp (the same bytes, in fewer operations).
void sum_rows(std::uint8_t* o, const std::uint8_t* base, std::size_t stride, const Weights& w, std::size_t len);

// The sums of sum_rows over rows given one by one (rows[t] for tap t, each read at
// bytes [0, len)), on processors with AVX2 but not the AVX-512 level: returns false
// and writes nothing where that kernel does not run (another level, a row shorter
// than its block of 32 bytes), so that the caller keeps its own loop; the bytes are
// the same either way. `from_memory`: the rows are a source row read a few bytes
// apart (a horizontal pass), asked for ahead.
bool sum_row_list(std::uint8_t* o, const std::uint8_t* const* rows, const Weights& w, std::size_t len,
                  bool from_memory);

// Horizontal, over a run of an exact shrink (periodic_taps::Run, step at most
// MAX_STEP): output columns [run.x0, run.x1) of one row of `ch`-byte pixels, from
// the run's first window on (`src` = the row's bytes from pixel c.xmin[run.x0]).
// The sums are taken at every source pixel and every step-th is kept, so that
// the loop reads the interleaved row as it lies, one whole vector per tap.
inline constexpr std::uint64_t MAX_STEP = 2;
using Scratch = raster::samples::OverwriteVector<std::uint8_t>;
void run_row(const periodic_taps::Run& run, const Weights& w, const std::uint8_t* src, std::size_t ch,
             std::uint8_t* out, Scratch& scratch);

}  // namespace vellum::ops::resize::small_weights
