// The vector backend's "Reduce" adapter on the 8-bit layouts: every output pixel
// is the average of a box of fx x fy source pixels (narrower and shorter boxes
// along the right and bottom edges), with the CPU's multiply-shift averages
// (vellum/ops/reduce.hpp) and, for the grey-alpha and RGBA storages, colour
// premultiplied by alpha before the sums and divided back after ("CMYK", "RGBa"
// and "RGBX" are averaged as plain bytes, as on the CPU).
//
// The boxes are those of the CPU's reduce rows (vellum::ops::reduce::reduce_bytes),
// measured faster than this backend's own column sums at every factor. "F"/"I"
// data and 16-bit grey go to
// reduce_numbers.hpp; the other wide storages are refused here ("SIMD Reduce is
// unsupported ..."), so the CPU runs them.
#pragma once

#include <cstdint>

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// The reduction of an 8-bit storage of `channels` bytes per pixel by (fx, fy)
// (both at least 1, their box below 2^24 pixels, the output size checked by the
// caller); `alpha` premultiplies the colour by the last channel. None when the
// storage does not hold width x height x channels bytes.
std::optional<DynamicImage> native_reduce_bytes(const DynamicImage& image, std::size_t channels, bool alpha,
                                                std::uint32_t fx, std::uint32_t fy);

VlmResult<DynamicImage> simd_reduce(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
