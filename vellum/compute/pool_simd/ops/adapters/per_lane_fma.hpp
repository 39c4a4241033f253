// When the vector layer's f64 multiply-add is no instruction at all.
#pragma once

#include "pictor/cpu_clones.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// True on x86-64 processors without the fused multiply-add instructions (below
// x86-64-v3, or a test capping the level there): the 128-bit layer's exact
// `mul_add` on f64 lanes is then one library call per lane, the same calls the
// CPU backend's scalar register kernels make, plus the moves in and out of the
// vector. Sums that must fuse every tap (the "F" and "I" resize) run fastest
// there as the CPU's own kernels. AArch64 always has the instruction.
inline bool vector_fma_per_lane() noexcept {
#if defined(__x86_64__)
    return !pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3);
#else
    return false;
#endif
}

}  // namespace vellum::compute::pool_simd::ops::adapters
