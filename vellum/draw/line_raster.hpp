// The integer line walker and the quadrilateral that stands for a wide line.
//
// Both ends of a line are part of it. The walker visits only pixels on the
// canvas (0 <= x < W, 0 <= y < H), and its work is bounded by the canvas,
// not by the coordinates: the steps along the major axis are clipped to the
// canvas first and the walk starts at the first of them with the error term
// it would have had there, so a line from one end of the 32-bit range to the
// other costs no more than one across the canvas and gives the same pixels
// as the plain walk.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "vellum/draw/normalize.hpp"

namespace vellum::draw {

namespace detail {

// The walk along one axis: `n` steps from a0 (step sa) on the major axis;
// the minor axis moves by sb whenever the error term allows. amaj >= amin.
template <class Visit>
void walk_major(std::int64_t a0, int sa, std::int64_t b0, int sb, std::uint64_t amaj, std::uint64_t amin,
                std::int64_t major_len, std::int64_t minor_len, bool x_major, Visit& visit) {
    // Steps k = 0 .. amaj - 1 whose major coordinate lies on the canvas.
    const std::int64_t n = static_cast<std::int64_t>(amaj);
    std::int64_t k_lo = 0, k_hi = n - 1;
    if (sa > 0) {
        k_lo = std::max<std::int64_t>(k_lo, -a0);
        k_hi = std::min<std::int64_t>(k_hi, major_len - 1 - a0);
    } else {
        k_lo = std::max<std::int64_t>(k_lo, a0 - (major_len - 1));
        k_hi = std::min<std::int64_t>(k_hi, a0);
    }
    if (k_lo > k_hi) return;
    // Before step k the walk has made m = floor((2·amin·k + amaj) / (2·amaj))
    // minor steps and its error term is 2·amin·(k + 1) − amaj − 2·amaj·m, which
    // lies in [2·amin − 2·amaj, 2·amin) and so fits 64 bits.
    using u128 = unsigned __int128;
    const u128 m = (u128{2} * amin * static_cast<std::uint64_t>(k_lo) + amaj) / (u128{2} * amaj);
    const __int128 e128 = static_cast<__int128>(u128{2} * amin * static_cast<std::uint64_t>(k_lo + 1)) -
                          static_cast<__int128>(amaj) - static_cast<__int128>(u128{2} * amaj * m);
    std::int64_t e = static_cast<std::int64_t>(e128);
    std::int64_t a = a0 + sa * k_lo;
    std::int64_t b = b0 + sb * static_cast<std::int64_t>(m);
    const std::int64_t two_maj = static_cast<std::int64_t>(2 * amaj);
    const std::int64_t two_min = static_cast<std::int64_t>(2 * amin);
    for (std::int64_t k = k_lo; k <= k_hi; ++k) {
        if (b >= 0 && b < minor_len) {
            if (x_major) visit(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
            else visit(static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(a));
        }
        if (e >= 0) {
            b += sb;
            e -= two_maj;
        }
        e += two_min;
        a += sa;
    }
}

}  // namespace detail

// Visits every on-canvas pixel of the line from (x0, y0) to (x1, y1), both
// ends included, as visit(x, y). A zero error takes the minor step; lines
// with |dx| <= |dy| (diagonals included) walk along y.
template <class Visit>
void for_each_bresenham_point(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t W,
                              std::uint32_t H, Visit&& visit) {
    const std::int64_t dx = std::int64_t{x1} - x0, dy = std::int64_t{y1} - y0;
    const std::uint64_t adx = static_cast<std::uint64_t>(dx < 0 ? -dx : dx);
    const std::uint64_t ady = static_cast<std::uint64_t>(dy < 0 ? -dy : dy);
    const int sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
    if (adx != 0 || ady != 0) {
        if (adx > ady) detail::walk_major(x0, sx, y0, sy, adx, ady, W, H, true, visit);
        else detail::walk_major(y0, sy, x0, sx, ady, adx, H, W, false, visit);
    }
    if (x1 >= 0 && y1 >= 0 && static_cast<std::uint32_t>(x1) < W && static_cast<std::uint32_t>(y1) < H)
        visit(static_cast<std::uint32_t>(x1), static_cast<std::uint32_t>(y1));
}

using Quad = std::array<DrawPoint, 4>;

// The quadrilateral of a line `width` pixels wide, or none when its ends
// coincide. For an even width the band is one pixel wider on one side
// (rounding of the offsets goes toward zero on ties).
std::optional<Quad> wide_line_polygon_points(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                             std::int32_t width);

}  // namespace vellum::draw
