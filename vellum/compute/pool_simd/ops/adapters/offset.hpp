// The vector backend's "Offset" adapter: a wrap-around shift of whole pixels of
// the copy layouts (1 to 4 bytes) and of whole 16-bit samples of the "I;16"
// family (the stored bytes of each sample keep their order), with the CPU
// kernel's bytes. Rows of 16 bytes or more are read circularly one 16-byte block
// at a time; narrower rows are assembled across rows (offset_rows.hpp). An empty
// image is copied. Telemetry: path "native-copy" with the blocks and tail bytes.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

VlmResult<DynamicImage> simd_offset(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
