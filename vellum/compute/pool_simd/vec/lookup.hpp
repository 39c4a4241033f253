// Sixteen-entry byte table lookup: lane i of the result is table[idx[i]] for
// idx[i] < 16 and 0 for every index from 16 to 255. `table_shuffle` is the same
// for indices below 16 and from 128 up only (constant shuffle masks, whose empty
// lanes are 0x80 or 0xff): one instruction on every half, no index fix-up. The 256-entry lookup
// (`lookup256`) is a composite in generic-inl.hpp: sixteen slices of this one,
// held in a `Table256`; SSE4.1 and NEON override it natively.
#pragma once

#include "vellum/compute/pool_simd/vec/memory.hpp"

namespace vellum::compute::pool_simd::vec {

namespace scalar {
// ---- Table256: a 256-entry byte table as 16 slices of 16 entries.
struct Table256 {
    u8x16 slice[16];
};
// ---- table_lookup: table[idx] for idx < 16, else 0.
[[gnu::always_inline]] inline u8x16 table_lookup(u8x16 table, u8x16 idx) noexcept {
    u8x16 r;
    for (std::size_t i = 0; i < r.lanes; ++i) r.raw[i] = idx.raw[i] < 16 ? table.raw[idx.raw[i]] : 0;
    return r;
}
// ---- table_shuffle: table[idx] for idx < 16, 0 for idx >= 128 (16..127 not taken).
[[gnu::always_inline]] inline u8x16 table_shuffle(u8x16 table, u8x16 idx) noexcept { return table_lookup(table, idx); }
}  // namespace scalar

#if VELLUM_VEC_SSE41
namespace sse41 {
struct Table256 {
    u8x16 slice[16];
};
// The byte shuffle gives 0 only where bit 7 of the index is set; a saturating
// add of 0x70 sets it for every index from 16 up and keeps the low four bits
// of indices 0..15.
[[gnu::always_inline]] inline u8x16 table_lookup(u8x16 table, u8x16 idx) noexcept {
    return {_mm_shuffle_epi8(table.raw, _mm_adds_epu8(idx.raw, _mm_set1_epi8(0x70)))};
}
// Native: the byte shuffle itself, exact for indices below 16 and from 128 up.
[[gnu::always_inline]] inline u8x16 table_shuffle(u8x16 table, u8x16 idx) noexcept { return {_mm_shuffle_epi8(table.raw, idx.raw)}; }
// Native lookup256: the low four index bits look up every slice at once, then a
// tree of byte blends picks the slice by the high four bits (the blend reads bit
// 7 of each byte; a 16-bit left shift by 3, 2 and 1 brings bits 4, 5 and 6 there
// without mixing bytes' own bit 7 with their neighbours').
[[gnu::always_inline]] inline u8x16 lookup256(const Table256& t, u8x16 idx) noexcept {
    const __m128i lo = _mm_and_si128(idx.raw, _mm_set1_epi8(0x0f));
    __m128i r[16];
    for (int k = 0; k < 16; ++k) r[k] = _mm_shuffle_epi8(t.slice[k].raw, lo);
    __m128i m = _mm_slli_epi16(idx.raw, 3);
    for (int k = 0; k < 8; ++k) r[k] = _mm_blendv_epi8(r[2 * k], r[2 * k + 1], m);
    m = _mm_slli_epi16(idx.raw, 2);
    for (int k = 0; k < 4; ++k) r[k] = _mm_blendv_epi8(r[2 * k], r[2 * k + 1], m);
    m = _mm_slli_epi16(idx.raw, 1);
    for (int k = 0; k < 2; ++k) r[k] = _mm_blendv_epi8(r[2 * k], r[2 * k + 1], m);
    return {_mm_blendv_epi8(r[0], r[1], idx.raw)};
}
}  // namespace sse41
#endif

#if VELLUM_VEC_NEON
namespace neon {
struct Table256 {
    u8x16 slice[16];
};
// Native: the table instruction gives 0 for indices from 16 up.
[[gnu::always_inline]] inline u8x16 table_lookup(u8x16 table, u8x16 idx) noexcept { return {vqtbl1q_u8(table.raw, idx.raw)}; }
// Native: the same instruction (0 for every index from 16 up).
[[gnu::always_inline]] inline u8x16 table_shuffle(u8x16 table, u8x16 idx) noexcept { return {vqtbl1q_u8(table.raw, idx.raw)}; }
// Native lookup256: four 64-entry lookups; the extending form keeps a lane where
// its index, less 64 x quarter (wrapping), is 64 or more.
[[gnu::always_inline]] inline u8x16 lookup256(const Table256& t, u8x16 idx) noexcept {
    auto quarter = [&](int q) {
        return uint8x16x4_t{{t.slice[4 * q].raw, t.slice[4 * q + 1].raw, t.slice[4 * q + 2].raw, t.slice[4 * q + 3].raw}};
    };
    uint8x16_t r = vqtbl4q_u8(quarter(0), idx.raw);
    r = vqtbx4q_u8(r, quarter(1), vsubq_u8(idx.raw, vdupq_n_u8(64)));
    r = vqtbx4q_u8(r, quarter(2), vsubq_u8(idx.raw, vdupq_n_u8(128)));
    r = vqtbx4q_u8(r, quarter(3), vsubq_u8(idx.raw, vdupq_n_u8(192)));
    return {r};
}
}  // namespace neon
#endif

}  // namespace vellum::compute::pool_simd::vec
