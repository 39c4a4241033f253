// The one rule for when a vector adapter runs the CPU backend's own row kernels
// instead of its 128-bit kernels.
#pragma once

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/ops/kernels/avx512_rows.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// True where the processor runs the CPU backend's x86-64-v3 (AVX2) clones or wider.
// Those row kernels give the same bytes as the vector kernels (both equal the CPU's
// single-sample forms), but on such a processor their lanes are 256 or 512 bits
// wide while the vector layer stays at 128 bits, so for the keys measured faster
// that way the adapter calls them inside its own structure (row split, in-place
// steps, telemetry and refusals unchanged). Elsewhere (AArch64, x86-64 without
// AVX2, a test capping the level) the vector kernels run.
inline bool wide_cpu_rows_available() noexcept { return pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3); }

// True in x86-64 builds. Below AVX2 (on processors without it, or under a test cap)
// some adapters call the CPU backend's baseline clones too, where those measured
// faster than the 128-bit kernels; AArch64 builds, not measured so, keep the vector
// kernels.
#if defined(__x86_64__)
inline constexpr bool X86_64_BUILD = true;
#else
inline constexpr bool X86_64_BUILD = false;
#endif

// Whether the 8-bit filtered resize passes (other than the 2:1 pair means) run the
// CPU backend's own passes: on every x86-64 processor, whose baseline clones of
// them were faster than the 128-bit passes too (2000 x 1500, one thread: the
// 128-bit passes took 1.1 to 2 times as long for "L", "LA" and "RGB" and most
// "RGBA" shrinks, 0.8 to 0.9 for "RGBA" enlargements alone); elsewhere where the
// rows are wide.
inline bool byte_resize_cpu_passes() noexcept { return X86_64_BUILD || wide_cpu_rows_available(); }

// True where the processor has AVX-512 with byte permutes across a whole register
// (F, BW, VL and VBMI) and no test caps the level below x86-64-v4. Keys with 512-bit
// row kernels of their own (compiled with function-level target attributes, in
// files that are empty elsewhere) run them then; below it they fall back to the rule
// above, so a test capping the level to "x86-64-v3" or "baseline" still reaches the
// other two kernels on the same machine.
inline bool avx512_vbmi_rows_available() noexcept {
    return kernels::avx512_vbmi_processor() && pictor::cpu::at_least(pictor::cpu::Level::X86_64_V4);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
