// Compiled with the library's baseline flags: every function that uses 512-bit
// instructions carries its own target attribute and is reached only after the
// processor check in avx512_rotate_rows().
#include "vellum/compute/pool_simd/ops/kernels/rotate_rows_avx512.hpp"
#include "pictor/fork_safe.hpp"
#include "vellum/compute/pool_simd/ops/kernels/avx512_rows.hpp"

#include <cmath>
#include <cstdint>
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

// Pixels of one range of a row that the span test settles at once (as the
// 128-bit rows do).
constexpr std::uint32_t SPAN = 64;
// How many pixels ahead along a row the source is asked for (cache lines and
// pages that a slanted walk reaches in no order a hardware prefetcher follows).
constexpr double AHEAD = 48;
// The widths of the column strips a tile is walked in: the widest whose walk along
// a row crosses at most STRIP_ROWS source rows (those rows stay within the address
// translation cache: a turn by 30 degrees takes the narrowest, a map that keeps
// rows nearly level the widest, with fewer restarts of the interior runs).
constexpr std::uint32_t TILE_COLUMNS[3] = {256, 128, 64};
constexpr double STRIP_ROWS = 40;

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

// 2^52: a whole number 0 <= v < 2^32 in the low bytes of a 64-bit lane under
// these high bytes is the f64 2^52 + v, exactly.
constexpr double MAGIC = 4503599627370496.0;
constexpr std::uint8_t MAGIC_BYTES[8] = {0, 0, 0, 0, 0, 0, 0x30, 0x43};

// Byte indices of the row steps, built once per pixel size.
template <std::size_t P>
struct Tables {
    // take[k][c]: channel c of neighbour k (0 upper left, 1 upper right, 2 lower
    // left, 3 lower right) of eight pixels, from their upper pairs (k < 2) or lower
    // pairs (k >= 2: index bit 6 set, which single-source permutes ignore), into
    // byte 0 of each 64-bit lane; the other bytes are those of 2^52.
    alignas(64) std::uint8_t take[4][P][64];
    // Pixels of one or two bytes (a pair fits in four): the same from registers
    // of sixteen 4-byte pairs, pixels 0-15 (group g: the pixels 8 g .. 8 g + 7).
    alignas(64) std::uint8_t take_words[2][4][P][64];
    // The result bytes of sixteen pixels, pixel i's channel at byte P * i + c,
    // from a channel's two registers of 2^52 + value (pixels 0-7, then 8-15).
    alignas(64) std::uint8_t place[64];
};

template <std::size_t P>
constexpr Tables<P> make_tables() {
    Tables<P> t{};
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t c = 0; c < P; ++c)
            for (std::size_t j = 0; j < 8; ++j) {
                for (std::size_t b = 1; b < 8; ++b) t.take[k][c][8 * j + b] = MAGIC_BYTES[b];
                t.take[k][c][8 * j] = static_cast<std::uint8_t>((k >= 2 ? 64 : 0) + 8 * j + (k % 2) * P + c);
                for (std::size_t g = 0; g < 2; ++g) {
                    for (std::size_t b = 1; b < 8; ++b) t.take_words[g][k][c][8 * j + b] = MAGIC_BYTES[b];
                    t.take_words[g][k][c][8 * j] = static_cast<std::uint8_t>((32 * g + 4 * j + (k % 2) * P + c) % 64);
                }
            }
    for (std::size_t b = 0; b < 16 * P; ++b) {
        const std::size_t i = b / P;
        t.place[b] = static_cast<std::uint8_t>(i < 8 ? 8 * i : 64 + 8 * (i - 8));
    }
    return t;
}

template <std::size_t P>
constexpr Tables<P> TABLES = make_tables<P>();

// The result bytes of channel c: every P-th byte from c, sixteen of them.
template <std::size_t P>
constexpr __mmask64 channel_bytes(std::size_t c) {
    __mmask64 m = 0;
    for (std::size_t i = 0; i < 16; ++i) m |= __mmask64{1} << (P * i + c);
    return m;
}

