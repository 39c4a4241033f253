#include "pictor/codecs/webp/encode/vp8/analysis.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vp8 = pictor::codecs::webp::encode::vp8;

TEST(WebpEncodeSegments, QuantiserIndexFromQualityAndModulation) {
    struct Case {
        double quality;
        std::int32_t alpha;
        int index;
    };
    const Case cases[] = {{80, 0, 19}, {80, 127, 11}, {80, -127, 27}, {50, 0, 38}, {50, 127, 23},
                          {50, -127, 52}, {100, 0, 0},  {0, 0, 127}};
    for (const Case& c : cases) {
        vp8::SegmentAnalysis a;
        a.modulation[0].alpha = c.alpha;
        EXPECT_EQ(vp8::segment_params(a, c.quality).segments[0].quant_index, c.index) << c.quality << " " << c.alpha;
    }
}

TEST(WebpEncodeSegments, FilterLevelAndChromaDelta) {
    vp8::SegmentAnalysis a;
    // Index 19 (AC step 23): ((23 >> 2) * 300) / 256 = 5.
    EXPECT_EQ(vp8::segment_params(a, 80).segments[0].filter_level, 5);
    // Quality 100: step 4, level (1 * 300) / 256 = 1, below 2: no filtering.
    EXPECT_EQ(vp8::segment_params(a, 100).segments[0].filter_level, 0);
    const std::pair<std::int32_t, int> deltas[] = {{64, 0}, {0, -4}, {200, 6}, {92, 2}};
    for (const auto& [mean, delta] : deltas) {
        a.mean_uv_alpha = mean;
        EXPECT_EQ(vp8::segment_params(a, 80).uv_ac_delta, delta) << mean;
        EXPECT_EQ(vp8::segment_params(a, 80).uv_dc_delta, -2);
    }
}

TEST(WebpEncodeSegments, SimplifyMergesEqualSegments) {
    vp8::SegmentHeader h;
    h.segments = {{{10, 3}, {10, 3}, {10, 3}, {10, 3}}};
    EXPECT_EQ(vp8::simplify_segments(h), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(h.num_segments, 1U);
    h.segments = {{{10, 3}, {20, 4}, {10, 3}, {30, 5}}};
    h.num_segments = 4;
    EXPECT_EQ(vp8::simplify_segments(h), (std::array<std::uint8_t, 4>{0, 1, 0, 2}));
    EXPECT_EQ(h.num_segments, 3U);
    EXPECT_EQ(h.segments[2], (vp8::SegmentQuant{30, 5}));
    EXPECT_EQ(h.segments[3], (vp8::SegmentQuant{30, 5}));
}

TEST(WebpEncodeSegments, AnalysisOfFlatFrame) {
    // A flat frame: every macroblock is in segment 0 and the fast texture test marks flat
    // blocks (equal 4x4 sums) as untextured. Only the first macroblock's chroma TrueMotion
    // candidate misses (it predicts 129 against 128: measure 510 / 120 = 4), so the mean of
    // the best chroma measures is 4 / 4.
    const std::uint32_t w = 32, h = 32;
    std::vector<std::uint8_t> y(w * h, 100), u(w * h / 4, 128), v(w * h / 4, 128);
    const vp8::PaddedPlanes planes{y, u, v, w, h};
    auto a = vp8::analyze(planes, 80, 0, pictor::codecs::webp::encode::Unchecked{});
    ASSERT_TRUE(a.has_value());
    ASSERT_EQ(a->macroblocks.size(), 4U);
    for (const auto& mb : a->macroblocks) {
        EXPECT_EQ(mb.segment, 0);
        EXPECT_EQ(mb.textured, 0);
    }
    EXPECT_EQ(a->mean_uv_alpha, 1);
    EXPECT_EQ(a->macroblocks[0].uv_tm_preferred, 0);
    std::fill(y.begin(), y.end(), 0);  // all sums 0: 0 >= 0 counts as textured
    a = vp8::analyze(planes, 80, 0, pictor::codecs::webp::encode::Unchecked{});
    EXPECT_EQ(a->macroblocks[0].textured, 1);
}
