// 4x4 luma: predictions, mode costs and the per-macroblock search.
#include "pictor/codecs/webp/encode/vp8/intra4.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "pictor/codecs/webp/encode/vp8/analysis.hpp"
#include "pictor/codecs/webp/encode/vp8/frame.hpp"
#include "pictor/cpu_clones.hpp"
#include "pictor/work_budget_token.hpp"

namespace enc = pictor::codecs::webp::encode;
namespace vp8 = enc::vp8;
using pictor::codecs::webp::native::vp8_tables::kDefaultCoeffProbs;

namespace {

vp8::Intra4Input first_macroblock(const std::array<std::uint8_t, 256>& src) {
    vp8::Intra4Input in;
    in.src = &src;
    in.top.fill(127);
    in.top_right.fill(127);
    in.left.fill(129);
    in.corner = 127;
    return in;
}

}  // namespace

TEST(WebpEncodeIntra4, ModeCostsFollowTheTree) {
    const auto& c = vp8::intra4_mode_costs();
    EXPECT_EQ(c[0][0][0], 40);
    EXPECT_EQ(c[0][0][1], 1151);
    EXPECT_EQ(c[0][0][4], 2103);  // RD in the encoder's numbering
    // Every context's ten costs describe one probability distribution: the implied
    // probabilities 2^(-cost/256) add up to about 1 (the cost table is coarse).
    for (std::size_t above = 0; above < 10; ++above) {
        for (std::size_t left = 0; left < 10; ++left) {
            double total = 0;
            for (std::size_t m = 0; m < 10; ++m) total += std::exp2(-c[above][left][m] / 256.0);
            EXPECT_NEAR(total, 1.0, 0.08) << above << " " << left;
        }
    }
}

TEST(WebpEncodeIntra4, Predictions) {
    std::array<std::uint8_t, 16> out{};
    // First block of the frame: nothing above (127), nothing to the left (129).
    const std::array<std::uint8_t, 8> none_above = {127, 127, 127, 127, 127, 127, 127, 127};
    const std::array<std::uint8_t, 4> none_left = {129, 129, 129, 129};
    const std::pair<std::uint8_t, int> flat[] = {{0, 128}, {1, 129}, {2, 127}, {3, 129}};
    for (const auto& [mode, value] : flat) {
        vp8::predict4(out, mode, none_above, none_left, 127);
        for (const auto v : out) ASSERT_EQ(v, value) << int(mode);
    }
    // Diagonals in the encoder's numbering: RD 4 runs down-right from the corner, LD 6 reads
    // the above-right samples, HU 9 ends on the last left sample.
    const std::array<std::uint8_t, 8> above = {10, 20, 30, 40, 50, 60, 70, 80};
    const std::array<std::uint8_t, 4> left = {1, 2, 3, 4};
    struct Case {
        std::uint8_t mode;
        std::size_t at;
        int value;
    };
    const Case cases[] = {
        {4, 0, 5},    // AVG3(I, X, A) = (1 + 10 + 10 + 2) >> 2
        {4, 12, 3},   // AVG3(L, K, J)
        {6, 0, 20},   // AVG3(A, B, C)
        {6, 15, 78},  // AVG3(G, H, H)
        {9, 15, 4},   // L
    };
    for (const Case& c : cases) {
        vp8::predict4(out, c.mode, above, left, 5);
        EXPECT_EQ(out[c.at], c.value) << int(c.mode) << " at " << c.at;
    }
}

TEST(WebpEncodeIntra4, SearchOfOneMacroblock) {
    // A vertical ramp: the vertical-edge-friendly modes win inside, and the totals are the
    // sums of the blocks' parts.
    std::array<std::uint8_t, 256> src{};
    for (std::size_t i = 0; i < 256; ++i) src[i] = static_cast<std::uint8_t>(40 + 9 * (i % 16) + ((i / 16) % 3));
    const vp8::SegmentMatrices m = vp8::segment_matrices(30, -2, 0);
    const auto& costs = vp8::intra4_mode_costs();
    for (const std::uint8_t method : {0, 4}) {
        vp8::Intra4Choice choice;
        const vp8::Intra4Input in = first_macroblock(src);
        ASSERT_TRUE(vp8::search4(choice, in, m, kDefaultCoeffProbs, method, enc::Unchecked{}).has_value());
        std::uint32_t mode_cost = vp8::kIntra4StartCost;
        for (std::size_t k = 0; k < 16; ++k) {
            const std::uint8_t above = k < 4 ? 0 : choice.modes[k - 4];
            const std::uint8_t left = k % 4 == 0 ? 0 : choice.modes[k - 1];
            ASSERT_LT(choice.modes[k], 10);
            mode_cost += costs[above][left][choice.modes[k]];
            const bool any = std::any_of(choice.levels[k].begin(), choice.levels[k].end(), [](auto v) { return v != 0; });
            EXPECT_EQ((choice.nz >> k) & 1U, any ? 1U : 0U) << k;
        }
        EXPECT_EQ(choice.mode_cost, mode_cost) << int(method);
        EXPECT_EQ(choice.score, 256ULL * (choice.distortion + choice.spectral_distortion) +
                                    std::uint64_t(m.lambda_mode) * (choice.mode_cost + choice.rate));
        // Inside the ramp a block predicted from the reconstruction above it costs little:
        // the last block row does not pick DC.
        for (std::size_t k = 12; k < 16; ++k) EXPECT_NE(choice.modes[k], 0) << int(method) << " " << k;
    }
}

