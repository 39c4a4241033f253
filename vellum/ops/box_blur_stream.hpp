// Box blur streamed row by row (vellum::ops::box_blur_stream): all passes of both
// directions in one sweep down the image, the input read once and the output
// written once. Each source row gets its passes along the row as soon as it is
// read; each pass down the columns keeps one running sum per sample across the
// whole row (add the row entering the window, subtract the row leaving it), and
// hands its rows to the next pass through a ring of the 2 ri + 3 rows that pass
// still reads. The sums are exact integers, so the bytes equal those of any other
// way of summing the same window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/ops/box_blur.hpp"

namespace vellum::ops::box_blur_stream {

// `passes` passes with px along the rows, then `passes` with py down the columns,
// of the w x h image of `ch`-byte pixels in src, written to out (which is never
// read and may be uninitialised). Returns false, writing nothing, where this form
// does not apply (no pass, sums that need 64 bits, a vertical radius as tall as the
// image, rings over the memory bound); the caller then takes the blocked form.
bool blur_streamed(const std::uint8_t* src, std::uint8_t* out, std::uint32_t w, std::uint32_t h, std::size_t ch,
                   std::uint32_t passes, const box_blur::BoxParams& px, const box_blur::BoxParams& py,
                   bool parallel);

// Whole radii weigh no edge samples (fw = 0), so a byte is (a * ww + 2^23) >> 24 of
// its window sum a alone. That often equals (a + add) * mul >> 16, one 16-bit high
// multiply, for a small add and a 16-bit mul near ww / 2^8; find_divide16 searches
// there and checks the form against every possible sum (window sums below 2^16,
// ri <= 126) before returning it with ok set.
struct Divide16 {
    bool ok = false;
    std::uint16_t add = 0, mul = 0;
};
Divide16 find_divide16(const box_blur::BoxParams& p);

// One pass along a row for integer radii 0 .. 4: out[i] for the n_bytes samples
// from `centre`, which must be readable (ri + 1) * ch bytes before and after (the
// end pixels repeated there).
void box_row_small(int ri, const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::size_t ch,
                   std::uint32_t ww, std::uint32_t fw);

}  // namespace vellum::ops::box_blur_stream
