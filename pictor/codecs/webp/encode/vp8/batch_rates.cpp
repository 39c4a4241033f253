#include "pictor/codecs/webp/encode/vp8/batch_rates.hpp"

#include <algorithm>

#include "pictor/cpu_clones.hpp"

#if PICTOR_HAS_CLONES
// GCC 12's AVX-512 intrinsics pass a deliberately undefined register as the merge operand of
// their unmasked forms, which -Wmaybe-uninitialized and -Wuninitialized report wherever they
// are inlined: false reports, off for this file only.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#endif

namespace pictor::codecs::webp::encode::vp8 {
namespace {

void batch_rates_each(std::int32_t* out, const block_batch::Batch& magnitudes, const RateTable& rates, int type,
                      int first, const std::int32_t* ctx, int lanes) noexcept {
    for (int l = 0; l < lanes; ++l) {
        int last = -1;
        for (int n = 15; n >= first; --n) {
            if (magnitudes.v[n][l] != 0) {
                last = n;
                break;
            }
        }
        std::uint32_t rate = rates.start(first, type, ctx[l], last >= 0);
        for (int n = first, at = ctx[l]; n <= last; ++n) {
            const auto v = static_cast<std::uint32_t>(magnitudes.v[n][l]);
            rate += rates.term(type, n, at, v, n == last);
            at = v == 0 ? 0 : (v == 1 ? 1 : 2);
        }
        out[l] = static_cast<std::int32_t>(rate);
    }
}

#if PICTOR_HAS_CLONES
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v4")

// The lanes side by side. Per position, the "more levels" term of every lane whose block goes
// on to it: the entries of magnitudes below 64 of the three contexts' rows are looked up by
// word permutes (64 entries in two registers) and the lane's context picks one; a magnitude
// from 64 on is gathered (one past the table's last level takes that level's entry and the
// difference of the fixed costs). After the loop each lane adds the difference between the
// end-of-block term and the "more levels" one at its last level. The same sums as the scalar
// walk.
void batch_rates_v4(std::int32_t* out, const block_batch::Batch& magnitudes, const RateTable& rates, int type,
                    int first, const std::int32_t* ctx, int lanes) noexcept {
    constexpr int kLevels = RateTable::kTreeLevels;
    const __mmask16 live = static_cast<__mmask16>(lanes >= 16 ? 0xFFFFu : (1u << lanes) - 1u);
    __m512i mag[16];
    for (int n = 0; n < 16; ++n) mag[n] = _mm512_loadu_si512(&magnitudes.v[n]);
    __m512i last = _mm512_set1_epi32(-1);
    for (int n = first; n < 16; ++n) {
        last = _mm512_mask_mov_epi32(last, _mm512_test_epi32_mask(mag[n], mag[n]), _mm512_set1_epi32(n));
    }
    const __mmask16 any = _mm512_cmpge_epi32_mask(last, _mm512_set1_epi32(first));
    const __m512i ctx0 = _mm512_maskz_loadu_epi32(live, ctx);
    // The decision at the first position, by context and by whether the block has a level.
    alignas(64) std::int32_t starts[16] = {};
    for (int c = 0; c < 3; ++c) {
        for (int a = 0; a < 2; ++a) starts[2 * c + a] = static_cast<std::int32_t>(rates.start(first, type, c, a != 0));
    }
    const __m512i start_index =
        _mm512_mask_add_epi32(_mm512_add_epi32(ctx0, ctx0), any, _mm512_add_epi32(ctx0, ctx0), _mm512_set1_epi32(1));
    __m512i rate = _mm512_permutexvar_epi32(start_index, _mm512_load_si512(starts));
    const int max_last = _mm512_mask_reduce_max_epi32(live, last);
    const std::uint16_t* table = rates.flat_more() + static_cast<std::ptrdiff_t>(type) * 16 * 3 * kLevels;
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    const __m512i top_level = _mm512_set1_epi32(RateTable::kLastTreeLevel);
    const __m512i permuted = _mm512_set1_epi32(63);
    const __m512i one = _mm512_set1_epi32(1), two = _mm512_set1_epi32(2);
    __m512i at = ctx0, ctx_after = _mm512_setzero_si512();
    for (int n = first; n <= max_last; ++n) {
        const __mmask16 active = _mm512_mask_cmple_epi32_mask(live, _mm512_set1_epi32(n), last);
        const std::uint16_t* row = table + n * 3 * kLevels;
        // Each 32-bit lane indexes with its low word (the magnitude; the high word is 0 and
        // picks entry 0 into the high half, cleared below).
        const __m512i r0 = _mm512_permutex2var_epi16(_mm512_loadu_si512(row), mag[n], _mm512_loadu_si512(row + 32));
        const __m512i r1 = _mm512_permutex2var_epi16(_mm512_loadu_si512(row + kLevels), mag[n],
                                                     _mm512_loadu_si512(row + kLevels + 32));
        const __m512i r2 = _mm512_permutex2var_epi16(_mm512_loadu_si512(row + 2 * kLevels), mag[n],
                                                     _mm512_loadu_si512(row + 2 * kLevels + 32));
        __m512i term = _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(at, one), r0, r1);
        term = _mm512_and_si512(_mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(at, two), term, r2), low16);
        const __mmask16 large = _mm512_mask_cmpgt_epi32_mask(active, mag[n], permuted);
        if (large != 0) [[unlikely]] {
            const __m512i v = _mm512_min_epi32(mag[n], top_level);
            const __m512i index = _mm512_add_epi32(_mm512_add_epi32(_mm512_set1_epi32(n * 3 * kLevels),
                                                                    _mm512_mullo_epi32(at, _mm512_set1_epi32(kLevels))),
                                                   v);
            term = _mm512_mask_and_epi32(term, large, _mm512_mask_i32gather_epi32(term, large, index, table, 2), low16);
            const __mmask16 beyond = _mm512_mask_cmpgt_epi32_mask(large, mag[n], top_level);
            if (beyond != 0) {
                // The fixed cost's entry is the upper half of the 32 bits read one entry before
                // it (never past the table's end).
                const __m512i capped = _mm512_min_epi32(mag[n], _mm512_set1_epi32(2047));
                const __m512i fixed =
                    _mm512_srli_epi32(_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), beyond,
                                                                  _mm512_sub_epi32(capped, _mm512_set1_epi32(1)),
                                                                  LEVEL_FIXED_COST.data(), 2),
                                      16);
                term = _mm512_mask_add_epi32(
                    term, beyond, term,
                    _mm512_sub_epi32(fixed, _mm512_set1_epi32(LEVEL_FIXED_COST[RateTable::kLastTreeLevel])));
            }
        }
        rate = _mm512_mask_add_epi32(rate, active, rate, term);
        at = _mm512_min_epi32(mag[n], two);
        ctx_after = _mm512_mask_mov_epi32(ctx_after, _mm512_cmpeq_epi32_mask(_mm512_set1_epi32(n), last), at);
    }
    // The end-of-block differences of this type: 16 positions after a level 1, then 16 after a
    // larger one (position 15's are 0).
    const std::int32_t* ends = rates.flat_end_deltas() + type * 32;
    const __m512i end_index =
        _mm512_mask_add_epi32(last, _mm512_cmpeq_epi32_mask(ctx_after, two), last, _mm512_set1_epi32(16));
    const __m512i end_delta =
        _mm512_permutex2var_epi32(_mm512_load_si512(ends), end_index, _mm512_load_si512(ends + 16));
    rate = _mm512_mask_add_epi32(rate, any & live, rate, end_delta);
    _mm512_mask_storeu_epi32(out, live, rate);
}

