// 512-bit "F" / "I" resample rows: see number_resample_rows_avx512.hpp. Every
// function that uses the instructions carries them as a target attribute, so the
// file builds with the library's baseline flags and runs only after
// avx512_number_rows_supported().
//
// The compiler's own AVX-512 headers start several intrinsics from an undefined
// vector that it then reports as maybe used uninitialized (it is not: the whole
// vector is written); the report is silenced for this file only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows_avx512.hpp"
#include "vellum/compute/pool_simd/ops/kernels/avx512_number_words.hpp"
#include "vellum/compute/pool_simd/ops/kernels/avx512_rows.hpp"

#include "vellum/ops/prefetch.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#define VELLUM_NUMBER_ROWS __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace vellum::compute::pool_simd::ops::kernels {

namespace {

// The first k of eight lanes (k <= 8).

// Eight words as f64 lanes (masked lanes read as zero, nothing read there).
VELLUM_NUMBER_ROWS inline __m512d widen(NumberKind kind, const std::uint32_t* p, __mmask8 m) noexcept {
    const __m256i w = _mm256_maskz_loadu_epi32(m, p);
    return kind == NumberKind::I ? _mm512_cvtepi32_pd(w) : _mm512_cvtps_pd(_mm256_castsi256_ps(w));
}

// The stored words of eight sums: "F" narrowed to f32 (nearest, ties to even, as a
// cast does), "FBox" with a zero sum (-0.0 too) stored +0.0, "I" rounded half away
// from zero, truncated and saturated to 32 bits (NaN gives 0).
VELLUM_NUMBER_ROWS inline __m256i number_words(NumberKind kind, __m512d a) noexcept {
    if (kind == NumberKind::FBox) {
        const __m512d z = _mm512_setzero_pd();
        a = _mm512_mask_mov_pd(a, _mm512_cmp_pd_mask(a, z, _CMP_EQ_OQ), z);
    }
    if (kind != NumberKind::I) return _mm256_castps_si256(_mm512_cvtpd_ps(a));
    return i32_half_away_saturated(a);
}

// Eight 32-bit words of f32 or i32 (lanes) as f64.
VELLUM_NUMBER_ROWS inline __m512d widen8(NumberKind kind, __m256i w) noexcept {
    return kind == NumberKind::I ? _mm512_cvtepi32_pd(w) : _mm512_cvtps_pd(_mm256_castsi256_ps(w));
}

// Samples [x0, x1) of the eight lines as f64 side by side: dst[8 (x - x0) + r] is
// sample x of line r. Sixteen samples a step: the 32-bit words turned first (the
// in-lane steps handle two groups of eight at once), then widened.
VELLUM_NUMBER_ROWS void interleave_lines(NumberKind kind, const std::uint32_t* const* l, std::uint64_t x0,
                                         std::uint64_t x1, double* dst) {
    // Lanes 0 and 1 of a, b as a.0 b.0 a.1 b.1; lanes 2 and 3 as a.2 b.2 a.3 b.3.
    const __m512i low_lanes = _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
    const __m512i high_lanes = _mm512_setr_epi32(8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31);
    for (std::uint64_t x = x0; x < x1; x += 16) {
        // The lines stream from memory: each asks for its bytes 256 samples ahead
        // (vellum/ops/prefetch.hpp).
        for (std::size_t r = 0; r < 8; ++r) vellum::ops::prefetch::ahead(l[r], 4 * (x + 256), 64);
        const std::size_t k = x1 - x < 16 ? static_cast<std::size_t>(x1 - x) : 16;
        const __mmask16 m = first_lanes_of_16(k);
        __m512i v[8];
        for (std::size_t r = 0; r < 8; ++r) v[r] = _mm512_maskz_loadu_epi32(m, l[r] + x);
        // In each 128-bit lane L: u[c] holds lines 0-3 of sample 4 L + c, u[4 + c]
        // lines 4-7.
        __m512i u[8];
        for (std::size_t h = 0; h < 8; h += 4) {
            const __m512i t0 = _mm512_unpacklo_epi32(v[h], v[h + 1]);
            const __m512i t1 = _mm512_unpackhi_epi32(v[h], v[h + 1]);
            const __m512i t2 = _mm512_unpacklo_epi32(v[h + 2], v[h + 3]);
            const __m512i t3 = _mm512_unpackhi_epi32(v[h + 2], v[h + 3]);
            u[h] = _mm512_unpacklo_epi64(t0, t2);
            u[h + 1] = _mm512_unpackhi_epi64(t0, t2);
            u[h + 2] = _mm512_unpacklo_epi64(t1, t3);
            u[h + 3] = _mm512_unpackhi_epi64(t1, t3);
        }
        double* s = dst + 8 * (x - x0);
        for (std::size_t c = 0; c < 4; ++c) {
            // Samples c, 4 + c (lo) and 8 + c, 12 + c (hi), eight lines each.
            const __m512i lo = _mm512_permutex2var_epi32(u[c], low_lanes, u[c + 4]);
            const __m512i hi = _mm512_permutex2var_epi32(u[c], high_lanes, u[c + 4]);
            const __m512d w[4] = {widen8(kind, _mm512_castsi512_si256(lo)), widen8(kind, _mm512_extracti64x4_epi64(lo, 1)),
                                  widen8(kind, _mm512_castsi512_si256(hi)), widen8(kind, _mm512_extracti64x4_epi64(hi, 1))};
            for (std::size_t q = 0; q < 4; ++q)
                if (4 * q + c < k) _mm512_storeu_pd(s + 8 * (4 * q + c), w[q]);
        }
    }
}

// Outputs summed side by side (eight independent chains of additions keep both
// floating-point pipes busy).
constexpr std::size_t OUTPUTS = 8;

// The widened samples of the eight lines: all of them at once, or (streaming) the
// samples [base, filled) in a buffer the windows slide through.
struct Widened {
    NumberKind kind;
    const std::uint32_t* const* lines;
    std::uint32_t in_w;
    double* buf;
    std::uint64_t base = 0, filled = 0;

