/*
 * Checks the VP8 encoder's 4x4 transforms against hand-worked outputs and against each other. The
 * forward DCT's exact outputs, including its rounding, are pinned; a random round trip bounds
 * forward plus inverse DCT error; the Walsh-Hadamard pair, saturation on reconstruction, and the
 * spectral distortion measure are also checked.
 */
#include "pictor/codecs/webp/encode/vp8/transforms.hpp"

#include <gtest/gtest.h>

#include <random>

namespace vp8 = pictor::codecs::webp::encode::vp8;

// Even an all-zero residual gives 1 at index 1, so these expected blocks fix the rounding offsets
// as well as the transform values.
TEST(WebpEncodeTransforms, ForwardDctRoundingTerms) {
    vp8::Block16 zero{};
    EXPECT_EQ(vp8::fdct4x4(zero), (vp8::Block16{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    vp8::Block16 ten{};
    ten.fill(10);
    EXPECT_EQ(vp8::fdct4x4(ten), (vp8::Block16{80, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    vp8::Block16 one{};
    one[0] = 1;
    EXPECT_EQ(vp8::fdct4x4(one), (vp8::Block16{0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0}));
}

// Forward then inverse DCT gives back the residual within one step of rounding.
TEST(WebpEncodeTransforms, ForwardInverseRoundTrip) {
    std::mt19937 rng(11);
    for (int t = 0; t < 200; ++t) {
        std::array<std::uint8_t, 16> pred{}, src{}, out{};
        vp8::Block16 residual{};
        for (int i = 0; i < 16; ++i) {
            pred[i] = static_cast<std::uint8_t>(rng() % 256);
            src[i] = static_cast<std::uint8_t>(rng() % 256);
            // Both bytes promote to int before subtracting, so the residual spans -255 to 255 and
            // fits int16 without wrapping.
            residual[i] = static_cast<std::int16_t>(src[i] - pred[i]);
        }
        vp8::idct_add4x4(vp8::fdct4x4(residual), pred.data(), 4, out.data(), 4);
        for (int i = 0; i < 16; ++i) ASSERT_LE(std::abs(out[i] - src[i]), 1) << t << " " << i;
    }
}

TEST(WebpEncodeTransforms, WalshHadamard) {
    vp8::Block16 y2{};
    y2[0] = 85;
    // A lone DC of 85 spreads evenly: (85 + 3) >> 3 = 11 in all sixteen outputs.
    const auto dc = vp8::iwht4x4(y2);
    for (const auto v : dc) EXPECT_EQ(v, (85 + 3) >> 3);
    vp8::Block16 flat{};
    flat.fill(40);
    const auto fw = vp8::fwht4x4(flat);
    EXPECT_EQ(fw[0], 320);  // sixteen times 40, halved
    for (int i = 1; i < 16; ++i) EXPECT_EQ(fw[i], 0);
    // The inverse undoes the forward transform up to the rounding of the halving.
    EXPECT_EQ(vp8::iwht4x4(fw)[5], 40);
}

TEST(WebpEncodeTransforms, InverseClampsInsteadOfWrapping) {
    std::array<std::uint8_t, 16> pred{}, out{};
    pred.fill(250);
    vp8::Block16 c{};
    c[0] = 400;
    // 250 plus a DC of 400 overshoots 255, and the output must saturate rather than wrap to a
    // small value.
    vp8::idct_add4x4(c, pred.data(), 4, out.data(), 4);
    for (const auto v : out) EXPECT_EQ(v, 255);
    pred.fill(3);
    c[0] = -400;
    vp8::idct_add4x4(c, pred.data(), 4, out.data(), 4);
    for (const auto v : out) EXPECT_EQ(v, 0);
}

TEST(WebpEncodeTransforms, SpectralDistortion) {
    std::array<std::uint8_t, 256> a{}, b{};
    for (int i = 0; i < 256; ++i) a[i] = static_cast<std::uint8_t>(60 + (i * 7) % 50);
    EXPECT_EQ(vp8::transform_distortion_16x16(a.data(), a.data()), 0U);
    // A constant offset k changes only the DC term: 19 |k| per 4x4 block.
    for (int i = 0; i < 256; ++i) b[i] = static_cast<std::uint8_t>(a[i] + 5);
    // The expected value is 16 blocks × 19 × 5 = 1520.
    EXPECT_EQ(vp8::transform_distortion_16x16(a.data(), b.data()), 16U * 19 * 5);
    // Swapping the arguments flips the offset's sign, but the total stays the same.
    EXPECT_EQ(vp8::transform_distortion_16x16(b.data(), a.data()), 16U * 19 * 5);
}