#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")

// Eight lanes side by side with AVX2: `magnitudes[n * stride + l]` is lane l's magnitude at
// zigzag position n. Per position, the "more levels" term of every lane whose block goes on to
// it is gathered from the table (a magnitude past the table's last level takes that level's
// entry and the difference of the fixed costs); after the loop each lane adds the difference
// between the end-of-block term and the "more levels" one at its last level. The same sums as
// the scalar walk.
void batch_rates_v3(std::int32_t* out, const std::int32_t* magnitudes, int stride, const RateTable& rates, int type,
                    int first, const std::int32_t* ctx, int lanes) noexcept {
    constexpr int kLevels = RateTable::kTreeLevels;
    const __m256i live =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(lanes), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    __m256i mag[16];
    for (int n = 0; n < 16; ++n) {
        mag[n] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(magnitudes + n * stride));
    }
    __m256i last = _mm256_set1_epi32(-1);
    for (int n = first; n < 16; ++n) {
        const __m256i zero = _mm256_cmpeq_epi32(mag[n], _mm256_setzero_si256());
        last = _mm256_blendv_epi8(_mm256_set1_epi32(n), last, zero);
    }
    last = _mm256_or_si256(_mm256_and_si256(live, last), _mm256_andnot_si256(live, _mm256_set1_epi32(-1)));
    const __m256i any = _mm256_cmpgt_epi32(last, _mm256_set1_epi32(first - 1));
    const __m256i ctx0 = _mm256_maskload_epi32(ctx, live);
    // The decision at the first position, by context and by whether the block has a level.
    alignas(32) std::int32_t starts[8] = {};
    for (int c = 0; c < 3; ++c) {
        for (int a = 0; a < 2; ++a) starts[2 * c + a] = static_cast<std::int32_t>(rates.start(first, type, c, a != 0));
    }
    const __m256i start_index = _mm256_sub_epi32(_mm256_add_epi32(ctx0, ctx0), any);
    __m256i rate =
        _mm256_permutevar8x32_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(starts)), start_index);
    __m256i top = _mm256_max_epi32(last, _mm256_shuffle_epi32(last, 0x4E));
    top = _mm256_max_epi32(top, _mm256_shuffle_epi32(top, 0xB1));
    top = _mm256_max_epi32(top, _mm256_permute2x128_si256(top, top, 0x01));
    const int max_last = _mm256_cvtsi256_si32(top);
    const auto* table =
        reinterpret_cast<const int*>(rates.flat_more() + static_cast<std::ptrdiff_t>(type) * 16 * 3 * kLevels);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i top_level = _mm256_set1_epi32(RateTable::kLastTreeLevel);
    const __m256i two = _mm256_set1_epi32(2);
    __m256i at = ctx0, ctx_after = _mm256_setzero_si256();
    for (int n = first; n <= max_last; ++n) {
        const __m256i active = _mm256_cmpgt_epi32(last, _mm256_set1_epi32(n - 1));
        // at * kLevels + n * 3 * kLevels + the magnitude within the table (kLevels is 68).
        const __m256i row = _mm256_add_epi32(_mm256_slli_epi32(at, 6), _mm256_slli_epi32(at, 2));
        const __m256i v = _mm256_min_epi32(mag[n], top_level);
        const __m256i index = _mm256_add_epi32(_mm256_add_epi32(row, v), _mm256_set1_epi32(n * 3 * kLevels));
        __m256i term = _mm256_and_si256(
            _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), table, index, active, 2), low16);
        const __m256i large = _mm256_and_si256(active, _mm256_cmpgt_epi32(mag[n], top_level));
        if (!_mm256_testz_si256(large, large)) [[unlikely]] {
            // The fixed cost's entry is the upper half of the 32 bits read one entry before it
            // (never past the table's end).
            const __m256i capped = _mm256_min_epi32(mag[n], _mm256_set1_epi32(2047));
            const auto* fixed_costs = reinterpret_cast<const int*>(LEVEL_FIXED_COST.data());
            const __m256i fixed = _mm256_srli_epi32(
                _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), fixed_costs,
                                            _mm256_sub_epi32(capped, _mm256_set1_epi32(1)), large, 2),
                16);
            const __m256i top_fixed = _mm256_set1_epi32(LEVEL_FIXED_COST[RateTable::kLastTreeLevel]);
            term = _mm256_add_epi32(term, _mm256_and_si256(large, _mm256_sub_epi32(fixed, top_fixed)));
        }
        rate = _mm256_add_epi32(rate, term);
        at = _mm256_min_epi32(mag[n], two);
        ctx_after = _mm256_blendv_epi8(ctx_after, at, _mm256_cmpeq_epi32(_mm256_set1_epi32(n), last));
    }
    // The end-of-block differences of this type: 16 positions after a level 1, then 16 after a
    // larger one (position 15's are 0).
    const std::int32_t* ends = rates.flat_end_deltas() + type * 32;
    const __m256i end_index =
        _mm256_add_epi32(last, _mm256_and_si256(_mm256_cmpeq_epi32(ctx_after, two), _mm256_set1_epi32(16)));
    const __m256i end_delta = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), ends, end_index, any, 4);
    rate = _mm256_add_epi32(rate, end_delta);
    _mm256_maskstore_epi32(out, live, rate);
}

