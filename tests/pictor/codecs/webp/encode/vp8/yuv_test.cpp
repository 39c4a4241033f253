#include "pictor/codecs/webp/encode/vp8/yuv.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vp8 = pictor::codecs::webp::encode::vp8;
using pictor::codecs::webp::encode::Unchecked;

namespace {

vp8::Planes convert(const std::vector<std::uint8_t>& px, int channels, std::uint32_t w, std::uint32_t h) {
    auto r = vp8::to_yuv420(px, channels, w, h, Unchecked{});
    EXPECT_TRUE(r.has_value());
    return r ? *r : vp8::Planes{};
}

}  // namespace

TEST(WebpEncodeYuv, GammaRows) {
    const auto& t = vp8::gamma_tables();
    const std::pair<int, int> rows[] = {{0, 0}, {1, 49}, {2, 85}, {64, 1355}, {128, 2359}, {192, 3263}, {254, 4082}, {255, 4095}};
    for (const auto& [i, v] : rows) EXPECT_EQ(t.gamma_to_linear[i], v) << i;
    EXPECT_EQ(t.linear_to_gamma[29], 226U);
    EXPECT_EQ(t.linear_to_gamma[32], 255U);
}

TEST(WebpEncodeYuv, OpaqueColours) {
    struct Case {
        std::uint8_t r, g, b, y, u, v;
    };
    const Case cases[] = {{0, 0, 0, 16, 128, 128}, {255, 255, 255, 235, 128, 128}, {255, 0, 0, 82, 90, 240},
                          {128, 128, 128, 126, 128, 128}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> px;
        for (int i = 0; i < 4; ++i) px.insert(px.end(), {c.r, c.g, c.b});
        const auto p = convert(px, 3, 2, 2);
        EXPECT_EQ(p.y[0], c.y) << int(c.r);
        EXPECT_EQ(p.u[0], c.u) << int(c.r);
        EXPECT_EQ(p.v[0], c.v) << int(c.r);
    }
}

TEST(WebpEncodeYuv, OddSizeRepeatsEdgePixels) {
    // 3 x 3: chroma (1, 1) averages pixel (2, 2) four times, so it takes that pixel's colour.
    std::vector<std::uint8_t> px(27, 0);
    px[24] = 255;  // pixel (2, 2) red
    const auto p = convert(px, 3, 3, 3);
    ASSERT_EQ(p.u.size(), 4U);
    EXPECT_EQ(p.u[3], 90);
    EXPECT_EQ(p.v[3], 240);
    EXPECT_EQ(p.v[0], 128);
}

TEST(WebpEncodeYuv, AlphaWeightedChroma) {
    // One visible red pixel and three invisible blue ones: the chroma is the red pixel's.
    std::vector<std::uint8_t> px = {255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0};
    auto p = convert(px, 4, 2, 2);
    EXPECT_EQ(p.u[0], 90);
    EXPECT_EQ(p.v[0], 240);
    // All invisible: the plain average of the four colours.
    px[3] = 0;
    std::vector<std::uint8_t> opaque = {255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255};
    p = convert(px, 4, 2, 2);
    const auto q = convert(opaque, 3, 2, 2);
    EXPECT_EQ(p.u[0], q.u[0]);
    EXPECT_EQ(p.v[0], q.v[0]);
}

TEST(WebpEncodeYuv, TransparentBlocksSmoothedAndFlattened) {
    // 32 x 8: block 0 has one visible pixel, blocks 1 and 2 are fully transparent, block 3 is
    // visible. Block 0's transparent luma becomes the visible pixel's; blocks 1 and 2 take
    // block 1's top-left luma and chroma.
    const std::uint32_t w = 32, h = 8;
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(y * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 8);
            p[1] = static_cast<std::uint8_t>(y * 30);
            p[2] = 90;
            p[3] = x >= 24 ? 255 : 0;
        }
    }
    px[3] = 255;  // pixel (0, 0) visible
    const auto p = convert(px, 4, w, h);
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(p.y[y * w + x], p.y[0]);
    }
    const std::uint8_t l = p.y[8];
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 8; x < 24; ++x) EXPECT_EQ(p.y[y * w + x], l) << x << "," << y;
    }
    const std::uint32_t cw = 16;
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 4; x < 12; ++x) {
            EXPECT_EQ(p.u[y * cw + x], p.u[4]);
            EXPECT_EQ(p.v[y * cw + x], p.v[4]);
        }
    }
    EXPECT_NE(p.y[24], p.y[31]);  // the visible block keeps its colours
}

TEST(WebpEncodeYuv, EdgeBlocksOnlySmoothed) {
    // 12 x 12 fully transparent: only the top-left block is a full block; the edge blocks
    // keep their own luma (nothing visible to smooth towards).
    const std::uint32_t w = 12, h = 12;
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 0);
    for (std::uint32_t i = 0; i < w * h; ++i) px[i * 4] = static_cast<std::uint8_t>(i);
    const auto p = convert(px, 4, w, h);
    std::vector<std::uint8_t> plain(std::size_t{w} * h * 3, 0);
    for (std::uint32_t i = 0; i < w * h; ++i) plain[i * 3] = static_cast<std::uint8_t>(i);
    const auto q = convert(plain, 3, w, h);
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(p.y[y * w + x], q.y[0]);
    }
    EXPECT_EQ(p.y[11], q.y[11]);
    EXPECT_EQ(p.y[11 * w + 11], q.y[11 * w + 11]);
    EXPECT_EQ(p.y[11 * w + 3], q.y[11 * w + 3]);
}
