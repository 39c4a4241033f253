// Row body of the "F" and "I" horizontal resize over a run of equally weighted
// windows (the exact shrinks by 2, 3 and 4 whose windows hold a handful of taps):
// output j is the sum over t < taps of w[t] times sample step * j + t. Every
// output takes the CPU resampler's register form of that sum, in f64: it starts
// as fma(w[0], s[0], +0.0), then one fused multiply-add per further tap in tap
// order, then one rounding to the stored word ("F": to float, nearest; "I": half
// away from zero, saturated, NaN giving 0). Here two outputs share an f64x2, so a
// step of four outputs is two vectors: their windows are loaded four words at a
// time and interleaved so that each tap is one multiply-add for two outputs.
//
// Compiled like number_resample_rows: number_run_rows_vector.cpp with the native
// vector half (twice on x86-64 where instruction-set clones exist: with the fused
// instruction inlined and with the per-lane std::fma; both round once),
// number_run_rows_scalar.cpp with the scalar half.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

struct NumberRunRows {
    // Whether `run` has a body for windows of `taps` weights `step` samples apart:
    // step 2 with 2, 4, 8 or 12 taps, step 3 with 3, 6 or 12, step 4 with 4 or 8.
    bool (*has_run)(std::uint64_t step, std::size_t taps);
    // Outputs j < n of `kind` (F or I) into out[j]; reads src[0 .. step (n - 1) +
    // taps - 1] and nothing past it. Requires has_run(step, taps).
    void (*run)(NumberKind kind, std::uint64_t step, std::size_t taps, const double* w, const std::uint32_t* src,
                std::uint32_t* out, std::size_t n);
};

const NumberRunRows& scalar_number_run_rows() noexcept;
#if VELLUM_HAS_VECTOR_NUMBER_RESAMPLE_ROWS
const NumberRunRows& vector_number_run_rows() noexcept;
#endif
// The vector set when the processor runs it, else the scalar one.
const NumberRunRows& number_run_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