#pragma GCC pop_options
#endif

}  // namespace

void batch_rates(std::int32_t* out, const block_batch::Batch& magnitudes, const RateTable& rates, int type, int first,
                 const std::int32_t* ctx, int lanes) noexcept {
#if PICTOR_HAS_CLONES
    if (cpu::at_least(cpu::Level::X86_64_V4)) return batch_rates_v4(out, magnitudes, rates, type, first, ctx, lanes);
    if (cpu::at_least(cpu::Level::X86_64_V3)) {
        const auto* flat = reinterpret_cast<const std::int32_t*>(&magnitudes);
        batch_rates_v3(out, flat, 16, rates, type, first, ctx, std::min(lanes, 8));
        if (lanes > 8) batch_rates_v3(out + 8, flat + 8, 16, rates, type, first, ctx + 8, lanes - 8);
        return;
    }
#endif
    batch_rates_each(out, magnitudes, rates, type, first, ctx, lanes);
}

void batch_rates(std::int32_t* out, const block_batch::Batch8& magnitudes, const RateTable& rates, int type, int first,
                 const std::int32_t* ctx) noexcept {
#if PICTOR_HAS_CLONES
    if (cpu::at_least(cpu::Level::X86_64_V3) && !cpu::at_least(cpu::Level::X86_64_V4)) {
        return batch_rates_v3(out, reinterpret_cast<const std::int32_t*>(&magnitudes), 8, rates, type, first, ctx, 8);
    }
#endif
    block_batch::Batch wide;
    for (int n = 0; n < 16; ++n) {
        for (int l = 0; l < 8; ++l) wide.v[n][l] = magnitudes.v[n][l];
        for (int l = 8; l < 16; ++l) wide.v[n][l] = 0;
    }
    batch_rates(out, wide, rates, type, first, ctx, 8);
}

}  // namespace pictor::codecs::webp::encode::vp8
