#include "pictor/codecs/webp/encode/vp8l/backward_refs.hpp"

#include <gtest/gtest.h>

#include <random>

#include "pictor/codecs/webp/encode/budget.hpp"
#include "pictor/codecs/webp/native/lossless.hpp"

namespace vp8l = pictor::codecs::webp::encode::vp8l;
using pictor::codecs::webp::encode::Unchecked;
using vp8l::BackwardRef;

namespace {

// Replays a stream (with its cache) into pixels.
std::vector<std::uint32_t> replay(const vp8l::BackwardRefs& refs, unsigned cache_bits) {
    std::vector<std::uint32_t> out, cache(cache_bits ? 1U << cache_bits : 0, 0);
    auto put = [&](std::uint32_t v) {
        out.push_back(v);
        if (cache_bits) cache[pictor::codecs::webp::native::lossless::cache_slot(v, cache_bits)] = v;
    };
    for (const BackwardRef r : refs) {
        if (r.tag() == BackwardRef::Literal) put(r.argb());
        if (r.tag() == BackwardRef::CacheIdx) put(cache.at(r.index()));
        if (r.tag() == BackwardRef::Copy) {
            EXPECT_LE(r.distance(), out.size());
            for (std::uint32_t k = 0; k < r.length(); ++k) put(out[out.size() - r.distance()]);
        }
    }
    return out;
}

}  // namespace

// plane_code inverts the decoder's distance mapping for the neighbourhood, and beyond it
// adds 120.
TEST(WebpLosslessBackwardRefs, PlaneCodeInvertsTheDecoder) {
    for (const std::uint32_t width : {1U, 3U, 9U, 64U, 1000U}) {
        for (std::uint64_t d = 1; d < 9 * std::uint64_t{width} + 20; ++d) {
            const std::uint64_t code = vp8l::plane_code(width, d);
            EXPECT_EQ(pictor::codecs::webp::native::lossless::plane_distance(code, width), d) << width << " " << d;
        }
    }
    EXPECT_EQ(vp8l::plane_code(1, 8), 128U);  // width 1: (0, 8) is outside the map
    EXPECT_EQ(vp8l::plane_code(1000, 1), 2U);
    EXPECT_EQ(vp8l::plane_code(1000, 1000), 1U);
}

TEST(WebpLosslessBackwardRefs, PrefixCodes) {
    const std::tuple<std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t> cases[] = {
        {1, 0, 0, 0}, {4, 3, 0, 0}, {5, 4, 1, 0}, {6, 4, 1, 1}, {7, 5, 1, 0}, {4095, 23, 10, 1022}, {4096, 23, 10, 1023},
    };
    for (const auto& [v, code, bits, value] : cases) {
        const auto p = vp8l::prefix_code(v);
        EXPECT_EQ(p.code, code) << v;
        EXPECT_EQ(p.extra_bits, bits) << v;
        EXPECT_EQ(p.extra_value, value) << v;
    }
}

