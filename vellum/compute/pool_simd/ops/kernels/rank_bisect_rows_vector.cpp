// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// rank_bisect_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/rank_bisect_rows.hpp"

#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_RANK_BISECT_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR,
              "rank_bisect_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace rank_bisect_vector {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/rank_bisect_rows-inl.hpp"
}  // namespace rank_bisect_vector

const RankBisectRows& vector_rank_bisect_rows() noexcept { return rank_bisect_vector::rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
