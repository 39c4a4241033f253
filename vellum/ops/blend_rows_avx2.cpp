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

// Blocks of samples, each asking for both operands' bytes four blocks ahead
// (ops/prefetch.hpp), as the cloned loops do; i steps by a divisor of the block.
[[gnu::always_inline]] inline void ask_ahead(const std::uint8_t* a, const std::uint8_t* b, std::size_t i) {
    constexpr std::size_t BLOCK = 256;
    if (i % BLOCK == 0) {
        prefetch::ahead(a, i + 4 * BLOCK, BLOCK);
        prefetch::ahead(b, i + 4 * BLOCK, BLOCK);
    }
}

// Sixteen samples a step in the form F, from weights (wa, wb) as F takes them; the
// last n mod 16 take the scalar steps with the weights themselves.
template <class F>
void row(std::uint8_t* __restrict out, const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
         std::size_t n, double one_minus, double alpha, __m256d wa, __m256d wb) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        ask_ahead(a, b, i);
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

// The integer form: 32 samples a step. The bytes of a and b interleaved and
// widened to 16-bit (a, b) pairs (in-lane unpacks; the saturating packs at the end
// undo their order), each pair's a * wa + b * wb from two pair multiply-adds with
// the weights split at bit 10 (the high halves within 16 bits for |w| <= 2^21,
// the low ones 0..1023; no sum leaves 32 bits), shifted right arithmetically, then
// clamped by the packs. The last n mod 32 take the scalar steps.
constexpr int SPLIT = 10;

[[gnu::always_inline]] inline __m256i weight_pair(std::int32_t for_a, std::int32_t for_b) {
    return _mm256_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(for_b) << 16) |
                                                       (static_cast<std::uint32_t>(for_a) & 0xFFFF)));
}

[[gnu::always_inline]] inline __m256i pair_sums(__m256i pairs, __m256i high, __m256i low, __m128i shift) {
    const __m256i x =
        _mm256_add_epi32(_mm256_slli_epi32(_mm256_madd_epi16(pairs, high), SPLIT), _mm256_madd_epi16(pairs, low));
    return _mm256_sra_epi32(x, shift);
}

void row_fixed(std::uint8_t* __restrict out, const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
               std::size_t n, std::int32_t wa, std::int32_t wb, int bits) {
    constexpr std::int32_t LOW = (1 << SPLIT) - 1;
    const __m256i high = weight_pair(wa >> SPLIT, wb >> SPLIT), low = weight_pair(wa & LOW, wb & LOW);
    const __m128i shift = _mm_cvtsi32_si128(bits);
    const __m256i zero = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        ask_ahead(a, b, i);
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i lo = _mm256_unpacklo_epi8(va, vb), hi = _mm256_unpackhi_epi8(va, vb);
        const __m256i q0 = pair_sums(_mm256_unpacklo_epi8(lo, zero), high, low, shift);
        const __m256i q1 = pair_sums(_mm256_unpackhi_epi8(lo, zero), high, low, shift);
        const __m256i q2 = pair_sums(_mm256_unpacklo_epi8(hi, zero), high, low, shift);
        const __m256i q3 = pair_sums(_mm256_unpackhi_epi8(hi, zero), high, low, shift);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(q0, q1), _mm256_packs_epi32(q2, q3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
    }
    for (; i < n; ++i) {
        const std::int32_t q = (wa * static_cast<std::int32_t>(a[i]) + wb * static_cast<std::int32_t>(b[i])) >> bits;
        out[i] = numeric::clamp_byte(q);
    }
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

void blend_row_fixed(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n, std::int32_t wa,
                     std::int32_t wb, int bits) noexcept {
#if PICTOR_HAS_CLONES
    row_fixed(out, a, b, n, wa, wb, bits);
#else
    (void)out, (void)a, (void)b, (void)n, (void)wa, (void)wb, (void)bits;
#endif
}

}  // namespace vellum::ops::blend_rows_avx2
