#include "pictor/codecs/gif/nearest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "pictor/codecs/gif/median_cut.hpp"
#include "pictor/codecs/gif/prepare.hpp"
#include "tests/pictor/test_support.hpp"

using pictor::codecs::error::CodecError;
using pictor::codecs::gif::median_cut::pixel_hash;
using pictor::codecs::gif::median_cut::Rgb;
using pictor::codecs::gif::nearest::NearestHistogram;
using pictor::codecs::gif::nearest::quantize_rgb_nearest;
using pictor::codecs::gif::nearest::record_rgb_nearest_color;
using pictor::codecs::gif::prepare::prepare_image_with_token;
using pictor::types::ImageMode;
using pictor_test::Bytes;
using pictor_test::image_of;

namespace {

void put(Bytes& px, Rgb c, std::size_t times) {
    for (std::size_t i = 0; i < times; ++i) px.insert(px.end(), c.begin(), c.end());
}

Rgb entry(const Bytes& palette, std::uint8_t index) {
    return {palette[3 * index], palette[3 * index + 1], palette[3 * index + 2]};
}

}  // namespace

// The histogram is keyed by the hash; were two colours to share one, the second would be
// counted as the first. No two 24-bit colours do: even the hashes' low 24 bits all differ.
TEST(GifNearest, PixelHashIsOneToOneOnAllColours) {
    std::vector<std::uint8_t> seen(std::size_t{1} << 21, 0);  // one bit per low-24-bit value
    std::uint32_t repeats = 0;
    for (std::uint32_t c = 0; c < (1u << 24); ++c) {
        const std::uint32_t h = pixel_hash({static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                            static_cast<std::uint8_t>(c)}) & 0xFFFFFF;
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << (h & 7));
        repeats += (seen[h >> 3] & bit) != 0;
        seen[h >> 3] |= bit;
    }
    EXPECT_EQ(repeats, 0u);
}

TEST(GifNearest, HistogramKeepsFirstAppearanceAcrossGrowth) {
    NearestHistogram h;
    std::vector<Rgb> order;
    for (std::uint32_t i = 0; i < 20000; ++i) {
        const Rgb c{static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i >> 4), static_cast<std::uint8_t>(i >> 11)};
        record_rgb_nearest_color(h, c);
        record_rgb_nearest_color(h, c);
        order.push_back(c);  // distinct for i below 2^15
    }
    ASSERT_EQ(h.colours.size(), 20000u);
    for (std::size_t i = 0; i < h.colours.size(); ++i) {
        ASSERT_EQ(h.colours[i], order[i]) << i;
        ASSERT_EQ(h.counts[i], 2u) << i;
        ASSERT_EQ(h.position(order[i]), i) << i;
    }
}

// 254 heavy colours far from the near ones (green 64 and up) and three near colours on the red
// axis: 257 colours, so 256 boxes, and the one box of two colours is the lightest pair. The
// table gives each near colour's count and the entry its pixels must show.
TEST(GifNearest, BoxMeansAndOwnBoxTies) {
    struct Near {
        std::uint8_t red;
        std::size_t count;
        std::uint8_t entry_red;
    };
    struct Case {
        const char* what;
        std::vector<Near> near;
    };
    const Case cases[] = {
        {"10 and 11 once each: the mean 10.5 rounds up to 11", {{10, 1, 11}, {11, 1, 11}, {20, 100, 20}}},
        {"10 once and 11 three times: 43 / 4 rounds to 11", {{10, 1, 11}, {11, 3, 11}, {20, 100, 20}}},
        // Box {8, 10} averages to 9; 10 lies as near to 11 (a lower entry number) as to 9 and
        // stays with its own box's entry.
        {"a tie keeps the own box's entry", {{8, 1, 9}, {10, 1, 9}, {11, 100, 11}}},
    };
    for (const Case& c : cases) {
        Bytes px;
        for (std::uint32_t i = 0; i < 254; ++i) {
            put(px, {static_cast<std::uint8_t>(i % 16), static_cast<std::uint8_t>(64 + (i / 16) * 8), 0}, 100);
        }
        for (const Near& n : c.near) put(px, {n.red, 0, 0}, n.count);
        // Through the frame preparation, which hands a 257-colour frame to this quantiser.
        const auto image = image_of(ImageMode::Rgb8, static_cast<std::uint32_t>(px.size() / 3), 1, px);
        auto r = prepare_image_with_token(image, nullptr);
        ASSERT_TRUE(r.has_value()) << c.what;
        EXPECT_EQ(r->palette.size(), 3u * 256) << c.what;
        for (std::size_t i = 0; i < r->indices.size(); ++i) {
            const Rgb source{px[3 * i], px[3 * i + 1], px[3 * i + 2]};
            Rgb want = source;
            for (const Near& n : c.near) {
                if (source == Rgb{n.red, 0, 0}) want = {n.entry_red, 0, 0};
            }
            ASSERT_EQ(entry(r->palette, r->indices[i]), want) << c.what << ", pixel " << i;
        }
    }
}

TEST(GifNearest, PhotoLikeFrameUsesEveryEntryAndStaysClose) {
    // A smooth gradient with noise: thousands of colours.
    const std::uint32_t w = 160, h = 120;
    std::mt19937 rng(7);
    Bytes px;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            px.push_back(static_cast<std::uint8_t>(x * 255 / w));
            px.push_back(static_cast<std::uint8_t>(y * 255 / h));
            px.push_back(static_cast<std::uint8_t>((x + y) / 2 + rng() % 9));
        }
    }
    auto r = quantize_rgb_nearest(px, nullptr);
    ASSERT_TRUE(r.has_value());
    ASSERT_LE(r->palette.size(), 3u * 256);
    ASSERT_EQ(r->indices.size(), std::size_t{w} * h);
    std::set<std::uint8_t> used(r->indices.begin(), r->indices.end());
    EXPECT_EQ(used.size(), r->palette.size() / 3);  // compaction leaves no unused entry
    std::uint64_t error = 0;
    for (std::size_t i = 0; i < r->indices.size(); ++i) {
        const Rgb e = entry(r->palette, r->indices[i]);
        for (int c = 0; c < 3; ++c) error += static_cast<std::uint64_t>(std::abs(int{e[c]} - int{px[3 * i + c]}));
    }
    EXPECT_LT(error / r->indices.size(), 24u);  // mean absolute error over three channels
    // The same pixels give the same result, and a token sees the same work.
    const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
    auto again = quantize_rgb_nearest(px, &token);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->palette, r->palette);
    EXPECT_EQ(again->indices, r->indices);
    EXPECT_GT(token.tick(), 2u * w * h / 1024);
    const pictor::WorkBudgetToken small(5, pictor::ResourceLimit::EncodeWorkUnits);
    auto stopped = quantize_rgb_nearest(px, &small);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().kind(), CodecError::Kind::WorkBudgetExceeded);
}
