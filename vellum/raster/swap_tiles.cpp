// Axis-swapping moves in 512-bit tiles: see swap_tiles.hpp. Compiled with the
// library's baseline flags; the tiles are compiled for x86-64-v4 and reached only
// when the cloned kernels run that level.
#include "vellum/raster/swap_tiles.hpp"

#include <algorithm>
#include <array>

#include "pictor/cpu_clones.hpp"
#include "vellum/raster/swap_tile_shape.hpp"
#include "vellum/raster/swap_tiles_avx2.hpp"

#if PICTOR_HAS_CLONES
// GCC 12's AVX-512 intrinsics pass a deliberately undefined register as the merge
// operand of their unmasked forms, which -Wmaybe-uninitialized (optimised builds)
// and -Wuninitialized (-Og) report wherever they are inlined: false reports, off
// for this file only.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#endif

namespace vellum::raster::swap_tiles {

namespace {

namespace sts = swap_tile_shape;

// Where the tiles are not built, nothing is available and swap_rows is not reached.
bool pixel_served(std::size_t pixel) noexcept { return sts::served<16>(pixel); }

// The tile shape of P-byte pixels: four lanes a register.
template <std::size_t P>
struct Shape : sts::Tile<P, 4> {
    using T = sts::Tile<P, 4>;
    // Result rows of a band: one cache line of each source row it crosses (three
    // for the odd sizes, whose result runs come in threes), one tile for 1- and
    // 2-byte pixels. Each source line is then read in one pass along the band and
    // the band's result rows are a few write streams. Measured on 4000 x 3000 and
    // 4928 x 3279 pictures in huge pages against bands of 2 to 8 lines: 4- and
    // 8-byte pixels took 0.6 to 0.9 of the time, 1-, 2- and 3-byte ones 0.7 to 1.
    static constexpr std::uint32_t BAND = P <= 2 ? T::COLS : (T::ODD ? 192 : 64) / P / T::COLS * T::COLS;
};

#if PICTOR_HAS_CLONES

// After packing, each register holds 12 live double words (the first three of
// each lane); result run m is live words 16m .. 16m + 15 of registers 0 to 3 in
// turn, which lie in registers m and m + 1.
constexpr std::array<std::array<std::uint32_t, 16>, 3> run_words() {
    constexpr std::uint32_t LIVE[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
    std::array<std::array<std::uint32_t, 16>, 3> t{};
    for (std::uint32_t m = 0; m < 3; ++m)
        for (std::uint32_t i = 0; i < 16; ++i) {
            const std::uint32_t s = 16 * m + i;
            t[m][i] = (s / 12 - m) * 16 + LIVE[s % 12];
        }
    return t;
}

alignas(64) constexpr std::array<std::array<std::uint32_t, 16>, 3> RUNS = run_words();

#pragma GCC push_options
#pragma GCC target("arch=x86-64-v4")

template <std::size_t P>
[[gnu::always_inline]] inline __m512i widen_order() {
    return _mm512_load_si512(sts::WIDEN<64, P>.data());
}
template <std::size_t P>
[[gnu::always_inline]] inline __m512i pack_order() {
    return _mm512_load_si512(sts::PACK<64, P>.data());
}

inline __mmask64 first_bytes(std::size_t n) { return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1; }

// Interleaving of W-byte elements within each lane.
template <std::size_t W>
[[gnu::always_inline]] inline __m512i zip_lo(__m512i a, __m512i b) {
    if constexpr (W == 1) return _mm512_unpacklo_epi8(a, b);
    else if constexpr (W == 2) return _mm512_unpacklo_epi16(a, b);
    else if constexpr (W == 4) return _mm512_unpacklo_epi32(a, b);
    else return _mm512_unpacklo_epi64(a, b);
}
template <std::size_t W>
[[gnu::always_inline]] inline __m512i zip_hi(__m512i a, __m512i b) {
    if constexpr (W == 1) return _mm512_unpackhi_epi8(a, b);
    else if constexpr (W == 2) return _mm512_unpackhi_epi16(a, b);
    else if constexpr (W == 4) return _mm512_unpackhi_epi32(a, b);
    else return _mm512_unpackhi_epi64(a, b);
}

// K registers whose lane k holds row K k + i (K elements of W bytes): after
// log2(K) rounds of interleaving row i with row i + K/2, register j holds column j
// of rows 0 .. 4K - 1 in order.
template <std::size_t W, std::uint32_t K>
[[gnu::always_inline]] inline void transpose_lanes(__m512i* r) {
    for (std::uint32_t round = 1; round < K; round *= 2) {
        __m512i next[K];
        for (std::uint32_t i = 0; i < K / 2; ++i) {
            next[2 * i] = zip_lo<W>(r[i], r[i + K / 2]);
            next[2 * i + 1] = zip_hi<W>(r[i], r[i + K / 2]);
        }
        for (std::uint32_t i = 0; i < K; ++i) r[i] = next[i];
    }
}

struct Job {
    const std::uint8_t* src;
    std::uint8_t* dst;
    std::uint32_t w, h;
    bool flip_x, flip_y;

    // The source row of result column x.
    std::size_t source_row(std::uint32_t x) const { return flip_y ? std::size_t{h} - 1 - x : x; }
    // Result row y from result column x on.
    std::uint8_t* result_at(std::uint32_t y, std::uint32_t x, std::size_t pixel) const {
        return dst + (std::size_t{y} * h + x) * pixel;
    }
};

// The lane of tile row `row` (source row of result column x + row) from source
// column sx: `mask` covers the live bytes; rows past the tile read as zero.
template <std::size_t P, bool EDGE>
[[gnu::always_inline]] inline __m128i lane_load(const Job& j, std::uint32_t x, std::uint32_t row, std::uint32_t rows,
                                                std::uint32_t sx, __mmask16 mask) {
    if (EDGE && row >= rows) return _mm_setzero_si128();
    const std::uint8_t* p = j.src + (j.source_row(x + row) * j.w + sx) * P;
    if constexpr (Shape<P>::ODD) {
        return _mm_maskz_loadu_epi8(mask, p);
    } else {
        if (EDGE) return _mm_maskz_loadu_epi8(mask, p);
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
}

// Tile rows first, first + step, first + 2 step, first + 3 step as the four lanes
// of a register, widened for the odd sizes.
template <std::size_t P, bool EDGE>
[[gnu::always_inline]] inline __m512i lanes_of(const Job& j, std::uint32_t x, std::uint32_t first, std::uint32_t step,
                                               std::uint32_t rows, std::uint32_t sx, __mmask16 mask) {
    __m512i z = _mm512_zextsi128_si512(lane_load<P, EDGE>(j, x, first, rows, sx, mask));
    z = _mm512_inserti32x4(z, lane_load<P, EDGE>(j, x, first + step, rows, sx, mask), 1);
    z = _mm512_inserti32x4(z, lane_load<P, EDGE>(j, x, first + 2 * step, rows, sx, mask), 2);
    z = _mm512_inserti32x4(z, lane_load<P, EDGE>(j, x, first + 3 * step, rows, sx, mask), 3);
    if constexpr (Shape<P>::ODD) z = _mm512_shuffle_epi8(z, widen_order<P>());
    return z;
}

// One tile: `rows` source rows from result column x, `cols` source columns for
// result rows y .. y + cols - 1.
template <std::size_t P, bool EDGE>
[[gnu::always_inline]] inline void swap_tile(const Job& j, std::uint32_t y, std::uint32_t x, std::uint32_t rows,
                                             std::uint32_t cols) {
    using S = Shape<P>;
    constexpr std::uint32_t K = S::COLS;
    const std::uint32_t sx = j.flip_x ? j.w - y - cols : y;
    const auto mask = static_cast<__mmask16>((1u << (cols * P)) - 1);
    const std::size_t run_bytes = std::size_t{rows} * P;
    if constexpr (!S::ODD) {
        __m512i r[K];
        for (std::uint32_t i = 0; i < K; ++i) r[i] = lanes_of<P, EDGE>(j, x, i, K, rows, sx, mask);
        transpose_lanes<S::W, K>(r);
        for (std::uint32_t c = 0; c < (EDGE ? cols : K); ++c) {
            const std::uint32_t s = sx + c;
            std::uint8_t* d = j.result_at(j.flip_x ? j.w - 1 - s : s, x, P);
            if (EDGE) _mm512_mask_storeu_epi8(d, first_bytes(run_bytes), r[c]);
            else _mm512_storeu_si512(d, r[c]);
        }
    } else {
        // Four groups of 4K rows; group g of column c in b[g][c].
        __m512i b[4][K];
        for (std::uint32_t g = 0; g < 4; ++g) {
            if (EDGE && 4 * K * g >= rows) {
                for (auto& v : b[g]) v = _mm512_setzero_si512();
                continue;
            }
            for (std::uint32_t i = 0; i < K; ++i) b[g][i] = lanes_of<P, EDGE>(j, x, 4 * K * g + i, K, rows, sx, mask);
            transpose_lanes<S::W, K>(b[g]);
        }
        const __m512i pack = pack_order<P>();
        for (std::uint32_t c = 0; c < (EDGE ? cols : K); ++c) {
            __m512i a[4];
            for (std::uint32_t g = 0; g < 4; ++g) a[g] = _mm512_shuffle_epi8(b[g][c], pack);
            const std::uint32_t s = sx + c;
            std::uint8_t* d = j.result_at(j.flip_x ? j.w - 1 - s : s, x, P);
            for (std::uint32_t m = 0; m < 3; ++m) {
                if (EDGE && 64 * m >= run_bytes) break;
                const __m512i order = _mm512_load_si512(RUNS[m].data());
                const __m512i run = _mm512_permutex2var_epi32(a[m], order, a[m + 1]);
                if (EDGE) _mm512_mask_storeu_epi8(d + 64 * m, first_bytes(run_bytes - 64 * m), run);
                else _mm512_storeu_si512(d + 64 * m, run);
            }
        }
    }
}

// Bands of BAND result rows, each walked along the result row in tiles.
template <std::size_t P>
void swap_range(const Job& j, std::uint32_t y0, std::uint32_t y1) {
    using S = Shape<P>;
    constexpr std::uint32_t R = S::ROWS, C = S::COLS;
    const std::uint32_t ow = j.h;
    for (std::uint32_t b0 = y0; b0 < y1;) {
        const std::uint32_t b1 = b0 + std::min(S::BAND, y1 - b0);
        const std::uint32_t band_sx = j.flip_x ? j.w - b1 : b0;
        const std::size_t span = std::size_t{b1 - b0} * P;
        for (std::uint32_t x = 0; x < ow;) {
            const std::uint32_t rows = std::min(R, ow - x);
            // The band's bytes of the source rows a tile step ahead: rows far apart,
            // which the hardware prefetchers do not follow.
            const std::uint32_t ahead = x + R;
            for (std::uint32_t r = ahead; r < ow && r < ahead + R; ++r) {
                const char* p = reinterpret_cast<const char*>(j.src + (j.source_row(r) * j.w + band_sx) * P);
                for (std::size_t o = 0; o < span; o += 64) _mm_prefetch(p + o, _MM_HINT_T0);
                _mm_prefetch(p + span - 1, _MM_HINT_T0);
            }
            // The result lines the band writes a tile step ahead, into the level-2
            // cache: each result row of the band is a write stream of its own, more
            // than the hardware prefetchers follow.
            if (ahead < ow) {
                const std::size_t run = std::size_t{std::min(R, ow - ahead)} * P;
                for (std::uint32_t y = b0; y < b1; ++y) {
                    const char* d = reinterpret_cast<const char*>(j.result_at(y, ahead, P));
                    for (std::size_t o = 0; o < run; o += 64) _mm_prefetch(d + o, _MM_HINT_T1);
                    _mm_prefetch(d + run - 1, _MM_HINT_T1);
                }
            }
            for (std::uint32_t y = b0; y < b1;) {
                const std::uint32_t cols = std::min(C, b1 - y);
                if (rows == R && cols == C) swap_tile<P, false>(j, y, x, rows, cols);
                else swap_tile<P, true>(j, y, x, rows, cols);
                y += cols;
            }
            x += rows;
        }
        b0 = b1;
    }
}

void swap_any(const Job& j, std::size_t pixel, std::uint32_t y0, std::uint32_t y1) {
    switch (pixel) {
        case 1: return swap_range<1>(j, y0, y1);
        case 2: return swap_range<2>(j, y0, y1);
        case 3: return swap_range<3>(j, y0, y1);
        case 4: return swap_range<4>(j, y0, y1);
        case 6: return swap_range<6>(j, y0, y1);
        case 8: return swap_range<8>(j, y0, y1);
        case 12: return swap_range<12>(j, y0, y1);
        default: return swap_range<16>(j, y0, y1);
    }
}

#pragma GCC pop_options
#endif

}  // namespace

namespace {

bool wide_tiles(std::size_t pixel) noexcept {
#if PICTOR_HAS_CLONES
    return pixel_served(pixel) && pictor::cpu::at_least(pictor::cpu::Level::X86_64_V4);
#else
    (void)pixel;
    return false;
#endif
}

}  // namespace

bool available(std::size_t pixel) noexcept { return wide_tiles(pixel) || swap_tiles_avx2::available(pixel); }

std::uint32_t band_rows(std::size_t pixel) noexcept {
    if (!wide_tiles(pixel) && swap_tiles_avx2::available(pixel)) return swap_tiles_avx2::band_rows(pixel);
    return pixel_served(pixel) ? std::max<std::uint32_t>(32, sts::band_of<Shape, 16>(pixel)) : 32;
}

void swap_rows(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h, std::size_t pixel,
               bool flip_x, bool flip_y, std::uint32_t y0, std::uint32_t y1) {
    if (!wide_tiles(pixel)) return swap_tiles_avx2::swap_rows(src, dst, w, h, pixel, flip_x, flip_y, y0, y1);
#if PICTOR_HAS_CLONES
    if (w == 0 || h == 0 || y0 >= y1) return;
    swap_any(Job{src, dst, w, h, flip_x, flip_y}, pixel, y0, y1);
#else
    (void)src, (void)dst, (void)w, (void)h, (void)pixel, (void)flip_x, (void)flip_y, (void)y0, (void)y1;
#endif
}

}  // namespace vellum::raster::swap_tiles
