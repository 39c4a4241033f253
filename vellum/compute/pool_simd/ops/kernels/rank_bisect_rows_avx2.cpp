/*
 * Runs the rank select on 32 byte lanes with AVX2: each 32-byte block of the output row gathers
 * its size * size window samples with their top bits flipped, then runs eight bisection steps.
 * Each step counts the samples below the trial value with signed compares and keeps the bit where
 * that count is at most the rank. A short last block goes through zeroed stack buffers on load and
 * store, so only the row's bytes are read and written. avx2_rank_bisect_rows hands out this set
 * when the processor reports AVX2, otherwise the portable set from rank_bisect_rows(); targets
 * other than x86-64 with GNU extensions always get the portable set.
 */
#include "vellum/compute/pool_simd/ops/kernels/rank_bisect_rows_avx2.hpp"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#include <cstring>

#include "pictor/cpu_clones.hpp"

#define VELLUM_AVX2_BISECT __attribute__((target("avx2")))

namespace vellum::compute::pool_simd::ops::kernels {

namespace {

VELLUM_AVX2_BISECT void select_avx2(const std::uint8_t* const* rows, std::uint32_t size, std::size_t ch,
                               std::size_t row_bytes, std::size_t rank, std::uint8_t* out) {
    constexpr std::size_t MAX_N = std::size_t{RANK_BISECT_MAX_SIZE} * RANK_BISECT_MAX_SIZE;
    // Up to 225 registers of window samples, 7200 bytes of stack.
    __m256i e[MAX_N];
    const std::size_t n = std::size_t{size} * size;
    // XOR with 0x80 maps 0..255 onto -128..127 in the same order: 50 becomes -78 and 200 becomes
    // 72, so a signed compare orders them as unsigned bytes.
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    // rank is below 225, so it fits an unsigned byte lane.
    const __m256i rank_lanes = _mm256_set1_epi8(static_cast<char>(rank));
    for (std::size_t i = 0; i < row_bytes; i += 32) {
        const std::size_t len = row_bytes - i < 32 ? row_bytes - i : 32;
        std::size_t k = 0;
        for (std::uint32_t r = 0; r < size; ++r)
            for (std::uint32_t dx = 0; dx < size; ++dx) {
                const std::uint8_t* p = rows[r] + dx * ch + i;
                __m256i x;
                if (len == 32) {
                    x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
                } else {
                    // A short last block: only the row's bytes are read, the rest 0.
                    alignas(32) std::uint8_t tail[32] = {};
                    std::memcpy(tail, p, len);
                    // An aligned load is fine here because tail is declared with 32-byte
                    // alignment.
                    x = _mm256_load_si256(reinterpret_cast<const __m256i*>(tail));
                }
                e[k++] = _mm256_xor_si256(x, flip);
            }
        __m256i answer = _mm256_setzero_si256();
        for (int b = 7; b >= 0; --b) {
            // The bits above b are the answer so far; t tries setting bit b.
            const __m256i t = _mm256_or_si256(answer, _mm256_set1_epi8(static_cast<char>(1u << b)));
            const __m256i t_flipped = _mm256_xor_si256(t, flip);
            // Four running counts; a compare's all-ones lane subtracted adds 1.
            __m256i c0 = _mm256_setzero_si256(), c1 = c0, c2 = c0, c3 = c0;
            std::size_t j = 0;
            for (; j + 3 < n; j += 4) {
                // t_flipped > e[j] means sample < t. The all-ones lane is -1, so subtracting it
                // adds 1, and no single count passes 225.
                c0 = _mm256_sub_epi8(c0, _mm256_cmpgt_epi8(t_flipped, e[j]));
                c1 = _mm256_sub_epi8(c1, _mm256_cmpgt_epi8(t_flipped, e[j + 1]));
                c2 = _mm256_sub_epi8(c2, _mm256_cmpgt_epi8(t_flipped, e[j + 2]));
                c3 = _mm256_sub_epi8(c3, _mm256_cmpgt_epi8(t_flipped, e[j + 3]));
            }
            for (; j < n; ++j) c0 = _mm256_sub_epi8(c0, _mm256_cmpgt_epi8(t_flipped, e[j]));
            // The summed counts stay at most 225, so no byte lane wraps.
            const __m256i below = _mm256_add_epi8(_mm256_add_epi8(c0, c1), _mm256_add_epi8(c2, c3));
            // Counts (up to 225) compared unsigned: below <= rank where the larger of the two is the rank.
            const __m256i take = _mm256_cmpeq_epi8(_mm256_max_epu8(below, rank_lanes), rank_lanes);
            // Lanes whose take byte is all ones receive t; the others keep the answer.
            answer = _mm256_blendv_epi8(answer, t, take);
        }
        if (len == 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), answer);
        } else {
            // The partial answer is stored whole into the buffer, and only len bytes are copied
            // out, so nothing past row_bytes is written.
            alignas(32) std::uint8_t tail[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(tail), answer);
            std::memcpy(out + i, tail, len);
        }
    }
}

}  // namespace

const RankBisectRows& avx2_rank_bisect_rows() noexcept {
    static const RankBisectRows set{&select_avx2};
    // The set is built once; the processor check runs on every call.
    return __builtin_cpu_supports("avx2") ? set : rank_bisect_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#else  // no 256-bit rows on this target: the portable rows stand in

namespace vellum::compute::pool_simd::ops::kernels {

const RankBisectRows& avx2_rank_bisect_rows() noexcept { return rank_bisect_rows(); }

}  // namespace vellum::compute::pool_simd::ops::kernels

#endif
