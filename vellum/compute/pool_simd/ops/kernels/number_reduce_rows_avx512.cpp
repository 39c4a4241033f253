// 512-bit reduce rows of "F" / "I": see number_reduce_rows_avx512.hpp. Every
// function that uses the instructions carries them as a target attribute, so the
// file builds with the library's baseline flags.
//
// The compiler's own AVX-512 headers start several intrinsics from an undefined
// vector that it then reports as maybe used uninitialized (it is not: the whole
// vector is written); the report is silenced for this file only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "vellum/compute/pool_simd/ops/kernels/number_reduce_rows_avx512.hpp"

#include "vellum/compute/pool_simd/ops/kernels/avx512_number_words.hpp"
#include "vellum/compute/pool_simd/ops/kernels/avx512_rows.hpp"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#define VELLUM_REDUCE_ROWS __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace vellum::compute::pool_simd::ops::kernels {

namespace {

// Boxes a step.
constexpr std::uint32_t BOXES = 16;

// Widest box for the lane gathers: 15 fx stays a 32-bit index. Wider boxes (a
// row holds at most a few of them) take the scalar rows.
constexpr std::uint32_t GATHER_MAX_FX = std::uint32_t{1} << 26;

// How a step finds the samples of one column of its boxes.
enum class Shape : std::uint8_t { One, Two, Gather };

struct Step {
    NumberKind kind;
    const std::uint32_t* box;  // the first word of the step's first box
    std::size_t stride;
    std::uint32_t lanes;
    __mmask16 mask;
    __mmask16 mask_hi;  // Two: words 16 .. 31 of the step's row
    __m512i index;      // Gather: j fx
};

// keep + other, and where both are NaN keep's NaN made quiet (see
// add_keeping_nan of the 128-bit rows: the instruction's choice follows the
// operand order the compiler picked).
VELLUM_REDUCE_ROWS inline __m512 add_keeping_nan(__m512 keep, __m512 other) noexcept {
    const __mmask16 both = _mm512_cmp_ps_mask(keep, keep, _CMP_UNORD_Q) & _mm512_cmp_ps_mask(other, other, _CMP_UNORD_Q);
    const __m512 quiet = _mm512_castsi512_ps(_mm512_or_si512(_mm512_castps_si512(keep), _mm512_set1_epi32(0x00400000)));
    return _mm512_mask_mov_ps(_mm512_add_ps(keep, other), both, quiet);
}

VELLUM_REDUCE_ROWS inline __m512d add_keeping_nan(__m512d keep, __m512d other) noexcept {
    const __mmask8 both = _mm512_cmp_pd_mask(keep, keep, _CMP_UNORD_Q) & _mm512_cmp_pd_mask(other, other, _CMP_UNORD_Q);
    const __m512d quiet =
        _mm512_castsi512_pd(_mm512_or_si512(_mm512_castpd_si512(keep), _mm512_set1_epi64(0x0008000000000000ll)));
    return _mm512_mask_mov_pd(_mm512_add_pd(keep, other), both, quiet);
}

// The CPU backend's NaN words where two NaNs meet in a group: its first pair
// keeps the second sample's NaN, later additions the running sum's.
VELLUM_REDUCE_ROWS inline __m512i reduce_add(NumberKind kind, __m512i sum, __m512i x) noexcept {
    if (kind == NumberKind::I) return _mm512_add_epi32(sum, x);
    return _mm512_castps_si512(add_keeping_nan(_mm512_castsi512_ps(sum), _mm512_castsi512_ps(x)));
}

VELLUM_REDUCE_ROWS inline __m512i number_add_first_pair(NumberKind kind, __m512i a, __m512i b) noexcept {
    return reduce_add(kind, b, a);
}

VELLUM_REDUCE_ROWS inline __m512d widen(NumberKind kind, __m256i w) noexcept {
    return kind == NumberKind::I ? _mm512_cvtepi32_pd(w) : _mm512_cvtps_pd(_mm256_castsi256_ps(w));
}

// A group of each box joins its box's sum.
VELLUM_REDUCE_ROWS inline void take(NumberKind kind, __m512i g, __m512d& s0, __m512d& s1) noexcept {
    s0 = add_keeping_nan(s0, widen(kind, _mm512_castsi512_si256(g)));
    s1 = add_keeping_nan(s1, widen(kind, _mm512_extracti64x4_epi64(g, 1)));
}

// Column xx of row yy of the step's boxes (lane j: box j; masked lanes zero).
template <Shape S>
VELLUM_REDUCE_ROWS inline __m512i column(const Step& st, std::uint32_t xx, std::uint32_t yy) noexcept {
    const std::uint32_t* p = st.box + yy * st.stride + xx;
    if constexpr (S == Shape::One) {
        return _mm512_maskz_loadu_epi32(st.mask, p);
    } else {
        return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), st.mask, st.index, p, 4);
    }
}

// The even (column 0) and odd (column 1) words of row yy of two-wide boxes.
VELLUM_REDUCE_ROWS inline void pair_columns(const Step& st, std::uint32_t yy, __m512i& even, __m512i& odd) noexcept {
    const std::uint32_t* p = st.box + yy * st.stride;
    const __m512i a = _mm512_maskz_loadu_epi32(st.mask, p);
    const __m512i b = _mm512_maskz_loadu_epi32(st.mask_hi, p + BOXES);
    const __m512i evens = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odds = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
    even = _mm512_permutex2var_epi32(a, evens, b);
    odd = _mm512_permutex2var_epi32(a, odds, b);
}

