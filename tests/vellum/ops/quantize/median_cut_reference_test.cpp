// The image core's median cut against the unoptimised version kept in reference_median_cut.cpp:
// the same palette and indices byte for byte on random images with few, many (more than the
// histogram's 65,536 keys, so at reduced precision) and all-distinct colours, at sizes below
// and above the one where the mapping searches each distinct colour once on the pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/vellum/ops/quantize/reference_median_cut.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/quantize/median_cut.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Picture {
    std::string what;
    std::uint32_t width, height;
    Bytes rgb;
};

// `colours` random colours drawn per pixel; 0: every pixel its own colour; -1: a gradient
// with noise.
Picture picture(std::uint32_t w, std::uint32_t h, int colours, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Picture p{"", w, h, {}};
    const std::size_t n = std::size_t{w} * h;
    p.rgb.reserve(3 * n);
    if (colours > 0) {
        Bytes table(3 * static_cast<std::size_t>(colours));
        for (auto& v : table) v = static_cast<std::uint8_t>(rng());
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t c = 3 * (rng() % static_cast<std::size_t>(colours));
            p.rgb.insert(p.rgb.end(), table.begin() + static_cast<std::ptrdiff_t>(c), table.begin() + static_cast<std::ptrdiff_t>(c + 3));
        }
        p.what = std::to_string(colours) + " colours";
    } else if (colours == 0) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t c = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
            p.rgb.insert(p.rgb.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                       static_cast<std::uint8_t>(c)});
        }
        p.what = "all distinct";
    } else {
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                p.rgb.push_back(static_cast<std::uint8_t>(x * 255 / w + rng() % 9));
                p.rgb.push_back(static_cast<std::uint8_t>(y * 200 / h + rng() % 5));
                p.rgb.push_back(static_cast<std::uint8_t>((x + y) / 5 + rng() % 5));
            }
        }
        p.what = "photo";
    }
    p.what += " " + std::to_string(w) + "x" + std::to_string(h);
    return p;
}

TEST(MedianCutReference, SamePaletteAndIndices) {
    static_assert(512 * 512 >= vellum::ops::kernel_frame::SEQUENTIAL_PIXELS, "the large cases reach the table");
    std::vector<Picture> pictures;
    std::uint32_t seed = 1;
    for (const auto& [w, h] : {std::pair{1u, 1u}, {5u, 3u}, {80u, 60u}}) {
        for (int colours : {1, 2, 40, 300, 0, -1}) pictures.push_back(picture(w, h, colours, seed++));
    }
    pictures.push_back(picture(300, 300, 0, seed++));  // 90,000 colours: the histogram drops a bit
    for (int colours : {3, 0, -1}) pictures.push_back(picture(512, 512, colours, seed++));
    for (const Picture& p : pictures) {
        const bool large = p.rgb.size() / 3 >= vellum::ops::kernel_frame::SEQUENTIAL_PIXELS;
        for (const std::uint32_t colors : large ? std::vector<std::uint32_t>{256} : std::vector<std::uint32_t>{0, 1, 2, 16, 256}) {
            const auto want = quantize_reference::median_cut_quantize_rgb(p.rgb, colors);
            const auto got = vellum::ops::quantize::median_cut_quantize_rgb(p.rgb, colors);
            ASSERT_EQ(got.palette, want.palette) << p.what << ", " << colors << " colours";
            ASSERT_EQ(got.indices, want.indices) << p.what << ", " << colors << " colours";
        }
    }
}

}  // namespace
