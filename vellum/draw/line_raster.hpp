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
#include <type_traits>

#include "vellum/draw/normalize.hpp"

namespace vellum::draw {

namespace detail {

// Where the walk along one axis enters the canvas: steps k_lo ..= k_hi of
// the `amaj` steps from a0 (step sa) lie on the canvas along the major axis
// (and, with `minor_len` given, along the minor one too); at step k_lo the
// walk stands at (a, b) with error term e. amaj >= amin.
struct MajorStart {
    std::int64_t k_lo, k_hi, a, b, e, two_maj, two_min;
};

// The first step k with m(k) >= t, where m(k) = floor((2·amin·k + amaj) /
// (2·amaj)) is the number of minor steps made before step k (t >= 1, amin >=
// 1): 2·amin·k + amaj >= 2·amaj·t.
inline __int128 first_step_with_minor(std::uint64_t amaj, std::uint64_t amin, __int128 t) {
    const __int128 num = 2 * static_cast<__int128>(amaj) * t - static_cast<__int128>(amaj);  // > 0
    const __int128 den = 2 * static_cast<__int128>(amin);
    return (num + den - 1) / den;
}

inline std::optional<MajorStart> major_start(std::int64_t a0, int sa, std::int64_t b0, int sb, std::uint64_t amaj,
                                             std::uint64_t amin, std::int64_t major_len, std::int64_t minor_len = -1) {
    const std::int64_t n = static_cast<std::int64_t>(amaj);
    // A walk that stays on the canvas (the common case) starts at its first
    // step, with no division: the minor coordinate moves by at most amin.
    const auto inside = [](std::int64_t v, std::int64_t len) { return v >= 0 && v < len; };
    if (n > 0 && inside(a0, major_len) && inside(a0 + sa * (n - 1), major_len) &&
        (minor_len < 0 || (inside(b0, minor_len) && inside(b0 + sb * static_cast<std::int64_t>(amin), minor_len))))
        return MajorStart{0,
                          n - 1,
                          a0,
                          b0,
                          static_cast<std::int64_t>(2 * amin) - n,
                          static_cast<std::int64_t>(2 * amaj),
                          static_cast<std::int64_t>(2 * amin)};
    // Steps k = 0 .. amaj - 1 whose major coordinate lies on the canvas.
    std::int64_t k_lo = 0, k_hi = n - 1;
    if (sa > 0) {
        k_lo = std::max<std::int64_t>(k_lo, -a0);
        k_hi = std::min<std::int64_t>(k_hi, major_len - 1 - a0);
    } else {
        k_lo = std::max<std::int64_t>(k_lo, a0 - (major_len - 1));
        k_hi = std::min<std::int64_t>(k_hi, a0);
    }
    if (minor_len >= 0) {
        // The minor coordinate b0 + sb·m(k) lies in [0, minor_len) exactly
        // when t_lo <= m(k) <= t_hi; m never decreases, so those steps are
        // one stretch.
        const __int128 t_lo = sb > 0 ? -__int128{b0} : __int128{b0} - (minor_len - 1);
        const __int128 t_hi = sb > 0 ? __int128{minor_len} - 1 - b0 : __int128{b0};
        if (t_hi < 0 || t_lo > t_hi) return std::nullopt;  // m(k) >= 0 for every k
        if (amin == 0) {
            if (t_lo > 0) return std::nullopt;  // m(k) = 0 for every k
        } else {
            // Narrowed in 128 bits: a bound beyond the steps need not fit 64.
            __int128 lo = k_lo, hi = k_hi;
            if (t_lo > 0) lo = std::max(lo, first_step_with_minor(amaj, amin, t_lo));
            hi = std::min(hi, first_step_with_minor(amaj, amin, t_hi + 1) - 1);  // the last step within t_hi
            if (lo > hi) return std::nullopt;
            k_lo = static_cast<std::int64_t>(lo);
            k_hi = static_cast<std::int64_t>(hi);
        }
    }
    if (k_lo > k_hi) return std::nullopt;
    // Before step k the walk has made m = floor((2·amin·k + amaj) / (2·amaj))
    // minor steps and its error term is 2·amin·(k + 1) − amaj − 2·amaj·m, which
    // lies in [2·amin − 2·amaj, 2·amin) and so fits 64 bits.
    using u128 = unsigned __int128;
    const u128 m = (u128{2} * amin * static_cast<std::uint64_t>(k_lo) + amaj) / (u128{2} * amaj);
    const __int128 e128 = static_cast<__int128>(u128{2} * amin * static_cast<std::uint64_t>(k_lo + 1)) -
                          static_cast<__int128>(amaj) - static_cast<__int128>(u128{2} * amaj * m);
    return MajorStart{k_lo,
                      k_hi,
                      a0 + sa * k_lo,
                      b0 + sb * static_cast<std::int64_t>(m),
                      static_cast<std::int64_t>(e128),
                      static_cast<std::int64_t>(2 * amaj),
                      static_cast<std::int64_t>(2 * amin)};
}

// The walk along one axis: `n` steps from a0 (step sa) on the major axis;
// the minor axis moves by sb whenever the error term allows. amaj >= amin.
template <class Visit>
void walk_major(std::int64_t a0, int sa, std::int64_t b0, int sb, std::uint64_t amaj, std::uint64_t amin,
                std::int64_t major_len, std::int64_t minor_len, bool x_major, Visit& visit) {
    const auto start = major_start(a0, sa, b0, sb, amaj, amin, major_len);
    if (!start) return;
    std::int64_t e = start->e, a = start->a, b = start->b;
    const std::int64_t two_maj = start->two_maj, two_min = start->two_min;
    for (std::int64_t k = start->k_lo; k <= start->k_hi; ++k) {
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

// How many steps ahead a walk tells of the pixels it will reach, and the
// minor steps made meanwhile, nearest (amaj >= amin, both below 2^33, so the
// product fits).
constexpr std::int64_t kAheadSteps = 32;
inline std::int64_t steps_ahead_minor(std::uint64_t amaj, std::uint64_t amin) {
    return amaj == 0 ? 0 : static_cast<std::int64_t>((2 * kAheadSteps * amin + amaj) / (2 * amaj));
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

// A stretch lo ..= hi of row y; y = kNoRow stands for none (no row of an
// image reaches it).
struct RowRun {
    static constexpr std::uint32_t kNoRow = UINT32_MAX;
    std::uint32_t y = kNoRow, lo = 0, hi = 0;
    bool some() const { return y != kNoRow; }
};

// The walk of for_each_bresenham_point cut into row runs: put(x, y) for
// every pixel, in the same order, and run(y, lo, hi) once a run's pixels are
// all put. Each run is the stretch of one row the walk visits pixel after
// pixel, as long as joining each pixel to the previous one (same row, next
// pixel to the right or left) makes it, so the pixel walk joined that way
// gives exactly these runs. A line along x gives a run per row, a steep line
// one pixel per row; the runs are cut where the walk changes rows anyway, so
// the cutting costs no test per pixel. Every run but the last goes to run();
// the last is returned (none when the line misses the canvas), so that the
// caller need not keep track of it. (A plain struct rather than an optional:
// it is copied as a whole, without a flag written beside it.)
//
// ahead(x, y), when given, is told of the pixel kAheadSteps steps further on
// (to within a pixel along the minor axis), so that a writer can ask for its
// line early: a steep line stores to a new row at every step. A walk along y
// tells it before every step; a walk along x, whose pixels lie side by side
// in a row, before the first step of each row, and not at all when the ahead
// object says so (along_x = false: a writer whose rows the machine fetches
// ahead itself). Only steps whose pixel kAheadSteps further on is a step of
// the walk tell it: a short line asks for nothing it will not write.
//
// A caller that counts the runs by their lengths alone may give lengths(px, n):
// a walk along x then gives its first run and its last (returned) as above
// and the runs between as lengths(px, n) calls, n runs px pixels long each,
// whose rows are not told.
struct NoAhead {
    static constexpr bool along_x = false;
    void operator()(std::int64_t, std::int64_t) const {}
};
template <class Ahead>
constexpr bool asks_along_x() {
    if constexpr (requires { std::remove_cvref_t<Ahead>::along_x; }) return std::remove_cvref_t<Ahead>::along_x;
    else return true;
}
using detail::kAheadSteps;
struct NoLengths {
    void operator()(std::uint64_t, std::uint64_t) const {}
};

template <class Put, class Run, class Ahead = NoAhead, class Lengths = NoLengths>
RowRun for_each_bresenham_run(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t W,
                              std::uint32_t H, Put&& put, Run&& run, Ahead&& ahead = Ahead{},
                              Lengths&& lengths = Lengths{}) {
    constexpr bool by_length = !std::is_same_v<std::remove_cvref_t<Lengths>, NoLengths>;
    constexpr bool ahead_along_x = asks_along_x<Ahead>();
    const std::int64_t dx = std::int64_t{x1} - x0, dy = std::int64_t{y1} - y0;
    const std::uint64_t adx = static_cast<std::uint64_t>(dx < 0 ? -dx : dx);
    const std::uint64_t ady = static_cast<std::uint64_t>(dy < 0 ? -dy : dy);
    const int sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
    const std::int64_t w = W, h = H;
    const auto row = [](std::int64_t y, std::int64_t xa, std::int64_t xb) {
        return RowRun{static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(std::min(xa, xb)),
                      static_cast<std::uint32_t>(std::max(xa, xb))};
    };
    // The latest run, held back: the line's end may continue it, and it is
    // the last when the end lies off the canvas.
    RowRun held;
    if (adx > ady) {
        if (const auto s = detail::major_start(x0, sx, y0, sy, adx, ady, w, h)) {
            std::int64_t e = s->e, a = s->a, b = s->b, first = a;
            const std::int64_t ahead_a = kAheadSteps * sx, ahead_b = detail::steps_ahead_minor(adx, ady) * sy;
            // Every step of the stretch lies on the canvas: no test per pixel.
            // close() runs at each step that is its row's last, before the walk
            // moves on to the next row.
            const auto walk = [&](auto&& close) {
                if constexpr (ahead_along_x)
                    if (s->k_lo + kAheadSteps <= s->k_hi) ahead(a + ahead_a, b + ahead_b);
                for (std::int64_t k = s->k_lo; k <= s->k_hi; ++k) {
                    put(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
                    if (e >= 0) {
                        if constexpr (ahead_along_x)
                            if (k + 1 + kAheadSteps <= s->k_hi) ahead(a + sx + ahead_a, b + sy + ahead_b);
                        close();
                        b += sy;
                        e -= s->two_maj;
                        first = a + sx;
                    }
                    e += s->two_min;
                    a += sx;
                }
            };
            if (by_length && ady != 0) {
                // Only the first and the last rows' runs are needed: the rows
                // between hold floor(adx / ady) or one more steps each, and so
                // are counted from the pixels they hold.
                std::int64_t last_lo = first, last_hi = first;
                walk([&] {
                    last_lo = first;
                    last_hi = a;
                });
                const auto rows = static_cast<std::uint64_t>(b > s->b ? b - s->b : s->b - b);  // closed in the walk
                const auto apart = [](std::int64_t p, std::int64_t q) {
                    return static_cast<std::uint64_t>(p > q ? p - q : q - p);
                };
                std::uint64_t inner_rows = 0, inner_px = 0;  // the closed rows after the first and before the one held
                const bool open = first != a;
                if (open) held = row(b, first, a - sx);
                else held = row(b - sy, last_lo, last_hi);
                if (rows >= (open ? 1u : 2u)) {
                    // The first row ends at the first step whose error term is not negative.
                    const std::int64_t steps = s->e >= 0 ? 0 : (s->two_min - 1 - s->e) / s->two_min;
                    const std::int64_t first_hi = s->a + steps * sx;
                    run(static_cast<std::uint32_t>(s->b), static_cast<std::uint32_t>(std::min(s->a, first_hi)),
                        static_cast<std::uint32_t>(std::max(s->a, first_hi)));
                    inner_rows = rows - (open ? 1 : 2);
                    inner_px = open ? apart(last_hi, first_hi) : apart(last_lo, first_hi) - 1;
                }
                if (inner_rows != 0) {
                    const std::uint64_t q = adx / ady, longer = inner_px - inner_rows * q;
                    if (inner_rows != longer) lengths(q, inner_rows - longer);
                    if (longer != 0) lengths(q + 1, longer);
                }
            } else {
                walk([&] {
                    if (held.some()) run(held.y, held.lo, held.hi);
                    held = row(b, first, a);
                });
                if (first != a) {  // the row still open
                    if (held.some()) run(held.y, held.lo, held.hi);
                    held = row(b, first, a - sx);
                }
            }
        }
    } else if (ady != 0) {
        // Every step is a row of its own, and so is the line's end.
        if (const auto s = detail::major_start(y0, sy, x0, sx, ady, adx, h, w)) {
            std::int64_t e = s->e, a = s->a, b = s->b;
            const std::int64_t k_hi = s->k_hi;
            const std::int64_t ahead_a = kAheadSteps * sy, ahead_b = detail::steps_ahead_minor(ady, adx) * sx;
            // All steps but the last on the canvas are runs at once; the steps
            // whose pixel kAheadSteps further on is one of the walk's ask for it.
            std::int64_t k = s->k_lo;
            const auto walk_to = [&](std::int64_t k_end, auto asks) {
                for (; k < k_end; ++k) {
                    if constexpr (decltype(asks)::value) ahead(b + ahead_b, a + ahead_a);
                    const auto x = static_cast<std::uint32_t>(b), y = static_cast<std::uint32_t>(a);
                    put(x, y);
                    run(y, x, x);
                    if (e >= 0) {
                        b += sx;
                        e -= s->two_maj;
                    }
                    e += s->two_min;
                    a += sy;
                }
            };
            walk_to(std::max(k, k_hi - kAheadSteps + 1), std::true_type{});
            walk_to(k_hi, std::false_type{});
            put(static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(a));
            held = row(a, b, b);
        }
    }
    if (x1 < 0 || y1 < 0 || x1 >= w || y1 >= h) return held;
    const auto ex = static_cast<std::uint32_t>(x1), ey = static_cast<std::uint32_t>(y1);
    put(ex, ey);
    if (held.some() && held.y == ey && (ex == held.hi + 1 || ex + 1 == held.lo)) {
        held.lo = std::min(held.lo, ex);
        held.hi = std::max(held.hi, ex);
        return held;
    }
    if (held.some()) run(held.y, held.lo, held.hi);
    return RowRun{ey, ex, ex};
}

using Quad = std::array<DrawPoint, 4>;

// The quadrilateral of a line `width` pixels wide, or none when its ends
// coincide. For an even width the band is one pixel wider on one side
// (rounding of the offsets goes toward zero on ties).
std::optional<Quad> wide_line_polygon_points(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                             std::int32_t width);

}  // namespace vellum::draw
