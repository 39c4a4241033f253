#include "pictor/codecs/jpeg/kernels/rgb_to_ycbcr.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "pictor/codecs/jpeg/encode/colour.hpp"

namespace {

using namespace pictor::codecs::jpeg;
using Bytes = std::vector<std::uint8_t>;

Bytes noise_rgb(std::size_t w, std::size_t h, std::uint32_t seed) {
    Bytes rgb(w * h * 3);
    for (auto& b : rgb) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return rgb;
}

TEST(JpegColour, PixelConversionTable) {
    struct Case {
        std::array<std::uint8_t, 3> rgb, ycc;
    };
    const Case cases[] = {
        {{255, 255, 255}, {255, 128, 128}}, {{0, 0, 0}, {0, 128, 128}},   {{128, 128, 128}, {128, 128, 128}},
        {{255, 0, 0}, {76, 85, 255}},       {{0, 255, 0}, {150, 44, 21}}, {{0, 0, 255}, {29, 255, 107}},
        {{1, 2, 3}, {2, 129, 127}},
    };
    for (const auto& c : cases) {
        const auto p = kernels::rgb_to_ycbcr_pixel(c.rgb[0], c.rgb[1], c.rgb[2]);
        EXPECT_EQ((std::array<std::uint8_t, 3>{p.y, p.cb, p.cr}), c.ycc) << int{c.rgb[0]} << "," << int{c.rgb[1]};
        // The batch kernel gives the same samples.
        const auto planes = kernels::rgb_to_ycbcr_batch(c.rgb, 1, 1);
        EXPECT_EQ((std::array<std::uint8_t, 3>{planes.y[0], planes.cb[0], planes.cr[0]}), c.ycc);
    }
}

TEST(JpegColour, ShortInputLeavesTheRestZero) {
    const Bytes rgb = {255, 255, 255, 10, 20};  // one pixel and a partial one
    const auto planes = kernels::rgb_to_ycbcr_batch(rgb, 2, 2);
    EXPECT_EQ(planes.y, (Bytes{255, 0, 0, 0}));
    EXPECT_EQ(planes.cb, (Bytes{128, 0, 0, 0}));
}

TEST(JpegColour, RowAveragingBiasAndEdges) {
    // Columns (2j, 2j+1) of both rows with the alternating bias 1, 2.
    struct Case {
        Bytes a, b;
        Bytes expected;
    };
    auto repeat = [](std::initializer_list<std::uint8_t> pair) {
        Bytes row;
        for (int i = 0; i < 8; ++i) row.insert(row.end(), pair);
        return row;
    };
    const Case cases[] = {
        {repeat({0, 0}), repeat({0, 1}), Bytes(8, 0)},                    // sum 1: 0 even, 0 odd
        {repeat({0, 1}), repeat({1, 1}), Bytes(8, 1)},                    // sum 3: 1 and 1
        {repeat({0, 0}), repeat({1, 1}), {0, 1, 0, 1, 0, 1, 0, 1}},       // sum 2: 0 even, 1 odd
        {{200, 200, 200}, {200, 200, 200}, Bytes(8, 200)},                 // equal samples stay
        {{0, 4, 8}, {0, 4, 8}, {2, 8, 8, 8, 8, 8, 8, 8}},                  // (0,1) then (2,2) repeated
    };
    for (const auto& c : cases) {
        Bytes out(10, 0xAA);
        kernels::downsample_420_rows(c.a, c.b, 8, out, 1);
        EXPECT_EQ(out[0], 0xAA);
        EXPECT_EQ(Bytes(out.begin() + 1, out.begin() + 9), c.expected);
        EXPECT_EQ(out[9], 0xAA);
    }
}

// The 4:2:0 batch routine equals full-resolution conversion followed by the 2x2 downsampler,
// for sizes with and without odd edges.
TEST(JpegColour, Batch420EqualsConversionThenDownsample) {
    const std::pair<std::size_t, std::size_t> sizes[] = {{1, 1}, {16, 2}, {17, 3}, {8, 1}, {33, 5}, {2, 7}};
    std::uint32_t seed = 3;
    for (const auto& [w, h] : sizes) {
        const Bytes rgb = noise_rgb(w, h, seed++);
        const auto fast = kernels::rgb_to_ycbcr_420_batch(rgb, w, h);
        const auto full = kernels::rgb_to_ycbcr_batch(rgb, w, h);
        const std::size_t cw = kernels::chroma_420_width(w), ch = kernels::chroma_420_height(h);
        EXPECT_EQ(cw % 8, 0u);
        EXPECT_EQ(fast.y, full.y);
        EXPECT_EQ(fast.cb, *encode::downsample(full.cb, w, h, cw, ch, 2, 2, nullptr)) << w << "x" << h;
        EXPECT_EQ(fast.cr, *encode::downsample(full.cr, w, h, cw, ch, 2, 2, nullptr)) << w << "x" << h;
    }
    // A single pixel: 8 x 1 chroma, every sample the pixel's own chroma.
    const auto one = kernels::rgb_to_ycbcr_420_batch(Bytes{255, 0, 0}, 1, 1);
    EXPECT_EQ(one.cb, Bytes(8, 85));
    EXPECT_EQ(one.cr, Bytes(8, 255));
}

TEST(JpegColour, PacketMatchesThePlanes) {
    const Bytes rgb = noise_rgb(16, 2, 11);
    std::array<std::uint8_t, 48> packet{};
    kernels::rgb_to_ycbcr_420_packet(packet, std::span<const std::uint8_t, 48>(rgb.data(), 48),
                                     std::span<const std::uint8_t, 48>(rgb.data() + 48, 48));
    const auto planes = kernels::rgb_to_ycbcr_420_batch(rgb, 16, 2);
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 32), planes.y);
    EXPECT_EQ(Bytes(packet.begin() + 32, packet.begin() + 40), planes.cb);
    EXPECT_EQ(Bytes(packet.begin() + 40, packet.end()), planes.cr);
}

