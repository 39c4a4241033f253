// The lane forms of the block steps and the rate table must give exactly what the scalar
// references give: the encoder's bytes rest on it.
#include "pictor/codecs/webp/encode/vp8/block_lanes.hpp"

#include "sample_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "pictor/codecs/webp/encode/vp8/cost.hpp"
#include "pictor/codecs/webp/encode/vp8/transforms.hpp"
#include "pictor/codecs/webp/native/vp8_transform.hpp"

namespace vp8 = pictor::codecs::webp::encode::vp8;
namespace lanes = pictor::codecs::webp::encode::vp8::block_lanes;
using pictor::codecs::webp::native::vp8_tables::kDefaultCoeffProbs;

namespace {

// 4x4 samples at stride 7 in a buffer.
std::array<std::uint8_t, 28> lanes_samples(std::mt19937& rng, int style) { return vp8_test::random_samples<28>(rng, style); }

// Builds the scalar reference input for fdct4x4. It takes the difference a minus b over a 4x4
// block read at stride 7, and stores row y, column x at 4y+x. Each entry lies in -255..255, so
// int16 holds it.
vp8::Block16 lanes_residual(const std::uint8_t* a, const std::uint8_t* b) {
    vp8::Block16 r{};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) r[static_cast<std::size_t>(4 * y + x)] = static_cast<std::int16_t>(a[y * 7 + x] - b[y * 7 + x]);
    }
    return r;
}

}  // namespace

// There are 20000 cases. Sample a takes style i % 3 and sample b takes style (i / 3) % 3, so all
// nine style pairings occur. The lane fdct of the residual, the weighted transform and the summed
// squared error are each compared with their scalar forms.
TEST(WebpEncodeBlockLanes, TransformsAndErrorsMatchScalar) {
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        const auto a = lanes_samples(rng, i % 3), b = lanes_samples(rng, (i / 3) % 3);
        EXPECT_EQ(lanes::fdct_residual(a.data(), 7, b.data(), 7), vp8::fdct4x4(lanes_residual(a.data(), b.data())));
        EXPECT_EQ(lanes::weighted4x4(a.data(), 7), vp8::weighted_transform(a.data(), 7));
        std::uint32_t sse = 0;
        for (int y = 0; y < 4; ++y) {
            // Each difference lies in -255..255, so a square is at most 65025. Sixteen of them sum
            // to at most 1040400, which fits easily in 32 bits.
            for (int x = 0; x < 4; ++x) sse += static_cast<std::uint32_t>((a[y * 7 + x] - b[y * 7 + x]) * (a[y * 7 + x] - b[y * 7 + x]));
        }
        EXPECT_EQ(lanes::sse4x4(a.data(), 7, b.data(), 7), sse);
        // HasFailure is checked after all three EXPECTs of a case. That way the loop stops at the
        // first failing case and reports its index once.
        if (HasFailure()) FAIL() << "case " << i;
    }
}