    // Samples [lo, hi) held (hi > lo, lo never below an earlier call's lo).
    VELLUM_NUMBER_ROWS void hold(std::uint64_t lo, std::uint64_t hi) {
        if (hi <= filled) return;
        if (hi > base + AVX512_NUMBER_STREAM) {
            // Keep what is still read at the front.
            if (lo < filled)
                std::memmove(buf, buf + 8 * (lo - base), 8 * (filled - lo) * sizeof(double));
            else
                filled = lo;
            base = lo;
        }
        const std::uint64_t to = std::min<std::uint64_t>(in_w, base + AVX512_NUMBER_STREAM);
        interleave_lines(kind, lines, filled, to, buf + 8 * (filled - base));
        filled = to;
    }
    // Sample `first` of the lines (an output without taps reads nothing).
    const double* at(std::uint64_t first, std::uint64_t count) const noexcept {
        return count == 0 ? buf : buf + 8 * (first - base);
    }
};

// Eight sums' words (vector j = output j, lane r = line r) turned so that row r
// holds line r's eight outputs, the first m of them stored into the first n lines
// at column i: as the words, or as the f64 of the words.
template <typename Out>
VELLUM_NUMBER_ROWS inline void store_outputs(NumberKind kind, const __m256i* v, Out* const* outs, std::size_t n,
                                             std::uint32_t i, std::size_t m) noexcept {
    __m256i t[8], u[8], row[8];
    for (std::size_t j = 0; j < 8; j += 2) {
        t[j] = _mm256_unpacklo_epi32(v[j], v[j + 1]);      // lines 0, 1 | 4, 5 of outputs j, j+1
        t[j + 1] = _mm256_unpackhi_epi32(v[j], v[j + 1]);  // lines 2, 3 | 6, 7
    }
    for (std::size_t j = 0; j < 8; j += 4) {
        u[j] = _mm256_unpacklo_epi64(t[j], t[j + 2]);      // line 0 | 4 of outputs j .. j+3
        u[j + 1] = _mm256_unpackhi_epi64(t[j], t[j + 2]);  // line 1 | 5
        u[j + 2] = _mm256_unpacklo_epi64(t[j + 1], t[j + 3]);  // line 2 | 6
        u[j + 3] = _mm256_unpackhi_epi64(t[j + 1], t[j + 3]);  // line 3 | 7
    }
    for (std::size_t r = 0; r < 4; ++r) {
        row[r] = _mm256_permute2x128_si256(u[r], u[r + 4], 0x20);
        row[r + 4] = _mm256_permute2x128_si256(u[r], u[r + 4], 0x31);
    }
    const __mmask8 first = first_lanes_of_8(m);
    for (std::size_t r = 0; r < n; ++r) {
        if constexpr (std::is_same_v<Out, double>) {
            _mm512_mask_storeu_pd(outs[r] + i, first, widen8(kind, row[r]));
        } else if (m == 8) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(outs[r] + i), row[r]);
        } else {
            _mm256_mask_storeu_epi32(outs[r] + i, first, row[r]);
        }
    }
}

}  // namespace

