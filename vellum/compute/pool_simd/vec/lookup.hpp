// Sixteen-entry byte table lookup: lane i of the result is table[idx[i]] for
// idx[i] < 16 and 0 for every index from 16 to 255. The 256-entry lookup
// (`lookup256`) is a composite in generic-inl.hpp: sixteen slices of this one.
#pragma once

#include "vellum/compute/pool_simd/vec/memory.hpp"

namespace vellum::compute::pool_simd::vec {

namespace scalar {
// ---- table_lookup: table[idx] for idx < 16, else 0.
inline u8x16 table_lookup(u8x16 table, u8x16 idx) noexcept {
    u8x16 r;
    for (std::size_t i = 0; i < r.lanes; ++i) r.raw[i] = idx.raw[i] < 16 ? table.raw[idx.raw[i]] : 0;
    return r;
}
}  // namespace scalar

#if VELLUM_VEC_SSE41
namespace sse41 {
// The byte shuffle gives 0 only where bit 7 of the index is set; a saturating
// add of 0x70 sets it for every index from 16 up and keeps the low four bits
// of indices 0..15.
inline u8x16 table_lookup(u8x16 table, u8x16 idx) noexcept {
    return {_mm_shuffle_epi8(table.raw, _mm_adds_epu8(idx.raw, _mm_set1_epi8(0x70)))};
}
}  // namespace sse41
#endif

#if VELLUM_VEC_NEON
namespace neon {
// Native: the table instruction gives 0 for indices from 16 up.
inline u8x16 table_lookup(u8x16 table, u8x16 idx) noexcept { return {vqtbl1q_u8(table.raw, idx.raw)}; }
}  // namespace neon
#endif

}  // namespace vellum::compute::pool_simd::vec