// Covers six quantiser indices from 0 to 127 and, for each, the y1, y2 and uv matrices. That gives
// 3000 random blocks per matrix, each put through quantisation and then through the inverse
// transform with prediction add.
TEST(WebpEncodeBlockLanes, QuantiseAndRebuildMatchScalar) {
    std::mt19937 rng(12);
    const std::uint8_t indices[] = {0, 1, 30, 64, 100, 127};
    for (const std::uint8_t index : indices) {
        const vp8::SegmentMatrices sm = vp8::segment_matrices(index, -2, 3);
        for (const vp8::QuantMatrix* m : {&sm.y1, &sm.y2, &sm.uv}) {
            for (int i = 0; i < 3000; ++i) {
                vp8::Coeffs coeffs{};
                // Small, typical and out-of-range magnitudes (the clamp at 2047, the inverse
                // transform's wide form).
                const int span = i % 3 == 0 ? 40 : i % 3 == 1 ? 2000 : 32767;
                // Values are uniform in [-span, span]. With span 32767 this is every int16 except
                // -32768, which is far beyond anything the forward transform yields.
                for (auto& c : coeffs) c = static_cast<std::int16_t>(static_cast<int>(rng() % (2 * span + 1)) - span);
                // Every seventh case is all zeros, so the path where no level is nonzero and the
                // returned flag must be false is taken regularly.
                if (i % 7 == 0) coeffs.fill(0);
                // Both forms rewrite the coefficients in place (cost_test shows 26 becoming 30).
                // Two copies are therefore kept, and the rewritten coefficients are compared as
                // well as the levels.
                vp8::Coeffs scalar = coeffs, vector = coeffs;
                vp8::Levels scalar_levels{}, vector_levels{};
                // The two level arrays start from different fill values, 99 and -99. Any position
                // a form leaves unwritten then shows up as a mismatch.
                scalar_levels.fill(99);
                vector_levels.fill(-99);
                const bool scalar_nz = vp8::quantize_block(scalar, scalar_levels, *m);
                const bool vector_nz = lanes::quantize4x4(vector, vector_levels, *m);
                ASSERT_EQ(scalar_nz, vector_nz) << int{index} << " " << i;
                ASSERT_EQ(scalar_levels, vector_levels) << int{index} << " " << i;
                ASSERT_EQ(scalar, vector) << int{index} << " " << i;
                std::array<std::uint8_t, 28> pred{};
                for (auto& v : pred) v = static_cast<std::uint8_t>(rng() % 256);
                std::array<std::uint8_t, 20> want{}, got{};
                // Both inverse transforms read the untouched coeffs. The output is 4 rows at
                // stride 5 in 20 bytes; the fifth byte of each row stays 0 in both arrays, so the
                // whole arrays can be compared.
                vp8::idct_add4x4(coeffs, pred.data(), 7, want.data(), 5);
                lanes::idct_add(coeffs, pred.data(), 7, got.data(), 5);
                ASSERT_EQ(want, got) << int{index} << " " << i;
            }
        }
    }
}

TEST(WebpEncodeBlockLanes, RateTableMatchesResidualCost) {
    std::mt19937 rng(13);
    // The default probabilities and a set with the extremes 1 and 255.
    static vp8::CoeffProbs skewed{};
    // About a third of the entries come from the extremes 1 and 255, and the rest are uniform in
    // 1..255. No probability is 0.
    for (auto& t : skewed)
        for (auto& b : t)
            for (auto& c : b)
                for (auto& p : c) p = static_cast<std::uint8_t>(rng() % 3 == 0 ? (rng() % 2 ? 1 : 255) : 1 + rng() % 255);
    for (const vp8::CoeffProbs* probs : std::array<const vp8::CoeffProbs*, 2>{&kDefaultCoeffProbs, &skewed}) {
        const vp8::RateTable table(*probs);
        // Levels run up to 2099, past 2047, the last LEVEL_FIXED_COST entry cost_test checks. The
        // table's answer above that point is compared too.
        for (std::uint32_t v = 0; v < 2100; ++v) {
            for (int type = 0; type < 4; ++type) {
                for (int n = 0; n < 16; ++n) {
                    for (int ctx = 0; ctx < 3; ++ctx) {
                        // The table is indexed by coefficient position n, while the reference
                        // takes the probability row of n's band. table.level must therefore apply
                        // the kCoeffBands mapping itself.
                        const auto band = pictor::codecs::webp::native::vp8_tables::kCoeffBands[static_cast<std::size_t>(n)];
                        const std::uint32_t want = vp8::level_cost(v, (*probs)[static_cast<std::size_t>(type)][band][static_cast<std::size_t>(ctx)]);
                        ASSERT_EQ(table.level(type, n, ctx, v), want) << v << " " << type << " " << n << " " << ctx;
                    }
                }
            }
        }
        for (int i = 0; i < 20000; ++i) {
            vp8::Levels levels{};
            const int count = static_cast<int>(rng() % 17);
            for (int k = 0; k < count; ++k) {
                const int pick = static_cast<int>(rng() % 10);
                // The chance split is 10% up to 32767, 20% below 80 and 70% below 4. Random
                // positions may collide, so a block holds at most count nonzero levels, with count
                // in 0..16.
                const int magnitude = static_cast<int>(pick == 0 ? rng() % 32768 : pick < 3 ? rng() % 80 : rng() % 4);
                levels[rng() % 16] = static_cast<std::int16_t>(rng() % 2 ? magnitude : -magnitude);
            }
            const int type = static_cast<int>(rng() % 4), ctx = static_cast<int>(rng() % 3);
            // Blocks start at position 0 or 1 at random. Positions before first are ignored by
            // both cost forms alike.
            const int first = static_cast<int>(rng() % 2);
            ASSERT_EQ(table.residual(levels, first, type, ctx), vp8::residual_cost(levels, first, type, ctx, *probs)) << i;
        }
    }
}