bool avx512_number_rows_supported() noexcept {
    return avx512_vbmi_processor();
}

Avx512NumberPlan avx512_number_plan(NumberKind kind, const NumberTaps& taps, std::uint32_t in_w,
                                    std::uint32_t out_w) {
    Avx512NumberPlan plan;
    const bool split_taps = kind != NumberKind::I;
    auto split_of = [&](std::uint64_t c) { return split_taps ? 16 * (c / 16) : std::uint64_t{0}; };
    // Streaming: lines longer than the buffer, windows moving along the line
    // (neither end ever goes back) and each block's windows within the buffer.
    plan.stream = in_w > AVX512_NUMBER_STREAM;
    std::uint64_t lo = 0, hi = 0;
    const std::size_t blocks = (std::size_t{out_w} + OUTPUTS - 1) / OUTPUTS;
    plan.blocks.resize(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        Avx512NumberPlan::Block& bp = plan.blocks[b];
        const std::size_t i = b * OUTPUTS, m = std::min<std::size_t>(OUTPUTS, out_w - i);
        std::uint64_t c[OUTPUTS] = {}, sp[OUTPUTS] = {};
        std::uint64_t split_all = ~std::uint64_t{0}, split_any = 0, fused_all = ~std::uint64_t{0}, fused_any = 0;
        std::uint64_t block_lo = ~std::uint64_t{0}, block_hi = 0;
        for (std::size_t j = 0; j < OUTPUTS; ++j) {
            if (j < m) {
                c[j] = taps.count[i + j];
                sp[j] = split_of(c[j]);
            }
            split_all = std::min(split_all, sp[j]);
            split_any = std::max(split_any, sp[j]);
            fused_all = std::min(fused_all, c[j] - sp[j]);
            fused_any = std::max(fused_any, c[j] - sp[j]);
            if (c[j] == 0) continue;
            const std::uint64_t f = taps.first[i + j], e = f + c[j];
            if (f < lo || e < hi) plan.stream = false;
            lo = f;
            hi = e;
            block_lo = std::min(block_lo, f);
            block_hi = std::max(block_hi, e);
        }
        if (block_hi != 0) {
            if (block_hi - block_lo > AVX512_NUMBER_STREAM) plan.stream = false;
            bp.lo = block_lo;
            bp.hi = block_hi;
        }
        bp.split_all = split_all, bp.split_any = split_any, bp.fused_all = fused_all, bp.fused_any = fused_any;
        bp.weights = plan.weights.size();
        bp.masks = plan.masks.size();
        // Tap k of each output side by side (0 and a clear mask bit where an output
        // has no such tap).
        auto add_taps = [&](std::uint64_t n, auto first_tap, auto taps_of) {
            for (std::uint64_t k = 0; k < n; ++k) {
                std::uint8_t mask = 0;
                for (std::size_t j = 0; j < OUTPUTS; ++j) {
                    const bool has = k < taps_of(j);
                    plan.weights.push_back(has ? taps.weights[taps.offset[i + j] + first_tap(j) + k] : 0.0);
                    mask = static_cast<std::uint8_t>(mask | (has ? 1u << j : 0u));
                }
                plan.masks.push_back(mask);
            }
        };
        add_taps(split_any, [](std::size_t) { return std::uint64_t{0}; }, [&](std::size_t j) { return sp[j]; });
        add_taps(fused_any, [&](std::size_t j) { return sp[j]; }, [&](std::size_t j) { return c[j] - sp[j]; });
    }
    return plan;
}

