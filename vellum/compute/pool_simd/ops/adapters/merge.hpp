// The vector backend's "Merge" (image_merge) into "L", "LA", "RGB", "RGBA" and
// "CMYK": the bands' grey planes interleaved with the CPU kernel's bytes
// (vellum/ops/combine_kernels.hpp). Taken: the admission contract
// (`native_merge_contract_for_image`), a grey 8-bit first band and every other
// band materialised as a grey 8-bit plane of the same size, each exactly width x
// height bytes. Telemetry: ceil(pixels / 16) x bands vector blocks, path
// "vector" (a one-band merge is a copy, "native-copy").
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

bool merge_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);

VlmResult<DynamicImage> simd_merge(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
