// The row arithmetic of the polygon filler (polygon_fill.cpp): the rounding
// of a row's crossings to span ends, and the rows between two edges worked
// out in blocks. Apart from the filler so that its tests can hold each piece
// against the plain double-precision form it must match.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "vellum/numeric.hpp"

namespace vellum::draw::fill_rows {

// Within ±2^30 the double roundings are done on integers (truncation of a
// value known to be non-negative is its floor; ceil is truncation plus one
// when a fraction is left), giving the same results as the library calls.
constexpr double kSmall = 1073741824.0;

inline std::int64_t ceil_small(double t) {
    const auto c = static_cast<std::int64_t>(t);
    return static_cast<double>(c) < t ? c + 1 : c;
}

// Start of a span: nearest integer, halves away from zero, in double
// precision (any float).
inline std::int32_t span_start_wide(float xa) {
    const double v = xa;
    if (v >= 0 && v < kSmall) return static_cast<std::int32_t>(static_cast<std::int64_t>(v + 0.5));
    if (v < 0 && v > -kSmall) return static_cast<std::int32_t>(-static_cast<std::int64_t>(0.5 - v));
    return numeric::saturating_cast<std::int32_t>(v >= 0 ? std::floor(v + 0.5) : -std::floor(0.5 - v));
}
// End of a span: nearest integer, halves toward zero, in double precision.
inline std::int32_t span_end_wide(float xb) {
    const double v = xb;
    if (v >= 0 && v < kSmall) return static_cast<std::int32_t>(ceil_small(v - 0.5));
    if (v < 0 && v > -kSmall) return static_cast<std::int32_t>(-ceil_small(-0.5 - v));
    return numeric::saturating_cast<std::int32_t>(v >= 0 ? std::ceil(v - 0.5) : -std::ceil(-0.5 - v));
}

// Below 2^22 in magnitude both roundings are exact in single precision,
// with one exception. For 0.5 <= |v| < 2^22 in the binade [2^k, 2^(k+1)),
// 0.5 is a whole number of float steps, so |v| + 0.5 is exact while it stays
// in that binade; past 2^(k+1) it is below 2^(k+1) + 0.5, and any rounding
// there keeps the integer part 2^(k+1). Below 0.5 the start is 0, but the
// largest float under 0.5 plus 0.5 is a tie that rounds to 1: that range
// takes 0 outright. |v| - 0.5 is exact from 0.25 on and lies in
// [-0.5, -0.25] below it, where its ceiling is 0 however it rounds.
// Truncation of these sums is their floor where they are not negative (and
// 0 in (-1, 0), the ceiling there), so the float forms give the double
// results.
constexpr float kFastRound = 4194304.0f;

// floor(|v| + 0.5), for |v| < kFastRound (a NaN or a larger |v| must not
// reach the conversion: callers clamp first). The conversion is done either
// way and the result masked: a select would be turned back into a branch
// around the conversion, and a loop of it would not be vector code.
inline std::int32_t round_half_up(float m) {
    const auto r = static_cast<std::int32_t>(m + 0.5f);
    return r & -static_cast<std::int32_t>(m >= 0.5f);
}
// ceil(|v| - 0.5), for |v| < kFastRound.
inline std::int32_t ceil_less_half(float m) {
    const float t = m - 0.5f;
    const auto c = static_cast<std::int32_t>(t);
    return c + (static_cast<float>(c) < t ? 1 : 0);
}

// The same as span_start_wide and span_end_wide, in single precision where
// that is exact. -0 takes the non-negative side, as `v >= 0` does there.
inline std::int32_t span_start(float xa) {
    const float m = std::fabs(xa);
    if (!(m < kFastRound)) return span_start_wide(xa);
    const std::int32_t r = round_half_up(m);
    return xa >= 0 ? r : -r;
}
inline std::int32_t span_end(float xb) {
    const float m = std::fabs(xb);
    if (!(m < kFastRound)) return span_end_wide(xb);
    const std::int32_t r = ceil_less_half(m);
    return xb >= 0 ? r : -r;
}

// std::round of a float (halves away from zero, the sign kept, -0 too),
// without the library call below 2^22.
inline float round_nearest(float v) {
    const float m = std::fabs(v);
    if (!(m < kFastRound)) return std::round(v);
    return std::copysign(static_cast<float>(round_half_up(m)), v);
}

// An edge's crossing on row fy, without fused multiply-add (the build keeps
// contraction off): the one expression every pass of the filler uses.
struct Line {
    float fsy, slope, fsx;
    float at(float fy) const { return (fy - fsy) * slope + fsx; }
};

// The pixels between two crossings of row y, clipped to the canvas width w,
// handed to add(y, lo, hi) when any are left.
template <class Add>
void emit_span(std::int64_t y, std::int64_t start, std::int64_t end, std::int64_t w, Add& add) {
    if (start >= w || end < 0) return;
    const std::int64_t lo = std::max<std::int64_t>(start, 0), hi = std::min<std::int64_t>(end, w - 1);
    if (lo <= hi) add(y, lo, hi);
}

// Rows a two-edge block works out at once: enough to fill a few vector
// registers per array, few enough that the short stretches of small polygons
// waste little on the block set-up (16 and 64 measured the same).
constexpr std::size_t kBlockRows = 32;
// Rows converted to float through 32-bit integers (what the vector units
// convert) must fit them, and so must the canvas's last column.
constexpr std::int64_t kBlockLimit = std::int64_t{1} << 31;

// The spans of rows y0 .. y0 + n - 1 (n <= kBlockRows) between lines a and
// b, in plain loops that compile to vector code: each row's pixels lo..hi
// clipped to 0..last_x, lo > hi where none are left. Returns false, with the
// arrays unusable, when a crossing is outside the single-precision range (or
// not a number), for the caller to do those rows one at a time.
inline bool two_edge_block(const Line& a, const Line& b, std::int32_t y0, std::size_t n, std::int32_t last_x,
                           std::int32_t* lo, std::int32_t* hi) {
    float left[kBlockRows], right[kBlockRows];
    for (std::size_t k = 0; k < n; ++k) {
        const float fy = static_cast<float>(y0 + static_cast<std::int32_t>(k));
        const float xa = a.at(fy), xb = b.at(fy);
        left[k] = std::min(xa, xb);
        right[k] = std::max(xa, xb);
    }
    int wide = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // Out-of-range magnitudes are replaced by 0 before converting; the
        // flag sends the whole block to the scalar code. Masks rather than
        // selects, which the compiler would turn into branches around the
        // conversions, so that the loop stays vector code.
        const float ml = std::fabs(left[k]), mr = std::fabs(right[k]);
        const int ok = static_cast<int>(ml < kFastRound) & static_cast<int>(mr < kFastRound);
        wide |= ok ^ 1;
        const std::uint32_t keep = -static_cast<std::uint32_t>(ok);
        const float cl = std::bit_cast<float>(std::bit_cast<std::uint32_t>(ml) & keep);
        const float cr = std::bit_cast<float>(std::bit_cast<std::uint32_t>(mr) & keep);
        const std::int32_t s = round_half_up(cl), e = ceil_less_half(cr);
        // x < 0 as all ones: the negation (s ^ -1) + 1 where it holds.
        const std::int32_t nl = -static_cast<std::int32_t>(left[k] < 0), nr = -static_cast<std::int32_t>(right[k] < 0);
        // A start at or past the width gives lo > last_x >= hi, an end below
        // 0 gives hi < 0 <= lo: emit_span's two early outs fall into lo > hi.
        lo[k] = std::max((s ^ nl) - nl, 0);
        hi[k] = std::min((e ^ nr) - nr, last_x);
    }
    return wide == 0;
}

