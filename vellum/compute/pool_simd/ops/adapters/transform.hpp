// The vector backend's "Transform" adapter, routed by method with the CPU
// kernel's bytes: the affine map sampled with the nearest neighbour (copy
// layouts) or bilinearly (8-bit layouts, premultiplied where the CPU
// premultiplies, through the rotate kernel's bilinear rows), the "I;16" affine
// path at integer positions (any filter), and the perspective, quadrilateral and
// mesh maps with the nearest neighbour (transform_rows.hpp). Mesh elements are
// drawn in order over a canvas of the fill, so where they overlap the later one
// wins. The output size is checked against the pixel limit before allocation.
// A bilinear affine map of a source without pixels is declined with the
// adapter's NotImplementedError (admission does not look at the source's size),
// and the dispatcher runs the whole batch again on the CPU.
// Telemetry: path "vector"; the affine and projective maps with the counts of
// block_counts.hpp, the "I;16" affine and mesh paths with the blocks their rows
// stored and the pixels stored one by one.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

VlmResult<DynamicImage> simd_transform(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
