// The expected byte of a quarter turn that keeps the size: the source pixel the
// turn about the centre brings to (x, y), or the fill where it comes from outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellum_test {

inline std::uint8_t quarter_turn_byte(const std::vector<std::uint8_t>& src, const std::uint8_t* fill, std::uint32_t w,
                                      std::uint32_t h, std::size_t p, bool q90, std::int64_t right_u,
                                      std::int64_t right_v, std::uint32_t x, std::uint32_t y, std::size_t b) {
    const std::int64_t sx = q90 ? std::int64_t(w) + right_v - 1 - y : std::int64_t(y) - right_v;
    const std::int64_t sy = q90 ? std::int64_t(x) - right_u : right_u + h - 1 - x;
    const bool in = sx >= 0 && sx < w && sy >= 0 && sy < h;
    return in ? src[(std::size_t(sy) * w + std::size_t(sx)) * p + b] : fill[b];
}

}  // namespace vellum_test
