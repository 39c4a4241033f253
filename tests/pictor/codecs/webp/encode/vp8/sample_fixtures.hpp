// Random sample arrays for the VP8 block tests, in three styles that reach the
// coefficient ranges the kernels must handle.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>

namespace vp8_test {

// `style` 0 uniform, 1 extremes only, 2 near one value.
template <std::size_t N>
std::array<std::uint8_t, N> random_samples(std::mt19937& rng, int style) {
    std::array<std::uint8_t, N> out{};
    const int centre = static_cast<int>(rng() % 256);
    for (auto& v : out) {
        if (style == 0) v = static_cast<std::uint8_t>(rng() % 256);
        else if (style == 1) v = rng() % 2 ? 255 : 0;
        else v = static_cast<std::uint8_t>(std::clamp(centre + static_cast<int>(rng() % 9) - 4, 0, 255));
    }
    return out;
}

}  // namespace vp8_test
