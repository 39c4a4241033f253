// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// rank_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/rank_rows.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "vellum/compute/pool_simd/ops/kernels/rank_fixed_pair.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_RANK_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR, "rank_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace rank_vector {
namespace v = vec::native;
#define VELLUM_RANK_ROWS_FIXED_PAIRS 1
#include "vellum/compute/pool_simd/ops/kernels/rank_rows-inl.hpp"
}  // namespace rank_vector

const RankRows& vector_rank_rows() noexcept { return rank_vector::rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
