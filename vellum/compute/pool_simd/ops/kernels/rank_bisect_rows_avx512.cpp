/*
 * Runs the rank select on 64 byte lanes with AVX-512 BW. Unsigned byte compares yield masks, so
 * the samples need no flipping, and a masked add counts the samples below each trial value. For
 * every 64-byte block, the mask built from len limits both the zeroing load of the window and the
 * store of the answer. avx512_rank_bisect_rows returns this set only when avx512_vbmi_processor()
 * holds, otherwise rank_bisect_rows(); other targets always get the portable set.
 */
#include "vellum/compute/pool_simd/ops/kernels/rank_bisect_rows_avx512.hpp"

#include "vellum/compute/pool_simd/ops/kernels/avx512_rows.hpp"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

// The AVX-512 headers' masked loads start from a deliberately undefined
// register, which GCC's uninitialised-value analysis reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#define VELLUM_AVX512_BISECT __attribute__((target("avx512f,avx512bw,avx512vl")))

namespace vellum::compute::pool_simd::ops::kernels {

namespace {

VELLUM_AVX512_BISECT void select_avx512(const std::uint8_t* const* rows, std::uint32_t size, std::size_t ch,
                                 std::size_t row_bytes, std::size_t rank, std::uint8_t* out) {
    constexpr std::size_t MAX_N = std::size_t{RANK_BISECT_MAX_SIZE} * RANK_BISECT_MAX_SIZE;
    // Up to 225 registers, 14400 bytes of stack.
    __m512i e[MAX_N];
    const std::size_t n = std::size_t{size} * size;
    // one is the per-lane increment for the masked counts.
    const __m512i rank_lanes = _mm512_set1_epi8(static_cast<char>(rank)), one = _mm512_set1_epi8(1);
    for (std::size_t i = 0; i < row_bytes; i += 64) {
        const std::size_t len = row_bytes - i < 64 ? row_bytes - i : 64;
        // len is 64 except possibly in the last block: row_bytes 100 gives 64 and then 36.
        const __mmask64 lanes = first_lanes_of_64(len);
        std::size_t k = 0;
        for (std::uint32_t r = 0; r < size; ++r)
            for (std::uint32_t dx = 0; dx < size; ++dx) e[k++] = _mm512_maskz_loadu_epi8(lanes, rows[r] + dx * ch + i);
        __m512i answer = _mm512_setzero_si512();
        for (int b = 7; b >= 0; --b) {
            const __m512i t = _mm512_or_si512(answer, _mm512_set1_epi8(static_cast<char>(1u << b)));
            // Four running counts, so no add waits on the one before it.
            __m512i c0 = _mm512_setzero_si512(), c1 = c0, c2 = c0, c3 = c0;
            std::size_t j = 0;
            for (; j + 3 < n; j += 4) {
                // Adds 1 only in lanes where the sample is below t as an unsigned byte; counts
                // reach at most 225.
                c0 = _mm512_mask_add_epi8(c0, _mm512_cmplt_epu8_mask(e[j], t), c0, one);
                c1 = _mm512_mask_add_epi8(c1, _mm512_cmplt_epu8_mask(e[j + 1], t), c1, one);
                c2 = _mm512_mask_add_epi8(c2, _mm512_cmplt_epu8_mask(e[j + 2], t), c2, one);
                c3 = _mm512_mask_add_epi8(c3, _mm512_cmplt_epu8_mask(e[j + 3], t), c3, one);
            }
            for (; j < n; ++j) c0 = _mm512_mask_add_epi8(c0, _mm512_cmplt_epu8_mask(e[j], t), c0, one);
            const __m512i below = _mm512_add_epi8(_mm512_add_epi8(c0, c1), _mm512_add_epi8(c2, c3));
            // Lanes whose count is at most the rank take t.
            answer = _mm512_mask_blend_epi8(_mm512_cmple_epu8_mask(below, rank_lanes), answer, t);
        }
        // Only lanes in `lanes` are stored, so out gets exactly row_bytes bytes.
        _mm512_mask_storeu_epi8(out + i, lanes, answer);
    }
}

}  // namespace

const RankBisectRows& avx512_rank_bisect_rows() noexcept {
    static const RankBisectRows set{&select_avx512};
    // The set is built once; the processor check runs on each call.
    return avx512_vbmi_processor() ? set : rank_bisect_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#else  // no 512-bit rows on this target: the portable rows stand in

namespace vellum::compute::pool_simd::ops::kernels {

// Targets without these instructions use the portable rows.
const RankBisectRows& avx512_rank_bisect_rows() noexcept { return rank_bisect_rows(); }

}  // namespace vellum::compute::pool_simd::ops::kernels

#endif
