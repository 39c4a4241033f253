// Compiled with the library's baseline flags: every function that uses 512-bit
// instructions carries its own target attribute and is reached only after the
// processor check in avx512_rotate_rows().
#include "vellum/compute/pool_simd/ops/kernels/rotate_rows_avx512.hpp"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#define VELLUM_AVX512_ROWS __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,fma")))

namespace vellum::compute::pool_simd::ops::kernels {
namespace {

// All lanes. The intrinsics are used in their zero-masked forms: with every lane
// selected they are the plain instructions, and g++ 12 warns about the
// undefined register the unmasked forms start from.
constexpr __mmask8 ALL8 = 0xFF;
constexpr __mmask16 ALL16 = 0xFFFF;

// Pixels of one range of a row that the span test settles at once (as the
// 128-bit rows do).
constexpr std::uint32_t SPAN = 64;

enum class Span : std::uint8_t { Mixed, Outside, Interior };

// The 128-bit rows' span test in scalar steps (the same correctly rounded
// operations): positions along a row never turn back, so the two end pixels
// tell a span wholly outside the source, or wholly inside with unclamped
// neighbours whose 8-byte pair loads stay inside the source.
VELLUM_AVX512_ROWS Span span_kind(const RotateRowJob& job, std::uint32_t y, std::uint32_t xa,
                                  std::uint32_t xb) noexcept {
    const double vc = y + 0.5;
    const double bv = job.b * vc, ev = job.e * vc;
    const double u[2] = {xa + 0.5, (xb - 1) + 0.5};
    const double w = job.width, h = job.height;
    const bool unshifted = job.pa || job.transform;
    const double lo = unshifted ? 0.0 : -0.5, wh = unshifted ? w : w - 0.5, hh = unshifted ? h : h - 0.5;
    double tx[2], ty[2], sx[2], sy[2];
    for (int l = 0; l < 2; ++l) {
        const double xi = job.c + __builtin_fma(job.a, u[l], bv);
        const double yi = job.f + __builtin_fma(job.d, u[l], ev);
        tx[l] = unshifted ? xi : xi - 0.5;
        ty[l] = unshifted ? yi : yi - 0.5;
        sx[l] = job.pa ? xi : xi - 0.5;
        sy[l] = job.pa ? yi : yi - 0.5;
    }
    if ((tx[0] < lo && tx[1] < lo) || (tx[0] >= wh && tx[1] >= wh) || (ty[0] < lo && ty[1] < lo) ||
        (ty[0] >= hh && ty[1] >= hh))
        return Span::Outside;
    for (int l = 0; l < 2; ++l)
        if (!(sx[l] >= 0.0 && sx[l] < w - 1 && sy[l] >= 0.0 && sy[l] < h - 1)) return Span::Mixed;
    const auto col = static_cast<std::uint64_t>(sx[0] > sx[1] ? sx[0] : sx[1]);
    const auto row = static_cast<std::uint64_t>(sy[0] > sy[1] ? sy[0] : sy[1]);
    const std::uint64_t size = std::uint64_t{job.width} * job.height * job.pixel;
    if (((row + 1) * job.width + col) * job.pixel + 8 > size) return Span::Mixed;
    return Span::Interior;
}

// Byte indices of the row steps, built once per pixel size.
template <std::size_t P>
struct Tables {
    // pick[side][c]: channel c of the left (side 0) or right (side 1) pixel of
    // each 8-byte pair into the low byte of a dword, eight upper pairs (the
    // first register) in dwords 0-7, eight lower pairs in dwords 8-15.
    alignas(64) std::uint8_t pick[2][P][64];
    // Sixteen pixels' channels, 16 bytes per channel, interleaved into pixels.
    alignas(64) std::uint8_t place[64];
};

template <std::size_t P>
constexpr Tables<P> make_tables() {
    Tables<P> t{};
    for (std::size_t side = 0; side < 2; ++side)
        for (std::size_t c = 0; c < P; ++c)
            for (std::size_t j = 0; j < 16; ++j)
                t.pick[side][c][4 * j] = static_cast<std::uint8_t>((j < 8 ? 8 * j : 64 + 8 * (j - 8)) + side * P + c);
    for (std::size_t b = 0; b < 16 * P; ++b) t.place[b] = static_cast<std::uint8_t>(16 * (b % P) + b / P);
    return t;
}

template <std::size_t P>
constexpr Tables<P> TABLES = make_tables<P>();

// The constants of one row's interior steps.
template <std::size_t P>
struct Row512 {
    __m512d A, C, D, F, BV, EV, HALF, WP, PP, LO8, HI8;
    __m256i BELOW;
    bool shift;
    const std::uint8_t* src;
    // Channel c of the left (pick_l) and right (pick_r) neighbours of eight
    // pixels from their upper pairs (dwords 0-7) and lower pairs (dwords 8-15).
    __m512i pick_l[P], pick_r[P];
    __m512i place;  // sixteen pixels' channels (16 bytes each) interleaved
};

template <std::size_t P>
VELLUM_AVX512_ROWS void init_row(Row512<P>& k, const RotateRowJob& job, std::uint32_t y) noexcept {
    const double vc = y + 0.5;
    k.A = _mm512_set1_pd(job.a), k.C = _mm512_set1_pd(job.c);
    k.D = _mm512_set1_pd(job.d), k.F = _mm512_set1_pd(job.f);
    k.BV = _mm512_set1_pd(job.b * vc), k.EV = _mm512_set1_pd(job.e * vc);
    k.HALF = _mm512_set1_pd(0.5);
    k.WP = _mm512_set1_pd(static_cast<double>(std::size_t{job.width} * P));
    k.PP = _mm512_set1_pd(static_cast<double>(P));
    k.LO8 = _mm512_setr_pd(0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5);
    k.HI8 = _mm512_setr_pd(8.5, 9.5, 10.5, 11.5, 12.5, 13.5, 14.5, 15.5);
    // The source holds fewer than 2^31 bytes (the callers' limit), so a row fits
    // a 32-bit offset.
    k.BELOW = _mm256_set1_epi32(static_cast<std::int32_t>(std::size_t{job.width} * P));
    k.shift = !job.pa;
    k.src = job.src;
    for (std::size_t c = 0; c < P; ++c) {
        k.pick_l[c] = _mm512_load_si512(TABLES<P>.pick[0][c]);
        k.pick_r[c] = _mm512_load_si512(TABLES<P>.pick[1][c]);
    }
    k.place = _mm512_load_si512(TABLES<P>.place);
}

// Pixels x .. x + n - 1 (1 <= n <= 16) of an interior span into d (pixel x).
template <std::size_t P>
VELLUM_AVX512_ROWS inline void interior16(const Row512<P>& k, std::uint32_t x, std::uint32_t n,
                                          std::uint8_t* d) noexcept {
    const __mmask8 m[2] = {static_cast<__mmask8>(n >= 8 ? 0xFF : (1u << n) - 1),
                           static_cast<__mmask8>(n >= 16 ? 0xFF : n > 8 ? (1u << (n - 8)) - 1 : 0)};
    const __m512d X = _mm512_set1_pd(static_cast<double>(x));
    __m512d dx[2], dy[2];
    __m512i up[2], down[2];
    for (int g = 0; g < 2; ++g) {
        // Pixel centres x + i + 0.5: exact.
        const __m512d U = _mm512_add_pd(X, g ? k.HI8 : k.LO8);
        const __m512d xin = _mm512_add_pd(k.C, _mm512_fmadd_pd(k.A, U, k.BV));
        const __m512d yin = _mm512_add_pd(k.F, _mm512_fmadd_pd(k.D, U, k.EV));
        const __m512d xs = k.shift ? _mm512_sub_pd(xin, k.HALF) : xin;
        const __m512d ys = k.shift ? _mm512_sub_pd(yin, k.HALF) : yin;
        // Non-negative positions: the floor is the truncation.
        const __m512d fx = _mm512_maskz_roundscale_pd(ALL8, xs, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m512d fy = _mm512_maskz_roundscale_pd(ALL8, ys, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        dx[g] = _mm512_sub_pd(xs, fx);
        dy[g] = _mm512_sub_pd(ys, fy);
        // Whole numbers below 2^31: exact.
        const __m256i off = _mm512_maskz_cvttpd_epi32(ALL8, _mm512_fmadd_pd(fy, k.WP, _mm512_mul_pd(fx, k.PP)));
        up[g] = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), m[g], off, k.src, 1);
        down[g] = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), m[g], _mm256_add_epi32(off, k.BELOW), k.src, 1);
    }
    // The low byte of each dword.
    constexpr __mmask64 LOW_BYTES = 0x1111111111111111ull;
    __m512i all = _mm512_setzero_si512();
    for (std::size_t c = 0; c < P; ++c) {
        __m256i r[2];
        for (int g = 0; g < 2; ++g) {
            const __m512i l = _mm512_maskz_permutex2var_epi8(LOW_BYTES, up[g], k.pick_l[c], down[g]);
            const __m512i rr = _mm512_maskz_permutex2var_epi8(LOW_BYTES, up[g], k.pick_r[c], down[g]);
            const __m512d p00 = _mm512_maskz_cvtepi32_pd(ALL8, _mm512_maskz_extracti64x4_epi64(ALL8, l, 0));
            const __m512d p01 = _mm512_maskz_cvtepi32_pd(ALL8, _mm512_maskz_extracti64x4_epi64(ALL8, l, 1));
            const __m512d p10 = _mm512_maskz_cvtepi32_pd(ALL8, _mm512_maskz_extracti64x4_epi64(ALL8, rr, 0));
            const __m512d p11 = _mm512_maskz_cvtepi32_pd(ALL8, _mm512_maskz_extracti64x4_epi64(ALL8, rr, 1));
            const __m512d t = _mm512_fmadd_pd(_mm512_sub_pd(p10, p00), dx[g], p00);
            const __m512d s = _mm512_fmadd_pd(_mm512_sub_pd(p11, p01), dx[g], p01);
            // Within half an ulp of the neighbours' range, so in (-1, 256): the
            // truncation is a byte (or -0), as the saturating path gives.
            r[g] = _mm512_maskz_cvttpd_epi32(ALL8, _mm512_fmadd_pd(_mm512_sub_pd(s, t), dy[g], t));
        }
        const __m128i bytes = _mm512_maskz_cvtepi32_epi8(ALL16, _mm512_maskz_inserti64x4(ALL8, _mm512_castsi256_si512(r[0]), r[1], 1));
        switch (c) {
            case 0: all = _mm512_castsi128_si512(bytes); break;
            case 1: all = _mm512_maskz_inserti32x4(ALL16, all, bytes, 1); break;
            case 2: all = _mm512_maskz_inserti32x4(ALL16, all, bytes, 2); break;
            default: all = _mm512_maskz_inserti32x4(ALL16, all, bytes, 3); break;
        }
    }
    const std::uint32_t nb = n * static_cast<std::uint32_t>(P);
    const __mmask64 store = nb >= 64 ? ~__mmask64{0} : (__mmask64{1} << nb) - 1;
    _mm512_mask_storeu_epi8(d, store, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, k.place, all));
}

