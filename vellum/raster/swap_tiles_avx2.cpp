// Axis-swapping moves in 256-bit tiles: see swap_tiles_avx2.hpp. Compiled with the
// library's baseline flags; the tiles are compiled for x86-64-v3 and reached only
// when the cloned kernels run that level or above.
#include "vellum/raster/swap_tiles_avx2.hpp"

#include <algorithm>
#include <cstring>

#include "pictor/cpu_clones.hpp"
#include "vellum/raster/swap_tile_shape.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>
#endif

namespace vellum::raster::swap_tiles_avx2 {

namespace {

namespace sts = swap_tile_shape;

// 16-byte pixels are not served: their tiles of two rows by one column took 1.2
// times as long as the raster's pixel-by-pixel copy.
bool pixel_served(std::size_t pixel) noexcept { return sts::served<12>(pixel); }

// The tile shape of P-byte pixels: two lanes a register.
template <std::size_t P>
struct Shape : sts::Tile<P, 2> {
    using T = sts::Tile<P, 2>;
    // Result rows of a band: one cache line of each source row it crosses (three
    // for the odd sizes, whose result runs come in threes). Each source line is
    // then read in one pass along the band. Measured on 4928 x 3279 pictures in
    // huge pages: bands of two or four lines took as long or longer; for 1- and
    // 2-byte pixels, bands of one tile (a quarter or half line) 1.5 to 1.9 times
    // as long.
    static constexpr std::uint32_t BAND = (T::ODD ? 192 : 64) / P;
    // Source rows between a step's rows and those it asks the memory for: at
    // least 32. The steps of 2- to 12-byte pixels are 4 to 16 rows; asked for one
    // step ahead, the data of 2- and 4-byte pixels came late (1.1 to 1.4 times
    // the time).
    static constexpr std::uint32_t AHEAD = T::ROWS < 32 ? 32 : T::ROWS;
};

#if PICTOR_HAS_CLONES

#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")

template <std::size_t P>
[[gnu::always_inline]] inline __m256i widen_order() {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(sts::WIDEN<32, P>.data()));
}
template <std::size_t P>
[[gnu::always_inline]] inline __m256i pack_order() {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(sts::PACK<32, P>.data()));
}

// Interleaving of W-byte elements within each lane.
template <std::size_t W>
[[gnu::always_inline]] inline __m256i zip_lo(__m256i a, __m256i b) {
    if constexpr (W == 1) return _mm256_unpacklo_epi8(a, b);
    else if constexpr (W == 2) return _mm256_unpacklo_epi16(a, b);
    else if constexpr (W == 4) return _mm256_unpacklo_epi32(a, b);
    else return _mm256_unpacklo_epi64(a, b);
}
template <std::size_t W>
[[gnu::always_inline]] inline __m256i zip_hi(__m256i a, __m256i b) {
    if constexpr (W == 1) return _mm256_unpackhi_epi8(a, b);
    else if constexpr (W == 2) return _mm256_unpackhi_epi16(a, b);
    else if constexpr (W == 4) return _mm256_unpackhi_epi32(a, b);
    else return _mm256_unpackhi_epi64(a, b);
}

// K registers whose lane k holds row K k + i (K elements of W bytes): after
// log2(K) rounds of interleaving row i with row i + K/2, register j holds column j
// of rows 0 .. 2K - 1 in order.
template <std::size_t W, std::uint32_t K>
[[gnu::always_inline]] inline void transpose_lanes(__m256i* r) {
    for (std::uint32_t round = 1; round < K; round *= 2) {
        __m256i next[K];
        for (std::uint32_t i = 0; i < K / 2; ++i) {
            next[2 * i] = zip_lo<W>(r[i], r[i + K / 2]);
            next[2 * i + 1] = zip_hi<W>(r[i], r[i + K / 2]);
        }
        for (std::uint32_t i = 0; i < K; ++i) r[i] = next[i];
    }
}

struct Job {
    const std::uint8_t* src;
    std::uint32_t w, h;
    bool flip_x, flip_y;
    std::uint8_t* out;  // the result's pixel (0, 0)
    std::size_t row_bytes;
    std::int64_t dx, dy;  // T(x, y) goes to result pixel (x + dx, y + dy)

