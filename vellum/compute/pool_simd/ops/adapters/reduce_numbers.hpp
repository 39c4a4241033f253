// The vector backend's reduce of "F" and "I" data (one 32-bit number per pixel in
// 4-byte RGBA storage) and of 16-bit grey, with the CPU's bytes:
//  - "F"/"I": a whole fx x fy box sums groups of up to 2 x 2 samples in the sample
//    type (f32, or wrapping i32) and the groups in f64 (number_resample_rows.hpp),
//    four boxes at a time, or sixteen in the 512-bit rows where the processor has
//    them (number_reduce_rows_avx512.hpp); a box cut by the right or bottom edge sums its samples
//    one by one in f64, row by row. "F" stores (1 / area) x sum as f32, "I" the
//    sum / area rounded half away from zero and saturated. The CPU's rows take
//    the shapes where they were measured faster (2 x 2 boxes, boxes three or
//    more wide in 512-bit registers; see cpu_rows_faster);
//  - 16-bit grey: the CPU's reduce (vellum/ops/reduce.hpp), measured faster at
//    every factor.
#pragma once

#include <cstdint>
#include <optional>

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// The reduction by (fx, fy) (both at least 1, not both 1) of a non-empty "F"/"I"
// image (`integer` for "I") in RGBA storage, or of 16-bit grey storage. None when
// the storage is not what the kernels need.
std::optional<VlmResult<DynamicImage>> simd_reduce_numbers(const DynamicImage& image, std::uint32_t fx,
                                                           std::uint32_t fy, bool integer);
std::optional<VlmResult<DynamicImage>> simd_reduce_luma16(const DynamicImage& image, std::uint32_t fx,
                                                          std::uint32_t fy);

}  // namespace vellum::compute::pool_simd::ops::adapters
