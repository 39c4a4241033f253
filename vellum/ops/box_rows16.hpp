// The box blur's rule in 16-bit lanes (vellum::ops::box_rows16), and the short
// windows along a row and down the columns in 512-bit registers on processors
// that run the x86-64-v4 clones, in 256-bit ones (box_rows16_avx2.cpp) on those
// that run the x86-64-v3 clones.
//
// A pass writes (s ww + e fw + 2^23) >> 24 for the window sum s of 2 ri + 1
// samples and the sum e of the two samples just outside it (box_blur.hpp). With
// ww = wh 2^16 + wl and fw = fh 2^16 + fl (16-bit halves),
//   N = (s ww + e fw + 2^23) >> 16 = s wh + e fh + 128 + ((s wl + e fl) >> 16),
// where (x + y) >> 16 of the two low products is the sum of their high halves plus
// the carry out of the sum of their low halves, and the byte is N >> 8. N, and so
// every partial sum of it, is below 2^16 wherever the weights of a pass fit 32 bits
// (n ww + 2 fw <= 2^24, n = 2 ri + 1): then s ww + e fw <= 255 2^24 and
// N <= 255 * 256 + 128. So the rule takes 16-bit products only, twice the samples
// of a vector step of the 32-bit form, and gives its bytes exactly. (The portable
// rows keep the 32-bit form: left to the compiler's vectoriser for AVX2 or less,
// this one measured slower there; written by hand for AVX2 it is faster.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/ops/box_blur_stream.hpp"

namespace vellum::ops::box_rows16 {

struct Weigh16 {
    std::uint16_t wh = 0, wl = 0, fh = 0, fl = 0;
};

inline Weigh16 weigh16_of(std::uint32_t ww, std::uint32_t fw) {
    return {static_cast<std::uint16_t>(ww >> 16), static_cast<std::uint16_t>(ww), static_cast<std::uint16_t>(fw >> 16),
            static_cast<std::uint16_t>(fw)};
}

[[gnu::always_inline]] inline std::uint16_t high16(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::uint16_t>((std::uint32_t{a} * b) >> 16);
}
[[gnu::always_inline]] inline std::uint16_t low16(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::uint16_t>(std::uint32_t{a} * b);
}

// One output sample from its window sum s and edge sum e (weights that fit 32
// bits; with EDGE false, fw must be 0 and e is not read): the scalar model of what
// each 16-bit lane of the 512-bit rows computes.
template <bool EDGE>
[[gnu::always_inline]] inline std::uint8_t weigh16(std::uint16_t s, std::uint16_t e, Weigh16 k) {
    std::uint16_t n = static_cast<std::uint16_t>(low16(s, k.wh) + high16(s, k.wl) + 128);
    if constexpr (EDGE) {
        const std::uint16_t x = low16(s, k.wl), sum = static_cast<std::uint16_t>(x + low16(e, k.fl));
        n = static_cast<std::uint16_t>(n + low16(e, k.fh) + high16(e, k.fl) + (sum < x ? 1 : 0));
    } else {
        (void)e;
    }
    return static_cast<std::uint8_t>(n >> 8);
}

// The widest radius of the rows below.
inline constexpr std::uint32_t WIDE_MAX_RADIUS = 4;

// True where the 512-bit rows run: a build with the run-time clones, on a
// processor that runs the x86-64-v4 level, while no test caps the level below it.
bool wide_rows() noexcept;

// True where wide_row and wide_column run: the 512-bit rows, or the 256-bit ones
// on a processor that runs the x86-64-v3 level (in a build with the run-time
// clones, while no test caps the level below it).
bool vector_rows() noexcept;

// One pass along a row of n_bytes samples from `centre` (pixels of ch bytes), for
// integer radii ri <= WIDE_MAX_RADIUS, in 512-bit or 256-bit registers: the bytes
// of box_blur_stream::box_row_small (or of box_row_small_div's form where d.ok).
// centre is read from (ri + 1) ch bytes before it to as many after its last
// sample, and nothing else; out must not overlap what is read. False (nothing
// written) where vector_rows() is false or the radius is wider.
bool wide_row(std::uint32_t ri, const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::size_t ch,
              std::uint32_t ww, std::uint32_t fw, box_blur_stream::Divide16 d) noexcept;

// One output row of a pass down the columns for radii ri <= WIDE_MAX_RADIUS:
// rows[0 .. 2 ri + 2] are the rows y - ri - 1 .. y + ri + 1 (the ends repeated by
// the caller), each read at bytes [0, n); out gets n bytes and overlaps none of
// them. False (nothing written) as for wide_row.
bool wide_column(std::uint32_t ri, const std::uint8_t* const* rows, std::uint8_t* out, std::size_t n, std::uint32_t ww,
                 std::uint32_t fw, box_blur_stream::Divide16 d) noexcept;

}  // namespace vellum::ops::box_rows16
