// The one rule for when a vector adapter runs the CPU backend's own row kernels
// instead of its 128-bit kernels.
#pragma once

#include "pictor/cpu_clones.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// True where the processor runs the CPU backend's x86-64-v3 (AVX2) clones or wider.
// Those row kernels give the same bytes as the vector kernels (both equal the CPU's
// single-sample forms), but on such a processor their lanes are 256 or 512 bits
// wide while the vector layer stays at 128 bits, so for the keys measured faster
// that way the adapter calls them inside its own structure (row split, in-place
// steps, telemetry and refusals unchanged). Elsewhere (AArch64, x86-64 without
// AVX2, a test capping the level) the vector kernels run.
inline bool wide_cpu_rows_available() noexcept { return pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3); }

}  // namespace vellum::compute::pool_simd::ops::adapters
