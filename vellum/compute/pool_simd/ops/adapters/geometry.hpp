// The vector backend's transpose adapters: "Transpose" (all seven methods),
// "Flip" and "Mirror". They move whole pixels of the copy layouts (8-bit storages
// of 1 to 4 bytes per pixel) and whole 16-bit samples of the "I;16" family
// through the geometry row kernels, so their bytes are the CPU kernels' bytes by
// construction. Results of 262,144 pixels or more are filled in bands of 32 rows
// (128 with the 512-bit kernels, which run where the processor has AVX-512 with
// byte permutes) on the data-parallel pool. Each records the path
// "native-transpose" with the 128-bit kernels' 16-byte block and pixel-by-pixel
// byte counts, whichever kernels ran.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// An empty image of a copy layout transposes to the empty image of swapped size;
// Flip refuses an empty image, Mirror gives it back empty.
VlmResult<DynamicImage> simd_transpose(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_flip(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_mirror(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
