/*
 * Checks segment_matrices at quantiser indices 0, 19 and 127 against fixed quantiser steps,
 * reciprocals, zero thresholds, sharpening values and lambdas. It also checks y2_ac_step. Each
 * expected value is pinned exactly, so any change to the tables or the rounding shows up here.
 */
#include "pictor/codecs/webp/encode/vp8/matrices.hpp"

#include <gtest/gtest.h>

namespace vp8 = pictor::codecs::webp::encode::vp8;

namespace {

// Packs the seven lambdas in a fixed order, so one comparison checks them all and a failure prints
// every value.
std::array<std::int32_t, 7> lambdas(const vp8::SegmentMatrices& s) {
    return {s.lambda_i4, s.lambda_i16, s.lambda_uv, s.lambda_mode, s.tlambda, s.lambda_trellis_i4, s.lambda_trellis_i16};
}

}  // namespace

TEST(WebpSegmentMatrices, IndexZero) {
    const auto s = vp8::segment_matrices(0, -2, 0);
    EXPECT_EQ(s.y1.q[0], 4);
    EXPECT_EQ(s.y1.q[1], 4);
    // iq is 2^17 divided by the step, rounded down: 131072 / 4 = 32768, and at index 19, 131072 /
    // 20 = 6553 and 131072 / 23 = 5698.
    EXPECT_EQ(s.y1.iq[0], 32768);
    EXPECT_EQ(s.y1.zthresh[0], 2U);
    EXPECT_EQ(s.y1.zthresh[1], 2U);
    EXPECT_EQ(s.y2.q[0], 8);
    EXPECT_EQ(s.y2.q[1], 8);
    EXPECT_EQ(s.y2.zthresh[0], 4U);
    EXPECT_EQ(s.uv.q[0], 4);  // the DC index clamps at 0
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.y1.sharpen[i], 0);
    EXPECT_EQ(lambdas(s), (std::array<std::int32_t, 7>{1, 192, 1, 1, 6, 14, 16}));
}

TEST(WebpSegmentMatrices, QualityEightyIndex) {
    const auto s = vp8::segment_matrices(19, -2, 0);
    EXPECT_EQ(s.y1.q[0], 20);
    EXPECT_EQ(s.y1.q[1], 23);
    EXPECT_EQ(s.y1.iq[0], 6553);
    EXPECT_EQ(s.y1.iq[1], 5698);
    EXPECT_EQ(s.y1.zthresh[0], 12U);
    EXPECT_EQ(s.y1.zthresh[1], 13U);
    const std::array<std::uint16_t, 16> sharpen = {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.y1.sharpen[i], sharpen[i]) << i;
    EXPECT_EQ(s.y2.q[0], 40);
    EXPECT_EQ(s.y2.q[1], 35);
    EXPECT_EQ(s.y2.zthresh[0], 25U);
    EXPECT_EQ(s.y2.zthresh[1], 20U);
    EXPECT_EQ(s.uv.q[0], 19);
    EXPECT_EQ(s.uv.q[1], 23);
    EXPECT_EQ(lambdas(s), (std::array<std::int32_t, 7>{12, 3675, 24, 4, 35, 462, 306}));
    // A third argument of 6 instead of 0 raises the chroma AC step from 23 to 29 and lambda_uv
    // from 24 to 36.
    const auto wide = vp8::segment_matrices(19, -2, 6);
    EXPECT_EQ(wide.uv.q[1], 29);
    EXPECT_EQ(wide.lambda_uv, 36);
}

TEST(WebpSegmentMatrices, LastIndexClampsChromaDc) {
    const auto s = vp8::segment_matrices(127, -2, 0);
    EXPECT_EQ(s.uv.q[0], 132);  // index 117, not 125
    EXPECT_EQ(s.y1.q[0], 157);
    EXPECT_EQ(s.y1.q[1], 284);
    EXPECT_EQ(s.y2.q[0], 314);
    EXPECT_EQ(s.y2.q[1], 440);
    const std::array<std::uint16_t, 16> sharpen = {0, 4, 8, 12, 4, 8, 12, 12, 8, 12, 12, 12, 12, 12, 12, 12};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.y1.sharpen[i], sharpen[i]) << i;
    EXPECT_EQ(lambdas(s), (std::array<std::int32_t, 7>{1785, 559872, 3544, 595, 431, 66654, 46656}));
    // y2_ac_step(0) is 8, the same value as y2.q[1] at index 0 in IndexZero.
    EXPECT_EQ(vp8::y2_ac_step(0), 8);
    EXPECT_EQ(vp8::y2_ac_step(2), 9);
}