    // The source row of T's column x.
    std::size_t source_row(std::uint32_t x) const { return flip_y ? std::size_t{h} - 1 - x : x; }
    // T's row y from its column x on.
    std::uint8_t* result_at(std::uint32_t y, std::uint32_t x, std::size_t pixel) const {
        return out + static_cast<std::size_t>(y + dy) * row_bytes + static_cast<std::size_t>(x + dx) * pixel;
    }
};

// The source rows of a tile: row r (result column x + r) starts at first + r *
// step, at the tile's first source column.
struct TileRows {
    const std::uint8_t* first;
    std::ptrdiff_t step;
};

template <std::size_t P>
[[gnu::always_inline]] inline TileRows tile_rows(const Job& j, std::uint32_t x, std::uint32_t sx) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(std::size_t{j.w} * P);
    return {j.src + (j.source_row(x) * j.w + sx) * P, j.flip_y ? -row : row};
}

// Tile row `row`'s lane: `bytes` live bytes (the rest zero) where EDGE, and rows
// past the tile's `rows` read as zero. Inside, a lane is one 16-byte read, past the
// 12 live bytes of the odd sizes too (the caller keeps such reads inside the source).
template <bool EDGE>
[[gnu::always_inline]] inline __m128i lane_load(const TileRows& t, std::uint32_t row, std::uint32_t rows,
                                                std::size_t bytes) {
    if (EDGE && row >= rows) return _mm_setzero_si128();
    const std::uint8_t* p = t.first + static_cast<std::ptrdiff_t>(row) * t.step;
    if (EDGE) {
        alignas(16) std::uint8_t lane[16] = {};
        std::memcpy(lane, p, bytes);
        return _mm_load_si128(reinterpret_cast<const __m128i*>(lane));
    }
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Tile rows first and first + step as the two lanes of a register, widened for the
// odd sizes.
template <std::size_t P, bool EDGE>
[[gnu::always_inline]] inline __m256i lanes_of(const TileRows& t, std::uint32_t first, std::uint32_t step,
                                               std::uint32_t rows, std::size_t bytes) {
    const __m256i z = _mm256_inserti128_si256(_mm256_castsi128_si256(lane_load<EDGE>(t, first, rows, bytes)),
                                              lane_load<EDGE>(t, first + step, rows, bytes), 1);
    if constexpr (Shape<P>::ODD) return _mm256_shuffle_epi8(z, widen_order<P>());
    else return z;
}

// The first n bytes of v to d (all 32 where EDGE is false).
template <bool EDGE>
[[gnu::always_inline]] inline void store_run(std::uint8_t* d, __m256i v, std::size_t n) {
    if (!EDGE || n >= 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
        return;
    }
    alignas(32) std::uint8_t run[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(run), v);
    std::memcpy(d, run, n);
}

// Group g of an odd size's tile (rows 2K g .. 2K g + 2K - 1), column c packed and
// permuted in r[c]: packed, a column holds 24 live bytes in double words 0, 1, 2,
// 4, 5, 6, and the three result runs of a column are those of groups 0 to 3 in
// turn. Each group is permuted so that its words sit where the runs take them: run
// 0 is group 0's six words and group 1's first two, run 1 group 1's last four and
// group 2's first four, run 2 group 2's last two and group 3's six.
template <std::size_t P, bool EDGE>
[[gnu::always_inline]] inline void odd_group(const TileRows& t, std::uint32_t g, std::uint32_t rows,
                                             std::size_t bytes, __m256i* r) {
    constexpr std::uint32_t K = Shape<P>::COLS;
    if (EDGE && 2 * K * g >= rows) {
        for (std::uint32_t c = 0; c < K; ++c) r[c] = _mm256_setzero_si256();
        return;
    }
    for (std::uint32_t i = 0; i < K; ++i) r[i] = lanes_of<P, EDGE>(t, 2 * K * g + i, K, rows, bytes);
    transpose_lanes<Shape<P>::W, K>(r);
    const __m256i order = g == 0   ? _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0)
                          : g == 1 ? _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 1)
                          : g == 2 ? _mm256_setr_epi32(5, 6, 0, 0, 0, 1, 2, 4)
                                   : _mm256_setr_epi32(0, 0, 0, 1, 2, 4, 5, 6);
    const __m256i pack = pack_order<P>();
    for (std::uint32_t c = 0; c < K; ++c) r[c] = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(r[c], pack), order);
}

