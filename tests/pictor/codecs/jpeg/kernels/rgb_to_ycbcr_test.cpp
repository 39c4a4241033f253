#include "pictor/codecs/jpeg/kernels/rgb_to_ycbcr.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pictor/codecs/jpeg/encode/colour.hpp"
#include "pictor/cpu_clones.hpp"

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

// The row kernels at every instruction-set level (the portable loops, the cloned AVX2 loops
// and the hand-vectorised AVX2 forms where the processor has them) give the pixel formula's
// samples: for widths covering whole 32-pixel steps, a 16-pixel tail and short rows, on noise
// and on the extreme pixels (each channel 0 or 255), and the 4:2:0 rows their 2x2 means with
// the alternating bias.
TEST(JpegColour, RowKernelsMatchThePixelFormulaAtEveryLevel) {
    Bytes extremes;
    for (int i = 0; i < 64; ++i) {
        for (int c = 0; c < 3; ++c) extremes.push_back(((i >> (c + (i % 3))) & 1) ? 255 : 0);
    }
    struct Expected {
        Bytes y_a, y_b, cb, cr, cb_full, cr_full;
    };
    const auto reference = [](const Bytes& a, const Bytes& b, std::size_t n) {
        Expected e{Bytes(n), Bytes(n), Bytes(n / 2), Bytes(n / 2), Bytes(n), Bytes(n)};
        Bytes cb_b(n), cr_b(n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto p = kernels::rgb_to_ycbcr_pixel(a[3 * i], a[3 * i + 1], a[3 * i + 2]);
            const auto q = kernels::rgb_to_ycbcr_pixel(b[3 * i], b[3 * i + 1], b[3 * i + 2]);
            e.y_a[i] = p.y;
            e.y_b[i] = q.y;
            e.cb_full[i] = p.cb;
            e.cr_full[i] = p.cr;
            cb_b[i] = q.cb;
            cr_b[i] = q.cr;
        }
        for (std::size_t j = 0; j < n / 2; ++j) {
            const unsigned bias = 1 + (j & 1);
            e.cb[j] = static_cast<std::uint8_t>(
                (e.cb_full[2 * j] + e.cb_full[2 * j + 1] + cb_b[2 * j] + cb_b[2 * j + 1] + bias) >> 2);
            e.cr[j] = static_cast<std::uint8_t>(
                (e.cr_full[2 * j] + e.cr_full[2 * j + 1] + cr_b[2 * j] + cr_b[2 * j + 1] + bias) >> 2);
        }
        return e;
    };
    for (const auto cap : {pictor::cpu::Level::Baseline, pictor::cpu::Level::X86_64_V3, pictor::cpu::Level::X86_64_V4}) {
        pictor::cpu::cap_level_for_tests(cap);
        for (const std::size_t n : {16u, 32u, 48u, 64u, 80u, 4000u}) {
            for (int kind = 0; kind < 2; ++kind) {
                Bytes a = noise_rgb(n, 1, static_cast<std::uint32_t>(n)), b = noise_rgb(n, 1, static_cast<std::uint32_t>(n + 1));
                if (kind == 1) {
                    for (std::size_t i = 0; i < 3 * n; ++i) a[i] = extremes[i % extremes.size()];
                    for (std::size_t i = 0; i < 3 * n; ++i) b[i] = extremes[(i + 21) % extremes.size()];
                }
                const Expected e = reference(a, b, n);
                // One guard byte past each output.
                Bytes y_a(n + 1, 0xAA), y_b(n + 1, 0xAA), cb(n / 2 + 1, 0xAA), cr(n / 2 + 1, 0xAA);
                kernels::rgb_to_ycbcr_420_rows(a.data(), b.data(), n, y_a.data(), y_b.data(), cb.data(), cr.data());
                const std::string at = "level " + std::to_string(static_cast<int>(cap)) + " n " + std::to_string(n) +
                                       " kind " + std::to_string(kind);
                EXPECT_EQ(Bytes(y_a.begin(), y_a.end() - 1), e.y_a) << at;
                EXPECT_EQ(Bytes(y_b.begin(), y_b.end() - 1), e.y_b) << at;
                EXPECT_EQ(Bytes(cb.begin(), cb.end() - 1), e.cb) << at;
                EXPECT_EQ(Bytes(cr.begin(), cr.end() - 1), e.cr) << at;
                EXPECT_EQ(y_a.back(), 0xAA);
                EXPECT_EQ(cb.back(), 0xAA);
                // Full-resolution rows, also at lengths that are not a multiple of 16.
                for (const std::size_t m : {n, n - 1, n - 15}) {
                    Bytes y(m + 1, 0xAA), fcb(m + 1, 0xAA), fcr(m + 1, 0xAA);
                    kernels::rgb_to_ycbcr_row(a.data(), m, y.data(), fcb.data(), fcr.data());
                    EXPECT_EQ(Bytes(y.begin(), y.end() - 1), Bytes(e.y_a.begin(), e.y_a.begin() + m)) << at << " m " << m;
                    EXPECT_EQ(Bytes(fcb.begin(), fcb.end() - 1), Bytes(e.cb_full.begin(), e.cb_full.begin() + m)) << at;
                    EXPECT_EQ(Bytes(fcr.begin(), fcr.end() - 1), Bytes(e.cr_full.begin(), e.cr_full.begin() + m)) << at;
                    EXPECT_EQ(y.back(), 0xAA);
                }
            }
        }
    }
    pictor::cpu::cap_level_for_tests(pictor::cpu::Level::X86_64_V4);
}

