// The vector backend's "Rotate" adapter. It takes the CPU kernel's paths with its
// bytes: an empty source gives the fill (or the CPU's size error), a turn that
// reduces to nothing copies the image, whole quarter and half turns without a
// centre or translation move pixels through the transpose row kernels (a quarter
// turn that keeps the size gathers each row from one source column, the turned
// pixels centred on the fill), and
// other angles sample every result pixel with the nearest neighbour (16.16 steps)
// or bilinearly (8-bit layouts premultiplied where the CPU premultiplies, and the
// "I" and "F" values) through the rotate row kernels. Every output is
// un-premultiplied and keeps the input's layout. Telemetry: "native-copy" for the
// copy and the right angles (with their blocks and tail pixels), "vector" for the
// sampled paths and a filled empty source, "scalar-control" for an empty result.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

VlmResult<DynamicImage> simd_rotate(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