namespace {

// sum + prod where at most one is NaN; where the sum already is, its word. The
// CPU backend makes the same choice explicitly (the add instruction returns the
// NaN of whichever operand the compiler put first).
VELLUM_NUMBER_ROWS inline __m512d add_keeping_nan_512(__m512d sum, __m512d prod) {
    const __mmask8 ordered = _mm512_cmp_pd_mask(sum, sum, _CMP_ORD_Q);
    return _mm512_mask_add_pd(sum, ordered, sum, prod);
}

template <typename Out>
VELLUM_NUMBER_ROWS void horizontal_rows(NumberKind kind, const std::uint32_t* const* lines, std::size_t n,
                                        std::uint32_t in_w, const NumberTaps& taps, const Avx512NumberPlan& plan,
                                        std::uint32_t out_w, Out* const* outs, double* scratch) {
    // Missing lines repeat the last one (read, never stored).
    const std::uint32_t* l[8];
    for (std::size_t r = 0; r < 8; ++r) l[r] = lines[r < n ? r : n - 1];
    Widened wide{kind, l, in_w, scratch};
    if (plan.stream) {
        // The scratch holds 8 x in_w > 8 x (AVX512_NUMBER_STREAM + 1) doubles: room to
        // start the buffer on a cache line.
        const auto misalign = reinterpret_cast<std::uintptr_t>(scratch) % 64;
        if (misalign != 0) wide.buf = scratch + (64 - misalign) / sizeof(double);
    } else {
        interleave_lines(kind, l, 0, in_w, scratch);
        wide.filled = in_w;
    }
    const std::uint64_t split_mask = kind != NumberKind::I ? ~std::uint64_t{15} : 0;
    // Eight outputs at a time, each sum in its own order: its split taps, then its
    // fused ones. The taps every output of the block has run unmasked, the others
    // under each output's mask bit (a masked output neither reads nor adds).
    for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
        const Avx512NumberPlan::Block& bp = plan.blocks[b];
        const auto i = static_cast<std::uint32_t>(b * OUTPUTS);
        const std::size_t m = std::min<std::size_t>(OUTPUTS, out_w - i);
        if (plan.stream && bp.hi != 0) wide.hold(bp.lo, bp.hi);
        const double* s[OUTPUTS];
        const double* sf[OUTPUTS];
        for (std::size_t j = 0; j < OUTPUTS; ++j) {
            const std::uint64_t c = j < m ? taps.count[i + j] : 0;
            s[j] = wide.at(c != 0 ? taps.first[i + j] : 0, c);
            sf[j] = s[j] + 8 * (c & split_mask);
        }
        const double* wt = plan.weights.data() + bp.weights;
        const std::uint8_t* mk = plan.masks.data() + bp.masks;
        __m512d acc[OUTPUTS];
        for (std::size_t j = 0; j < OUTPUTS; ++j) acc[j] = _mm512_setzero_pd();
        std::uint64_t k = 0;
        for (; k < bp.split_all; ++k, wt += OUTPUTS)
            for (std::size_t j = 0; j < OUTPUTS; ++j)
                acc[j] = add_keeping_nan_512(acc[j], _mm512_mul_pd(_mm512_set1_pd(wt[j]), _mm512_loadu_pd(s[j] + 8 * k)));
        for (; k < bp.split_any; ++k, wt += OUTPUTS)
            for (std::size_t j = 0; j < OUTPUTS; ++j) {
                const auto on = static_cast<__mmask8>(-((mk[k] >> j) & 1));
                const __m512d p = _mm512_mul_pd(_mm512_set1_pd(wt[j]), _mm512_maskz_loadu_pd(on, s[j] + 8 * k));
                // A sum that is already NaN keeps its word, as in add_keeping_nan_512.
                const __mmask8 live = on & _mm512_cmp_pd_mask(acc[j], acc[j], _CMP_ORD_Q);
                acc[j] = _mm512_mask_add_pd(acc[j], live, acc[j], p);
            }
        mk += bp.split_any;
        for (k = 0; k < bp.fused_all; ++k, wt += OUTPUTS)
            for (std::size_t j = 0; j < OUTPUTS; ++j)
                acc[j] = _mm512_fmadd_pd(_mm512_set1_pd(wt[j]), _mm512_loadu_pd(sf[j] + 8 * k), acc[j]);
        for (; k < bp.fused_any; ++k, wt += OUTPUTS)
            for (std::size_t j = 0; j < OUTPUTS; ++j) {
                const auto on = static_cast<__mmask8>(-((mk[k] >> j) & 1));
                acc[j] = _mm512_mask3_fmadd_pd(_mm512_set1_pd(wt[j]), _mm512_maskz_loadu_pd(on, sf[j] + 8 * k), acc[j],
                                               on);
            }
        __m256i words[OUTPUTS];
        for (std::size_t j = 0; j < OUTPUTS; ++j) words[j] = number_words(kind, acc[j]);
        store_outputs(kind, words, outs, n, i, m);
    }
}

}  // namespace

VELLUM_NUMBER_ROWS void avx512_number_horizontal(NumberKind kind, const std::uint32_t* const* lines, std::size_t n,
                                                 std::uint32_t in_w, const NumberTaps& taps,
                                                 const Avx512NumberPlan& plan, std::uint32_t out_w,
                                                 std::uint32_t* const* outs, double* scratch) {
    horizontal_rows(kind, lines, n, in_w, taps, plan, out_w, outs, scratch);
}