// The constants of the interior steps: those of the job (init_job) and of the
// row (set_row).
template <std::size_t P>
struct Row512 {
    __m512d A, C, D, F, BV, EV, HALF, WP, PP, LO8, HI8;
    std::size_t below;  // bytes from a pixel to the one under it
    __m512i BELOW;      // the same in 64-bit lanes
    std::intptr_t ahead;  // about the bytes from a pixel's source to that of AHEAD pixels on
    std::intptr_t next_row;  // about the bytes from a pixel's source to that of the pixel below
    bool shift;
    const std::uint8_t* src;
    __m512d BIAS;  // 2^52
    __m512i take[4][P], place;  // Tables<P>
    __m512i FILL;  // the fill pixel repeated over 64 / P pixels
};

template <std::size_t P>
VELLUM_AVX512_ROWS void init_job(Row512<P>& k, const RotateRowJob& job) noexcept {
    k.A = _mm512_set1_pd(job.a), k.C = _mm512_set1_pd(job.c);
    k.D = _mm512_set1_pd(job.d), k.F = _mm512_set1_pd(job.f);
    k.HALF = _mm512_set1_pd(0.5);
    k.WP = _mm512_set1_pd(static_cast<double>(std::size_t{job.width} * P));
    k.PP = _mm512_set1_pd(static_cast<double>(P));
    k.LO8 = _mm512_setr_pd(0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5);
    k.HI8 = _mm512_setr_pd(8.5, 9.5, 10.5, 11.5, 12.5, 13.5, 14.5, 15.5);
    k.below = std::size_t{job.width} * P;
    k.BELOW = _mm512_set1_epi64(static_cast<long long>(k.below));
    // Only a hint for prefetches (their addresses are never dereferenced), none
    // for huge or NaN steps.
    const double step = AHEAD * (job.a * static_cast<double>(P) + job.d * static_cast<double>(k.below));
    k.ahead = std::fabs(step) < 1e12 ? static_cast<std::intptr_t>(step) : 0;
    const double down = job.b * static_cast<double>(P) + job.e * static_cast<double>(k.below);
    k.next_row = std::fabs(down) < 1e12 ? static_cast<std::intptr_t>(down) : 0;
    k.shift = !job.pa;
    k.src = job.src;
    k.BIAS = _mm512_set1_pd(MAGIC);
    for (std::size_t n = 0; n < 4; ++n)
        for (std::size_t c = 0; c < P; ++c) k.take[n][c] = _mm512_load_si512(TABLES<P>.take[n][c]);
    k.place = _mm512_load_si512(TABLES<P>.place);
    alignas(64) std::uint8_t fill[64] = {};
    for (std::size_t b = 0; b < 64 / P * P; ++b) fill[b] = job.fill[b % P];
    k.FILL = _mm512_load_si512(fill);
}

// The first n bytes (n <= 64).

// Pixels [x0, x1) of a row (out is the row's start) set to the fill.
template <std::size_t P>
VELLUM_AVX512_ROWS inline void fill_run(const Row512<P>& k, std::uint32_t x0, std::uint32_t x1,
                                        std::uint8_t* out) noexcept {
    constexpr std::uint32_t per = 64 / P;
    std::uint8_t* d = out + std::size_t{x0} * P;
    std::uint32_t count = x1 - x0;
    for (; count >= per; count -= per, d += per * P) _mm512_mask_storeu_epi8(d, first_lanes_of_64(per * P), k.FILL);
    if (count != 0) _mm512_mask_storeu_epi8(d, first_lanes_of_64(count * static_cast<std::uint32_t>(P)), k.FILL);
}

template <std::size_t P>
VELLUM_AVX512_ROWS inline void set_row(Row512<P>& k, const RotateRowJob& job, std::uint32_t y) noexcept {
    const double vc = y + 0.5;
    k.BV = _mm512_set1_pd(job.b * vc), k.EV = _mm512_set1_pd(job.e * vc);
}

// Sixteen pixels' fractions and neighbour pairs, fetched a step ahead of their
// use: the loads' latency then overlaps the previous pixels' arithmetic.
struct Fetched {
    __m512d dx[2], dy[2];
    __m512i up[2], down[2];  // pixels of one or two bytes: all sixteen pairs in up[0], down[0]
};

// Pixels whose pair of neighbours fits in four bytes: sixteen of them per gather.
template <std::size_t P>
constexpr bool WORD_PAIRS = P <= 2;

