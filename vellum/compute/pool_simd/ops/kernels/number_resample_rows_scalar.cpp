/*
 * Compiles the shared row bodies once more with `v` naming the scalar half, inside their own
 * namespace, and picks at run time whether callers get that set or the vector one.
 */
#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows.hpp"

#include <bit>
#include <cstring>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace number_scalar {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows-inl.hpp"
}  // namespace number_scalar

const NumberResampleRows& scalar_number_resample_rows() noexcept { return number_scalar::rows_set; }

const NumberResampleRows& number_resample_rows() noexcept {
#if VELLUM_HAS_VECTOR_NUMBER_RESAMPLE_ROWS
#if defined(__x86_64__)
    // The x86-64 vector set needs SSE4.1; without it control falls through to the scalar set.
    if (pictor::cpu::has_sse41()) return vector_number_resample_rows();
#else
    return vector_number_resample_rows();
#endif
#endif
    return scalar_number_resample_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
