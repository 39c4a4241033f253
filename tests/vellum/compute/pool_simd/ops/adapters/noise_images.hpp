// Noise images for the vector adapters' tests: a fixed LCG so every layout sees
// varied values, the same for every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vellum/raster/dynamic.hpp"

namespace simd_test_images {

using vellum::raster::dynamic::DynamicImage;

inline std::vector<std::uint8_t> noise_bytes(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> b(n);
    std::uint32_t s = seed * 2654435761u + 1;
    for (auto& v : b) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(s >> 24);
    }
    return b;
}

inline DynamicImage image_of(std::size_t channels, std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    auto b = noise_bytes(std::size_t{w} * h * channels, seed);
    switch (channels) {
        case 1: return DynamicImage(*vellum::raster::dynamic::ImageLuma8::from_raw(w, h, std::move(b)));
        case 2: return DynamicImage(*vellum::raster::dynamic::ImageLumaA8::from_raw(w, h, std::move(b)));
        case 3: return DynamicImage(*vellum::raster::dynamic::ImageRgb8::from_raw(w, h, std::move(b)));
        default: return DynamicImage(*vellum::raster::dynamic::ImageRgba8::from_raw(w, h, std::move(b)));
    }
}

}  // namespace simd_test_images
