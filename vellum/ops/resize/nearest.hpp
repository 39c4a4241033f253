// Index maps of nearest-neighbour resizing, shared by the resize paths.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "vellum/numeric.hpp"

namespace vellum::ops::resize::nearest {

// Column map: positions accumulated by repeated addition from step * 0.5 (not
// recomputed per column), truncated and clamped to in_size - 1. in_size > 0.
inline std::vector<std::uint32_t> column_map(std::uint32_t in_size, std::uint32_t out_size) {
    const double step = static_cast<double>(in_size) / static_cast<double>(out_size);
    std::vector<std::uint32_t> m(out_size);
    double z = step * 0.5;
    for (std::uint32_t x = 0; x < out_size; ++x) {
        const std::uint32_t s = numeric::saturating_cast<std::uint32_t>(z);
        m[x] = s < in_size - 1 ? s : in_size - 1;
        z = step + z;
    }
    return m;
}

// Row map: the same walk; a position at or past in_size takes the last row.
inline std::vector<std::uint32_t> row_map(std::uint32_t in_size, std::uint32_t out_size) {
    const double step = static_cast<double>(in_size) / static_cast<double>(out_size);
    std::vector<std::uint32_t> m(out_size);
    double t = step * 0.5;
    for (std::uint32_t y = 0; y < out_size; ++y) {
        m[y] = t < static_cast<double>(in_size) ? numeric::saturating_cast<std::uint32_t>(t) : in_size - 1;
        t = step + t;
    }
    return m;
}

// Box walk of the region resize: start + step * 0.5, then + step per position,
// floored and clamped to [0, in_size - 1]. in_size > 0.
inline std::vector<std::uint32_t> box_map(std::uint32_t in_size, std::uint32_t out_size, float b0, float b1) {
    const double step = static_cast<double>(b1 - b0) / static_cast<double>(out_size);
    std::vector<std::uint32_t> m(out_size);
    double p = step * 0.5 + static_cast<double>(b0);
    for (std::uint32_t i = 0; i < out_size; ++i) {
        const double f = std::floor(p);
        std::int64_t s = numeric::saturating_cast<std::int64_t>(f);
        if (s < 0) s = 0;
        if (s > std::int64_t{in_size} - 1) s = std::int64_t{in_size} - 1;
        m[i] = static_cast<std::uint32_t>(s);
        p = p + step;
    }
    return m;
}

}  // namespace vellum::ops::resize::nearest
