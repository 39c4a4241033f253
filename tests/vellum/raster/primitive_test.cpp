// f64_to_f32 and the sample rules of the layout conversions.
#include "vellum/raster/traits/primitive.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "vellum/raster/color/from_color.hpp"

using namespace vellum::raster;
using traits::primitive::f64_to_f32;
namespace fc = color::from_color;

static std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST(F64ToF32, Table) {
    EXPECT_EQ(bits(f64_to_f32(0x1p-149)), 1u);  // smallest positive single (subnormal)
    EXPECT_EQ(f64_to_f32(1e39), std::numeric_limits<float>::infinity());
    EXPECT_EQ(f64_to_f32(-1e39), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(bits(f64_to_f32(-0.0)), 0x80000000u);
    EXPECT_EQ(f64_to_f32(0.1), 0.1f);
    EXPECT_EQ(f64_to_f32(std::numeric_limits<double>::infinity()), std::numeric_limits<float>::infinity());
    const float flt_max = std::numeric_limits<float>::max();
    EXPECT_EQ(f64_to_f32(static_cast<double>(flt_max)), flt_max);
    // Just below the halfway point to 2^128 rounds down to FLT_MAX; the halfway
    // point itself (ties to even) and above round to infinity.
    EXPECT_EQ(f64_to_f32(0x1p128 - 0x1p103 - 0x1p80), flt_max);
    EXPECT_EQ(f64_to_f32(0x1p128 - 0x1p103), std::numeric_limits<float>::infinity());
    // Ties to even in the normal range: 1 + 2^-24 lies halfway between 1 and 1 + 2^-23.
    EXPECT_EQ(f64_to_f32(1.0 + 0x1p-24), 1.0f);
    EXPECT_EQ(f64_to_f32(1.0 + 0x1p-23 + 0x1p-24), 1.0f + 0x1p-22f);
    const float n = f64_to_f32(-std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(n));
    EXPECT_TRUE(std::signbit(n));
    EXPECT_FALSE(std::signbit(f64_to_f32(std::numeric_limits<double>::quiet_NaN())));
    // Every single-precision value comes back unchanged.
    for (float f : {1.5f, -3.25e-30f, 1e30f, 0x1p-149f, flt_max}) EXPECT_EQ(f64_to_f32(static_cast<double>(f)), f);
}

TEST(SampleRules, WidenNarrowClip) {
    EXPECT_EQ(fc::widen(0), 0);
    EXPECT_EQ(fc::widen(255), 65535);
    EXPECT_EQ(fc::widen(76), 19532);
    EXPECT_EQ(fc::narrow(65535), 255);
    EXPECT_EQ(fc::narrow(129), 1);
    EXPECT_EQ(fc::narrow(128), 0);
    EXPECT_EQ(fc::narrow(300 + 0), 1);
    EXPECT_EQ(fc::clip(300), 255);
    EXPECT_EQ(fc::clip(200), 200);
    // narrow inverts widen
    for (int s = 0; s < 256; ++s) EXPECT_EQ(fc::narrow(fc::widen(static_cast<std::uint8_t>(s))), s);
}

TEST(SampleRules, FloatTo8And16) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(fc::float_to_u8(nan), 255);
    EXPECT_EQ(fc::float_to_u8(1.0f), 255);
    EXPECT_EQ(fc::float_to_u8(inf), 255);
    EXPECT_EQ(fc::float_to_u8(-inf), 0);
    EXPECT_EQ(fc::float_to_u8(-1.0f), 0);
    EXPECT_EQ(fc::float_to_u8(-0.0f), 0);
    EXPECT_EQ(fc::float_to_u8(0.5f), 128);  // 127.5 rounds away from zero
    EXPECT_EQ(fc::float_to_u8(0.998f), 254);
    EXPECT_EQ(fc::float_to_u8(0.999f), 255);
    EXPECT_EQ(fc::float_to_u8(1e-9f), 0);
    EXPECT_EQ(fc::float_to_u16(0.5f), 32768);  // 32767.5 rounds up
    EXPECT_EQ(fc::float_to_u16(nan), 65535);
    EXPECT_EQ(fc::float_to_u16(-2.0f), 0);
    EXPECT_EQ(fc::float_to_u16(0.99999994f), 65535);  // largest float below 1.0
}

TEST(SampleRules, Luma) {
    EXPECT_EQ(fc::luma8(255, 255, 255), 255);
    EXPECT_EQ(fc::luma8(1, 1, 1), 1);
    EXPECT_EQ(fc::luma8(0, 0, 1), 0);
    EXPECT_EQ(fc::luma8(255, 0, 0), 76);
    EXPECT_EQ(fc::luma8(0, 255, 0), 150);
    EXPECT_EQ(fc::luma8(0, 0, 255), 29);
    EXPECT_EQ(fc::luma16(56023, 30888, 5302), 35486);  // the integer form gives 35487
    EXPECT_EQ((19595u * 56023 + 38470u * 30888 + 7471u * 5302 + 32768) >> 16, 35487u);
    EXPECT_EQ(fc::luma16(65535, 65535, 65535), 65535);
    // Y8 in single precision equals the integer form for every 8-bit triple on
    // a sample of the cube (the integer form is what luma8 uses).
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 3)
            for (int b = 0; b < 256; b += 7) {
                float t = static_cast<float>(r) * fc::LUMA_R;
                t = t + static_cast<float>(g) * fc::LUMA_G;
                t = t + static_cast<float>(b) * fc::LUMA_B;
                t = t + 0.5f;
                ASSERT_EQ(static_cast<int>(t), fc::luma8(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)));
            }
}

TEST(FromColor, CopyFromColorFloatRgba) {
    color::types::Rgba<std::uint8_t> out{1, 2, 3, 4};
    fc::FromColor::copy_from_color(out, {0.5f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f});
    EXPECT_EQ(out, (color::types::Rgba<std::uint8_t>{128, 0, 255, 255}));
}

TEST(SampleRules, FloatTo8MatchesStdRoundOnASweep) {
    // Every 97th float in [0, 1): the rule equals std::round of max(v,0)*255 (and
    // *65535) computed in single precision.
    for (std::uint32_t u = 0; u < 0x3F800000u; u += 97) {
        float v;
        std::memcpy(&v, &u, 4);
        ASSERT_EQ(fc::float_to_u8(v), static_cast<std::uint8_t>(std::round(v * 255.0f))) << v;
        ASSERT_EQ(fc::float_to_u16(v), static_cast<std::uint16_t>(std::round(v * 65535.0f))) << v;
    }
}
