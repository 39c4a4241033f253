/*
 * Compiles the shared rotate row bodies against the scalar vector half and picks a row set on each
 * call: the vector set where this target has one and, on x86-64, where the processor reports
 * SSE4.1, otherwise the scalar set.
 */
#include "vellum/compute/pool_simd/ops/kernels/rotate_rows.hpp"

#include <atomic>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace rotate_scalar {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/rotate_rows-inl.hpp"
}  // namespace rotate_scalar

const RotateRows& scalar_rotate_rows() noexcept { return rotate_scalar::rows_set; }

const RotateRows& rotate_rows() noexcept {
#if VELLUM_HAS_VECTOR_ROTATE_ROWS
#if defined(__x86_64__)
    // The vector file is built with -msse4.1, so it must not run on processors without SSE4.1.
    if (pictor::cpu::has_sse41()) return vector_rotate_rows();
#else
    return vector_rotate_rows();
#endif
#endif
    return scalar_rotate_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
