// See blend_rows_avx2.hpp. Compiled with the library's baseline flags; the row is
// compiled for x86-64-v3 and reached only when the cloned kernels run that level.
#include "vellum/ops/blend_rows_avx2.hpp"

#include "pictor/cpu_clones.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/prefetch.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>

#include <cstring>
#endif

namespace vellum::ops::blend_rows_avx2 {

bool in_effect() noexcept {
#if PICTOR_HAS_CLONES
    using pictor::cpu::Level;
    return pictor::cpu::at_least(Level::X86_64_V3) && !pictor::cpu::at_least(Level::X86_64_V4);
#else
    return false;
#endif
}

#if PICTOR_HAS_CLONES
namespace {

#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")

// Four samples from p as f64 lanes: each byte placed in the low bits of 2^52's
// mantissa and 2^52 taken off (both exact).
[[gnu::always_inline]] inline __m256d four(const std::uint8_t* p) {
    std::int32_t word;
    std::memcpy(&word, p, 4);
    const __m256i magic = _mm256_set1_epi64x(0x4330000000000000);
    const __m256i bits = _mm256_or_si256(_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(word)), magic);
    return _mm256_sub_pd(_mm256_castsi256_pd(bits), _mm256_castsi256_pd(magic));
}

[[gnu::always_inline]] inline __m128i four_blended(const std::uint8_t* a, const std::uint8_t* b, __m256d wa,
                                                   __m256d wb) {
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(wa, four(a)), _mm256_mul_pd(wb, four(b)));
    return _mm256_cvttpd_epi32(v);
}

void row(std::uint8_t* __restrict out, const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
         std::size_t n, double one_minus, double alpha) {
    const __m256d wa = _mm256_set1_pd(one_minus), wb = _mm256_set1_pd(alpha);
    // Blocks of samples, each asking for both operands' bytes four blocks ahead
    // (ops/prefetch.hpp), as the cloned loops do.
    constexpr std::size_t BLOCK = 256;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        if (i % BLOCK == 0) {
            prefetch::ahead(a, i + 4 * BLOCK, BLOCK);
            prefetch::ahead(b, i + 4 * BLOCK, BLOCK);
        }
        const __m128i t0 = four_blended(a + i, b + i, wa, wb);
        const __m128i t1 = four_blended(a + i + 4, b + i + 4, wa, wb);
        const __m128i t2 = four_blended(a + i + 8, b + i + 8, wa, wb);
        const __m128i t3 = four_blended(a + i + 12, b + i + 12, wa, wb);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(t0, t1), _mm_packs_epi32(t2, t3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    }
    for (; i < n; ++i) {
        const double v = one_minus * static_cast<double>(a[i]) + alpha * static_cast<double>(b[i]);
        out[i] = numeric::clamp_byte(static_cast<std::int32_t>(v));
    }
}

#pragma GCC pop_options

}  // namespace
#endif

void blend_row_trunc(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                     double one_minus, double alpha) noexcept {
#if PICTOR_HAS_CLONES
    row(out, a, b, n, one_minus, alpha);
#else
    (void)out, (void)a, (void)b, (void)n, (void)one_minus, (void)alpha;
#endif
}

}  // namespace vellum::ops::blend_rows_avx2