// The fused 4:2:2 row equals the full-resolution row followed by the 2x1 downsampler, at
// every level, for widths around the 32- and 64-pixel steps and odd widths (the last column
// repeated), with the frame's chroma width and a wider one.
TEST(JpegColour, Row422EqualsConversionThenDownsampleAtEveryLevel) {
    for (const auto cap : {pictor::cpu::Level::Baseline, pictor::cpu::Level::X86_64_V3, pictor::cpu::Level::X86_64_V4}) {
        pictor::cpu::cap_level_for_tests(cap);
        for (const std::size_t width : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 96u, 100u, 4000u}) {
            const Bytes rgb = noise_rgb(width, 1, static_cast<std::uint32_t>(width * 7));
            const std::size_t frame_chroma = 8 * ((width + 15) / 16);
            for (const std::size_t chroma_width : {frame_chroma, frame_chroma + 8}) {
                Bytes y_want(width), cb_full(width), cr_full(width);
                kernels::rgb_to_ycbcr_row(rgb.data(), width, y_want.data(), cb_full.data(), cr_full.data());
                Bytes cb_want(chroma_width), cr_want(chroma_width);
                kernels::downsample_row_2x(cb_full.data(), nullptr, width, cb_want.data(), chroma_width);
                kernels::downsample_row_2x(cr_full.data(), nullptr, width, cr_want.data(), chroma_width);
                Bytes y(width + 1, 0xAA), cb(chroma_width + 1, 0xAA), cr(chroma_width + 1, 0xAA);
                kernels::rgb_to_ycbcr_422_row(rgb.data(), width, y.data(), cb.data(), cr.data(), chroma_width);
                const std::string at = "level " + std::to_string(static_cast<int>(cap)) + " width " +
                                       std::to_string(width) + " chroma " + std::to_string(chroma_width);
                EXPECT_EQ(Bytes(y.begin(), y.end() - 1), y_want) << at;
                EXPECT_EQ(Bytes(cb.begin(), cb.end() - 1), cb_want) << at;
                EXPECT_EQ(Bytes(cr.begin(), cr.end() - 1), cr_want) << at;
                EXPECT_EQ(y.back(), 0xAA) << at;
                EXPECT_EQ(cb.back(), 0xAA) << at;
                EXPECT_EQ(cr.back(), 0xAA) << at;
            }
        }
    }
    pictor::cpu::cap_level_for_tests(pictor::cpu::Level::X86_64_V4);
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
