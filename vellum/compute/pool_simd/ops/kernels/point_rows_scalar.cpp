/*
 * Builds the point row bodies with the scalar half and picks the set on each call: the vector set
 * where it is built and the processor runs it, unless tests force the scalar set.
 */
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"

#include <atomic>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace scalar_rows {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/point_rows-inl.hpp"
}  // namespace scalar_rows

const PointRows& scalar_point_rows() noexcept { return scalar_rows::rows_set; }

namespace {
// Relaxed loads and stores suffice because the flag publishes no other data.
std::atomic<bool> force_scalar{false};
}

bool vector_rows_supported() noexcept {
#if defined(__x86_64__)
    return pictor::cpu::has_sse41();
#else
    return VELLUM_HAS_VECTOR_POINT_ROWS != 0;
#endif
}

const PointRows& point_rows() noexcept {
#if VELLUM_HAS_VECTOR_POINT_ROWS
    // The flag is checked first, so a forced scalar run skips the processor query.
    if (!force_scalar.load(std::memory_order_relaxed) && vector_rows_supported()) return vector_point_rows();
#endif
    return scalar_point_rows();
}

void force_scalar_point_rows_for_tests(bool on) noexcept { force_scalar.store(on, std::memory_order_relaxed); }

}  // namespace vellum::compute::pool_simd::ops::kernels