TEST(WebpEncodeIntra4, BudgetedSearchChargesEveryStep) {
    std::array<std::uint8_t, 256> src{};
    for (std::size_t i = 0; i < 256; ++i) src[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 3));
    const vp8::SegmentMatrices m = vp8::segment_matrices(40, -2, 0);
    const vp8::Intra4Input in = first_macroblock(src);
    for (const std::uint8_t method : {0, 2}) {
        vp8::Intra4Choice plain, counted;
        ASSERT_TRUE(vp8::search4(plain, in, m, kDefaultCoeffProbs, method, enc::Unchecked{}).has_value());
        const pictor::WorkBudgetToken counter(0, pictor::ResourceLimit::Unlimited);
        ASSERT_TRUE(vp8::search4(counted, in, m, kDefaultCoeffProbs, method, enc::Checked{&counter}).has_value());
        EXPECT_EQ(plain.modes, counted.modes);
        EXPECT_EQ(plain.score, counted.score);
        // At least the transforms of one candidate per block, and a check per finished block.
        EXPECT_GT(counter.tick(), 16U * (8 + 8 + 1));
        const pictor::WorkBudgetToken short_budget(counter.tick() - 1, pictor::ResourceLimit::EncodeWorkUnits);
        auto r = vp8::search4(counted, in, m, kDefaultCoeffProbs, method, enc::Checked{&short_budget});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), pictor::codecs::error::CodecError::Kind::WorkBudgetExceeded);
    }
}

TEST(WebpEncodeIntra4, FrameChoosesBetweenSixteenAndFour) {
    // Left half fine detail, right half flat: at method 4 detail goes to 4x4
    // luma and the flat part stays 16x16; at method 0 the analysis' texture flag decides.
    const std::uint32_t w = 64, h = 32;
    std::vector<std::uint8_t> y(w * h), u(w * h / 4, 128), v(w * h / 4, 128);
    for (std::uint32_t r = 0; r < h; ++r) {
        for (std::uint32_t c = 0; c < w; ++c) {
            y[r * w + c] = c < 32 ? static_cast<std::uint8_t>(((c / 2 + r / 3) % 2) * 150 + (c * r) % 40)
                                  : std::uint8_t{90};
        }
    }
    const vp8::PaddedPlanes planes{y, u, v, w, h};
    for (const std::uint8_t method : {0, 4}) {
        auto a = vp8::analyze(planes, 75, method, enc::Unchecked{});
        ASSERT_TRUE(a.has_value());
        auto d = vp8::select_frame(planes, *a, {75.0, method}, enc::Unchecked{});
        ASSERT_TRUE(d.has_value());
        ASSERT_EQ(d->size(), 8U);
        for (const auto& mb : *d) {
            if (method == 0) {
                EXPECT_EQ(mb.intra4, a->macroblocks[mb.mb_y * 4 + mb.mb_x].textured == 1);
            } else if (mb.mb_x == 0 || mb.mb_x == 1) {
                EXPECT_TRUE(mb.intra4) << mb.mb_x << "," << mb.mb_y;
            } else if (mb.mb_x == 3) {
                EXPECT_FALSE(mb.intra4) << mb.mb_x << "," << mb.mb_y;
            }
        }
    }
}

