// The vector layer: include this one header. `native` is the half the kernels
// of this translation unit run (sse41 where it is compiled with -msse4.1, neon on
// AArch64, else scalar); `scalar` is always there. The operation list is in
// README.md beside this file.
#pragma once

#include <cstring>
#include <type_traits>

#include "vellum/compute/pool_simd/vec/arith.hpp"
#include "vellum/compute/pool_simd/vec/compare.hpp"
#include "vellum/compute/pool_simd/vec/convert.hpp"
#include "vellum/compute/pool_simd/vec/float_double.hpp"
#include "vellum/compute/pool_simd/vec/float_int.hpp"
#include "vellum/compute/pool_simd/vec/logic.hpp"
#include "vellum/compute/pool_simd/vec/lookup.hpp"
#include "vellum/compute/pool_simd/vec/memory.hpp"
#include "vellum/compute/pool_simd/vec/minmax.hpp"
#include "vellum/compute/pool_simd/vec/pairs.hpp"
#include "vellum/compute/pool_simd/vec/shuffle.hpp"
#include "vellum/compute/pool_simd/vec/types.hpp"

namespace vellum::compute::pool_simd::vec {

namespace scalar {
#include "vellum/compute/pool_simd/vec/generic-inl.hpp"
}  // namespace scalar

#if VELLUM_VEC_SSE41
namespace sse41 {
#include "vellum/compute/pool_simd/vec/generic-inl.hpp"
}  // namespace sse41
namespace native = sse41;
#elif VELLUM_VEC_NEON
namespace neon {
#include "vellum/compute/pool_simd/vec/generic-inl.hpp"
}  // namespace neon
namespace native = neon;
#else
namespace native = scalar;
#endif

// True where `native` is a vector half rather than the scalar one.
inline constexpr bool NATIVE_IS_VECTOR =
#if VELLUM_VEC_SSE41 || VELLUM_VEC_NEON
    true;
#else
    false;
#endif

}  // namespace vellum::compute::pool_simd::vec
