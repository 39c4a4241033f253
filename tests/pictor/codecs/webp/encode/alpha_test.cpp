#include "pictor/codecs/webp/encode/alpha.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "pictor/codecs/webp/encode/vp8l/encoder.hpp"
#include "pictor/codecs/webp/native/extended.hpp"

namespace enc = pictor::codecs::webp::encode;
namespace ext = pictor::codecs::webp::native::extended;
using enc::Checked;
using enc::Unchecked;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::array<bool, 256> present(std::initializer_list<int> values) {
    std::array<bool, 256> p{};
    for (const int v : values) p[static_cast<std::size_t>(v)] = true;
    return p;
}

// RGBA pixels whose alpha is `plane` (colour arbitrary).
Bytes rgba_of(const Bytes& plane) {
    Bytes out;
    for (std::size_t i = 0; i < plane.size(); ++i) {
        out.insert(out.end(), {static_cast<std::uint8_t>(i), 7, static_cast<std::uint8_t>(i * 3), plane[i]});
    }
    return out;
}

// A plane drawing on `n` distinct values (all of them used when there is room).
Bytes plane_of(std::size_t n, std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes values;
    std::array<bool, 256> used{};
    if (n > 1) {
        values.push_back(0);
        used[0] = true;
    }
    while (values.size() < n) {
        const auto v = static_cast<std::uint8_t>(rng());
        if (!used[v]) {
            used[v] = true;
            values.push_back(v);
        }
    }
    Bytes plane(std::size_t{w} * h);
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = values[i < n ? i : rng() % n];
    return plane;
}

}  // namespace

TEST(WebpAlphaPlane, PaletteOrder) {
    struct Case {
        std::initializer_list<int> values;
        Bytes want;
    };
    const Case cases[] = {
        {{0, 100, 255}, {0, 255, 100}},  // up then down (as signed bytes): greedy order
        {{0, 255}, {0, 255}},            // one step down only: ascending kept
        {{7}, {7}},
        // Twenty values with both directions: 0 last, the other nineteen greedy from 0 (255 is
        // as near as 1 and comes first, being first in place after the swap with 0).
        {{0, 1, 2, 3, 4, 10, 20, 30, 40, 50, 60, 70, 80, 90, 230, 235, 240, 245, 250, 255},
         {255, 1, 2, 3, 4, 10, 20, 30, 40, 50, 60, 70, 80, 90, 250, 245, 240, 235, 230, 0}},
        {{0, 5, 200, 255}, {0, 255, 5, 200}},
        // Seventeen values: 0 is not moved, the greedy walk starts from it.
        {{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 255},
         {0, 255, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (const Case& c : cases) {
        auto got = enc::order_alpha_palette(present(c.values), Unchecked{});
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.want) << c.values.size() << " values";
    }
}

// A 1 x 1 plane codes longer than its one byte: raw. A soft-edged disc codes far shorter.
TEST(WebpAlphaPlane, ShorterFormChosen) {
    auto tiny = enc::encode_alpha_payload(rgba_of({128}), 1, 1, Unchecked{});
    ASSERT_TRUE(tiny.has_value());
    EXPECT_EQ(*tiny, (Bytes{0x00, 0x80}));

    const std::uint32_t w = 80, h = 60;
    Bytes disc(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const double d = std::hypot(x - 40.0, y - 30.0);
            disc[y * w + x] = static_cast<std::uint8_t>(std::clamp((25.0 - d) * 20.0, 0.0, 255.0));
        }
    }
    auto coded = enc::encode_alpha_payload(rgba_of(disc), w, h, Unchecked{});
    ASSERT_TRUE(coded.has_value());
    ASSERT_EQ((*coded)[0], 0x01);
    EXPECT_LT(coded->size(), disc.size() / 4);
    auto back = ext::read_alpha_chunk(*coded, w, h);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->filter, ext::AlphaFilter::None);
    EXPECT_EQ(back->values, disc);
}

// The coded form reads back exactly for every bundling density, widths 1 to 9 (short last
// groups), with and without 0 among the values, and up to all 256 values.
TEST(WebpAlphaPlane, CodedFormReadsBack) {
    for (const std::size_t n : {1U, 2U, 3U, 4U, 5U, 16U, 17U, 20U, 256U}) {
        for (std::uint32_t w = 1; w <= 9; ++w) {
            const std::uint32_t h = n == 256 ? 40 : 5;
            const Bytes plane = plane_of(n, w, h, static_cast<std::uint32_t>(n * 10 + w));
            enc::vp8l::LosslessScratch scratch;
            auto stream = enc::encode_alpha_bitstream(std::span<const std::uint8_t>(plane), w, h, scratch, Unchecked{});
            ASSERT_TRUE(stream.has_value());
            Bytes payload = {0x01};
            payload.insert(payload.end(), stream->begin(), stream->end());
            auto back = ext::read_alpha_chunk(payload, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
            ASSERT_TRUE(back.has_value()) << n << " values, width " << w;
            EXPECT_EQ(back->values, plane) << n << " values, width " << w;
            auto whole = enc::encode_alpha_payload(rgba_of(plane), w, h, Unchecked{});
            ASSERT_TRUE(whole.has_value());
            EXPECT_EQ((*whole)[0], stream->size() < plane.size() ? 0x01 : 0x00);
            auto again = ext::read_alpha_chunk(*whole, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(again->values, plane);
        }
    }
}

TEST(WebpAlphaPlane, BudgetedFormMatches) {
    const Bytes rgba = rgba_of(plane_of(30, 70, 50, 3));
    const pictor::WorkBudgetToken unlimited(0, pictor::ResourceLimit::Unlimited);
    auto plain = enc::encode_alpha_payload(rgba, 70, 50, Unchecked{});
    auto checked = enc::encode_alpha_payload(rgba, 70, 50, Checked{&unlimited});
    ASSERT_TRUE(plain.has_value() && checked.has_value());
    EXPECT_EQ(*plain, *checked);
    EXPECT_EQ((*plain)[0], 0x01);
    for (const std::uint64_t budget : {std::uint64_t{0}, unlimited.tick() / 2, unlimited.tick() - 1}) {
        const pictor::WorkBudgetToken limited(budget, pictor::ResourceLimit::EncodeWorkUnits);
        auto r = enc::encode_alpha_payload(rgba, 70, 50, Checked{&limited});
        ASSERT_FALSE(r.has_value()) << budget;
        EXPECT_EQ(r.error().kind(), pictor::codecs::error::CodecError::Kind::WorkBudgetExceeded);
    }
}