// One tile: `rows` source rows from result column x, `cols` source columns for
// result rows y .. y + cols - 1.
template <std::size_t P, bool EDGE>
[[gnu::always_inline]] inline void swap_tile(const Job& j, std::uint32_t y, std::uint32_t x, std::uint32_t rows,
                                             std::uint32_t cols) {
    using S = Shape<P>;
    constexpr std::uint32_t K = S::COLS;
    const std::uint32_t sx = j.flip_x ? j.w - y - cols : y;
    const TileRows t = tile_rows<P>(j, x, sx);
    const std::size_t lane_bytes = std::size_t{cols} * P;
    const std::size_t run_bytes = std::size_t{rows} * P;
    // Result row of tile column c.
    auto result_row = [&](std::uint32_t c) {
        const std::uint32_t s = sx + c;
        return j.result_at(j.flip_x ? j.w - 1 - s : s, x, P);
    };
    if constexpr (!S::ODD) {
        __m256i r[K];
        for (std::uint32_t i = 0; i < K; ++i) r[i] = lanes_of<P, EDGE>(t, i, K, rows, lane_bytes);
        transpose_lanes<S::W, K>(r);
        for (std::uint32_t c = 0; c < (EDGE ? cols : K); ++c) store_run<EDGE>(result_row(c), r[c], run_bytes);
    } else {
        // Group by group: run m of each column is stored once groups m and m + 1
        // are in, so that two groups are held at a time.
        constexpr int MASKS[3] = {0xC0, 0xF0, 0xFC};
        __m256i held[K], next[K];
        odd_group<P, EDGE>(t, 0, rows, lane_bytes, held);
        for (std::uint32_t m = 0; m < 3; ++m) {
            odd_group<P, EDGE>(t, m + 1, rows, lane_bytes, next);
            if (!EDGE || 32 * m < run_bytes)
                for (std::uint32_t c = 0; c < (EDGE ? cols : K); ++c) {
                    const __m256i run = m == 0   ? _mm256_blend_epi32(held[c], next[c], MASKS[0])
                                        : m == 1 ? _mm256_blend_epi32(held[c], next[c], MASKS[1])
                                                 : _mm256_blend_epi32(held[c], next[c], MASKS[2]);
                    store_run<EDGE>(result_row(c) + 32 * m, run, run_bytes - 32 * m);
                }
            for (std::uint32_t c = 0; c < K; ++c) held[c] = next[c];
        }
    }
}

