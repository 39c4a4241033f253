// Timing helpers the benchmark programs share.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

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

}  // namespace bench
