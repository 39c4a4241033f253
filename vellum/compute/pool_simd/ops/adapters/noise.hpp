// The vector backend's "EffectNoise" adapter: an "L" image of the input's size
// whose bytes are the CPU kernel's, drawn by the CPU's own draw
// (`effects::effect_noise_values`) from the process-wide generator under its one
// lease. The draws are a single sequential stretch of the generator (each pixel
// takes pairs until one falls inside the unit circle) and each value goes through
// the library's logarithm, so no vector form could keep the bytes: the adapter
// keeps a noise operation inside a vector batch instead of handing the batch to
// the CPU, and an image made on either backend advances the generator
// identically. A failure (a size beyond the checked-dimension limit) happens
// before the lease is taken, so it leaves the generator's state unchanged.
//
// Refused ("SIMD EffectNoise is unsupported ...") for an empty image and a
// non-finite sigma, as admission refuses them. Telemetry: path "scalar", the
// pixel count as the scalar tail.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

VlmResult<DynamicImage> simd_effect_noise(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