// Pixels x .. x + n - 1 (1 <= n <= 16) of an interior span: positions, fractions
// and neighbour pairs.
template <std::size_t P>
VELLUM_AVX512_ROWS inline void fetch16(const Row512<P>& k, std::uint32_t x, std::uint32_t n, Fetched& f) noexcept {
    const __m512d X = _mm512_set1_pd(static_cast<double>(x));
    const __m512i LOW32 = _mm512_set1_epi64(0xFFFFFFFF);
    const __mmask8 m[2] = {static_cast<__mmask8>(n >= 8 ? 0xFF : (1u << n) - 1),
                           static_cast<__mmask8>(n >= 16 ? 0xFF : n > 8 ? (1u << (n - 8)) - 1 : 0)};
    __m512i offs[2];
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
        f.dx[g] = _mm512_sub_pd(xs, fx);
        f.dy[g] = _mm512_sub_pd(ys, fy);
        // The offset, a whole number below 2^31, exact; plus 2^52 it sits in the
        // low 32 bits. Lanes past n take offset 0 (a pair that exists: the span's
        // pixels have pairs below them); they are never stored.
        const __m512d o = _mm512_maskz_add_pd(m[g], _mm512_fmadd_pd(fy, k.WP, _mm512_mul_pd(fx, k.PP)), k.BIAS);
        const __m512i off = _mm512_and_si512(_mm512_castpd_si512(o), LOW32);
        offs[g] = off;
        if constexpr (!WORD_PAIRS<P>) {
            f.up[g] = _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), ALL8, off, k.src, 1);
            f.down[g] =
                _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), ALL8, _mm512_add_epi64(off, k.BELOW), k.src, 1);
        }
        if (g == 1) {
            // The source of the pixels further along the row and of those below
            // (the next row of the tile's column strip), asked for early.
            const auto at = static_cast<std::uintptr_t>(_mm_cvtsi128_si64(_mm512_maskz_extracti32x4_epi32(0xF, off, 0)));
            const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(k.src) + at;
            const std::uintptr_t along = here + static_cast<std::uintptr_t>(k.ahead);
            const std::uintptr_t below = here + static_cast<std::uintptr_t>(k.next_row);
            _mm_prefetch(reinterpret_cast<const char*>(along), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(along + k.below), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(below), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(below + k.below), _MM_HINT_T0);
        }
    }
    if constexpr (WORD_PAIRS<P>) {
        // The sixteen offsets (below 2^31) as 32-bit lanes, four bytes at each:
        // inside the source, where the span's 8-byte pairs are.
        const __m512i low_halves = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i idx = _mm512_permutex2var_epi32(offs[0], low_halves, offs[1]);
        const __m512i below = _mm512_set1_epi32(static_cast<int>(k.below));
        f.up[0] = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, idx, k.src, 1);
        f.down[0] = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, _mm512_add_epi32(idx, below), k.src, 1);
    }
}

