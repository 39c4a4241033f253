#include "pictor/codecs/webp/native/vp8_loop_filter.hpp"

#include <algorithm>
#include <cstdlib>

namespace pictor::codecs::webp::native::vp8_loop_filter {

namespace {

inline int c8(int v) noexcept { return std::clamp(v, -128, 127); }
inline int u2s(int v) noexcept { return v - 128; }
inline std::uint8_t s2u(int v) noexcept { return static_cast<std::uint8_t>(c8(v) + 128); }

// Moves p0 and q0 towards each other; the adjustment a is returned.
inline int common_adjust(std::uint8_t* p, std::ptrdiff_t step, bool use_outer_taps) noexcept {
    const int p1 = u2s(p[-2 * step]), p0 = u2s(p[-step]);
    const int q0 = u2s(p[0]), q1 = u2s(p[step]);
    int a = c8((use_outer_taps ? c8(p1 - q1) : 0) + 3 * (q0 - p0));
    const int b = c8(a + 3) >> 3;
    a = c8(a + 4) >> 3;
    p[0] = s2u(q0 - a);
    p[-step] = s2u(p0 + b);
    return a;
}

inline bool simple_test(const std::uint8_t* p, std::ptrdiff_t step, int limit) noexcept {
    return 2 * std::abs(p[-step] - p[0]) + (std::abs(p[-2 * step] - p[step]) >> 1) <= limit;
}

inline bool normal_test(const std::uint8_t* p, std::ptrdiff_t step, int limit, int interior) noexcept {
    const int p3 = p[-4 * step], p2 = p[-3 * step], p1 = p[-2 * step], p0 = p[-step];
    const int q0 = p[0], q1 = p[step], q2 = p[2 * step], q3 = p[3 * step];
    return simple_test(p, step, limit) && std::abs(p3 - p2) <= interior && std::abs(p2 - p1) <= interior &&
           std::abs(p1 - p0) <= interior && std::abs(q1 - q0) <= interior && std::abs(q2 - q1) <= interior &&
           std::abs(q3 - q2) <= interior;
}

inline bool high_edge_variance(const std::uint8_t* p, std::ptrdiff_t step, int threshold) noexcept {
    return std::abs(p[-2 * step] - p[-step]) > threshold || std::abs(p[step] - p[0]) > threshold;
}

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

void simple_filter(std::uint8_t* p, std::ptrdiff_t step, int limit) noexcept {
    if (simple_test(p, step, limit)) common_adjust(p, step, true);
}

void macroblock_filter(std::uint8_t* p, std::ptrdiff_t step, const EdgeParams& e) noexcept {
    if (!normal_test(p, step, e.mb_limit, e.interior)) return;
    if (high_edge_variance(p, step, e.hev_threshold)) {
        common_adjust(p, step, true);
        return;
    }
    const int p2 = u2s(p[-3 * step]), p1 = u2s(p[-2 * step]), p0 = u2s(p[-step]);
    const int q0 = u2s(p[0]), q1 = u2s(p[step]), q2 = u2s(p[2 * step]);
    const int w = c8(c8(p1 - q1) + 3 * (q0 - p0));
    int a = (27 * w + 63) >> 7;
    p[0] = s2u(q0 - a);
    p[-step] = s2u(p0 + a);
    a = (18 * w + 63) >> 7;
    p[step] = s2u(q1 - a);
    p[-2 * step] = s2u(p1 + a);
    a = (9 * w + 63) >> 7;
    p[2 * step] = s2u(q2 - a);
    p[-3 * step] = s2u(p2 + a);
}

void subblock_filter(std::uint8_t* p, std::ptrdiff_t step, const EdgeParams& e) noexcept {
    if (!normal_test(p, step, e.inner_limit, e.interior)) return;
    const bool hev = high_edge_variance(p, step, e.hev_threshold);
    const int a = (common_adjust(p, step, hev) + 1) >> 1;
    if (!hev) {
        p[step] = s2u(u2s(p[step]) - a);
        p[-2 * step] = s2u(u2s(p[-2 * step]) + a);
    }
}

}  // namespace pictor::codecs::webp::native::vp8_loop_filter
