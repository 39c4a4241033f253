// Filtered Pad of an "F" image on the GPU: the contain resize runs on the exact
// typed resize shaders when the host proves every word of it, by the same proofs
// as a Resize to the contain size (the CPU's Pad runs that very resize), then
// the placement pass puts it on the canvas.
#pragma once

#include <optional>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/gpu/context.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"

namespace vellum::compute::pool_gpu {

// The admission of a batch of one filtered Pad of an "F" image whose contain
// resize is proven (its typed code, and the word of a constant image), ahead of the logical-mode
// checks that keep other "F" pads on the CPU; nothing otherwise. The contain
// size must differ from the source size (the CPU then places the source as it
// is) and stay, like the canvas, within 2^24 pixels and the device's limits.
std::optional<Preflight> f_pad_typed_preflight(OpSpan ops, const raster::dynamic::DynamicImage& source,
                                               const ModeText& mode, const gpu::DeviceLimits& limits);

}  // namespace vellum::compute::pool_gpu
