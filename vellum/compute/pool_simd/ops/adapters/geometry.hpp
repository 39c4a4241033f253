// The vector backend's transpose adapters: "Transpose" (all seven methods),
// "Flip" and "Mirror". They move whole pixels of the copy layouts (8-bit storages
// of 1 to 4 bytes per pixel) and whole 16-bit samples of the "I;16" family
// through the geometry row kernels, so their bytes are the CPU kernels' bytes by
// construction. Results of 262,144 pixels or more are filled in bands of 32 rows
// (128 with the 512-bit kernels, which run where the processor has AVX-512 with
// byte permutes) on the data-parallel pool. Each records the path "native-copy"
// (the result is a permutation of the source's own bytes) with block and tail
// counts fixed by the result's shape, whichever kernels ran.
#pragma once

#include "vellum/compute/backend.hpp"
#include "vellum/compute/pool_simd/ops/kernels/geometry_rows.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// An empty image of a copy layout transposes to the empty image of swapped size;
// Flip refuses an empty image, Mirror gives it back empty.
VlmResult<DynamicImage> simd_transpose(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_flip(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_mirror(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

// The block and tail counts a transpose (method 0 to 6) of a w x h image of
// `pixel`-byte pixels records, whichever kernels move the pixels.
kernels::GeometryCounts transpose_counts(std::uint32_t w, std::uint32_t h, std::size_t pixel, std::uint8_t method);

}  // namespace vellum::compute::pool_simd::ops::adapters
