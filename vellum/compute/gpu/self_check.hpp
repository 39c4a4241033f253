// The arithmetic self-check of a new device: one known-answer dispatch of
// self_check.wgsl checks f32 + x / sqrt and the prelude's exact fma on
// rounding-sensitive and subnormal operands, u32 wrapping, and that -0 and NaN words survive. Nothing on success;
// else the name of the first wrong item (or the error that stopped the run).
#pragma once

#include <optional>
#include <string>

#include "vellum/compute/gpu/context.hpp"

namespace vellum::compute::gpu {

std::optional<std::string> run_self_check(const GpuInner& gpu);

}  // namespace vellum::compute::gpu