// Every candidate covers the image exactly, copies stay within 4095 and behind the position.
TEST(WebpLosslessBackwardRefs, CandidatesReplayToThePixels) {
    std::mt19937 rng(2);
    std::vector<std::vector<std::uint32_t>> images;
    images.push_back({0x11223344});
    images.push_back({5, 5});
    images.push_back(std::vector<std::uint32_t>(9000, 0xFF0000FF));  // runs longer than 4095
    std::vector<std::uint32_t> mixed(64 * 40);
    for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = i % 13 < 4 ? rng() % 4 : (i >= 64 ? mixed[i - 64] : 7);
    images.push_back(mixed);
    std::vector<std::uint32_t> noise(3000);
    for (auto& v : noise) v = rng();
    images.push_back(noise);
    for (const auto& px : images) {
        const std::uint32_t width = px.size() == 64 * 40 ? 64 : static_cast<std::uint32_t>(px.size());
        for (const bool is_main : {true, false}) {
            vp8l::RefWork work;
            ASSERT_TRUE(vp8l::candidates(std::span<const std::uint32_t>(px), width, is_main, 80, 11, work, Unchecked{}));
            ASSERT_EQ(work.candidates.size(), 1U);
            const auto& c = work.candidates[0];
            if (!is_main) {
                EXPECT_EQ(c.cache_bits, 0);
            }
            for (const BackwardRef r : c.refs) {
                if (r.tag() == BackwardRef::Copy) {
                    EXPECT_LE(r.length(), vp8l::kMaxCopyLength);
                }
            }
            EXPECT_EQ(replay(c.refs, c.cache_bits), px);
        }
    }
    // A uniform run: one literal, then copies of distance 1 and length 4095.
    vp8l::RefWork work;
    const std::vector<std::uint32_t> flat(1 + 2 * 4095, 3);
    ASSERT_TRUE(vp8l::rle(std::span<const std::uint32_t>(flat), 1 + 2 * 4095, work.work, Unchecked{}));
    ASSERT_EQ(work.work.size(), 3U);
    EXPECT_EQ(work.work[1], BackwardRef::copy(1, 4095));
    EXPECT_EQ(work.work[2], BackwardRef::copy(1, 4095));
}

// The chosen cache size and the estimate come from counting the stream as if cached; the
// estimate equals that of the rewritten stream.
TEST(WebpLosslessBackwardRefs, CacheChoiceMatchesTheRewrittenStream) {
    std::mt19937 rng(4);
    std::vector<std::uint32_t> px(48 * 32);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = (rng() % 9) * 0x01030507u + (i % 48 > 40 ? rng() % 3 : 0);
    vp8l::RefWork work;
    ASSERT_TRUE(vp8l::candidates(std::span<const std::uint32_t>(px), 48, true, 80, 11, work, Unchecked{}));
    const auto& c = work.candidates[0];
    EXPECT_GT(c.cache_bits, 0);
    std::vector<std::uint32_t> h;
    EXPECT_EQ(vp8l::estimated_bits(c.refs, c.cache_bits, h), c.estimate);
    EXPECT_EQ(replay(c.refs, c.cache_bits), px);
}

// The one-pass counts of every cache size equal counting each size on its own: streams of
// repeated, fresh and copied colours, with cache sizes up to 11 bits.
TEST(WebpLosslessBackwardRefs, CacheSizeCountsMatchOneSizeAtATime) {
    std::mt19937 rng(5);
    struct Case {
        std::size_t length;
        std::uint32_t palette;  // distinct colours drawn from (0: any colour)
        unsigned hi;
    };
    const Case cases[] = {{1, 0, 11}, {40, 3, 4}, {500, 20, 11}, {2000, 0, 11}, {2000, 300, 9}, {300, 2, 0}};
    for (const Case& c : cases) {
        std::vector<std::uint32_t> px;
        vp8l::BackwardRefs refs;
        while (px.size() < c.length) {
            if (px.size() > 4 && rng() % 4 == 0) {
                const std::uint32_t d = 1 + rng() % static_cast<std::uint32_t>(px.size());
                const std::uint32_t len = 1 + rng() % 9;
                for (std::uint32_t k = 0; k < len; ++k) px.push_back(px[px.size() - d]);
                refs.push_back(BackwardRef::copy(d, len));
            } else {
                const std::uint32_t v = c.palette ? 0xFF000000u | (rng() % c.palette) * 0x010203u : rng();
                px.push_back(v);
                refs.push_back(BackwardRef::literal(v));
            }
        }
        vp8l::RefWork all, one;
        vp8l::count_cache_sizes(std::span<const std::uint32_t>(px), refs, c.hi, all);
        ASSERT_GE(all.cache_histograms.size(), c.hi + 1);
        for (unsigned t = 0; t <= c.hi; ++t) {
            vp8l::count_with_cache(std::span<const std::uint32_t>(px), refs, t, false, one);
            EXPECT_EQ(all.cache_histograms[t], one.histogram) << c.length << " " << t;
        }
    }
}
