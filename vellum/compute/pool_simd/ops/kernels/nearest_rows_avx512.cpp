// Compiled with the library's baseline flags: every function that uses 512-bit
// instructions carries its own target attribute and is reached only after the
// processor checks below.
#include "vellum/compute/pool_simd/ops/kernels/nearest_rows_avx512.hpp"
#include "vellum/compute/pool_simd/ops/kernels/avx512_rows.hpp"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#define VELLUM_AVX512_ROWS __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace vellum::compute::pool_simd::ops::kernels {
namespace {

// The width of the column strips a rotation tile is walked in: the source rows
// a slanted walk crosses stay within the address translation cache.
constexpr std::uint32_t NEAREST_TILE_COLUMNS = 64;

inline std::int64_t wrap_add(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

inline std::int64_t wrap_mul(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// All lanes (see join256 on the zero-masked forms).
constexpr __mmask8 ALL_EIGHT = 0xFF;
constexpr __mmask16 ALL16 = 0xFFFF;

// The first n bytes (n <= 64).

// The byte indices that pack sixteen 4-byte words to sixteen P-byte pixels.
template <std::size_t P>
struct PackTable {
    alignas(64) std::uint8_t index[64];
};

template <std::size_t P>
constexpr PackTable<P> make_pack() {
    PackTable<P> t{};
    for (std::size_t b = 0; b < 64; ++b) t.index[b] = static_cast<std::uint8_t>(b < 16 * P ? b / P * 4 + b % P : 0);
    return t;
}

template <std::size_t P>
constexpr PackTable<P> PACK = make_pack<P>();

// The source words of sixteen pixels: source byte offsets, the pixels' miss
// word, and the word loads kept inside the source.
struct Words {
    const std::uint8_t* src;
    __m512i LIMIT;  // the source's size less four: the last offset a word load may start at
    __m512i MISS;   // the fill (or zero) pixel in the low bytes of every word
    __m512i pack;   // PackTable<P>
};

inline std::uint32_t word_of(const std::uint8_t* pixel, std::size_t p) noexcept {
    std::uint32_t w = 0;
    std::memcpy(&w, pixel, p);
    return w;
}

template <std::size_t P>
VELLUM_AVX512_ROWS inline void init_words(Words& k, const std::uint8_t* src, std::uint64_t size,
                                          const std::uint8_t* miss) noexcept {
    k.src = src;
    k.LIMIT = _mm512_set1_epi32(static_cast<int>(size - 4));
    k.MISS = _mm512_set1_epi32(static_cast<int>(word_of(miss, P)));
    k.pack = _mm512_load_si512(PACK<P>.index);
}

// Sixteen pixels (the first n stored at d): lane i copies the source pixel at
// byte offset off[i] where `inside` has bit i, else the miss pixel. A pixel
// whose word would reach past the source's end (only the last pixel or so of
// it, for pixels of fewer than four bytes) is read from the last word and
// shifted down to its first byte.
template <std::size_t P>
VELLUM_AVX512_ROWS inline void put16(const Words& k, __m512i off, __mmask16 inside, std::uint32_t n,
                                     std::uint8_t* d) noexcept {
    off = _mm512_maskz_mov_epi32(inside, off);
    const __m512i at = _mm512_maskz_min_epu32(ALL16, off, k.LIMIT);
    __m512i w = _mm512_mask_i32gather_epi32(k.MISS, inside, at, k.src, 1);
    if constexpr (P < 4) {
        w = _mm512_maskz_srlv_epi32(ALL16, w, _mm512_maskz_slli_epi32(ALL16, _mm512_sub_epi32(off, at), 3));
        w = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, k.pack, w);
    }
    _mm512_mask_storeu_epi8(d, first_lanes_of_64(n * static_cast<std::uint32_t>(P)), w);
}

// Two 256-bit halves as one register. The intrinsics are used in their
// zero-masked forms: with every lane selected they are the plain instructions,
// and g++ 12 warns about the undefined register the unmasked forms start from.
VELLUM_AVX512_ROWS inline __m512i join256(__m256i lo, __m256i hi) noexcept {
    return _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(lo), hi, 1);
}

// Two registers of eight 64-bit offsets as one of sixteen 32-bit ones.
VELLUM_AVX512_ROWS inline __m512i join32(__m512i lo, __m512i hi) noexcept {
    return join256(_mm512_maskz_cvtepi64_epi32(0xFF, lo), _mm512_maskz_cvtepi64_epi32(0xFF, hi));
}

// ---------------------------------------------------------------------------
// Rotation: the 16.16 walk.

struct Walk {
    Words words;
    __m512i W, H, WP, PP;     // 64-bit lanes
    __m512i FA8, FD8;         // fa * i, fd * i for lanes i = 0..7, wrapping
    __m512i FA16, FD16;       // sixteen steps
    __m512i FA_HALF, FD_HALF;  // eight steps
};

template <std::size_t P>
VELLUM_AVX512_ROWS void init_walk(Walk& k, const RotateRowJob& job) noexcept {
    init_words<P>(k.words, job.src, std::uint64_t{job.width} * job.height * P, job.fill);
    k.W = _mm512_set1_epi64(job.width), k.H = _mm512_set1_epi64(job.height);
    k.WP = _mm512_set1_epi64(static_cast<long long>(std::uint64_t{job.width} * P));
    k.PP = _mm512_set1_epi64(static_cast<long long>(P));
    alignas(64) std::int64_t fa[8], fd[8];
    for (int i = 0; i < 8; ++i) fa[i] = wrap_mul(job.fa, i), fd[i] = wrap_mul(job.fd, i);
    k.FA8 = _mm512_load_si512(fa), k.FD8 = _mm512_load_si512(fd);
    k.FA_HALF = _mm512_set1_epi64(wrap_mul(job.fa, 8)), k.FD_HALF = _mm512_set1_epi64(wrap_mul(job.fd, 8));
    k.FA16 = _mm512_set1_epi64(wrap_mul(job.fa, 16)), k.FD16 = _mm512_set1_epi64(wrap_mul(job.fd, 16));
}

// Pixels [xa, xb) of result row y (out is the whole result), each from its own
// 16.16 position, stepped along the row with wrapping adds as the CPU walks.
template <std::size_t P>
VELLUM_AVX512_ROWS void walk_segment(const Walk& k, const RotateRowJob& job, std::uint64_t y, std::uint64_t xa,
                                     std::uint64_t xb, std::uint8_t* out) noexcept {
    const std::int64_t xx = wrap_add(wrap_add(job.fx0, wrap_mul(job.fb, static_cast<std::int64_t>(y))),
                                     wrap_mul(job.fa, static_cast<std::int64_t>(xa)));
    const std::int64_t yy = wrap_add(wrap_add(job.fy0, wrap_mul(job.fe, static_cast<std::int64_t>(y))),
                                     wrap_mul(job.fd, static_cast<std::int64_t>(xa)));
    __m512i X0 = _mm512_add_epi64(_mm512_set1_epi64(xx), k.FA8), Y0 = _mm512_add_epi64(_mm512_set1_epi64(yy), k.FD8);
    __m512i X1 = _mm512_add_epi64(X0, k.FA_HALF), Y1 = _mm512_add_epi64(Y0, k.FD_HALF);
    std::uint8_t* d = out + (y * job.out_w + xa) * P;
    for (std::uint64_t x = xa; x < xb; x += 16, d += 16 * P) {
        const auto n = static_cast<std::uint32_t>(xb - x < 16 ? xb - x : 16);
        // Negative positions shift to negative indices, which fail the unsigned
        // comparisons.
        const __m512i sx0 = _mm512_maskz_srai_epi64(ALL_EIGHT, X0, 16), sy0 = _mm512_maskz_srai_epi64(ALL_EIGHT, Y0, 16);
        const __m512i sx1 = _mm512_maskz_srai_epi64(ALL_EIGHT, X1, 16), sy1 = _mm512_maskz_srai_epi64(ALL_EIGHT, Y1, 16);
        const __mmask8 in0 = _mm512_cmplt_epu64_mask(sx0, k.W) & _mm512_cmplt_epu64_mask(sy0, k.H);
        const __mmask8 in1 = _mm512_cmplt_epu64_mask(sx1, k.W) & _mm512_cmplt_epu64_mask(sy1, k.H);
        // Inside the source both indices are below 2^32 and the offset below 2^31.
        const __m512i o0 = _mm512_add_epi64(_mm512_maskz_mul_epu32(ALL_EIGHT, sy0, k.WP), _mm512_maskz_mul_epu32(ALL_EIGHT, sx0, k.PP));
        const __m512i o1 = _mm512_add_epi64(_mm512_maskz_mul_epu32(ALL_EIGHT, sy1, k.WP), _mm512_maskz_mul_epu32(ALL_EIGHT, sx1, k.PP));
        const __mmask16 lanes = static_cast<__mmask16>(n >= 16 ? 0xFFFF : (1u << n) - 1);
        put16<P>(k.words, join32(o0, o1), static_cast<__mmask16>((in0 | (unsigned{in1} << 8)) & lanes), n, d);
        X0 = _mm512_add_epi64(X0, k.FA16), Y0 = _mm512_add_epi64(Y0, k.FD16);
        X1 = _mm512_add_epi64(X1, k.FA16), Y1 = _mm512_add_epi64(Y1, k.FD16);
    }
}

// The result pixels [i0, i1) in row-major order, row by row.
template <std::size_t P>
VELLUM_AVX512_ROWS void walk_pixels(const Walk& k, const RotateRowJob& job, std::uint64_t i0, std::uint64_t i1,
                                    std::uint8_t* out) noexcept {
    const std::uint64_t ow = job.out_w;
    while (i0 < i1) {
        const std::uint64_t y = i0 / ow, x = i0 % ow;
        const std::uint64_t end = i1 - i0 < ow - x ? x + (i1 - i0) : ow;
        walk_segment<P>(k, job, y, x, end, out);
        i0 += end - x;
    }
}

// The 128-bit tile walk's pixels and counts: the groups of k = 16 / P pixels
// (of the row-major partition from pixel 0) whose first pixel lies in columns
// [x0, x1) of rows [y0, y1), a group running past its row's end continuing on
// the next rows, the last (total mod k) pixels one group counted as tail.
// Walked in column strips, row by row within a strip.
template <std::size_t P>
VELLUM_AVX512_ROWS RotateCounts walk_tile(const RotateRowJob& job, std::uint32_t y0, std::uint32_t y1,
                                          std::uint32_t x0, std::uint32_t x1, std::uint64_t total,
                                          std::uint8_t* out) noexcept {
    constexpr std::uint64_t k = 16 / P;
    const std::uint64_t ow = job.out_w;
    const std::uint64_t full_end = total - total % k;
    Walk walk;
    init_walk<P>(walk, job);
    RotateCounts counts;
    // Row y's pixels in row coordinates: [first, end), end past ow where the
    // last group runs on.
    const auto groups = [&](std::uint64_t y, std::uint64_t& first, std::uint64_t& end) {
        const std::uint64_t row = y * ow;
        first = x0 + (k - (row + x0) % k) % k;
        if (first >= x1) return false;
        const std::uint64_t starts = (x1 - first + k - 1) / k;
        const std::uint64_t last = first + (starts - 1) * k;
        end = (row + last + k < total ? row + last + k : total) - row;
        return true;
    };
    for (std::uint64_t y = y0; y < y1; ++y) {
        std::uint64_t first, end;
        if (!groups(y, first, end)) continue;
        const std::uint64_t i = y * ow + first, starts = (x1 - first + k - 1) / k;
        if (i >= full_end) {
            counts.tail += total - i;
        } else {
            const std::uint64_t whole = (full_end - i) / k < starts ? (full_end - i) / k : starts;
            counts.blocks += whole;
            if (whole < starts) counts.tail += total - full_end;
        }
    }
    for (std::uint64_t xs = x0; xs < x1; xs += NEAREST_TILE_COLUMNS) {
        const bool last_strip = x1 - xs <= NEAREST_TILE_COLUMNS;
        const std::uint64_t xe = last_strip ? x1 : xs + NEAREST_TILE_COLUMNS;
        for (std::uint64_t y = y0; y < y1; ++y) {
            std::uint64_t first, end;
            if (!groups(y, first, end)) continue;
            const std::uint64_t a = first > xs ? first : xs;
            const std::uint64_t b = last_strip ? end : (end < xe ? end : xe);
            if (a < b) walk_pixels<P>(walk, job, y * ow + a, y * ow + b, out);
        }
    }
    return counts;
}

RotateCounts rotate_nearest_tile(const RotateRowJob& job, std::uint32_t y0, std::uint32_t y1, std::uint32_t x0,
                                 std::uint32_t x1, std::uint64_t total, std::uint8_t* out) {
    // A word load needs four source bytes.
    if (std::uint64_t{job.width} * job.height * job.pixel < 4)
        return rotate_rows().nearest_tile(job, y0, y1, x0, x1, total, out);
    switch (job.pixel) {
        case 1: return walk_tile<1>(job, y0, y1, x0, x1, total, out);
        case 2: return walk_tile<2>(job, y0, y1, x0, x1, total, out);
        case 3: return walk_tile<3>(job, y0, y1, x0, x1, total, out);
        default: return walk_tile<4>(job, y0, y1, x0, x1, total, out);
    }
}

// ---------------------------------------------------------------------------
// Transforms: f64 positions.

struct Mapped {
    Words words;
    __m512d A[8];
    __m512d WD, HD;             // the source size
    __m512i WP32, P32;          // 32-bit lanes
};

template <std::size_t P>
VELLUM_AVX512_ROWS void init_mapped(Mapped& k, const TransformRowJob& job) noexcept {
    static constexpr std::uint8_t ZERO[4] = {0, 0, 0, 0};
    init_words<P>(k.words, job.src, std::uint64_t{job.width} * job.height * P,
                  job.miss == TransformMiss::Fill ? job.fill : ZERO);
    for (int i = 0; i < 8; ++i) k.A[i] = _mm512_set1_pd(job.a[i]);
    k.WD = _mm512_set1_pd(job.width), k.HD = _mm512_set1_pd(job.height);
    k.WP32 = _mm512_set1_epi32(static_cast<int>(std::uint64_t{job.width} * P));
    k.P32 = _mm512_set1_epi32(static_cast<int>(P));
}

// Lanes whose value is finite (v - v is 0 only there).
VELLUM_AVX512_ROWS inline __mmask8 finite8(__m512d v) noexcept {
    return _mm512_cmp_pd_mask(_mm512_sub_pd(v, v), _mm512_setzero_pd(), _CMP_EQ_OQ);
}

// The affine numerator c + fma(a, U, b * vv), b * vv rounded once.
VELLUM_AVX512_ROWS inline __m512d affine8(__m512d a, double b, __m512d c, __m512d U, double vv) noexcept {
    return _mm512_add_pd(c, _mm512_fmadd_pd(a, U, _mm512_set1_pd(b * vv)));
}

// The quad ((q0 + q1*U) + q2*vv) + (q3*U)*vv, each step rounded.
VELLUM_AVX512_ROWS inline __m512d quad8(const double* q, __m512d U, double vv) noexcept {
    const __m512d first = _mm512_add_pd(_mm512_set1_pd(q[0]), _mm512_mul_pd(_mm512_set1_pd(q[1]), U));
    return _mm512_add_pd(_mm512_add_pd(first, _mm512_set1_pd(q[2] * vv)),
                         _mm512_mul_pd(_mm512_mul_pd(_mm512_set1_pd(q[3]), U), _mm512_set1_pd(vv)));
}

// The mesh quad fma(q3*U, vv, fma(q2, vv, fma(q1, U, q0))).
VELLUM_AVX512_ROWS inline __m512d mesh8(const double* q, __m512d U, double vv) noexcept {
    const __m512d V = _mm512_set1_pd(vv);
    const __m512d inner = _mm512_fmadd_pd(_mm512_set1_pd(q[2]), V,
                                          _mm512_fmadd_pd(_mm512_set1_pd(q[1]), U, _mm512_set1_pd(q[0])));
    return _mm512_fmadd_pd(_mm512_mul_pd(_mm512_set1_pd(q[3]), U), V, inner);
}

// The input positions of eight pixels at output positions U (row position vv),
// in the 128-bit kernels' operation order; `ok` clears lanes the map gives no
// source (the perspective's +0, infinite or NaN denominators and infinite or
// NaN quotients).
VELLUM_AVX512_ROWS inline void positions8(const Mapped& k, const TransformRowJob& job, __m512d U, double vv,
                                          __m512d& X, __m512d& Y, __mmask8& ok) noexcept {
    ok = 0xFF;
    switch (job.map) {
        case TransformMap::Perspective: {
            const __m512d den = _mm512_add_pd(_mm512_fmadd_pd(k.A[6], U, _mm512_set1_pd(job.a[7] * vv)),
                                              _mm512_set1_pd(1.0));
            X = _mm512_div_pd(affine8(k.A[0], job.a[1], k.A[2], U, vv), den);
            Y = _mm512_div_pd(affine8(k.A[3], job.a[4], k.A[5], U, vv), den);
            const __mmask8 plus_zero =
                _mm512_cmp_pd_mask(den, _mm512_setzero_pd(), _CMP_EQ_OQ) &
                _mm512_testn_epi64_mask(_mm512_castpd_si512(den), _mm512_set1_epi64(static_cast<long long>(1ull << 63)));
            ok = static_cast<__mmask8>(finite8(den) & ~plus_zero & finite8(X) & finite8(Y));
            break;
        }
        case TransformMap::Quad:
            X = quad8(job.qx, U, vv);
            Y = quad8(job.qy, U, vv);
            break;
        case TransformMap::MeshQuad:
            X = mesh8(job.qx, U, vv);
            Y = mesh8(job.qy, U, vv);
            break;
        default:
            X = affine8(k.A[0], job.a[1], k.A[2], U, vv);
            Y = affine8(k.A[3], job.a[4], k.A[5], U, vv);
            break;
    }
}

// A position's pixel index inside [0, size): truncated toward zero, a NaN
// position index 0 (the CPU's conversion), negative positions outside.
VELLUM_AVX512_ROWS inline __m256i index8(__m512d p, __m512d size, __mmask8& inside) noexcept {
    const __mmask8 nan = _mm512_cmp_pd_mask(p, p, _CMP_UNORD_Q);
    const __mmask8 in = _mm512_cmp_pd_mask(p, _mm512_setzero_pd(), _CMP_GE_OQ) & _mm512_cmp_pd_mask(p, size, _CMP_LT_OQ);
    inside = static_cast<__mmask8>(in | nan);
    return _mm512_maskz_cvttpd_epu32(in, p);
}

// The source pixel index along one axis of the perspective without the
// division, where the division's rounding cannot change it: q = num * r is the
// quotient through the reciprocal (within a few units in the last place of the rounded
// quotient X), [q - |q| 2^-45, q + |q| 2^-45] then holds X, and where both ends
// have the same floor clamped to [-1, size], that is X's pixel (or outside). A
// quotient beyond 2^40 is outside the source whatever X is (infinite quotients
// included, which the map gives no source either). False where a lane is NaN,
// tiny with a numerator not zero (X could underflow to -0, pixel 0, or q to 0
// where X does not) or undecided: the caller then divides.
VELLUM_AVX512_ROWS inline bool quick_index8(__m512d num, __m512d r, __m512d size, __m256i& index,
                                            __mmask8& inside) noexcept {
    const __m512d q = _mm512_mul_pd(num, r);
    const __m512d aq = _mm512_abs_pd(q);
    const __mmask8 nan = _mm512_cmp_pd_mask(q, q, _CMP_UNORD_Q);
    // A zero numerator gives a zero quotient either way; a quotient that
    // underflows (to zero too) is left to the division.
    const __mmask8 tiny = _mm512_cmp_pd_mask(aq, _mm512_set1_pd(0x1p-1000), _CMP_LT_OQ) &
                          _mm512_cmp_pd_mask(num, _mm512_setzero_pd(), _CMP_NEQ_OQ);
    const __mmask8 near = _mm512_cmp_pd_mask(aq, _mm512_set1_pd(0x1p40), _CMP_LE_OQ);
    const __m512d margin = _mm512_mul_pd(aq, _mm512_set1_pd(0x1p-45));
    const __m512d lo = _mm512_maskz_roundscale_pd(0xFF, _mm512_sub_pd(q, margin), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512d hi = _mm512_maskz_roundscale_pd(0xFF, _mm512_add_pd(q, margin), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512d M1 = _mm512_set1_pd(-1.0);
    const __m512d cl = _mm512_maskz_min_pd(0xFF, _mm512_maskz_max_pd(0xFF, lo, M1), size), ch = _mm512_maskz_min_pd(0xFF, _mm512_maskz_max_pd(0xFF, hi, M1), size);
    const __mmask8 undecided = near & _mm512_cmp_pd_mask(cl, ch, _CMP_NEQ_UQ);
    if ((nan | tiny | undecided) != 0) return false;
    inside = near & _mm512_cmp_pd_mask(lo, _mm512_setzero_pd(), _CMP_GE_OQ) & _mm512_cmp_pd_mask(lo, size, _CMP_LT_OQ);
    index = _mm512_maskz_cvttpd_epu32(inside, lo);
    return true;
}

// The perspective's source pixels of eight output positions U without its two
// divisions (see quick_index8), the reciprocal of the denominator from the
// 14-bit estimate and two Newton steps; false (nothing decided) where a
// denominator lies outside [2^-500, 2^500] in magnitude (zero, infinite or NaN
// included) or quick_index8 leaves a lane undecided.
VELLUM_AVX512_ROWS inline bool quick_perspective8(const Mapped& k, const TransformRowJob& job, __m512d U, double vv,
                                                  __m256i& ix, __m256i& iy, __mmask8& in) noexcept {
    const __m512d ONE = _mm512_set1_pd(1.0);
    const __m512d den = _mm512_add_pd(_mm512_fmadd_pd(k.A[6], U, _mm512_set1_pd(job.a[7] * vv)), ONE);
    const __m512d ad = _mm512_abs_pd(den);
    const __mmask8 safe = _mm512_cmp_pd_mask(ad, _mm512_set1_pd(0x1p-500), _CMP_GE_OQ) &
                          _mm512_cmp_pd_mask(ad, _mm512_set1_pd(0x1p500), _CMP_LE_OQ);
    if (safe != 0xFF) return false;
    __m512d r = _mm512_maskz_rcp14_pd(0xFF, den);
    r = _mm512_fmadd_pd(r, _mm512_fnmadd_pd(den, r, ONE), r);
    r = _mm512_fmadd_pd(r, _mm512_fnmadd_pd(den, r, ONE), r);
    __mmask8 inx, iny;
    if (!quick_index8(affine8(k.A[0], job.a[1], k.A[2], U, vv), r, k.WD, ix, inx)) return false;
    if (!quick_index8(affine8(k.A[3], job.a[4], k.A[5], U, vv), r, k.HD, iy, iny)) return false;
    in = static_cast<__mmask8>(inx & iny);
    return true;
}

// The 128-bit row's counts: groups of k = 16 / P pixels stored as one block
// while the range leaves 16 bytes from the group's start, the rest one by one.
template <std::size_t P>
TransformCounts row_counts(std::uint64_t n) noexcept {
    constexpr std::uint64_t k = 16 / P;
    TransformCounts c;
    std::uint64_t groups = n / k;
    // Three-byte groups are 15 bytes: the last whole one needs a pixel after it.
    if (P == 3 && n % k == 0 && groups > 0) --groups;
    c.blocks = groups;
    c.tail = n - groups * k;
    return c;
}

template <std::size_t P>
VELLUM_AVX512_ROWS TransformCounts mapped_row(const TransformRowJob& job, std::uint32_t y, std::int64_t ox,
                                              std::int64_t oy, std::uint32_t x0, std::uint32_t x1,
                                              std::uint8_t* out) noexcept {
    Mapped k;
    init_mapped<P>(k, job);
    const double vv = static_cast<double>(std::int64_t{y} - oy) + 0.5;
    const __m512d LO8 = _mm512_setr_pd(0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5);
    const __m512d HI8 = _mm512_setr_pd(8.5, 9.5, 10.5, 11.5, 12.5, 13.5, 14.5, 15.5);
    std::uint8_t* d = out;
    for (std::uint32_t x = x0; x < x1; x += 16, d += 16 * P) {
        const std::uint32_t n = x1 - x < 16 ? x1 - x : 16;
        // The pixel centres (x + i - ox) + 0.5: exact.
        const __m512d base = _mm512_set1_pd(static_cast<double>(std::int64_t{x} - ox));
        __m256i ix[2], iy[2];
        __mmask8 in[2];
        for (int g = 0; g < 2; ++g) {
            if (job.map == TransformMap::Perspective &&
                quick_perspective8(k, job, _mm512_add_pd(base, g ? HI8 : LO8), vv, ix[g], iy[g], in[g]))
                continue;
            __m512d X, Y;
            __mmask8 ok, inx, iny;
            positions8(k, job, _mm512_add_pd(base, g ? HI8 : LO8), vv, X, Y, ok);
            ix[g] = index8(X, k.WD, inx);
            iy[g] = index8(Y, k.HD, iny);
            in[g] = static_cast<__mmask8>(ok & inx & iny);
        }
        const __m512i IX = join256(ix[0], ix[1]), IY = join256(iy[0], iy[1]);
        // Inside the source the offset is below 2^31.
        const __m512i off = _mm512_add_epi32(_mm512_mullo_epi32(IY, k.WP32), _mm512_mullo_epi32(IX, k.P32));
        const __mmask16 lanes = static_cast<__mmask16>(n >= 16 ? 0xFFFF : (1u << n) - 1);
        put16<P>(k.words, off, static_cast<__mmask16>((in[0] | (unsigned{in[1]} << 8)) & lanes), n, d);
    }
    return row_counts<P>(x1 - x0);
}

TransformCounts nearest_row(const TransformRowJob& job, std::uint32_t y, std::int64_t ox, std::int64_t oy,
                            std::uint32_t x0, std::uint32_t x1, std::uint8_t* out) {
    // The mesh's "keep" rule and the 16-bit grey affine's floored positions stay
    // with the 128-bit rows, as do sources too small for a word load.
    if (job.map == TransformMap::Luma16Affine || job.miss == TransformMiss::Keep ||
        std::uint64_t{job.width} * job.height * job.pixel < 4)
        return transform_rows().nearest(job, y, ox, oy, x0, x1, out);
    switch (job.pixel) {
        case 1: return mapped_row<1>(job, y, ox, oy, x0, x1, out);
        case 2: return mapped_row<2>(job, y, ox, oy, x0, x1, out);
        case 3: return mapped_row<3>(job, y, ox, oy, x0, x1, out);
        default: return mapped_row<4>(job, y, ox, oy, x0, x1, out);
    }
}

}  // namespace

RotateNearestTileFn avx512_rotate_nearest_tile() noexcept {
    return avx512_vbmi_processor() ? &rotate_nearest_tile : nullptr;
}

const TransformRows* avx512_transform_rows() noexcept {
    if (!avx512_vbmi_processor()) return nullptr;
    static const TransformRows set{&nearest_row};
    return &set;
}

}  // namespace vellum::compute::pool_simd::ops::kernels
#else
namespace vellum::compute::pool_simd::ops::kernels {
RotateNearestTileFn avx512_rotate_nearest_tile() noexcept { return nullptr; }
const TransformRows* avx512_transform_rows() noexcept { return nullptr; }
}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
