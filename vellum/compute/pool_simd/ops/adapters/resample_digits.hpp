// The 8-bit convolution resize through the 512-bit digit rows
// (kernels/resample_rows_avx512.hpp): taken where the processor has them and both
// axes' tables split into byte digits (shrinks by about 2 to 8 with windows wider
// than the CPU's short-window kernels take; Bicubic and Lanczos enlargements,
// whose horizontal weights take four digits), else the adapter's other routes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "vellum/compute/pool_simd/ops/kernels/resample_digits.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

struct DigitTables {
    kernels::DigitRowTable rows;
    kernels::DigitColumnTable columns;  // empty for the ring
    // An enlargement: the vertical pass runs on a ring of intermediate rows in the
    // CPU's 32-bit form instead of the digit columns.
    bool ring = false;
};

// The tables, or nothing where the digit rows do not run: a processor without
// them or a test capping its level below them, an axis kept at its size, a window
// of at most 8 taps on both axes of a shrink, an enlargement with a window of
// fewer than 4 taps on either axis (or more than 8 vertically), or a table the
// digit builders refuse.
std::optional<DigitTables> digit_tables(const vellum::ops::vlm_resize::FilterCoeffs& hc, std::uint32_t in_w,
                                        const vellum::ops::vlm_resize::FilterCoeffs& vc, std::uint32_t in_h);

// Both passes over `src` (in_w x in_h, `ch` bytes per pixel) into `out`
// (out_w x out_h), in bands of output rows as the CPU does, colour premultiplied
// around them when `premultiply` (two or four channels).
void convolve_digits(const DigitTables& t, const std::uint8_t* src, std::uint32_t in_w, std::uint32_t out_w,
                     std::uint32_t out_h, std::size_t ch, const vellum::ops::vlm_resize::FilterCoeffs& vc,
                     bool premultiply, std::uint8_t* out);

}  // namespace vellum::compute::pool_simd::ops::adapters
