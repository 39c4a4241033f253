// The vector backend's copy and fill adapters: "Crop", "CropBorder", "Expand",
// "Constant" and "Duplicate". They move or fill whole pixels without arithmetic,
// so their bytes are the CPU kernels' bytes by construction; each reports its
// 16-byte block structure: a row of n bytes counts ceil(n / 16) vector blocks and
// n mod 16 scalar tail bytes (summed over the rows).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

struct RowCounts {
    std::uint64_t blocks = 0;
    std::uint64_t tail = 0;
};

// `row` covered with the pixel `pixel` (its four bytes little-endian) of
// `bytes_per_pixel` bytes: byte i gets fill byte i mod p for p = 1, 3, 4, and
// fill bytes 0 and 3 alternately for p = 2 (grey and alpha). None (nothing
// written) for another pixel size.
std::optional<RowCounts> native_fill_row(std::span<std::uint8_t> row, std::uint32_t pixel,
                                         std::size_t bytes_per_pixel);

// The rectangle [left, right) x [top, bottom) of an 8-bit storage (or, for
// Crop, of an "I;16" family grey storage) copied row by row.
VlmResult<DynamicImage> simd_crop(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_crop_border(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_expand(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_constant(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_duplicate(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