// The stored words of eight sums: "F" (1 / area) x sum narrowed to f32 (nearest,
// ties to even, as a cast does); "I" sum / area rounded half away from zero,
// truncated and saturated to 32 bits (NaN gives 0).
VELLUM_REDUCE_ROWS inline __m256i words(NumberKind kind, __m512d s, __m512d scale) noexcept {
    if (kind != NumberKind::I) return _mm256_castps_si256(_mm512_cvtpd_ps(_mm512_mul_pd(scale, s)));
    return i32_half_away_saturated(_mm512_div_pd(s, scale));
}

template <Shape S>
VELLUM_REDUCE_ROWS void reduce_steps(NumberKind kind, const std::uint32_t* row0, std::size_t stride, std::uint32_t fx,
                                     std::uint32_t fy, std::uint32_t count, std::uint32_t* out) {
    const double area = static_cast<double>(std::uint64_t{fx} * fy);
    const __m512d scale = _mm512_set1_pd(kind != NumberKind::I ? 1.0 / area : area);
    Step st{kind, row0, stride, 0, 0, 0, _mm512_setzero_si512()};
    if constexpr (S == Shape::Gather)
        st.index = _mm512_mullo_epi32(_mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                                      _mm512_set1_epi32(static_cast<int>(fx)));
    for (std::uint32_t b = 0; b < count; b += BOXES) {
        st.lanes = count - b < BOXES ? count - b : BOXES;
        st.box = row0 + std::size_t{b} * fx;
        if constexpr (S == Shape::Two) {
            st.mask = first_lanes_of_16(2 * std::size_t{st.lanes});
            st.mask_hi = first_lanes_of_16(2 * std::size_t{st.lanes} > BOXES ? 2 * std::size_t{st.lanes} - BOXES : 0);
        } else {
            st.mask = first_lanes_of_16(st.lanes);
        }
        __m512d s0 = _mm512_setzero_pd(), s1 = s0;
        std::uint32_t yy = 0;
        if constexpr (S == Shape::Two) {
            for (; yy + 1 < fy; yy += 2) {
                __m512i e0, o0, e1, o1;
                pair_columns(st, yy, e0, o0);
                pair_columns(st, yy + 1, e1, o1);
                take(kind, reduce_add(kind, reduce_add(kind, number_add_first_pair(kind, e0, o0), e1), o1), s0, s1);
            }
            if (yy < fy) {
                __m512i e0, o0;
                pair_columns(st, yy, e0, o0);
                take(kind, number_add_first_pair(kind, e0, o0), s0, s1);
            }
        } else {
            for (; yy + 1 < fy; yy += 2) {
                std::uint32_t xx = 0;
                for (; xx + 1 < fx; xx += 2)
                    take(kind,
                         reduce_add(kind,
                                    reduce_add(kind, number_add_first_pair(kind, column<S>(st, xx, yy), column<S>(st, xx + 1, yy)),
                                               column<S>(st, xx, yy + 1)),
                                    column<S>(st, xx + 1, yy + 1)),
                         s0, s1);
                if (xx < fx) take(kind, number_add_first_pair(kind, column<S>(st, xx, yy), column<S>(st, xx, yy + 1)), s0, s1);
            }
            if (yy < fy) {
                std::uint32_t xx = 0;
                for (; xx + 1 < fx; xx += 2)
                    take(kind, number_add_first_pair(kind, column<S>(st, xx, yy), column<S>(st, xx + 1, yy)), s0, s1);
                if (xx < fx) take(kind, column<S>(st, xx, yy), s0, s1);
            }
        }
        const __m512i r = _mm512_inserti64x4(_mm512_castsi256_si512(words(kind, s0, scale)), words(kind, s1, scale), 1);
        _mm512_mask_storeu_epi32(out + b, first_lanes_of_16(st.lanes), r);
    }
}

}  // namespace

void avx512_number_reduce(NumberKind kind, const std::uint32_t* row0, std::size_t stride, std::uint32_t fx,
                          std::uint32_t fy, std::uint32_t count, std::uint32_t* out) {
    if (fx == 1)
        reduce_steps<Shape::One>(kind, row0, stride, fx, fy, count, out);
    else if (fx == 2)
        reduce_steps<Shape::Two>(kind, row0, stride, fx, fy, count, out);
    else if (fx <= GATHER_MAX_FX)
        reduce_steps<Shape::Gather>(kind, row0, stride, fx, fy, count, out);
    else
        scalar_number_resample_rows().number_reduce(kind, row0, stride, fx, fy, count, out);
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#else

namespace vellum::compute::pool_simd::ops::kernels {

// Never called off x86-64: the processor check is false there.
void avx512_number_reduce(NumberKind, const std::uint32_t*, std::size_t, std::uint32_t, std::uint32_t,
                          std::uint32_t, std::uint32_t*) {}

}  // namespace vellum::compute::pool_simd::ops::kernels

#endif
