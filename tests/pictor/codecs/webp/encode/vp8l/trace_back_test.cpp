/*
 * Runs the lossless encoder's reference search in its call order over one RefWork: fill_chain,
 * lz77, an optional colour cache, then trace_backwards. Each traced stream is replayed the way a
 * decoder would, to show it gives back every pixel. The tests also check the fixed-point log2 and
 * population costs, and compare the cost estimate of the traced coding with the greedy coding it
 * starts from. Finally they check that the budget-checked trace equals the unchecked one and stops
 * with WorkBudgetExceeded when units run short.
 */
#include "pictor/codecs/webp/encode/vp8l/trace_back.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "pictor/codecs/webp/encode/budget.hpp"
#include "pictor/codecs/webp/native/lossless.hpp"

namespace vp8l = pictor::codecs::webp::encode::vp8l;
using pictor::codecs::webp::encode::Checked;
using pictor::codecs::webp::encode::Unchecked;
using vp8l::BackwardRef;
using Words = std::vector<std::uint32_t>;

namespace {

// Replays a stream (with its cache) into pixels.
Words replay_traced(const vp8l::BackwardRefs& refs, unsigned cache_bits) {
    // With cache_bits 0 the cache is empty and never touched. Otherwise every emitted pixel,
    // whether literal, cache hit or copied, is stored at its slot, as the decoder does.
    Words out, cache(cache_bits ? 1U << cache_bits : 0, 0);
    auto put = [&](std::uint32_t v) {
        out.push_back(v);
        if (cache_bits) cache[pictor::codecs::webp::native::lossless::cache_slot(v, cache_bits)] = v;
    };
    for (const BackwardRef r : refs) {
        if (r.tag() == BackwardRef::Literal) put(r.argb());
        if (r.tag() == BackwardRef::CacheIdx) put(cache.at(r.index()));
        if (r.tag() == BackwardRef::Copy) {
            EXPECT_GE(r.length(), 2U);
            EXPECT_LE(r.distance(), out.size());
            // A zero or too-large distance ends the replay with an empty result, so the comparison
            // fails instead of reading outside out.
            if (r.distance() == 0 || r.distance() > out.size()) return {};
            // Copying one pixel at a time lets a copy overlap itself: distance 1 with length 5
            // repeats the last pixel five times.
            for (std::uint32_t k = 0; k < r.length(); ++k) put(out[out.size() - r.distance()]);
        }
    }
    return out;
}

// Text-like rows with repeats at several distances, noise in between, and flat runs.
Words mixed(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Words px(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t v;
            // Rows 3, 10, 17 and so on are opaque noise. In other rows, 4-pixel bands where (x / 4
            // + y) % 5 is 0 take one of six colours on a flat background.
            if (y % 7 == 3) {
                v = rng() | 0xFF000000u;
            } else if ((x / 4 + y) % 5 == 0) {
                v = 0xFF000000u | ((x * 13 + y) % 6) * 0x203040u;
            } else {
                v = 0xFFF0F0F0u;
            }
            px[std::size_t{y} * w + x] = v;
        }
    }
    return px;
}

// Holds the greedy lz77 coding, the traced coding built from it, and the cache bits both use.
struct Traced {
    vp8l::BackwardRefs candidate, traced;
    std::uint8_t cache_bits;
};

Traced run(const Words& px, std::uint32_t w, std::uint8_t cache_bits) {
    vp8l::RefWork work;
    EXPECT_TRUE(vp8l::fill_chain(std::span<const std::uint32_t>(px), w, 80, work, Unchecked{}).has_value());
    Traced t{{}, {}, cache_bits};
    EXPECT_TRUE(vp8l::lz77(std::span<const std::uint32_t>(px), work.chain, t.candidate, Unchecked{}).has_value());
    // The cache rewrite goes into the candidate before tracing, and trace_backwards gets the same
    // cache bits.
    if (cache_bits) vp8l::apply_cache(px, t.candidate, cache_bits, work.cache);
    EXPECT_TRUE(vp8l::trace_backwards(std::span<const std::uint32_t>(px), w, work.chain, t.candidate, cache_bits,
                                      work.trace, t.traced, Unchecked{})
                    .has_value());
    return t;
}

}  // namespace

TEST(WebpLosslessTraceBack, FixedLog2AndPopulationCosts) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 0}, {1, 0}, {2, 1u << 23}, {255, 67061497}, {256, 8u << 23}, {4096, 12u << 23}, {65536, 16u << 23}};
    for (const auto& [v, want] : cases) EXPECT_EQ(vp8l::fixed_log2(v), want) << v;
    // Close to log2: below 4096 the low bits of v are dropped (within 1/64 bit); from 4096 a
    // first-order correction keeps it within a few hundred units.
    for (std::uint32_t v : {300U, 301U, 4095U, 4097U, 5000U, 65535U, 70000U, 1U << 30}) {
        const double exact = std::log2(static_cast<double>(v)) * 8388608.0;
        // 131072 is 2^17 units, 1/64 of a bit; the next check lets the result exceed the exact
        // value by at most one unit.
        EXPECT_NEAR(vp8l::fixed_log2(v), exact, v < 4096 ? 131072.0 : 200.0) << v;
        EXPECT_LE(vp8l::fixed_log2(v), exact + 1.0) << v;
    }
    Words counts = {0, 4, 4, 8};
    // Each count becomes log2(total / count) bits with a total of 16. So 4 costs 2 bits, 8 costs 1
    // bit, and 0 is charged log2 16 = 4 bits.
    vp8l::population_cost_in_place(counts);
    EXPECT_EQ(counts, (Words{4u << 23, 2u << 23, 2u << 23, 1u << 23}));
    Words single = {0, 9, 0};  // fewer than two used symbols: all free
    vp8l::population_cost_in_place(single);
    EXPECT_EQ(single, (Words{0, 0, 0}));
}

