#include "pictor/codecs/webp/native/vp8_loop_filter.hpp"

#include <algorithm>

#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::webp::native::vp8_loop_filter {

namespace {

// Written without branches on the samples, so the lane loops become vector code.
inline int c8(int v) noexcept { return std::min(std::max(v, -128), 127); }
inline int iabs(int v) noexcept { return v < 0 ? -v : v; }

}  // namespace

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

// One kind over 16 lanes held in a local block, so the compiler sees no aliasing and a fixed
// trip count and vectorises the loop.
inline int sel(int mask, int a, int b) noexcept { return b ^ ((a ^ b) & mask); }  // mask ? a : b (mask 0 or -1)

PICTOR_CLONED_TEMPLATE((template <EdgeFilter Kind>), (Kind), void, filter_block,
                       (std::uint8_t(&l)[8][16], int limit, int I, int T), (l, limit, I, T), noexcept) {
    for (int i = 0; i < 16; ++i) {
        const int p3 = l[0][i] - 128, p2 = l[1][i] - 128, p1 = l[2][i] - 128, p0 = l[3][i] - 128;
        const int q0 = l[4][i] - 128, q1 = l[5][i] - 128, q2 = l[6][i] - 128, q3 = l[7][i] - 128;
        int on = -static_cast<int>(2 * iabs(p0 - q0) + (iabs(p1 - q1) >> 1) <= limit);
        if constexpr (Kind != EdgeFilter::Simple) {
            const int worst = std::max(std::max(std::max(iabs(p3 - p2), iabs(p2 - p1)), std::max(iabs(p1 - p0), iabs(q1 - q0))),
                                       std::max(iabs(q2 - q1), iabs(q3 - q2)));
            on &= -static_cast<int>(worst <= I);
        }
        const int hev = -static_cast<int>(std::max(iabs(p1 - p0), iabs(q1 - q0)) > T);
        const int outer = c8(p1 - q1);
        int np2 = p2, np1 = p1, np0, nq0, nq1 = q1, nq2 = q2;
        if constexpr (Kind == EdgeFilter::Simple) {
            const int a = c8(outer + 3 * (q0 - p0));
            nq0 = q0 - (c8(a + 4) >> 3);
            np0 = p0 + (c8(a + 3) >> 3);
        } else if constexpr (Kind == EdgeFilter::Macroblock) {
            const int w = c8(outer + 3 * (q0 - p0));
            const int hb = c8(w + 3) >> 3, ha = c8(w + 4) >> 3;  // high variance: the common adjustment
            const int a27 = (27 * w + 63) >> 7, a18 = (18 * w + 63) >> 7, a9 = (9 * w + 63) >> 7;
            nq0 = q0 - sel(hev, ha, a27);
            np0 = p0 + sel(hev, hb, a27);
            nq1 = q1 - (a18 & ~hev);
            np1 = p1 + (a18 & ~hev);
            nq2 = q2 - (a9 & ~hev);
            np2 = p2 + (a9 & ~hev);
        } else {
            const int a = c8((outer & hev) + 3 * (q0 - p0));
            const int b = c8(a + 3) >> 3, a4 = c8(a + 4) >> 3;
            nq0 = q0 - a4;
            np0 = p0 + b;
            const int half = ((a4 + 1) >> 1) & ~hev;
            nq1 = q1 - half;
            np1 = p1 + half;
        }
        // The new values are clamped back to bytes; lanes that are off keep their samples.
        l[1][i] = static_cast<std::uint8_t>(sel(on, c8(np2) + 128, l[1][i]));
        l[2][i] = static_cast<std::uint8_t>(sel(on, c8(np1) + 128, l[2][i]));
        l[3][i] = static_cast<std::uint8_t>(sel(on, c8(np0) + 128, l[3][i]));
        l[4][i] = static_cast<std::uint8_t>(sel(on, c8(nq0) + 128, l[4][i]));
        l[5][i] = static_cast<std::uint8_t>(sel(on, c8(nq1) + 128, l[5][i]));
        l[6][i] = static_cast<std::uint8_t>(sel(on, c8(nq2) + 128, l[6][i]));
    }
}

void run_block(std::uint8_t (&l)[8][16], EdgeFilter kind, int limit, const EdgeParams& e) noexcept {
    switch (kind) {
        case EdgeFilter::Simple: filter_block<EdgeFilter::Simple>(l, limit, e.interior, e.hev_threshold); break;
        case EdgeFilter::Macroblock: filter_block<EdgeFilter::Macroblock>(l, limit, e.interior, e.hev_threshold); break;
        case EdgeFilter::Inner: filter_block<EdgeFilter::Inner>(l, limit, e.interior, e.hev_threshold); break;
    }
}

}  // namespace

// Per lane, on the signed forms (v - 128):
// - simple: where 2|p0 - q0| + (|p1 - q1| >> 1) <= limit, the common adjustment with outer
//   taps: a = c(c(p1 - q1) + 3(q0 - p0)); q0 -= c(a + 4) >> 3; p0 += c(a + 3) >> 3.
// - the normal filters also need every neighbouring difference within I; with high edge
//   variance (|p1 - p0| > T or |q1 - q0| > T) they apply the common adjustment (outer taps
//   on), otherwise the macroblock filter moves three samples each side by (27w + 63) >> 7,
//   (18w + 63) >> 7 and (9w + 63) >> 7, and the inner filter applies the adjustment without
//   outer taps and moves p1, q1 by half of it, rounded.
void filter_lanes(std::uint8_t* const rows[8], int count, EdgeFilter kind, int limit, const EdgeParams& e) noexcept {
    std::uint8_t l[8][16] = {};
    for (int k = 0; k < 8; ++k) std::copy_n(rows[k], count, l[k]);
    run_block(l, kind, limit, e);
    for (int k = 1; k < 7; ++k) std::copy_n(l[k], count, rows[k]);
}

void filter_horizontal_edge(std::uint8_t* q0, std::ptrdiff_t stride, int count, EdgeFilter kind, int limit,
                            const EdgeParams& e) noexcept {
    std::uint8_t* const rows[8] = {q0 - 4 * stride, q0 - 3 * stride, q0 - 2 * stride, q0 - stride,
                                   q0,              q0 + stride,     q0 + 2 * stride, q0 + 3 * stride};
    filter_lanes(rows, count, kind, limit, e);
}

void filter_vertical_edge(std::uint8_t* q0, std::ptrdiff_t stride, int count, EdgeFilter kind, int limit,
                          const EdgeParams& e) noexcept {
    std::uint8_t lanes[8][16] = {};
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 8; ++k) lanes[k][i] = q0[i * stride + k - 4];
    run_block(lanes, kind, limit, e);
    for (int i = 0; i < count; ++i)
        for (int k = 1; k < 7; ++k) q0[i * stride + k - 4] = lanes[k][i];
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
