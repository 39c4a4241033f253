// Timing helpers the benchmark programs share.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "vellum/compute/parallel.hpp"
#include "vellum/raster/dynamic.hpp"

namespace bench {

// The shortest of `repeats` runs of `f`, in seconds.
inline double best_seconds(int repeats, const std::function<void()>& f) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Runs `f` with every parallel loop inline on one thread: loops started inside
// a pool task do not fan out again. This is the one-thread baseline.
inline void on_one_thread(const std::function<void()>& f) {
    vellum::compute::parallel::parallel_for(0, 1, 1, [&](std::size_t, std::size_t) { f(); });
}

// A W x H RGB image of scrambled bytes that no kernel can take a short cut on.
inline vellum::raster::dynamic::DynamicImage scrambled_rgb(std::uint32_t w, std::uint32_t h) {
    vellum::raster::dynamic::ImageRgb8 b(w, h);
    auto s = b.inner_pixels_mut();
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    return vellum::raster::dynamic::DynamicImage(std::move(b));
}

// A W x H photo-like RGB picture, 3 bytes a pixel: smooth waves per band with a
// little noise (the input of the colour-conversion row benchmarks).
inline std::vector<std::uint8_t> photo_rgb_bytes(std::size_t w, std::size_t h) {
    std::vector<std::uint8_t> px(3 * w * h);
    std::uint32_t noise = 1;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const double fx = static_cast<double>(x), fy = static_cast<double>(y);
            const double c[3] = {128 + 100 * std::sin(fx / 90.0) * std::cos(fy / 130.0),
                                 110 + 90 * std::sin((fx + fy) / 170.0), 60 + 50 * std::cos(fx / 50.0) + fy / 40.0};
            for (std::size_t k = 0; k < 3; ++k) {
                noise = noise * 1664525u + 1013904223u;
                const double v = c[k] + static_cast<double>(noise >> 28) - 8.0;
                px[3 * (y * w + x) + k] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
    return px;
}

}  // namespace bench