// Bands of BAND rows of T, each walked along columns [x0, x1) in steps of a tile's
// rows (R columns of T), a step's tiles side by side across the band.
template <std::size_t P>
void swap_range(const Job& j, std::uint32_t y0, std::uint32_t y1, std::uint32_t x0, std::uint32_t x1) {
    using S = Shape<P>;
    constexpr std::uint32_t R = S::ROWS, C = S::COLS;
    const std::uint32_t ow = x1;
    for (std::uint32_t b0 = y0; b0 < y1;) {
        const std::uint32_t b1 = b0 + std::min(S::BAND, y1 - b0);
        const std::uint32_t band_sx = j.flip_x ? j.w - b1 : b0;
        const std::size_t span = std::size_t{b1 - b0} * P;
        const std::uint32_t tiles = (b1 - b0 + C - 1) / C;
        for (std::uint32_t x = x0; x < ow;) {
            const std::uint32_t rows = std::min(R, ow - x);
            const std::uint32_t ahead = x + S::AHEAD;
            const std::size_t run_ahead = ahead < ow ? std::size_t{std::min(R, ow - ahead)} * P : 0;
            // The widened reads of the odd sizes take 4 bytes past a lane's 12: only
            // lanes of the source's last row that end fewer than 4 bytes before it
            // would leave it, and their tiles take the edge path.
            const bool last_row = j.flip_y ? x == 0 : x + rows == j.h;
            std::uint32_t t = 0;
            for (std::uint32_t y = b0; y < b1; ++t) {
                // What the next step reads and writes, asked for a share at a time
                // with each tile of this step: the band's bytes of the next R source
                // rows (rows far apart, which the hardware prefetchers do not follow)
                // and the next result lines of the band's rows (each a write stream
                // of its own, more than the prefetchers follow). Asked for all at the
                // start of a step, the requests wait on one another (4000 x 3000 and
                // 4928 x 3279 "RGB" took about 1.4 times as long).
                for (std::uint32_t r = ahead + t * R / tiles; r < ow && r < ahead + (t + 1) * R / tiles; ++r) {
                    const char* p = reinterpret_cast<const char*>(j.src + (j.source_row(r) * j.w + band_sx) * P);
                    for (std::size_t o = 0; o < span; o += 64) _mm_prefetch(p + o, _MM_HINT_T0);
                    _mm_prefetch(p + span - 1, _MM_HINT_T0);
                }
                if (run_ahead != 0)
                    for (std::uint32_t r = b0 + t * (b1 - b0) / tiles; r < b0 + (t + 1) * (b1 - b0) / tiles; ++r) {
                        const char* d = reinterpret_cast<const char*>(j.result_at(r, ahead, P));
                        for (std::size_t o = 0; o < run_ahead; o += 64) _mm_prefetch(d + o, _MM_HINT_T1);
                        _mm_prefetch(d + run_ahead - 1, _MM_HINT_T1);
                    }
                const std::uint32_t cols = std::min(C, b1 - y);
                const bool ends_source =
                    S::ODD && last_row && std::size_t{j.flip_x ? j.w - y - cols : y} * P + 16 > std::size_t{j.w} * P;
                if (rows == R && cols == C && !ends_source) swap_tile<P, false>(j, y, x, rows, cols);
                else swap_tile<P, true>(j, y, x, rows, cols);
                y += cols;
            }
            x += rows;
        }
        b0 = b1;
    }
}

void swap_any(const Job& j, std::size_t pixel, std::uint32_t y0, std::uint32_t y1, std::uint32_t x0,
              std::uint32_t x1) {
    switch (pixel) {
        case 1: return swap_range<1>(j, y0, y1, x0, x1);
        case 2: return swap_range<2>(j, y0, y1, x0, x1);
        case 3: return swap_range<3>(j, y0, y1, x0, x1);
        case 4: return swap_range<4>(j, y0, y1, x0, x1);
        case 6: return swap_range<6>(j, y0, y1, x0, x1);
        case 8: return swap_range<8>(j, y0, y1, x0, x1);
        default: return swap_range<12>(j, y0, y1, x0, x1);
    }
}

#pragma GCC pop_options
#endif

}  // namespace

bool available(std::size_t pixel) noexcept {
#if PICTOR_HAS_CLONES
    return pixel_served(pixel) && pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3);
#else
    (void)pixel;
    return false;
#endif
}

std::uint32_t band_rows(std::size_t pixel) noexcept {
    return pixel_served(pixel) ? std::max<std::uint32_t>(32, sts::band_of<Shape, 12>(pixel)) : 32;
}

void swap_rows(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h, std::size_t pixel,
               bool flip_x, bool flip_y, std::uint32_t y0, std::uint32_t y1) {
    swap_block({src, w, h, pixel, flip_x, flip_y, dst, std::size_t{h} * pixel, 0, 0}, y0, y1, 0, h);
}

void swap_block(const BlockJob& job, std::uint32_t ty0, std::uint32_t ty1, std::uint32_t tx0, std::uint32_t tx1) {
#if PICTOR_HAS_CLONES
    if (job.width == 0 || job.height == 0 || ty0 >= ty1 || tx0 >= tx1) return;
    swap_any(Job{job.src, job.width, job.height, job.flip_x, job.flip_y, job.out, job.out_row_bytes, job.dx, job.dy},
             job.pixel, ty0, ty1, tx0, tx1);
#else
    (void)job, (void)ty0, (void)ty1, (void)tx0, (void)tx1;
#endif
}

}  // namespace vellum::raster::swap_tiles_avx2