template <std::size_t P>
VELLUM_AVX512_ROWS void byte_row(const RotateRowJob& job, std::uint32_t y, std::uint32_t x_begin,
                                 std::uint32_t x_end, std::uint8_t* out, const RotateRows& base) noexcept {
    Row512<P> k;
    init_row(k, job, y);
    for (std::uint32_t xa = x_begin; xa < x_end;) {
        const std::uint32_t xb = x_end - xa > SPAN ? xa + SPAN : x_end;
        switch (span_kind(job, y, xa, xb)) {
            case Span::Outside:
                for (std::uint32_t x = xa; x < xb; ++x) std::memcpy(out + std::size_t{x} * P, job.fill, P);
                break;
            case Span::Interior:
                for (std::uint32_t x = xa; x < xb; x += 16)
                    interior16<P>(k, x, xb - x < 16 ? xb - x : 16, out + std::size_t{x} * P);
                break;
            case Span::Mixed: base.bilinear(job, y, xa, xb, out); break;
        }
        xa = xb;
    }
}

RotateCounts bilinear_row(const RotateRowJob& job, std::uint32_t y, std::uint32_t x_begin, std::uint32_t x_end,
                          std::uint8_t* out) {
    const RotateRows& base = rotate_rows();
    if (job.samples != RotateSamples::Bytes) return base.bilinear(job, y, x_begin, x_end, out);
    switch (job.pixel) {
        case 1: byte_row<1>(job, y, x_begin, x_end, out, base); break;
        case 2: byte_row<2>(job, y, x_begin, x_end, out, base); break;
        case 3: byte_row<3>(job, y, x_begin, x_end, out, base); break;
        default: byte_row<4>(job, y, x_begin, x_end, out, base); break;
    }
    RotateCounts counts;
    counts.blocks = (std::uint64_t{x_end - x_begin} + 7) / 8;
    return counts;
}

RotateCounts bilinear_tile(const RotateRowJob& job, std::uint32_t y0, std::uint32_t y1, std::uint32_t x0,
                           std::uint32_t x1, std::uint8_t* out, std::size_t row_bytes) {
    RotateCounts counts;
    for (std::uint32_t y = y0; y < y1; ++y) counts.blocks += bilinear_row(job, y, x0, x1, out + y * row_bytes).blocks;
    return counts;
}

}  // namespace

const RotateRows* avx512_rotate_rows() noexcept {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                            __builtin_cpu_supports("fma");
    if (!has) return nullptr;
    static const RotateRows set{rotate_rows().nearest, rotate_rows().right_angle, &bilinear_row, &bilinear_tile,
                                rotate_rows().nearest_tile};
    return &set;
}

}  // namespace vellum::compute::pool_simd::ops::kernels
#else
namespace vellum::compute::pool_simd::ops::kernels {
const RotateRows* avx512_rotate_rows() noexcept { return nullptr; }
}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