TEST(JpegColour, DownsampleFactors) {
    // A 3 x 2 plane.
    const Bytes plane = {10, 21, 40, 50, 61, 80};
    struct Case {
        std::uint8_t h, v;
        std::size_t ow, oh;
        Bytes expected;
    };
    const Case cases[] = {
        {1, 1, 4, 3, {10, 21, 40, 40, 50, 61, 80, 80, 50, 61, 80, 80}},  // edge replication
        {2, 1, 2, 2, {15, 40, 55, 80}},  // (10+21+0)>>1, (40+40+1)>>1, (50+61)>>1, (80+80+1)>>1
        {2, 2, 2, 1, {35, 60}},          // (10+21+50+61+1)>>2, (40+40+80+80+2)>>2
        {1, 2, 3, 1, {30, 41, 60}},      // truncated pair means
    };
    for (const auto& c : cases) {
        EXPECT_EQ(*encode::downsample(plane, 3, 2, c.ow, c.oh, c.h, c.v, nullptr), c.expected) << int{c.h} << int{c.v};
    }
    EXPECT_EQ(*encode::downsample(plane, 0, 2, 2, 1, 2, 2, nullptr), Bytes(2, 0));
}

// With a token the conversion spends one unit per row (and one per 1024 pixels): a budget of
// `height` units is enough for a small image and one less fails before the last row.
TEST(JpegColour, TokenConversionSpendsOneUnitPerRow) {
    using pictor::ResourceLimit;
    const Bytes rgb = noise_rgb(30, 20, 5);
    const auto plain = kernels::rgb_to_ycbcr_batch(rgb, 30, 20);
    {
        const pictor::WorkBudgetToken token(20, ResourceLimit::EncodeWorkUnits);
        const auto r = encode::rgb_to_ycbcr(rgb, 30, 20, &token);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(token.budget().used, 20u);
        EXPECT_EQ(r->y, plain.y);
        EXPECT_EQ(r->cb, plain.cb);
        EXPECT_EQ(r->cr, plain.cr);
    }
    {
        const pictor::WorkBudgetToken token(19, ResourceLimit::EncodeWorkUnits);
        const auto r = encode::rgb_to_ycbcr(rgb, 30, 20, &token);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), pictor::codecs::error::CodecError::Kind::WorkBudgetExceeded);
    }
    // 40 x 30 = 1200 pixels: 30 row units and one after the 1024th pixel.
    const Bytes big = noise_rgb(40, 30, 6);
    const pictor::WorkBudgetToken token(0, ResourceLimit::Unlimited);
    ASSERT_TRUE(encode::rgb_to_ycbcr(big, 40, 30, &token).has_value());
    EXPECT_EQ(token.tick(), 31u);
}

}  // namespace
