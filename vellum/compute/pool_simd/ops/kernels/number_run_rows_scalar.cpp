/*
 * Compiles the run-resize row body with `v` naming the scalar half, inside its own namespace so
 * its helpers stay apart from the vector copies, and chooses at run time which set callers get.
 */
#include "vellum/compute/pool_simd/ops/kernels/number_run_rows.hpp"

#include <cmath>
#include <cstring>
#include <utility>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"
#include "vellum/ops/prefetch.hpp"
#include "vellum/ops/resize/float_runs.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace number_run_scalar {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/number_run_rows-inl.hpp"
}  // namespace number_run_scalar

const NumberRunRows& scalar_number_run_rows() noexcept { return number_run_scalar::run_set; }

const NumberRunRows& number_run_rows() noexcept {
#if VELLUM_HAS_VECTOR_NUMBER_RESAMPLE_ROWS
#if defined(__x86_64__)
    // The x86-64 vector set needs SSE4.1; otherwise the scalar set below is returned.
    if (pictor::cpu::has_sse41()) return vector_number_run_rows();
#else
    return vector_number_run_rows();
#endif
#endif
    return scalar_number_run_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
