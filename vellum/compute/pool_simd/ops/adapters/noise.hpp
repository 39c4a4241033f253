// The vector backend's "EffectNoise" adapter: an "L" image of the input's size
// whose bytes are the CPU kernel's, made by the CPU's own draw
// (`effects::effect_noise_values`) from the process-wide generator under its one
// lease for the whole image, so an image made on either backend takes the same
// stretch of the sequence and leaves the same state. The draws are sequential by
// nature (each value takes pairs until one falls inside the unit circle) and the
// logarithm is the library's, one call per value, so no vector form gains on the
// CPU's loop. A failure (a size beyond the checked-dimension limit) happens
// before the lease is taken, so it leaves the generator's state unchanged.
//
// Refused ("SIMD EffectNoise is unsupported ...") for an empty image and a
// non-finite sigma, as admission refuses them. Telemetry: path "vector",
// ceil(pixels / 8) vector blocks, no scalar tail.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

VlmResult<DynamicImage> simd_effect_noise(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
