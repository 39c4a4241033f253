// Small image builders shared by the resampling tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "naive_oracle.hpp"
#include "vellum/raster/dynamic.hpp"

namespace resize_test {

using namespace vellum::raster::dynamic;

// Random bytes; `sparse_alpha` makes about a third of the alpha bytes 0 and a third 255.
// `n` floats in [-1000, 1000) from `rng`.
inline std::vector<float> random_floats(std::mt19937& rng, std::size_t n) {
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

// Each byte takes the low 8 bits of one draw, and a last-in-pixel byte takes a second draw for
// `pick`. The same seed therefore gives different sequences when `ch` or `sparse_alpha` changes.
inline std::vector<std::uint8_t> random_bytes(std::mt19937& rng, std::size_t n, std::size_t ch, bool sparse_alpha) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b = static_cast<std::uint8_t>(rng() & 0xff);
        // The test is on the last byte of each pixel for any `ch` of 2 or more, so with 3 channels
        // the third colour byte is also thinned. For example, with ch 4, i 7 is pixel 1's last
        // byte. When `pick` is 2, the random byte is kept.
        if (sparse_alpha && ch >= 2 && i % ch == ch - 1) {
            const unsigned pick = rng() % 3;
            if (pick == 0) b = 0;
            if (pick == 1) b = 255;
        }
        v[i] = b;
    }
    return v;
}

inline DynamicImage image8(std::uint32_t w, std::uint32_t h, std::size_t ch, std::vector<std::uint8_t> bytes) {
    // A `ch` of 0 or above 4 falls through to the RGBA layout. `bytes` is handed over by move and
    // should hold w * h * ch bytes.
    switch (ch) {
        case 1: return DynamicImage(*ImageLuma8::from_raw(w, h, std::move(bytes)));
        case 2: return DynamicImage(*ImageLumaA8::from_raw(w, h, std::move(bytes)));
        case 3: return DynamicImage(*ImageRgb8::from_raw(w, h, std::move(bytes)));
        default: return DynamicImage(*ImageRgba8::from_raw(w, h, std::move(bytes)));
    }
}

inline naive::Img8 as_naive(const DynamicImage& img) {
    const auto b = img.as_bytes();
    // The sizes are widened to long for the reference image, and the bytes are copied out of the
    // view.
    return naive::Img8{long(img.width()), long(img.height()), long(img.channel_count()),
                       std::vector<std::uint8_t>(b.begin(), b.end())};
}

inline std::vector<std::uint8_t> bytes_of(const DynamicImage& img) {
    const auto b = img.as_bytes();
    return {b.begin(), b.end()};
}

// Words (i32 or f32) as an ImageRgba8 carrying one value per pixel.
template <typename T>
DynamicImage words_image(std::uint32_t w, std::uint32_t h, const std::vector<T>& v) {
    // Each 4-byte word becomes one RGBA pixel in host byte order, so `v` needs w * h values.
    std::vector<std::uint8_t> b(v.size() * 4);
    std::memcpy(b.data(), v.data(), b.size());
    return DynamicImage(*ImageRgba8::from_raw(w, h, std::move(b)));
}

template <typename T>
std::vector<T> words_of(const DynamicImage& img) {
    const auto b = img.as_bytes();
    // Trailing bytes past a multiple of 4 are dropped, so this reverses `words_image` exactly.
    std::vector<T> v(b.size() / 4);
    std::memcpy(v.data(), b.data(), v.size() * 4);
    return v;
}

}  // namespace resize_test