// The fetched pixels interpolated and stored: per channel the four neighbours as
// 2^52 + value (their differences exact), the three fused steps, the truncation
// (in (-1, 256): a byte or -0, the saturating path's result) plus 2^52 with the
// byte in the low byte, the channels interleaved and n pixels stored.
template <std::size_t P>
VELLUM_AVX512_ROWS inline void blend16(const Row512<P>& k, const Fetched& f, std::uint32_t n,
                                       std::uint8_t* d) noexcept {
    constexpr __mmask64 LOW_BYTE = 0x0101010101010101ull;
    __m512i res = _mm512_setzero_si512();
    for (std::size_t c = 0; c < P; ++c) {
        __m512i q[2];
        for (int g = 0; g < 2; ++g) {
            const __m512i up = f.up[WORD_PAIRS<P> ? 0 : g], down = f.down[WORD_PAIRS<P> ? 0 : g];
            __m512i take[4];
            for (std::size_t n4 = 0; n4 < 4; ++n4)
                take[n4] = WORD_PAIRS<P> ? _mm512_load_si512(TABLES<P>.take_words[g][n4][c]) : k.take[n4][c];
            // Each neighbour's byte comes from one register (the upper pairs or
            // the lower ones; the index's low six bits pick it), the other bytes
            // are those of 2^52: single-source permutes, cheaper than two-source.
            const __m512i bias = _mm512_castpd_si512(k.BIAS);
            const __m512d b00 = _mm512_castsi512_pd(_mm512_mask_permutexvar_epi8(bias, LOW_BYTE, take[0], up));
            const __m512d b10 = _mm512_castsi512_pd(_mm512_mask_permutexvar_epi8(bias, LOW_BYTE, take[1], up));
            const __m512d b01 = _mm512_castsi512_pd(_mm512_mask_permutexvar_epi8(bias, LOW_BYTE, take[2], down));
            const __m512d b11 = _mm512_castsi512_pd(_mm512_mask_permutexvar_epi8(bias, LOW_BYTE, take[3], down));
            const __m512d p00 = _mm512_sub_pd(b00, k.BIAS), p01 = _mm512_sub_pd(b01, k.BIAS);
            const __m512d t = _mm512_fmadd_pd(_mm512_sub_pd(b10, b00), f.dx[g], p00);
            const __m512d s = _mm512_fmadd_pd(_mm512_sub_pd(b11, b01), f.dx[g], p01);
            const __m512d r = _mm512_fmadd_pd(_mm512_sub_pd(s, t), f.dy[g], t);
            // The truncation of r plus 2^52 in one addition rounded toward zero
            // (r from (-1, 0) taken as 0: its truncation -0 gives the same 2^52).
            q[g] = _mm512_castpd_si512(_mm512_maskz_add_round_pd(ALL8, _mm512_maskz_max_pd(ALL8, r, _mm512_setzero_pd()),
                                                                 k.BIAS, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
        }
        const __m512i placed = _mm512_maskz_permutex2var_epi8(channel_bytes<P>(c), q[0], k.place, q[1]);
        res = c == 0 ? placed : _mm512_or_si512(res, placed);
    }
    _mm512_mask_storeu_epi8(d, first_lanes_of_64(n * static_cast<std::uint32_t>(P)), res);
}

// The interior pixels [x0, x1) of a row (out is the row's start), sixteen at a
// time, each step's loads issued before the previous step's arithmetic.
template <std::size_t P>
VELLUM_AVX512_ROWS void interior_run(const Row512<P>& k, std::uint32_t x0, std::uint32_t x1,
                                     std::uint8_t* out) noexcept {
    Fetched f[2];
    std::uint32_t x = x0, n = x1 - x < 16 ? x1 - x : 16;
    fetch16<P>(k, x, n, f[0]);
    for (int cur = 0;; cur ^= 1) {
        const std::uint32_t next = x + n;
        const std::uint32_t n_next = x1 - next < 16 ? x1 - next : 16;
        if (next < x1) fetch16<P>(k, next, n_next, f[cur ^ 1]);
        blend16<P>(k, f[cur], n, out + std::size_t{x} * P);
        if (next >= x1) break;
        x = next, n = n_next;
    }
}

// A mixed span in ranges of SPAN / 4 pixels, each settled as in byte_row.
template <std::size_t P>
VELLUM_AVX512_ROWS void byte_quarters(const Row512<P>& k, const RotateRowJob& job, std::uint32_t y,
                                      std::uint32_t xa, std::uint32_t xb, std::uint8_t* out,
                                      const RotateRows& base) noexcept {
    for (std::uint32_t x = xa; x < xb; x += SPAN / 4) {
        const std::uint32_t x1 = xb - x > SPAN / 4 ? x + SPAN / 4 : xb;
        switch (span_kind(job, y, x, x1)) {
            case Span::Outside:
                fill_run<P>(k, x, x1, out);
                break;
            case Span::Interior: interior_run<P>(k, x, x1, out); break;
            case Span::Mixed: base.bilinear(job, y, x, x1, out); break;
        }
    }
}

template <std::size_t P>
VELLUM_AVX512_ROWS void byte_row(const Row512<P>& k, const RotateRowJob& job, std::uint32_t y, std::uint32_t x_begin,
                                 std::uint32_t x_end, std::uint8_t* out, const RotateRows& base) noexcept {
    // Consecutive interior spans run as one.
    std::uint32_t run_begin = x_begin, run_end = x_begin;
    for (std::uint32_t xa = x_begin; xa < x_end;) {
        const std::uint32_t xb = x_end - xa > SPAN ? xa + SPAN : x_end;
        const Span kind = span_kind(job, y, xa, xb);
        if (kind == Span::Interior) {
            if (run_end != xa) run_begin = xa;
            run_end = xb;
            xa = xb;
            continue;
        }
        if (run_end > run_begin && run_end == xa) interior_run<P>(k, run_begin, run_end, out);
        if (kind == Span::Outside) {
            fill_run<P>(k, xa, xb, out);
        } else if (xb - xa > SPAN / 4) {
            // Settled again in quarters: where a row crosses the source edge most
            // of a span is still interior or outside.
            byte_quarters<P>(k, job, y, xa, xb, out, base);
        } else {
            base.bilinear(job, y, xa, xb, out);
        }
        xa = xb;
    }
    if (run_end > run_begin && run_end == x_end) interior_run<P>(k, run_begin, run_end, out);
}

// One row of 8-bit pixels of P bytes.
template <std::size_t P>
VELLUM_AVX512_ROWS void byte_range(const RotateRowJob& job, std::uint32_t y, std::uint32_t x_begin,
                                   std::uint32_t x_end, std::uint8_t* out, const RotateRows& base) noexcept {
    Row512<P> k;
    init_job(k, job);
    set_row(k, job, y);
    byte_row<P>(k, job, y, x_begin, x_end, out, base);
}

// A tile of 8-bit pixels of P bytes in column strips narrower than the callers'
// tiles, row by row: the source rows a slanted walk crosses stay within the
// address translation cache.
template <std::size_t P>
VELLUM_AVX512_ROWS void byte_tile(const RotateRowJob& job, std::uint32_t y0, std::uint32_t y1, std::uint32_t x0,
                                  std::uint32_t x1, std::uint8_t* out, std::size_t row_bytes,
                                  const RotateRows& base) noexcept {
    Row512<P> k;
    init_job(k, job);
    std::uint32_t columns = TILE_COLUMNS[2];
    for (const std::uint32_t c : TILE_COLUMNS)
        if (std::fabs(job.d) * c <= STRIP_ROWS) {
            columns = c;
            break;
        }
    for (std::uint32_t xs = x0; xs < x1; xs += columns) {
        const std::uint32_t xe = x1 - xs > columns ? xs + columns : x1;
        for (std::uint32_t y = y0; y < y1; ++y) {
            set_row(k, job, y);
            byte_row<P>(k, job, y, xs, xe, out + y * row_bytes, base);
        }
    }
}

RotateCounts bilinear_row(const RotateRowJob& job, std::uint32_t y, std::uint32_t x_begin, std::uint32_t x_end,
                          std::uint8_t* out) {
    const RotateRows& base = rotate_rows();
    if (job.samples != RotateSamples::Bytes) return base.bilinear(job, y, x_begin, x_end, out);
    switch (job.pixel) {
        case 1: byte_range<1>(job, y, x_begin, x_end, out, base); break;
        case 2: byte_range<2>(job, y, x_begin, x_end, out, base); break;
        case 3: byte_range<3>(job, y, x_begin, x_end, out, base); break;
        default: byte_range<4>(job, y, x_begin, x_end, out, base); break;
    }
    RotateCounts counts;
    counts.blocks = (std::uint64_t{x_end - x_begin} + 7) / 8;
    return counts;
}

RotateCounts bilinear_tile(const RotateRowJob& job, std::uint32_t y0, std::uint32_t y1, std::uint32_t x0,
                           std::uint32_t x1, std::uint8_t* out, std::size_t row_bytes) {
    const RotateRows& base = rotate_rows();
    if (job.samples != RotateSamples::Bytes) return base.bilinear_tile(job, y0, y1, x0, x1, out, row_bytes);
    switch (job.pixel) {
        case 1: byte_tile<1>(job, y0, y1, x0, x1, out, row_bytes, base); break;
        case 2: byte_tile<2>(job, y0, y1, x0, x1, out, row_bytes, base); break;
        case 3: byte_tile<3>(job, y0, y1, x0, x1, out, row_bytes, base); break;
        default: byte_tile<4>(job, y0, y1, x0, x1, out, row_bytes, base); break;
    }
    RotateCounts counts;
    counts.blocks = std::uint64_t{y1 - y0} * ((std::uint64_t{x1 - x0} + 7) / 8);
    return counts;
}

}  // namespace

const RotateRows* avx512_rotate_rows() noexcept {
    if (!avx512_vbmi_processor() || !__builtin_cpu_supports("fma")) return nullptr;
    static constinit pictor::fork_safe::OnceValue<RotateRows> cell;
    return &cell.get([] {
        return RotateRows{rotate_rows().nearest, rotate_rows().right_angle, &bilinear_row, &bilinear_tile,
                          rotate_rows().nearest_tile};
    });
}

}  // namespace vellum::compute::pool_simd::ops::kernels
#else
namespace vellum::compute::pool_simd::ops::kernels {
const RotateRows* avx512_rotate_rows() noexcept { return nullptr; }
}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
