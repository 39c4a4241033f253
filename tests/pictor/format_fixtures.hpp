// Reads the small format fixtures of tests/data/formats (made with Debian's command-line
// image tools) for the detection, inspection and dispatch tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pictor/types.hpp"
#include "tests/pictor/test_support.hpp"

namespace pictor_test {

inline std::vector<std::uint8_t> fixture(const std::string& name) {
    return read_file(std::string(VELLUM_TEST_DATA) + "/formats/" + name);
}

inline std::vector<std::uint8_t> bytes_of(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

inline void append(std::vector<std::uint8_t>& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
}

// The colour of pixel (x, y) of the 5 x 3 pattern the rgb.* fixtures were made from.
inline std::array<std::uint8_t, 3> fixture_pattern(std::uint32_t x, std::uint32_t y) {
    return {static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(80 * y),
            static_cast<std::uint8_t>(20 * (x + y))};
}

using Rgba = std::array<std::uint8_t, 4>;

// The pixels of an 8-bit image as (red, green, blue, alpha): grey is spread over the three
// colours, an L1 bit is 0 or 255, a P8 index goes through the palette (alpha 255 past the
// palette's alpha entries). Absent for other modes or an index with no palette entry.
inline std::optional<std::vector<Rgba>> rgba_pixels(const pictor::types::DecodedImage& img) {
    using pictor::types::ImageMode;
    const std::size_t n = std::size_t{img.width} * img.height;
    std::vector<Rgba> out;
    out.reserve(n);
    const pictor::types::PixelBytes& p = img.pixels;
    for (std::uint32_t y = 0; y < img.height; ++y) {
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const std::size_t i = std::size_t{y} * img.width + x;
            switch (img.mode) {
                case ImageMode::L1: {
                    const std::size_t row = (std::size_t{img.width} + 7) / 8;
                    const bool set = (p.at(y * row + x / 8) >> (7 - x % 8)) & 1;
                    const std::uint8_t v = set ? 255 : 0;
                    out.push_back({v, v, v, 255});
                    break;
                }
                case ImageMode::L8: out.push_back({p.at(i), p.at(i), p.at(i), 255}); break;
                case ImageMode::La8: out.push_back({p.at(2 * i), p.at(2 * i), p.at(2 * i), p.at(2 * i + 1)}); break;
                case ImageMode::Rgb8: out.push_back({p.at(3 * i), p.at(3 * i + 1), p.at(3 * i + 2), 255}); break;
                case ImageMode::Rgba8:
                    out.push_back({p.at(4 * i), p.at(4 * i + 1), p.at(4 * i + 2), p.at(4 * i + 3)});
                    break;
                case ImageMode::P8: {
                    const std::size_t k = p.at(i);
                    if (!img.palette || k >= img.palette->entry_count()) return std::nullopt;
                    const auto& rgb = img.palette->rgb;
                    const std::uint8_t a = k < img.palette->alpha.size() ? img.palette->alpha[k] : 255;
                    out.push_back({rgb[3 * k], rgb[3 * k + 1], rgb[3 * k + 2], a});
                    break;
                }
                default: return std::nullopt;
            }
        }
    }
    return out;
}

}  // namespace pictor_test
