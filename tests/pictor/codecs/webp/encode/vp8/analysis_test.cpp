#include "pictor/codecs/webp/encode/vp8/analysis.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "pictor/work_budget_token.hpp"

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

TEST(WebpEncodeSegments, ClusteringOfAlphaHistograms) {
    using Bins = std::array<std::uint32_t, 256>;
    const auto run = [](const Bins& bins) {
        auto c = vp8::cluster_alphas(bins, pictor::codecs::webp::encode::Unchecked{});
        EXPECT_TRUE(c.has_value());
        return *c;
    };
    {
        // One value: every centre on it, no modulation.
        Bins bins{};
        bins[77] = 1;
        const vp8::Clusters c = run(bins);
        EXPECT_EQ(c.centres, (std::array<std::int32_t, 4>{77, 77, 77, 77}));
        EXPECT_EQ(c.map[77], 0);
        for (const auto& m : c.modulation) {
            EXPECT_EQ(m.alpha, 0);
            EXPECT_EQ(m.beta, 0);
        }
    }
    {
        // Two groups: the outer centres move onto them, the inner two keep their start values
        // (50 + 150*3/8 = 106, 50 + 150*5/8 = 143); mean 125, spread 150.
        Bins bins{};
        bins[50] = 10;
        bins[200] = 10;
        const vp8::Clusters c = run(bins);
        EXPECT_EQ(c.centres, (std::array<std::int32_t, 4>{50, 106, 143, 200}));
        EXPECT_EQ(c.map[50], 0);
        EXPECT_EQ(c.map[200], 3);
        const std::array<std::int32_t, 4> alphas{-127, -32, 30, 127}, betas{0, 95, 158, 255};
        for (std::size_t s = 0; s < 4; ++s) {
            EXPECT_EQ(c.modulation[s].alpha, alphas[s]) << s;
            EXPECT_EQ(c.modulation[s].beta, betas[s]) << s;
        }
    }
    {
        // Start centres 1, 3, 5, 7: the value 2 lies between the first two and goes to the lower.
        Bins bins{};
        bins[0] = 1;
        bins[2] = 1;
        bins[8] = 1;
        const vp8::Clusters c = run(bins);
        EXPECT_EQ(c.map[2], 0);
        EXPECT_EQ(c.map[8], 3);
        EXPECT_EQ(c.centres, (std::array<std::int32_t, 4>{1, 3, 5, 8}));
    }
}

TEST(WebpEncodeSegments, ClusteringChecksPerRoundOfScannedValues) {
    // Two values, 0 and `hi`: two rounds (the outer centres move, then nothing does), each
    // scanning hi + 1 values with a check per 64 and one after a partial last group.
    for (const auto& [hi, checks] : {std::pair{127, 4U}, std::pair{128, 6U}}) {
        std::array<std::uint32_t, 256> bins{};
        bins[0] = 1;
        bins[static_cast<std::size_t>(hi)] = 1;
        const pictor::WorkBudgetToken counter(0, pictor::ResourceLimit::Unlimited);
        ASSERT_TRUE(vp8::cluster_alphas(bins, pictor::codecs::webp::encode::Checked{&counter}).has_value());
        EXPECT_EQ(counter.tick(), checks) << hi;
        const pictor::WorkBudgetToken short_budget(checks - 1, pictor::ResourceLimit::EncodeWorkUnits);
        auto r = vp8::cluster_alphas(bins, pictor::codecs::webp::encode::Checked{&short_budget});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), pictor::codecs::error::CodecError::Kind::WorkBudgetExceeded);
    }
}

TEST(WebpEncodeSegments, AnalysisSortsFlatAndBusyMacroblocks) {
    // Top half flat, bottom half noise: at method 4 the two halves land in different
    // segments, each record's alpha is its segment's centre, and the flat segment's
    // modulation is the higher one (finer quantiser).
    const std::uint32_t w = 64, h = 64;
    std::vector<std::uint8_t> y(w * h, 90), u(w * h / 4, 128), v(w * h / 4, 128);
    std::uint32_t seed = 12345;
    for (std::uint32_t i = w * h / 2; i < w * h; ++i) {
        seed = seed * 1103515245U + 12345U;
        y[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    const vp8::PaddedPlanes planes{y, u, v, w, h};
    for (const std::uint8_t method : {0, 4}) {
        auto a = vp8::analyze(planes, 80, method, pictor::codecs::webp::encode::Unchecked{});
        ASSERT_TRUE(a.has_value());
        const auto& flat = a->macroblocks[1];
        const auto& busy = a->macroblocks[13];
        if (method == 0) {
            // The luma term is constant below method 2: only chroma separates macroblocks.
            EXPECT_EQ(flat.segment, busy.segment);
            EXPECT_EQ(flat.luma_mode, 0);
            continue;
        }
        EXPECT_NE(flat.segment, busy.segment);
        EXPECT_GT(a->modulation[flat.segment].alpha, a->modulation[busy.segment].alpha);
        EXPECT_GT(flat.alpha, busy.alpha);
        std::int64_t sum = 0;
        for (const auto& mb : a->macroblocks) sum += mb.alpha;
        EXPECT_EQ(a->mean_alpha, sum / 16);
        const auto header = vp8::segment_params(*a, 80);
        EXPECT_LT(header.segments[flat.segment].quant_index, header.segments[busy.segment].quant_index);
    }
}