// Without a budget the search takes the ten candidates of a block side by side and keeps the
// first of the lowest score; the counted search (the same with a budget) walks them one by one
// with its early exits. Both must make the same choice in every detail, at every instruction
// level, for textured, smooth and extreme macroblocks with arbitrary neighbours.
TEST(WebpEncodeIntra4, CandidatesSideBySideChooseAsOneByOne) {
    std::mt19937 rng(31);
    const pictor::WorkBudgetToken unlimited(0, pictor::ResourceLimit::Unlimited);
    for (int i = 0; i < 60; ++i) {
        std::array<std::uint8_t, 256> src{};
        const int style = i % 4;
        for (std::size_t k = 0; k < 256; ++k) {
            const int ramp = static_cast<int>(k % 16) * 7 + static_cast<int>(k / 16) * 3;
            src[k] = static_cast<std::uint8_t>(style == 0   ? rng() % 256
                                               : style == 1 ? std::clamp(ramp + static_cast<int>(rng() % 7), 0, 255)
                                               : style == 2 ? (rng() % 2 ? 255 : 0)
                                                            : 120 + rng() % 3);
        }
        vp8::Intra4Input in;
        in.src = &src;
        for (auto& v : in.top) v = static_cast<std::uint8_t>(rng() % 256);
        for (auto& v : in.top_right) v = static_cast<std::uint8_t>(rng() % 256);
        for (auto& v : in.left) v = static_cast<std::uint8_t>(rng() % 256);
        in.corner = static_cast<std::uint8_t>(rng() % 256);
        for (std::size_t k = 0; k < 4; ++k) {
            in.top_nz[k] = static_cast<std::uint8_t>(rng() % 2);
            in.left_nz[k] = static_cast<std::uint8_t>(rng() % 2);
            in.top_modes[k] = static_cast<std::uint8_t>(rng() % 10);
            in.left_modes[k] = static_cast<std::uint8_t>(rng() % 10);
        }
        const std::uint8_t index = static_cast<std::uint8_t>((i * 37) % 128);
        const vp8::SegmentMatrices m = vp8::segment_matrices(index, 0, 0);
        const vp8::RateTable rates(kDefaultCoeffProbs);
        const std::uint8_t method = static_cast<std::uint8_t>(2 + i % 4);
        vp8::Intra4Choice one_by_one;
        ASSERT_TRUE(vp8::search4(one_by_one, in, m, rates, method, enc::Checked{&unlimited}).has_value());
        for (const auto cap :
             {pictor::cpu::Level::Baseline, pictor::cpu::Level::X86_64_V3, pictor::cpu::Level::X86_64_V4}) {
            pictor::cpu::cap_level_for_tests(cap);
            vp8::Intra4Choice side_by_side;
            ASSERT_TRUE(vp8::search4(side_by_side, in, m, rates, method, enc::Unchecked{}).has_value());
            const std::string at = std::to_string(i) + " level " + std::to_string(static_cast<int>(cap));
            EXPECT_EQ(side_by_side.modes, one_by_one.modes) << at;
            EXPECT_EQ(side_by_side.levels, one_by_one.levels) << at;
            EXPECT_EQ(side_by_side.reconstruction, one_by_one.reconstruction) << at;
            EXPECT_EQ(side_by_side.score, one_by_one.score) << at;
            EXPECT_EQ(side_by_side.distortion, one_by_one.distortion) << at;
            EXPECT_EQ(side_by_side.spectral_distortion, one_by_one.spectral_distortion) << at;
            EXPECT_EQ(side_by_side.mode_cost, one_by_one.mode_cost) << at;
            EXPECT_EQ(side_by_side.rate, one_by_one.rate) << at;
            EXPECT_EQ(side_by_side.nz, one_by_one.nz) << at;
        }
        pictor::cpu::cap_level_for_tests(pictor::cpu::Level::X86_64_V4);
    }
}

// On this macroblock DC and VE score exactly the same on block 0 (found by search: quantiser
// index 10, modes VL above and VR to the left, both neighbours with non-zero levels): the lower
// mode, DC, stays the choice, one by one and side by side, at every instruction level.
TEST(WebpEncodeIntra4, EqualScoresKeepTheLowerMode) {
    std::array<std::uint8_t, 256> src{};
    src.fill(103);
    const std::uint8_t block0[16] = {104, 104, 104, 103, 103, 103, 104, 104, 103, 103, 103, 103, 103, 103, 104, 103};
    for (std::size_t i = 0; i < 16; ++i) src[(i / 4) * 16 + i % 4] = block0[i];
    vp8::Intra4Input in;
    in.src = &src;
    const std::uint8_t above[8] = {104, 103, 104, 103, 103, 104, 103, 103};
    in.top.fill(103);
    std::copy(std::begin(above), std::end(above), in.top.begin());
    in.top_right.fill(103);
    const std::uint8_t left[4] = {103, 104, 104, 104};
    in.left.fill(103);
    std::copy(std::begin(left), std::end(left), in.left.begin());
    in.corner = 103;
    in.top_modes = {7, 0, 0, 0};
    in.left_modes = {5, 0, 0, 0};
    in.top_nz = {1, 0, 0, 0};
    in.left_nz = {1, 0, 0, 0};
    const vp8::SegmentMatrices m = vp8::segment_matrices(10, 0, 0);
    const vp8::RateTable rates(kDefaultCoeffProbs);
    const pictor::WorkBudgetToken unlimited(0, pictor::ResourceLimit::Unlimited);
    vp8::Intra4Choice one_by_one;
    ASSERT_TRUE(vp8::search4(one_by_one, in, m, rates, 4, enc::Checked{&unlimited}).has_value());
    EXPECT_EQ(one_by_one.modes[0], 0);
    for (const auto cap :
         {pictor::cpu::Level::Baseline, pictor::cpu::Level::X86_64_V3, pictor::cpu::Level::X86_64_V4}) {
        pictor::cpu::cap_level_for_tests(cap);
        vp8::Intra4Choice side_by_side;
        ASSERT_TRUE(vp8::search4(side_by_side, in, m, rates, 4, enc::Unchecked{}).has_value());
        EXPECT_EQ(side_by_side.modes, one_by_one.modes) << static_cast<int>(cap);
        EXPECT_EQ(side_by_side.score, one_by_one.score) << static_cast<int>(cap);
    }
    pictor::cpu::cap_level_for_tests(pictor::cpu::Level::X86_64_V4);
}
