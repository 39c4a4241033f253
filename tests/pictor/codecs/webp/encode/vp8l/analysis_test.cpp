#include "pictor/codecs/webp/encode/vp8l/analysis.hpp"

#include <gtest/gtest.h>

#include <random>

#include "pictor/codecs/webp/encode/budget.hpp"

namespace vp8l = pictor::codecs::webp::encode::vp8l;
using pictor::codecs::webp::encode::Unchecked;
using Words = std::vector<std::uint32_t>;

TEST(WebpLosslessAnalysis, DistinctColoursStopAt257) {
    Words px;
    for (std::uint32_t i = 0; i < 1000; ++i) px.push_back((i * 7919u) % 600u);
    auto all = vp8l::distinct_colors(px, 100000, Unchecked{});
    EXPECT_EQ(all->size(), 600U);
    EXPECT_TRUE(std::is_sorted(all->begin(), all->end()));
    EXPECT_EQ(vp8l::distinct_colors(px, 257, Unchecked{})->size(), 257U);
}

TEST(WebpLosslessAnalysis, ChoiceByColourCount) {
    struct Case {
        std::size_t colors;
        vp8l::LosslessTransformKind kind;  // None meaning: anything but Palette
        std::uint8_t bits;
    };
    const Case cases[] = {{1, vp8l::LosslessTransformKind::Palette, 5},
                          {16, vp8l::LosslessTransformKind::Palette, 5},
                          {257, vp8l::LosslessTransformKind::None, 3}};
    for (const Case& c : cases) {
        Words px(64 * 8);
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | static_cast<std::uint32_t>((i % c.colors) * 0x030507u);
        auto choice = vp8l::choose_transforms(px, 64, 8, Unchecked{});
        ASSERT_TRUE(choice.has_value());
        EXPECT_EQ(choice->transform_bits, c.bits) << c.colors;
        if (c.kind == vp8l::LosslessTransformKind::Palette) {
            EXPECT_EQ(choice->kind, c.kind) << c.colors;
            EXPECT_EQ(choice->palette.size(), c.colors);
        } else {
            EXPECT_NE(choice->kind, vp8l::LosslessTransformKind::Palette) << c.colors;
        }
    }
    // Colours whose red and blue follow green: subtract-green leaves them nearly flat.
    std::mt19937 rng(1);
    Words grey(64 * 64);
    for (auto& p : grey) {
        const std::uint32_t g = rng() & 0xFF;
        p = 0xFF000000u | g << 16 | g << 8 | g;
    }
    EXPECT_EQ(vp8l::choose_transforms(grey, 64, 64, Unchecked{})->kind, vp8l::LosslessTransformKind::SubtractGreen);
}

TEST(WebpLosslessAnalysis, HistogramsSkipRepeats) {
    // Two rows, the second a copy of the first: only the first row's changes are counted, and
    // never the very first pixel.
    const Words px = {0xFF010203u, 0xFF010203u, 0xFF050607u, 0xFF010203u, 0xFF010203u, 0xFF050607u};
    vp8l::AnalysisHistograms h;
    ASSERT_TRUE(vp8l::analysis_histograms(px, 3, 2, h, Unchecked{}).has_value());
    std::uint32_t total = 0;
    for (const auto v : h[2]) total += v;
    EXPECT_EQ(total, 1U);  // the pixel 0xFF050607 of row 0
    EXPECT_EQ(h[2][6], 1U);
    EXPECT_EQ(h[3][4], 1U);  // green difference 6 - 2
    EXPECT_EQ(h[3][0], 1U);  // the extra count of bin 0
    EXPECT_EQ(h[8][0xFF], 1U);  // red 5 - green 6
}