// The traced coding replays to the pixels, with and without a colour cache; on most of these
// pictures its estimate is below the greedy coding it was built from.
TEST(WebpLosslessTraceBack, TracedStreamsReplayAndMostlyCostLess) {
    std::vector<std::uint32_t> histogram;
    int better = 0, worse = 0;
    for (const auto& [w, h] : {std::pair{1U, 1U}, {2U, 1U}, {1U, 40U}, {64U, 33U}, {300U, 40U}}) {
        for (const std::uint8_t bits : {0, 3, 10}) {
            const Words px = mixed(w, h, w + h + bits);
            const Traced t = run(px, w, bits);
            EXPECT_EQ(replay_traced(t.traced, bits), px) << w << "x" << h << " cache " << int{bits};
            const std::uint64_t before = vp8l::estimated_bits(t.candidate, bits, histogram);
            const std::uint64_t after = vp8l::estimated_bits(t.traced, bits, histogram);
            // Only the 64 x 33 and 300 x 40 pictures vote, three cache sizes each, for six votes
            // in all.
            if (w * h > 1000) (after < before ? better : worse) += 1;
        }
    }
    EXPECT_GT(better, worse);
    // One pixel: one literal, or a cache hit for transparent black (the cache starts zeroed).
    const Traced one = run({0xFF102030u}, 1, 0);
    EXPECT_EQ(one.traced, (vp8l::BackwardRefs{BackwardRef::literal(0xFF102030u)}));
    // The zeroed cache holds 0 in every slot, so pixel 0 codes as a hit.
    const Traced zero = run({0u}, 1, 2);
    ASSERT_EQ(zero.traced.size(), 1U);
    EXPECT_EQ(zero.traced[0].tag(), BackwardRef::CacheIdx);
}

// Long flat runs push copies far longer than the interval limit allows to track; the path
// still covers every pixel and codes the runs as copies.
TEST(WebpLosslessTraceBack, LongRunsAndManyIntervals) {
    Words px;
    std::mt19937 rng(3);
    // 600 blocks, each a flat run of 12 to 51 pixels followed by three random ones, then 9000
    // equal pixels; the total is cut to a multiple of the width 100.
    for (int block = 0; block < 600; ++block) {
        const std::uint32_t c = rng() | 0xFF000000u;
        const std::size_t len = 12 + rng() % 40;
        px.insert(px.end(), len, c);
        for (int k = 0; k < 3; ++k) px.push_back(rng() | 0xFF000000u);
    }
    px.insert(px.end(), 9000, 0xFF123456u);
    const std::uint32_t w = 100;
    px.resize(px.size() / w * w);
    const Traced t = run(px, w, 0);
    EXPECT_EQ(replay_traced(t.traced, 0), px);
    std::size_t copies = 0;
    for (const BackwardRef r : t.traced) copies += r.tag() == BackwardRef::Copy;
    // There must be more copies than blocks and under one token per four pixels.
    EXPECT_GT(copies, 600U);
    EXPECT_LT(t.traced.size(), px.size() / 4);
}

TEST(WebpLosslessTraceBack, BudgetedFormMatches) {
    const Words px = mixed(80, 30, 9);
    vp8l::RefWork a, b;
    vp8l::BackwardRefs cand, plain, checked;
    ASSERT_TRUE(vp8l::fill_chain(std::span<const std::uint32_t>(px), 80, 80, a, Unchecked{}).has_value());
    ASSERT_TRUE(vp8l::lz77(std::span<const std::uint32_t>(px), a.chain, cand, Unchecked{}).has_value());
    ASSERT_TRUE(vp8l::trace_backwards(std::span<const std::uint32_t>(px), 80, a.chain, cand, 0, a.trace, plain,
                                      Unchecked{})
                    .has_value());
    // The unlimited token spends nothing but counts units; half of that count then sets the short
    // budget, which must run out before the trace ends.
    const pictor::WorkBudgetToken unlimited(0, pictor::ResourceLimit::Unlimited);
    ASSERT_TRUE(vp8l::trace_backwards(std::span<const std::uint32_t>(px), 80, a.chain, cand, 0, b.trace, checked,
                                      Checked{&unlimited})
                    .has_value());
    EXPECT_EQ(plain, checked);
    const pictor::WorkBudgetToken short_budget(unlimited.tick() / 2, pictor::ResourceLimit::EncodeWorkUnits);
    vp8l::BackwardRefs stopped_out;
    auto stopped = vp8l::trace_backwards(std::span<const std::uint32_t>(px), 80, a.chain, cand, 0, b.trace,
                                         stopped_out, Checked{&short_budget});
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().kind(), pictor::codecs::error::CodecError::Kind::WorkBudgetExceeded);
}
