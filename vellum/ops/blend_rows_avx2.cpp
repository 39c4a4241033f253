// See blend_rows_avx2.hpp. Compiled with the library's baseline flags; the row is
// compiled for x86-64-v3 and reached only when the cloned kernels run that level.
#include "vellum/ops/blend_rows_avx2.hpp"

#include <cmath>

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

// The scaled form (blend_rows_avx2.hpp): four bytes widened to 64 bits are, as
// f64 bit patterns, the subnormals a * 2^-1074 (exact, and one instruction less
// than the 2^52 form, which also needs its subtraction). Multiplied by the weight
// times 2^1000 they give the product times 2^-74, rounded alike; the sum too;
// adding 74 to the exponent field takes the sum back to its own scale.
[[gnu::always_inline]] inline __m256d four_subnormal(const std::uint8_t* p) {
    std::int32_t word;
    std::memcpy(&word, p, 4);
    return _mm256_castsi256_pd(_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(word)));
}

constexpr int SCALE_UP = 1000, SCALED_BY = 74;

[[gnu::always_inline]] inline __m128i four_blended_scaled(const std::uint8_t* a, const std::uint8_t* b, __m256d wa,
                                                          __m256d wb) {
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(wa, four_subnormal(a)), _mm256_mul_pd(wb, four_subnormal(b)));
    const __m256i back = _mm256_set1_epi64x(std::int64_t{SCALED_BY} << 52);
    return _mm256_cvttpd_epi32(_mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(v), back)));
}

struct Plain {
    static __m128i four(const std::uint8_t* a, const std::uint8_t* b, __m256d wa, __m256d wb) {
        return four_blended(a, b, wa, wb);
    }
};
struct Scaled {
    static __m128i four(const std::uint8_t* a, const std::uint8_t* b, __m256d wa, __m256d wb) {
        return four_blended_scaled(a, b, wa, wb);
    }
};

// Sixteen samples a step in the form F, from weights (wa, wb) as F takes them; the
// last n mod 16 take the scalar steps with the weights themselves.
template <class F>
void row(std::uint8_t* __restrict out, const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
         std::size_t n, double one_minus, double alpha, __m256d wa, __m256d wb) {
    // Blocks of samples, each asking for both operands' bytes four blocks ahead
    // (ops/prefetch.hpp), as the cloned loops do.
    constexpr std::size_t BLOCK = 256;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        if (i % BLOCK == 0) {
            prefetch::ahead(a, i + 4 * BLOCK, BLOCK);
            prefetch::ahead(b, i + 4 * BLOCK, BLOCK);
        }
        const __m128i t0 = F::four(a + i, b + i, wa, wb);
        const __m128i t1 = F::four(a + i + 4, b + i + 4, wa, wb);
        const __m128i t2 = F::four(a + i + 8, b + i + 8, wa, wb);
        const __m128i t3 = F::four(a + i + 12, b + i + 12, wa, wb);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(t0, t1), _mm_packs_epi32(t2, t3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    }
    for (; i < n; ++i) {
        const double v = one_minus * static_cast<double>(a[i]) + alpha * static_cast<double>(b[i]);
        out[i] = numeric::clamp_byte(static_cast<std::int32_t>(v));
    }
}

// The scaled form reads the bytes as subnormals: not where the floating-point
// unit takes subnormal inputs as zero (a flag of its control word some libraries
// set for speed), which the 2^52 form does not care about.
bool subnormals_read() { return (_mm_getcsr() & 0x40) == 0; }

void row_any(std::uint8_t* __restrict out, const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
             std::size_t n, double one_minus, double alpha) {
    if (scaled_form_exact(one_minus) && scaled_form_exact(alpha) && subnormals_read())
        return row<Scaled>(out, a, b, n, one_minus, alpha, _mm256_set1_pd(std::ldexp(one_minus, SCALE_UP)),
                           _mm256_set1_pd(std::ldexp(alpha, SCALE_UP)));
    row<Plain>(out, a, b, n, one_minus, alpha, _mm256_set1_pd(one_minus), _mm256_set1_pd(alpha));
}

#pragma GCC pop_options

}  // namespace
#endif

bool scaled_form_exact(double weight) noexcept {
    const double m = std::fabs(weight);
    return m == 0.0 || (m >= 0x1p-948 && m <= 0x1p22);
}

void blend_row_trunc(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                     double one_minus, double alpha) noexcept {
#if PICTOR_HAS_CLONES
    row_any(out, a, b, n, one_minus, alpha);
#else
    (void)out, (void)a, (void)b, (void)n, (void)one_minus, (void)alpha;
#endif
}

}  // namespace vellum::ops::blend_rows_avx2
