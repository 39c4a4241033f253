/*
 * Builds the offset row bodies against the scalar vector half and, on each call to offset_rows(),
 * chooses between that set and the vector set.
 */
#include "vellum/compute/pool_simd/ops/kernels/offset_rows.hpp"

#include <atomic>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace offset_scalar {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/offset_rows-inl.hpp"
}  // namespace offset_scalar

const OffsetRows& scalar_offset_rows() noexcept { return offset_scalar::rows_set; }

const OffsetRows& offset_rows() noexcept {
#if VELLUM_HAS_VECTOR_OFFSET_ROWS
#if defined(__x86_64__)
    if (pictor::cpu::has_sse41()) return vector_offset_rows();
#else
    // Targets other than x86-64 always take the vector set when it is built.
    return vector_offset_rows();
#endif
#endif
    return scalar_offset_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