VELLUM_NUMBER_ROWS void avx512_number_horizontal_f64(NumberKind kind, const std::uint32_t* const* lines,
                                                     std::size_t n, std::uint32_t in_w, const NumberTaps& taps,
                                                     const Avx512NumberPlan& plan, std::uint32_t out_w,
                                                     double* const* outs, double* scratch) {
    horizontal_rows(kind, lines, n, in_w, taps, plan, out_w, outs, scratch);
}

namespace {

// The lines the vertical sums read: the source's 32-bit words, widened on the
// way, or lines already held as f64.
struct WordLines {
    NumberKind kind;
    const std::uint32_t* const* rows;
    VELLUM_NUMBER_ROWS __m512d operator()(std::uint64_t k, std::size_t x, __mmask8 m) const noexcept {
        return widen(kind, rows[k] + x, m);
    }
};

struct F64Lines {
    const double* const* rows;
    VELLUM_NUMBER_ROWS __m512d operator()(std::uint64_t k, std::size_t x, __mmask8 m) const noexcept {
        return _mm512_maskz_loadu_pd(m, rows[k] + x);
    }
};

template <class Lines>
VELLUM_NUMBER_ROWS inline void vertical_sums(NumberKind kind, const Lines& line, const double* weights, std::uint64_t n,
                                             std::uint32_t width, std::uint32_t* out) {
    std::size_t x = 0;
    // 32 columns per block: four sums in flight per tap.
    for (; x + 32 <= width; x += 32) {
        __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        for (std::uint64_t k = 0; k < n; ++k) {
            const __m512d wk = _mm512_set1_pd(weights[k]);
            a0 = _mm512_fmadd_pd(wk, line(k, x, 0xff), a0);
            a1 = _mm512_fmadd_pd(wk, line(k, x + 8, 0xff), a1);
            a2 = _mm512_fmadd_pd(wk, line(k, x + 16, 0xff), a2);
            a3 = _mm512_fmadd_pd(wk, line(k, x + 24, 0xff), a3);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), number_words(kind, a0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8), number_words(kind, a1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 16), number_words(kind, a2));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 24), number_words(kind, a3));
    }
    for (; x < width; x += 8) {
        const __mmask8 m = first_lanes_of_8(width - x);
        __m512d a = _mm512_setzero_pd();
        for (std::uint64_t k = 0; k < n; ++k) a = _mm512_fmadd_pd(_mm512_set1_pd(weights[k]), line(k, x, m), a);
        _mm256_mask_storeu_epi32(out + x, m, number_words(kind, a));
    }
}

}  // namespace

VELLUM_NUMBER_ROWS void avx512_number_vertical(NumberKind kind, const std::uint32_t* const* rows,
                                               const double* weights, std::uint64_t n, std::uint32_t width,
                                               std::uint32_t* out) {
    vertical_sums(kind, WordLines{kind, rows}, weights, n, width, out);
}

VELLUM_NUMBER_ROWS void avx512_number_vertical_f64(NumberKind kind, const double* const* rows, const double* weights,
                                                   std::uint64_t n, std::uint32_t width, std::uint32_t* out) {
    vertical_sums(kind, F64Lines{rows}, weights, n, width, out);
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#else  // no AVX-512 rows on this target: never called (avx512_number_rows_supported() is false)

namespace vellum::compute::pool_simd::ops::kernels {

bool avx512_number_rows_supported() noexcept { return false; }

Avx512NumberPlan avx512_number_plan(NumberKind, const NumberTaps&, std::uint32_t, std::uint32_t) { return {}; }

void avx512_number_horizontal(NumberKind, const std::uint32_t* const*, std::size_t, std::uint32_t, const NumberTaps&,
                              const Avx512NumberPlan&, std::uint32_t, std::uint32_t* const*, double*) {}

void avx512_number_vertical(NumberKind, const std::uint32_t* const*, const double*, std::uint64_t, std::uint32_t,
                            std::uint32_t*) {}

void avx512_number_horizontal_f64(NumberKind, const std::uint32_t* const*, std::size_t, std::uint32_t,
                                  const NumberTaps&, const Avx512NumberPlan&, std::uint32_t, double* const*, double*) {}

void avx512_number_vertical_f64(NumberKind, const double* const*, const double*, std::uint64_t, std::uint32_t,
                                std::uint32_t*) {}

}  // namespace vellum::compute::pool_simd::ops::kernels

#endif
