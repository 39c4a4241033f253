// The fixed-point sums written out one output at a time, for the row kernel tests:
// a horizontal row of a coefficient table, and a vertical window of rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "naive_oracle.hpp"
#include "vellum/ops/premultiply.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace resize_test {

// clip8((S + 2^21) >> 22) of each column's 64-bit sum S over `row` (pixels of `ch`
// bytes); 0 where a column has no taps.
inline std::vector<std::uint8_t> row_column_sums(const std::uint8_t* row, std::size_t ch,
                                                 const vellum::ops::vlm_resize::FilterCoeffs& c) {
    const std::size_t out_w = c.tap_count.size();
    std::vector<std::uint8_t> out(out_w * ch, 0);
    for (std::size_t x = 0; x < out_w; ++x) {
        if (c.tap_count[x] == 0) continue;
        for (std::size_t k = 0; k < ch; ++k) {
            long long s = 0;
            for (std::uint64_t t = 0; t < c.tap_count[x]; ++t)
                s += c.weights[c.weight_offset[x] + t] * row[(c.xmin[x] + t) * ch + k];
            out[x * ch + k] = static_cast<std::uint8_t>(naive::clip_shift(s));
        }
    }
    return out;
}

// row_column_sums of each of the `rows` rows of in_w pixels in `src`, one after
// the other; each row premultiplied by its alpha first where `premultiply`.
inline std::vector<std::uint8_t> rows_column_sums(const std::vector<std::uint8_t>& src, std::uint32_t in_w,
                                                  std::uint32_t rows, std::size_t ch,
                                                  const vellum::ops::vlm_resize::FilterCoeffs& c, bool premultiply) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t y = 0; y < rows; ++y) {
        std::vector<std::uint8_t> row(src.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * in_w * ch),
                                      src.begin() + static_cast<std::ptrdiff_t>(std::size_t{y + 1} * in_w * ch));
        if (premultiply) vellum::ops::premultiply::premultiply_pixels_exact(row.data(), in_w, ch);
        const auto r = row_column_sums(row.data(), ch, c);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// n random rows of exactly len bytes each (a kernel reading past len reads past a
// heap block, which a sanitizer build reports).
struct WindowRows {
    std::vector<std::unique_ptr<std::uint8_t[]>> owned;
    std::vector<const std::uint8_t*> rows;
};

inline WindowRows window_rows(std::mt19937& rng, std::size_t n, std::size_t len) {
    WindowRows r;
    for (std::size_t t = 0; t < n; ++t) {
        r.owned.push_back(std::make_unique<std::uint8_t[]>(len + (len == 0)));
        for (std::size_t i = 0; i < len; ++i) r.owned.back()[i] = static_cast<std::uint8_t>(rng());
        r.rows.push_back(r.owned.back().get());
    }
    return r;
}

// Rows of exactly len bytes for a window of weights w: 255 where a tap's weight is
// positive and 0 where it is negative (the largest sum), then the other way round
// (the most negative), then 128, repeating.
inline WindowRows extreme_rows(const std::vector<std::int32_t>& w, std::size_t len) {
    WindowRows r;
    for (const std::int32_t wt : w) {
        const std::uint8_t high = wt > 0 ? 255 : 0, low = wt < 0 ? 255 : 0;
        r.owned.push_back(std::make_unique<std::uint8_t[]>(len + (len == 0)));
        for (std::size_t i = 0; i < len; ++i) r.owned.back()[i] = (i % 3 == 0) ? high : (i % 3 == 1) ? low : 128;
        r.rows.push_back(r.owned.back().get());
    }
    return r;
}

// out[i] = clip8((sum over t of w[t] rows[t][i] + 2^21) >> 22), 64-bit sums.
inline std::vector<std::uint8_t> window_sums(const std::vector<const std::uint8_t*>& rows,
                                             const std::vector<std::int32_t>& w, std::size_t len) {
    std::vector<std::uint8_t> out(len);
    for (std::size_t i = 0; i < len; ++i) {
        long long s = 0;
        for (std::size_t t = 0; t < w.size(); ++t) s += static_cast<long long>(w[t]) * rows[t][i];
        out[i] = static_cast<std::uint8_t>(naive::clip_shift(s));
    }
    return out;
}

}  // namespace resize_test
