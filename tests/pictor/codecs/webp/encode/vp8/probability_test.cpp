// Token statistics and the keep-or-update choice of the adapted probabilities.
#include "pictor/codecs/webp/encode/vp8/probability.hpp"

#include <gtest/gtest.h>

#include "pictor/codecs/webp/native/vp8_tables.hpp"

namespace enc = pictor::codecs::webp::encode;
namespace vp8 = enc::vp8;
namespace tables = pictor::codecs::webp::native::vp8_tables;

namespace {

std::uint32_t ones(std::uint32_t w) { return w & 0xffffU; }
std::uint32_t total(std::uint32_t w) { return w >> 16; }

}  // namespace

TEST(WebpEncodeProbability, RecordBitHalvesFullWords) {
    std::uint32_t w = (65534U << 16) | 1001U;
    vp8::record_bit(w, true);
    EXPECT_EQ(total(w), 32768U);
    EXPECT_EQ(ones(w), 502U);
    w = (65534U << 16) | 1001U;
    vp8::record_bit(w, false);
    EXPECT_EQ(ones(w), 501U);
    w = 0;
    vp8::record_bit(w, false);
    EXPECT_EQ(w, 1U << 16);
}

TEST(WebpEncodeProbability, RecordBlockWalksTheTokenTree) {
    // Type 3 from position 0, context 1: levels 0, -1, 3, 40 then end of block.
    vp8::TokenStats s{};
    vp8::Levels levels{};
    levels[1] = -1;
    levels[2] = 3;
    levels[3] = 40;
    EXPECT_TRUE(vp8::record_block(s, levels, 0, 3, 1, false));
    const auto& t = s[3];
    // Position 0 (band 0, ctx 1): not the end, a zero.
    EXPECT_EQ(t[0][1][0], (1U << 16) | 1U);
    EXPECT_EQ(t[0][1][1], 1U << 16);
    // Position 1 (band 1, ctx 0 after the zero): no node-0 decision, a 1.
    EXPECT_EQ(t[1][0][0], 0U);
    EXPECT_EQ(t[1][0][1], (1U << 16) | 1U);
    EXPECT_EQ(t[1][0][2], 1U << 16);
    // Position 2 (band 2, ctx 1): 3 = not end, non-zero, >= 2, <= 4, not 2, not 4.
    for (int n : {0, 1, 2, 4}) EXPECT_EQ(t[2][1][static_cast<std::size_t>(n)], (1U << 16) | 1U) << n;
    EXPECT_EQ(t[2][1][3], 1U << 16);
    EXPECT_EQ(t[2][1][5], 1U << 16);
    // Position 3 (band 3, ctx 2): 40 goes past nodes 3, 6 and 8 and is category 5 at node 10.
    for (int n : {3, 6, 8}) EXPECT_EQ(t[3][2][static_cast<std::size_t>(n)], (1U << 16) | 1U) << n;
    EXPECT_EQ(t[3][2][10], 1U << 16);
    EXPECT_EQ(t[3][2][9], 0U);
    // End of block at position 4 (band 6, ctx 2).
    EXPECT_EQ(t[6][2][0], 1U << 16);
    // With the flag the category 5-or-6 decision lands on node 9.
    vp8::TokenStats f{};
    EXPECT_TRUE(vp8::record_block(f, levels, 0, 3, 1, true));
    EXPECT_EQ(f[3][3][2][10], 0U);
    EXPECT_EQ(f[3][3][2][9], 1U << 16);
    // An empty block records one end of block at its first position; a level at 15 none.
    vp8::TokenStats e{};
    EXPECT_FALSE(vp8::record_block(e, vp8::Levels{}, 1, 0, 2, false));
    EXPECT_EQ(e[0][1][2][0], 1U << 16);
    vp8::Levels last{};
    last[15] = 1;
    vp8::TokenStats l{};
    EXPECT_TRUE(vp8::record_block(l, last, 0, 2, 0, false));
    EXPECT_EQ(total(l[2][7][0][0]), 0U);
    EXPECT_EQ(total(l[2][7][0][1]), 1U);
}

TEST(WebpEncodeProbability, KeepOrUpdate) {
    // Unreached entries keep their default.
    EXPECT_FALSE(vp8::choose_probability(0, 0, 128, 255).updated);
    // Many decisions far from the default pay for the update; the new value is
    // 255 - nb * 255 / total.
    const auto e = vp8::choose_probability(900, 1000, 200, 200);
    EXPECT_TRUE(e.updated);
    EXPECT_EQ(e.probability, 255 - 900 * 255 / 1000);
    // Few decisions do not.
    EXPECT_FALSE(vp8::choose_probability(3, 4, 200, 250).updated);
}

TEST(WebpEncodeProbability, AdaptCountsWhatTheWriterCodes) {
    // All-zero 16x16 macroblocks: only end-of-block decisions, so every ones count is 0 and
    // any updated entry gets 255.
    std::vector<vp8::MacroblockDecision> d(120);
    for (std::size_t i = 0; i < d.size(); ++i) {
        d[i].mb_x = static_cast<std::uint32_t>(i % 12);
        d[i].mb_y = static_cast<std::uint32_t>(i / 12);
    }
    auto a = vp8::adapt_coefficients(d, d.size(), 12, false, enc::Unchecked{});
    ASSERT_TRUE(a.has_value());
    bool some = false;
    for (std::size_t t = 0; t < 4; ++t)
        for (std::size_t b = 0; b < 8; ++b)
            for (std::size_t c = 0; c < 3; ++c)
                for (std::size_t n = 0; n < 11; ++n) {
                    if (a->updated[t][b][c][n]) {
                        some = true;
                        EXPECT_EQ(a->probabilities[t][b][c][n], 255);
                        EXPECT_EQ(n, 0U);
                    } else {
                        EXPECT_EQ(a->probabilities[t][b][c][n], tables::kDefaultCoeffProbs[t][b][c][n]);
                    }
                }
    EXPECT_TRUE(some);
    // Counting fewer macroblocks changes the statistics: give the later ones levels and
    // compare the first 50 with all of them.
    const auto zero50 = vp8::adapt_coefficients(d, 50, 12, false, enc::Unchecked{});
    for (std::size_t i = 50; i < d.size(); ++i) d[i].uv_levels[0][0] = 3;
    const auto first50 = vp8::adapt_coefficients(d, 50, 12, false, enc::Unchecked{});
    const auto all = vp8::adapt_coefficients(d, d.size(), 12, false, enc::Unchecked{});
    EXPECT_TRUE(first50->probabilities == zero50->probabilities);
    EXPECT_TRUE(all->probabilities != a->probabilities);
    // One check per 1024 entries decided: 1056 entries make one.
    const pictor::WorkBudgetToken counter(0, pictor::ResourceLimit::Unlimited);
    ASSERT_TRUE(vp8::adapt_coefficients(d, d.size(), 12, false, enc::Checked{&counter}).has_value());
    EXPECT_EQ(counter.tick(), 1U);
}