// The spans of rows y .. last between two edges with no vertex on those rows,
// each row's crossings ordered and rounded and clipped to the width w, in
// row order: a block's rows as add_rows(y0, lo, hi, n) (row y0 + k covers
// lo[k]..hi[k], nothing where lo[k] > hi[k]), rows done one at a time as
// add(y, lo, hi).
template <class Add, class AddRows>
void two_edge_rows(const Line& a, const Line& b, std::int64_t y, std::int64_t last, std::int64_t w, Add&& add,
                   AddRows&& add_rows) {
    auto one_row = [&](std::int64_t yy) {
        const float fy = static_cast<float>(yy);
        const float xa = a.at(fy), xb = b.at(fy);
        emit_span(yy, span_start(std::min(xa, xb)), span_end(std::max(xa, xb)), w, add);
    };
    if (last >= kBlockLimit || w > kBlockLimit) {
        for (; y <= last; ++y) one_row(y);
        return;
    }
    const auto last_x = static_cast<std::int32_t>(w - 1);
    std::int32_t lo[kBlockRows], hi[kBlockRows];
    while (y <= last) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(last - y + 1, kBlockRows));
        if (two_edge_block(a, b, static_cast<std::int32_t>(y), n, last_x, lo, hi)) {
            add_rows(y, static_cast<const std::int32_t*>(lo), static_cast<const std::int32_t*>(hi), n);
        } else {
            for (std::size_t k = 0; k < n; ++k) one_row(y + static_cast<std::int64_t>(k));
        }
        y += static_cast<std::int64_t>(n);
    }
}

}  // namespace vellum::draw::fill_rows
