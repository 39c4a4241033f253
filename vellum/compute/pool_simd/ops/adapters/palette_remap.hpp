// The vector backend's "RemapPalette": one index byte per pixel (grey storage of
// no mode, "P" or "L") through the CPU's inverse table (`remap_table`: a later
// position naming the same old index wins, indices never named go to 0), looked
// up 16 bytes at a time by `native_lut_apply`. The result is grey storage, as on
// the CPU; other storages are refused.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

bool remap_palette_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);

// In place on a storage nobody else holds; false (nothing written) when refused.
bool native_remap_palette_in_place(DynamicImage& image, const PipelineOp& op, const ModeText& mode);

VlmResult<DynamicImage> simd_remap_palette(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
