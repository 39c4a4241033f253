#include "pictor/codecs/webp/native/vp8_loop_filter.hpp"

#include <algorithm>
#include <cstring>

#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::webp::native::vp8_loop_filter {

EdgeParams edge_params(int level, int sharpness) noexcept {
    int interior = level;
    if (sharpness > 0) {
        interior >>= sharpness > 4 ? 2 : 1;
        interior = std::min(interior, 9 - sharpness);
    }
    interior = std::max(interior, 1);
    EdgeParams e;
    e.interior = interior;
    e.hev_threshold = level >= 40 ? 2 : level >= 15 ? 1 : 0;
    e.mb_limit = 2 * level + interior + 4;
    e.inner_limit = 2 * level + interior;
    return e;
}

// Per lane, on the signed forms (v - 128):
// - simple: where 2|p0 - q0| + (|p1 - q1| >> 1) <= limit, the common adjustment with outer
//   taps: a = c(c(p1 - q1) + 3(q0 - p0)); q0 -= c(a + 4) >> 3; p0 += c(a + 3) >> 3.
// - the normal filters also need every neighbouring difference within I; with high edge
//   variance (|p1 - p0| > T or |q1 - q0| > T) they apply the common adjustment (outer taps
//   on), otherwise the macroblock filter moves three samples each side by (27w + 63) >> 7,
//   (18w + 63) >> 7 and (9w + 63) >> 7, and the inner filter applies the adjustment without
//   outer taps and moves p1, q1 by half of it, rounded.
namespace {

// Every intermediate of the three filters on signed samples (-128..127) lies within +-3,500
// (27 times a clamped adjustment plus 63 is the largest), so sixteen 16-bit lanes compute
// exactly what wider arithmetic computes; the compiler's generic vector types keep the whole
// edge in one or two registers on every processor.
// The vector helpers are always inlined, so their 32-byte arguments never meet an ABI boundary.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
typedef std::int16_t S16 __attribute__((vector_size(32)));
typedef std::uint8_t B16 __attribute__((vector_size(16)));

#if defined(__clang__)
#define VP8_LF_SHUFFLE(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define VP8_LF_SHUFFLE(a, b, ...) __builtin_shuffle(a, b, B16{__VA_ARGS__})
#endif

#define VP8_LF_INLINE [[gnu::always_inline]] inline

VP8_LF_INLINE S16 vabs(S16 v) noexcept { return v < 0 ? -v : v; }
VP8_LF_INLINE S16 vmax(S16 a, S16 b) noexcept { return a > b ? a : b; }
VP8_LF_INLINE S16 vmin(S16 a, S16 b) noexcept { return a < b ? a : b; }
VP8_LF_INLINE S16 vc8(S16 v) noexcept { return vmin(vmax(v, S16{} - 128), S16{} + 127); }
// mask ? a : b, for masks of all ones or zeros.
VP8_LF_INLINE S16 vsel(S16 mask, S16 a, S16 b) noexcept { return b ^ ((a ^ b) & mask); }

// One kind over the 16 lanes of l[8][16], in place. Inlined into the cloned kernels below.
template <EdgeFilter Kind>
VP8_LF_INLINE void filter_kernel(std::uint8_t (&l)[8][16], int limit, int I, int T) noexcept {
    S16 u[8];  // the samples, 0..255
    for (int k = 0; k < 8; ++k) {
        B16 b;
        std::memcpy(&b, l[k], 16);
        u[k] = __builtin_convertvector(b, S16);
    }
    const S16 p3 = u[0] - 128, p2 = u[1] - 128, p1 = u[2] - 128, p0 = u[3] - 128;
    const S16 q0 = u[4] - 128, q1 = u[5] - 128, q2 = u[6] - 128, q3 = u[7] - 128;
    // The limits (at most 193) as lanes.
    const S16 lim = S16{} + static_cast<std::int16_t>(limit), interior = S16{} + static_cast<std::int16_t>(I);
    const S16 threshold = S16{} + static_cast<std::int16_t>(T);
    S16 on = (S16)(2 * vabs(p0 - q0) + (vabs(p1 - q1) >> 1) <= lim);
    if constexpr (Kind != EdgeFilter::Simple) {
        const S16 worst = vmax(vmax(vmax(vabs(p3 - p2), vabs(p2 - p1)), vmax(vabs(p1 - p0), vabs(q1 - q0))),
                               vmax(vabs(q2 - q1), vabs(q3 - q2)));
        on &= (S16)(worst <= interior);
    }
    const S16 hev = (S16)(vmax(vabs(p1 - p0), vabs(q1 - q0)) > threshold);
    const S16 outer = vc8(p1 - q1);
    S16 np2 = p2, np1 = p1, np0, nq0, nq1 = q1, nq2 = q2;
    if constexpr (Kind == EdgeFilter::Simple) {
        const S16 a = vc8(outer + 3 * (q0 - p0));
        nq0 = q0 - (vc8(a + 4) >> 3);
        np0 = p0 + (vc8(a + 3) >> 3);
    } else if constexpr (Kind == EdgeFilter::Macroblock) {
        const S16 w = vc8(outer + 3 * (q0 - p0));
        const S16 hb = vc8(w + 3) >> 3, ha = vc8(w + 4) >> 3;  // high variance: the common adjustment
        const S16 a27 = (27 * w + 63) >> 7, a18 = (18 * w + 63) >> 7, a9 = (9 * w + 63) >> 7;
        nq0 = q0 - vsel(hev, ha, a27);
        np0 = p0 + vsel(hev, hb, a27);
        nq1 = q1 - (a18 & ~hev);
        np1 = p1 + (a18 & ~hev);
        nq2 = q2 - (a9 & ~hev);
        np2 = p2 + (a9 & ~hev);
    } else {
        const S16 a = vc8((outer & hev) + 3 * (q0 - p0));
        const S16 b = vc8(a + 3) >> 3, a4 = vc8(a + 4) >> 3;
        nq0 = q0 - a4;
        np0 = p0 + b;
        const S16 half = ((a4 + 1) >> 1) & ~hev;
        nq1 = q1 - half;
        np1 = p1 + half;
    }
    // The new values are clamped back to bytes; lanes that are off keep their samples.
    const S16 results[6] = {np2, np1, np0, nq0, nq1, nq2};
    for (int k = 1; k < 7; ++k) {
        const B16 b = __builtin_convertvector(vsel(on, vc8(results[k - 1]) + 128, u[k]), B16);
        std::memcpy(l[k], &b, 16);
    }
}

PICTOR_CLONED_TEMPLATE((template <EdgeFilter Kind>), (Kind), void, filter_block,
                       (std::uint8_t(&l)[8][16], int limit, int I, int T), (l, limit, I, T), noexcept) {
    filter_kernel<Kind>(l, limit, I, T);
}

void run_block(std::uint8_t (&l)[8][16], EdgeFilter kind, int limit, const EdgeParams& e) noexcept {
    switch (kind) {
        case EdgeFilter::Simple: filter_block<EdgeFilter::Simple>(l, limit, e.interior, e.hev_threshold); break;
        case EdgeFilter::Macroblock: filter_block<EdgeFilter::Macroblock>(l, limit, e.interior, e.hev_threshold); break;
        case EdgeFilter::Inner: filter_block<EdgeFilter::Inner>(l, limit, e.interior, e.hev_threshold); break;
    }
}

VP8_LF_INLINE B16 load8(const std::uint8_t* p) noexcept {
    // One 8-byte load into the low half (memcpy into a zeroed vector would be built in memory
    // from two stores, which a vector load cannot take forwarded).
    typedef std::uint64_t U2 __attribute__((vector_size(16)));
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return (B16)U2{w, 0};
}

// Eight samples at `a`, then eight at `b`, in one vector (two 8-byte loads, not two 8-byte
// stores that a 16-byte load would have to wait out).
VP8_LF_INLINE B16 load8_pair(const std::uint8_t* a, const std::uint8_t* b) noexcept {
    typedef std::uint64_t U2 __attribute__((vector_size(16)));
    std::uint64_t wa, wb;
    std::memcpy(&wa, a, 8);
    std::memcpy(&wb, b, 8);
    return (B16)U2{wa, wb};
}

// Sixteen rows of eight samples across a vertical edge to lanes: rows 0..7 start at `top`,
// rows 8..15 at `bottom`, `stride` apart, and l[k][i] is sample k of row i. Three rounds of
// interleaving, bytes, then pairs, then fours, then eights, as in any in-register
// transposition.
VP8_LF_INLINE void gather_columns(const std::uint8_t* top, const std::uint8_t* bottom, std::ptrdiff_t stride,
                                  std::uint8_t (&l)[8][16]) noexcept {
    B16 a[8];
    for (int j = 0; j < 8; ++j) {
        const std::uint8_t* r = (j < 4 ? top : bottom) + (2 * (j & 3)) * stride;
        a[j] = VP8_LF_SHUFFLE(load8(r), load8(r + stride), 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    }
    // b[0][j]: columns 0..3 of rows 4j..4j+3 (a 32-bit unit per column); b[1][j]: columns 4..7.
    B16 b[2][4];
    for (int j = 0; j < 4; ++j) {
        b[0][j] = VP8_LF_SHUFFLE(a[2 * j], a[2 * j + 1], 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
        b[1][j] = VP8_LF_SHUFFLE(a[2 * j], a[2 * j + 1], 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31);
    }
    for (int h = 0; h < 2; ++h) {
        // c[g][m]: two columns (4h + 2m, 4h + 2m + 1) of the eight rows 8g..8g+7, one per 64-bit unit.
        B16 c[2][2];
        for (int g = 0; g < 2; ++g) {
            c[g][0] = VP8_LF_SHUFFLE(b[h][2 * g], b[h][2 * g + 1], 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
            c[g][1] = VP8_LF_SHUFFLE(b[h][2 * g], b[h][2 * g + 1], 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29,
                                     30, 31);
        }
        for (int m = 0; m < 2; ++m) {
            const B16 first = VP8_LF_SHUFFLE(c[0][m], c[1][m], 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
            const B16 second =
                VP8_LF_SHUFFLE(c[0][m], c[1][m], 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
            std::memcpy(l[4 * h + 2 * m], &first, 16);
            std::memcpy(l[4 * h + 2 * m + 1], &second, 16);
        }
    }
}

// The inverse of `gather_columns` for samples 1..6 (p2..q2); p3 and q3 are written back
// unchanged with them, as each row's eight samples are one store.
VP8_LF_INLINE void scatter_columns(const std::uint8_t (&l)[8][16], std::uint8_t* top, std::uint8_t* bottom,
                                   std::ptrdiff_t stride) noexcept {
    B16 col[8];
    for (int k = 0; k < 8; ++k) std::memcpy(&col[k], l[k], 16);
    // e[g][j]: columns 2j, 2j + 1 of rows 8g..8g+7 (a 16-bit unit per row).
    B16 e[2][4];
    for (int j = 0; j < 4; ++j) {
        e[0][j] = VP8_LF_SHUFFLE(col[2 * j], col[2 * j + 1], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        e[1][j] = VP8_LF_SHUFFLE(col[2 * j], col[2 * j + 1], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15,
                                 31);
    }
    for (int g = 0; g < 2; ++g) {
        // f[x][t]: columns 4x..4x+3 of rows 8g + 4t .. 8g + 4t + 3 (a 32-bit unit per row).
        B16 f[2][2];
        for (int x = 0; x < 2; ++x) {
            f[x][0] = VP8_LF_SHUFFLE(e[g][2 * x], e[g][2 * x + 1], 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
            f[x][1] = VP8_LF_SHUFFLE(e[g][2 * x], e[g][2 * x + 1], 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15,
                                     30, 31);
        }
        for (int t = 0; t < 2; ++t) {
            const B16 r01 = VP8_LF_SHUFFLE(f[0][t], f[1][t], 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
            const B16 r23 = VP8_LF_SHUFFLE(f[0][t], f[1][t], 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31);
            std::uint8_t* r = (g == 0 ? top : bottom) + 4 * t * stride;
            std::memcpy(r, &r01, 8);
            std::memcpy(r + stride, reinterpret_cast<const std::uint8_t*>(&r01) + 8, 8);
            std::memcpy(r + 2 * stride, &r23, 8);
            std::memcpy(r + 3 * stride, reinterpret_cast<const std::uint8_t*>(&r23) + 8, 8);
        }
    }
}

// The edges of one kind, 16 lanes each, with the kernel inlined.
template <EdgeFilter Kind>
VP8_LF_INLINE void horizontal_edge(std::uint8_t* q0, std::ptrdiff_t stride, int limit, const EdgeParams& e) noexcept {
    std::uint8_t l[8][16];
    for (int k = 0; k < 8; ++k) std::memcpy(l[k], q0 + (k - 4) * stride, 16);
    filter_kernel<Kind>(l, limit, e.interior, e.hev_threshold);
    for (int k = 1; k < 7; ++k) std::memcpy(q0 + (k - 4) * stride, l[k], 16);
}

template <EdgeFilter Kind>
VP8_LF_INLINE void vertical_edge(std::uint8_t* q0, std::ptrdiff_t stride, int limit, const EdgeParams& e) noexcept {
    std::uint8_t l[8][16];
    gather_columns(q0 - 4, q0 - 4 + 8 * stride, stride, l);
    filter_kernel<Kind>(l, limit, e.interior, e.hev_threshold);
    scatter_columns(l, q0 - 4, q0 - 4 + 8 * stride, stride);
}

template <EdgeFilter Kind>
VP8_LF_INLINE void horizontal_edge_pair(std::uint8_t* u0, std::uint8_t* v0, std::ptrdiff_t stride, int limit,
                                        const EdgeParams& e) noexcept {
    std::uint8_t l[8][16];
    for (int k = 0; k < 8; ++k) {
        const B16 b = load8_pair(u0 + (k - 4) * stride, v0 + (k - 4) * stride);
        std::memcpy(l[k], &b, 16);
    }
    filter_kernel<Kind>(l, limit, e.interior, e.hev_threshold);
    for (int k = 1; k < 7; ++k) {
        std::memcpy(u0 + (k - 4) * stride, l[k], 8);
        std::memcpy(v0 + (k - 4) * stride, l[k] + 8, 8);
    }
}

template <EdgeFilter Kind>
VP8_LF_INLINE void vertical_edge_pair(std::uint8_t* u0, std::uint8_t* v0, std::ptrdiff_t stride, int limit,
                                      const EdgeParams& e) noexcept {
    std::uint8_t l[8][16];
    gather_columns(u0 - 4, v0 - 4, stride, l);
    filter_kernel<Kind>(l, limit, e.interior, e.hev_threshold);
    scatter_columns(l, u0 - 4, v0 - 4, stride);
}

}  // namespace

PICTOR_CLONED(void, filter_macroblock, (const MacroblockEdges& m, const EdgeParams& e), (m, e), noexcept) {
    const std::ptrdiff_t ys = m.y_stride, cs = m.uv_stride;
    if (m.simple) {
        constexpr EdgeFilter S = EdgeFilter::Simple;
        if (m.left) vertical_edge<S>(m.y, ys, e.mb_limit, e);
        if (m.inner)
            for (int x : {4, 8, 12}) vertical_edge<S>(m.y + x, ys, e.inner_limit, e);
        if (m.top) horizontal_edge<S>(m.y, ys, e.mb_limit, e);
        if (m.inner)
            for (int y : {4, 8, 12}) horizontal_edge<S>(m.y + y * ys, ys, e.inner_limit, e);
        return;
    }
    constexpr EdgeFilter M = EdgeFilter::Macroblock, I = EdgeFilter::Inner;
    if (m.left) {
        vertical_edge<M>(m.y, ys, e.mb_limit, e);
        vertical_edge_pair<M>(m.u, m.v, cs, e.mb_limit, e);
    }
    if (m.inner) {
        for (int x : {4, 8, 12}) vertical_edge<I>(m.y + x, ys, e.inner_limit, e);
        vertical_edge_pair<I>(m.u + 4, m.v + 4, cs, e.inner_limit, e);
    }
    if (m.top) {
        horizontal_edge<M>(m.y, ys, e.mb_limit, e);
        horizontal_edge_pair<M>(m.u, m.v, cs, e.mb_limit, e);
    }
    if (m.inner) {
        for (int y : {4, 8, 12}) horizontal_edge<I>(m.y + y * ys, ys, e.inner_limit, e);
        horizontal_edge_pair<I>(m.u + 4 * cs, m.v + 4 * cs, cs, e.inner_limit, e);
    }
}

void filter_lanes(std::uint8_t* const rows[8], int count, EdgeFilter kind, int limit, const EdgeParams& e) noexcept {
    std::uint8_t l[8][16];
    for (int k = 0; k < 8; ++k) {
        std::copy_n(rows[k], count, l[k]);
        std::fill(l[k] + count, l[k] + 16, std::uint8_t{0});
    }
    run_block(l, kind, limit, e);
    for (int k = 1; k < 7; ++k) std::copy_n(l[k], count, rows[k]);
}

void filter_horizontal_edge(std::uint8_t* q0, std::ptrdiff_t stride, int count, EdgeFilter kind, int limit,
                            const EdgeParams& e) noexcept {
    std::uint8_t* const rows[8] = {q0 - 4 * stride, q0 - 3 * stride, q0 - 2 * stride, q0 - stride,
                                   q0,              q0 + stride,     q0 + 2 * stride, q0 + 3 * stride};
    if (count == 16) {
        std::uint8_t l[8][16];
        for (int k = 0; k < 8; ++k) std::memcpy(l[k], rows[k], 16);
        run_block(l, kind, limit, e);
        for (int k = 1; k < 7; ++k) std::memcpy(rows[k], l[k], 16);
        return;
    }
    filter_lanes(rows, count, kind, limit, e);
}

void filter_vertical_edge(std::uint8_t* q0, std::ptrdiff_t stride, int count, EdgeFilter kind, int limit,
                          const EdgeParams& e) noexcept {
    if (count == 16) {
        std::uint8_t l[8][16];
        gather_columns(q0 - 4, q0 - 4 + 8 * stride, stride, l);
        run_block(l, kind, limit, e);
        scatter_columns(l, q0 - 4, q0 - 4 + 8 * stride, stride);
        return;
    }
    std::uint8_t lanes[8][16] = {};
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 8; ++k) lanes[k][i] = q0[i * stride + k - 4];
    run_block(lanes, kind, limit, e);
    for (int i = 0; i < count; ++i)
        for (int k = 1; k < 7; ++k) q0[i * stride + k - 4] = lanes[k][i];
}

void filter_horizontal_edge_pair(std::uint8_t* u0, std::uint8_t* v0, std::ptrdiff_t stride, EdgeFilter kind, int limit,
                                 const EdgeParams& e) noexcept {
    std::uint8_t l[8][16];
    for (int k = 0; k < 8; ++k) {
        const B16 b = load8_pair(u0 + (k - 4) * stride, v0 + (k - 4) * stride);
        std::memcpy(l[k], &b, 16);
    }
    run_block(l, kind, limit, e);
    for (int k = 1; k < 7; ++k) {
        std::memcpy(u0 + (k - 4) * stride, l[k], 8);
        std::memcpy(v0 + (k - 4) * stride, l[k] + 8, 8);
    }
}

void filter_vertical_edge_pair(std::uint8_t* u0, std::uint8_t* v0, std::ptrdiff_t stride, EdgeFilter kind, int limit,
                               const EdgeParams& e) noexcept {
    std::uint8_t l[8][16];
    gather_columns(u0 - 4, v0 - 4, stride, l);
    run_block(l, kind, limit, e);
    scatter_columns(l, u0 - 4, v0 - 4, stride);
}

void simple_filter(std::uint8_t* p, std::ptrdiff_t step, int limit) noexcept {
    filter_horizontal_edge(p, step, 1, EdgeFilter::Simple, limit, EdgeParams{});
}

void macroblock_filter(std::uint8_t* p, std::ptrdiff_t step, const EdgeParams& e) noexcept {
    filter_horizontal_edge(p, step, 1, EdgeFilter::Macroblock, e.mb_limit, e);
}

void subblock_filter(std::uint8_t* p, std::ptrdiff_t step, const EdgeParams& e) noexcept {
    filter_horizontal_edge(p, step, 1, EdgeFilter::Inner, e.inner_limit, e);
}

}  // namespace pictor::codecs::webp::native::vp8_loop_filter
