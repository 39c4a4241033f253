// The vector backend's f64 resamplers. The filtered resize of "F" and "I" data (one 32-bit number per
// pixel in 4-byte RGBA storage), with the CPU resampler's bytes:
//  - "F": a uniform finite image (not -0.0) repeats its value; otherwise the
//    horizontal pass (products of the first 16 floor(n / 16) taps rounded one by
//    one, the rest fused) then the vertical pass (every tap fused), an axis that
//    keeps its size skipped; very tall, narrow sources that shrink in height run
//    the vertical pass first, as on the CPU;
//  - "I": both passes always, every tap fused, each pass rounding half away from
//    zero and saturating to 32 bits.
// The weights are the CPU's own f64 tables; sums run in f64 lanes, four source
// lines per horizontal step and eight columns per vertical block (with AVX-512:
// eight lines per step, the lines between the passes kept in per-thread rings,
// resample_number_rings.hpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "vellum/compute/backend.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// `image` is ImageRgba8 storage of w x h numbers, both sides and both target
// sides non-zero, the target size differs from the source's and is within the
// pixel limit. The intermediate's size is checked here (DimensionError as on the
// CPU). None when the storage or a table is not what the passes need.
std::optional<VlmResult<DynamicImage>> simd_resize_numbers(const DynamicImage& image, std::uint32_t tw,
                                                           std::uint32_t th, vellum::ops::vlm_resize::ResampleFilter filter,
                                                           bool integer);

// The 16-bit grey resampler (ImageLuma16 storage under no mode or an "I;16"
// family mode, its samples read and written as the numbers they hold),
// with the CPU's bytes: the same size a copy, an empty source zeros, Nearest whole
// samples through the CPU's index maps, the other filters the CPU's f64 tables
// (plain Lanczos kernel) in two passes, horizontal then vertical, each product
// rounded before it is added and each pass's sums stored rounded half away from
// zero and clamped to 0..65535. Anything else is `key`'s refusal.
VlmResult<DynamicImage> simd_resize_luma16(std::string_view key, const DynamicImage& image, std::uint32_t tw,
                                           std::uint32_t th, std::uint8_t filter, const ModeText& mode);

// The region resizes: the box (x0, y0) - (x1, y1) of the source (single
// precision, finite, checked by the caller for "F"/"I") with the CPU's region
// tables. "F"/"I": as simd_resize_numbers for a filter other than Nearest, the
// whole-pixel, identity and empty cases left to the caller; "F" stores a zero sum
// as +0.0 and skips an axis whose box is the whole source at its own size, "I"
// runs both passes. 16-bit grey: every case of the CPU's region resize (a
// non-finite box is ValueError "resize box must be finite").
std::optional<VlmResult<DynamicImage>> simd_resize_numbers_boxed(const DynamicImage& image, std::uint32_t tw,
                                                                 std::uint32_t th,
                                                                 vellum::ops::vlm_resize::ResampleFilter filter,
                                                                 bool integer, float bx0, float by0, float bx1,
                                                                 float by1);
VlmResult<DynamicImage> simd_resize_luma16_boxed(std::string_view key, const DynamicImage& image, std::uint32_t tw,
                                                 std::uint32_t th, std::uint8_t filter, const ModeText& mode,
                                                 float bx0, float by0, float bx1, float by1);

}  // namespace vellum::compute::pool_simd::ops::adapters
