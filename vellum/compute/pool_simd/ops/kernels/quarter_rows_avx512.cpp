// Compiled with the library's baseline flags: every function that uses 512-bit
// instructions carries its own target attribute and is reached only after the
// processor check in avx512_swap_block() / avx512_reverse_row().
#include "vellum/compute/pool_simd/ops/kernels/quarter_rows_avx512.hpp"
#include "vellum/compute/pool_simd/ops/kernels/avx512_rows.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's AVX-512 intrinsics pass a deliberately undefined register as the merge
// operand of their unmasked forms, which -Wmaybe-uninitialized (optimised builds)
// and -Wuninitialized (-Og) report wherever they are inlined: false reports, off
// for this file only.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#define VELLUM_AVX512_ROWS __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace vellum::compute::pool_simd::ops::kernels {
namespace {

// In each 128-bit lane, four 3-byte pixels spread to the low bytes of four
// 32-bit slots (the top byte zero).
constexpr std::array<std::uint8_t, 64> widen_triples() {
    std::array<std::uint8_t, 64> t{};
    for (std::size_t i = 0; i < 64; ++i) t[i] = i % 4 == 3 ? 0x80 : static_cast<std::uint8_t>(i % 16 / 4 * 3 + i % 4);
    return t;
}

// Result run m (bytes 64m .. 64m + 63 of 64 packed 3-byte pixels) from the two
// registers of widened pixels 16m .. 16m + 31: byte q = 64m + t is byte q % 3 of
// pixel q / 3, which sits in register q / 48 (the first operand is m).
constexpr std::array<std::uint8_t, 64> pack_triples(std::size_t m) {
    std::array<std::uint8_t, 64> t{};
    for (std::size_t i = 0; i < 64; ++i) {
        const std::size_t q = 64 * m + i, p = q / 3, b = q % 3;
        t[i] = static_cast<std::uint8_t>((p / 16 - m) * 64 + 4 * (p % 16) + b);
    }
    return t;
}

// Byte order that reverses the 21 pixels in bytes 1 .. 63 of a register into
// bytes 0 .. 62.
constexpr std::array<std::uint8_t, 64> reverse_triples() {
    std::array<std::uint8_t, 64> t{};
    for (std::size_t i = 0; i < 63; ++i) t[i] = static_cast<std::uint8_t>(1 + (20 - i / 3) * 3 + i % 3);
    return t;
}

constexpr std::array<std::uint8_t, 64> reverse_bytes() {
    std::array<std::uint8_t, 64> t{};
    for (std::size_t i = 0; i < 64; ++i) t[i] = static_cast<std::uint8_t>(63 - i);
    return t;
}

alignas(64) constexpr std::array<std::uint8_t, 64> WIDEN3 = widen_triples();
alignas(64) constexpr std::array<std::array<std::uint8_t, 64>, 3> PACK3 = {pack_triples(0), pack_triples(1),
                                                                           pack_triples(2)};
alignas(64) constexpr std::array<std::uint8_t, 64> REVERSE3 = reverse_triples();
alignas(64) constexpr std::array<std::uint8_t, 64> REVERSE1 = reverse_bytes();

VELLUM_AVX512_ROWS inline __m512i load64(const std::array<std::uint8_t, 64>& t) {
    return _mm512_load_si512(static_cast<const void*>(t.data()));
}

// Interleaving of P-byte lanes within each 128-bit lane.
template <std::size_t P>
VELLUM_AVX512_ROWS inline __m512i zip_lo(__m512i a, __m512i b) {
    if constexpr (P == 1) return _mm512_unpacklo_epi8(a, b);
    else if constexpr (P == 2) return _mm512_unpacklo_epi16(a, b);
    else return _mm512_unpacklo_epi32(a, b);
}
template <std::size_t P>
VELLUM_AVX512_ROWS inline __m512i zip_hi(__m512i a, __m512i b) {
    if constexpr (P == 1) return _mm512_unpackhi_epi8(a, b);
    else if constexpr (P == 2) return _mm512_unpackhi_epi16(a, b);
    else return _mm512_unpackhi_epi32(a, b);
}

// K registers whose lane k holds row K k + i: after log2(K) rounds of
// interleaving row i with row i + K/2, register j holds column j of rows
// 0 .. 4K - 1 in order.
template <std::size_t P, std::size_t K>
VELLUM_AVX512_ROWS inline void transpose_lanes(__m512i* r) {
    for (std::size_t round = 1; round < K; round *= 2) {
        __m512i next[K];
        for (std::size_t i = 0; i < K / 2; ++i) {
            next[2 * i] = zip_lo<P>(r[i], r[i + K / 2]);
            next[2 * i + 1] = zip_hi<P>(r[i], r[i + K / 2]);
        }
        for (std::size_t i = 0; i < K; ++i) r[i] = next[i];
    }
}

// The source row of T column tx.
inline std::size_t source_row(const SwapBlockJob& j, std::uint32_t tx) {
    return j.flip_y ? std::size_t{j.height} - 1 - tx : tx;
}

// The result line of T row ty, at T column tx.
inline std::uint8_t* result_at(const SwapBlockJob& j, std::uint32_t ty, std::uint32_t tx, std::size_t pixel) {
    const auto y = static_cast<std::size_t>(std::int64_t{ty} + j.dy);
    const auto x = static_cast<std::size_t>(std::int64_t{tx} + j.dx);
    return j.out + y * j.out_row_bytes + x * pixel;
}

// 16 bytes of source row `row` of the tile starting at column sx_lo: whole, or
// the first bytes under `mask` at the edges (zero for rows past the tile).
template <std::size_t P, bool EDGE>
VELLUM_AVX512_ROWS inline __m128i lane_load(const SwapBlockJob& j, std::uint32_t tx, std::uint32_t row,
                                            std::uint32_t rows, std::uint32_t sx_lo, __mmask16 mask) {
    if (EDGE && row >= rows) return _mm_setzero_si128();
    const std::uint8_t* p = j.src + (source_row(j, tx + row) * j.width + sx_lo) * P;
    if (EDGE || P == 3) return _mm_maskz_loadu_epi8(mask, p);
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Rows K k + i, k = 0 .. 3, of the tile as the four lanes of a register.
template <std::size_t P, bool EDGE>
VELLUM_AVX512_ROWS inline __m512i lanes_of(const SwapBlockJob& j, std::uint32_t tx, std::uint32_t first,
                                           std::uint32_t step, std::uint32_t rows, std::uint32_t sx_lo,
                                           __mmask16 mask) {
    __m512i z = _mm512_zextsi128_si512(lane_load<P, EDGE>(j, tx, first, rows, sx_lo, mask));
    z = _mm512_inserti32x4(z, (lane_load<P, EDGE>(j, tx, first + step, rows, sx_lo, mask)), 1);
    z = _mm512_inserti32x4(z, (lane_load<P, EDGE>(j, tx, first + 2 * step, rows, sx_lo, mask)), 2);
    z = _mm512_inserti32x4(z, (lane_load<P, EDGE>(j, tx, first + 3 * step, rows, sx_lo, mask)), 3);
    return z;
}

// A tile of 1-, 2- or 4-byte pixels: `rows` (at most 4K) source rows from T
// column tx, `cols` (at most K) source columns for T rows ty ..; each T row gets
// one 64-byte run.
template <std::size_t P, bool EDGE>
VELLUM_AVX512_ROWS void swap_tile(const SwapBlockJob& j, std::uint32_t ty, std::uint32_t tx, std::uint32_t rows,
                                  std::uint32_t cols) {
    constexpr std::uint32_t K = 16 / P;
    const std::uint32_t sx_lo = j.flip_x ? j.width - ty - cols : ty;
    const auto lane_mask = static_cast<__mmask16>((1u << (cols * P)) - 1);
    __m512i r[K];
    for (std::uint32_t i = 0; i < K; ++i) r[i] = lanes_of<P, EDGE>(j, tx, i, K, rows, sx_lo, lane_mask);
    transpose_lanes<P, K>(r);
    const __mmask64 run_mask = rows * P >= 64 ? ~__mmask64{0} : (__mmask64{1} << (rows * P)) - 1;
    for (std::uint32_t c = 0; c < (EDGE ? cols : K); ++c) {
        const std::uint32_t sx = sx_lo + c;
        std::uint8_t* d = result_at(j, j.flip_x ? j.width - 1 - sx : sx, tx, P);
        if (EDGE)
            _mm512_mask_storeu_epi8(d, run_mask, r[c]);
        else
            _mm512_storeu_si512(d, r[c]);
    }
}

// A tile of 3-byte pixels: `rows` (at most 64) source rows, `cols` (at most 4)
// source columns; each T row gets three 64-byte runs.
template <bool EDGE>
VELLUM_AVX512_ROWS void swap_tile3(const SwapBlockJob& j, std::uint32_t ty, std::uint32_t tx, std::uint32_t rows,
                                   std::uint32_t cols) {
    const std::uint32_t sx_lo = j.flip_x ? j.width - ty - cols : ty;
    const auto lane_mask = static_cast<__mmask16>((1u << (cols * 3)) - 1);
    const __m512i widen = load64(WIDEN3);
    __m512i b[4][4];
    for (std::uint32_t g = 0; g < 4; ++g) {
        if (EDGE && 16 * g >= rows) {
            for (auto& v : b[g]) v = _mm512_setzero_si512();
            continue;
        }
        __m512i a[4];
        for (std::uint32_t i = 0; i < 4; ++i)
            a[i] = _mm512_shuffle_epi8(lanes_of<3, EDGE>(j, tx, 16 * g + i, 4, rows, sx_lo, lane_mask), widen);
        transpose_lanes<4, 4>(a);
        for (std::uint32_t c = 0; c < 4; ++c) b[g][c] = a[c];
    }
    const std::size_t bytes = std::size_t{rows} * 3;
    for (std::uint32_t c = 0; c < (EDGE ? cols : 4); ++c) {
        const std::uint32_t sx = sx_lo + c;
        std::uint8_t* d = result_at(j, j.flip_x ? j.width - 1 - sx : sx, tx, 3);
        for (std::size_t m = 0; m < 3; ++m) {
            if (EDGE && 64 * m >= bytes) break;
            const __m512i run = _mm512_permutex2var_epi8(b[m][c], load64(PACK3[m]), b[m + 1][c]);
            if (EDGE) {
                const std::size_t n = std::min<std::size_t>(64, bytes - 64 * m);
                const __mmask64 mask = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
                _mm512_mask_storeu_epi8(d + 64 * m, mask, run);
            } else {
                _mm512_storeu_si512(d + 64 * m, run);
            }
        }
    }
}

template <std::size_t P>
VELLUM_AVX512_ROWS void swap_tile_any(const SwapBlockJob& j, std::uint32_t ty, std::uint32_t tx, std::uint32_t rows,
                                      std::uint32_t cols, bool whole) {
    if constexpr (P == 3) {
        if (whole) swap_tile3<false>(j, ty, tx, rows, cols);
        else swap_tile3<true>(j, ty, tx, rows, cols);
    } else {
        if (whole) swap_tile<P, false>(j, ty, tx, rows, cols);
        else swap_tile<P, true>(j, ty, tx, rows, cols);
    }
}

// Bands of T rows (BAND source columns: two cache lines of each source row the
// band crosses, three for 3-byte pixels, whose bands of two lines were measured
// 10% slower), each walked along T in tiles of R source rows.
template <std::size_t P>
VELLUM_AVX512_ROWS void swap_block_of(const SwapBlockJob& j, std::uint32_t ty0, std::uint32_t ty1, std::uint32_t tx0,
                                      std::uint32_t tx1) {
    constexpr std::uint32_t C = P == 3 ? 4 : 16 / P;
    constexpr std::uint32_t R = P == 3 ? 64 : 64 / P;
    constexpr std::uint32_t BAND = P == 3 ? 64 : 128 / P;
    constexpr std::uint32_t AHEAD = P == 4 ? 2 : 1;
    for (std::uint32_t b0 = ty0; b0 < ty1;) {
        const std::uint32_t b1 = b0 + std::min(BAND, ty1 - b0);
        const std::uint32_t sx_lo = j.flip_x ? j.width - b1 : b0;
        const std::size_t span = std::size_t{b1 - b0} * P;
        for (std::uint32_t x = tx0; x < tx1;) {
            const std::uint32_t rows = std::min(R, tx1 - x);
            // The band's bytes of the source rows a tile step or two ahead: rows
            // far apart, which the hardware prefetchers do not follow (measured
            // 10 to 20% faster).
            const std::uint32_t ahead = x + AHEAD * R;
            for (std::uint32_t r = ahead; r < tx1 && r < ahead + R; ++r) {
                const char* p = reinterpret_cast<const char*>(j.src + (source_row(j, r) * j.width + sx_lo) * P);
                for (std::size_t o = 0; o < span; o += 64) _mm_prefetch(p + o, _MM_HINT_T0);
                _mm_prefetch(p + span - 1, _MM_HINT_T0);
            }
            // The result lines the band writes a tile step ahead, into the level-2
            // cache: every T row of the band is a write stream of its own, more
            // than the hardware prefetchers follow, so without this each whole-line
            // store waits for its line's ownership (4000 x 3000, one thread:
            // 15 to 40% faster for 1- and 3-byte pixels, about half the time for
            // 4-byte ones; no change for 2-byte ones).
            if (ahead < tx1) {
                const std::size_t run = std::size_t{std::min(R, tx1 - ahead)} * P;
                for (std::uint32_t y = b0; y < b1; ++y) {
                    const char* d = reinterpret_cast<const char*>(result_at(j, y, ahead, P));
                    for (std::size_t o = 0; o < run; o += 64) _mm_prefetch(d + o, _MM_HINT_T1);
                    _mm_prefetch(d + run - 1, _MM_HINT_T1);
                }
            }
            for (std::uint32_t y = b0; y < b1;) {
                const std::uint32_t cols = std::min(C, b1 - y);
                swap_tile_any<P>(j, y, x, rows, cols, rows == R && cols == C);
                y += cols;
            }
            x += rows;
        }
        b0 = b1;
    }
}

VELLUM_AVX512_ROWS void swap_block(const SwapBlockJob& j, std::uint32_t ty0, std::uint32_t ty1, std::uint32_t tx0,
                                   std::uint32_t tx1) {
    if (ty0 >= ty1 || tx0 >= tx1) return;
    switch (j.pixel) {
        case 1: swap_block_of<1>(j, ty0, ty1, tx0, tx1); break;
        case 2: swap_block_of<2>(j, ty0, ty1, tx0, tx1); break;
        case 3: swap_block_of<3>(j, ty0, ty1, tx0, tx1); break;
        default: swap_block_of<4>(j, ty0, ty1, tx0, tx1); break;
    }
}

VELLUM_AVX512_ROWS void reverse_row(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t pixel) {
    std::size_t i = 0;
    const __m512i order = pixel == 1   ? load64(REVERSE1)
                          : pixel == 3 ? load64(REVERSE3)
                          : pixel == 2 ? _mm512_set_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                                          18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31)
                                       : _mm512_set_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    if (pixel == 3) {
        // 21 pixels a step from the 63 bytes before the last 64-byte load's end.
        constexpr __mmask64 RUN = ~__mmask64{0} >> 1;
        for (; i + 64 <= n; i += 63)
            _mm512_mask_storeu_epi8(out + i, RUN, _mm512_permutexvar_epi8(order, _mm512_loadu_si512(in + n - i - 64)));
    } else {
        for (; i + 64 <= n; i += 64) {
            const __m512i v = _mm512_loadu_si512(in + n - i - 64);
            const __m512i r = pixel == 1   ? _mm512_permutexvar_epi8(order, v)
                              : pixel == 2 ? _mm512_permutexvar_epi16(order, v)
                                           : _mm512_permutexvar_epi32(order, v);
            _mm512_storeu_si512(out + i, r);
        }
    }
    // The last r < 64 bytes are the row's first: loaded under a mask from its
    // start, they sit 64 - r bytes lower than a whole step's, so every lane
    // index drops by as much (lanes past r are not stored).
    const std::size_t r = n - i;
    if (r == 0) return;
    const __mmask64 mask = (__mmask64{1} << r) - 1;
    const __m512i v = _mm512_maskz_loadu_epi8(mask, in);
    const auto drop = static_cast<int>(64 - r);
    __m512i turned;
    if (pixel == 1 || pixel == 3)
        turned = _mm512_permutexvar_epi8(_mm512_sub_epi8(order, _mm512_set1_epi8(static_cast<char>(drop))), v);
    else if (pixel == 2)
        turned = _mm512_permutexvar_epi16(_mm512_sub_epi16(order, _mm512_set1_epi16(static_cast<short>(drop / 2))), v);
    else
        turned = _mm512_permutexvar_epi32(_mm512_sub_epi32(order, _mm512_set1_epi32(drop / 4)), v);
    _mm512_mask_storeu_epi8(out + i, mask, turned);
}

}  // namespace

SwapBlockFn avx512_swap_block() noexcept { return avx512_vbmi_processor() ? &swap_block : nullptr; }
ReverseRowFn avx512_reverse_row() noexcept { return avx512_vbmi_processor() ? &reverse_row : nullptr; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#else
namespace vellum::compute::pool_simd::ops::kernels {
SwapBlockFn avx512_swap_block() noexcept { return nullptr; }
ReverseRowFn avx512_reverse_row() noexcept { return nullptr; }
}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
