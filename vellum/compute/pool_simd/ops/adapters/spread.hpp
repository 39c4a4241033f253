// The vector backend's "EffectSpread" adapter: whole pixels of the copy layouts
// (1 to 4 bytes) moved by the CPU's spread map, drawn once from the process-wide
// generator under its lock exactly as the CPU draws it (so the bytes and the
// generator's state afterwards are the CPU's), then gathered in 16-byte groups
// (spread_rows.hpp), on the pool from 262,144 pixels. Distance 0 copies the image
// (path "native-copy"); an empty image comes back empty ("scalar-control");
// otherwise the path is "vector" with the groups and the pixels moved one by one.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

VlmResult<DynamicImage> simd_effect_spread(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
