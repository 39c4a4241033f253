/*
 * Checks the numeric helpers against tables of expected results. Float-to-integer casts clamp
 * out-of-range values and send NaN to zero. Wrapping arithmetic keeps the low bits, and checked
 * operations return an empty optional on overflow. clamp_byte is compared with clamp_cast<uint8_t>
 * for every integer width from 8 to 64 bits, signed and unsigned.
 */
#include "pictor/numeric.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace pictor::numeric;

TEST(Numeric, SaturatingCastTable) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float in; uint8_t u8; int32_t i32; };
    // Casts truncate toward zero: 1.9 gives 1, and -1.9 gives -1 for int32_t but 0 for uint8_t.
    // 2147483520.0f is the largest float below 2^31, so it converts exactly instead of saturating.
    const Case cases[] = {
        {0.0f, 0, 0},       {1.9f, 1, 1},        {-1.9f, 0, -1},
        {255.0f, 255, 255}, {256.0f, 255, 256},  {1e30f, 255, INT32_MAX},
        {-1e30f, 0, INT32_MIN}, {inf, 255, INT32_MAX}, {-inf, 0, INT32_MIN},
        {nan, 0, 0},        {2147483520.0f, 255, 2147483520},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(saturating_cast<uint8_t>(c.in), c.u8) << c.in;
        EXPECT_EQ(saturating_cast<int32_t>(c.in), c.i32) << c.in;
    }
    // 9.3e18 is above INT64_MAX (about 9.22e18), so the double saturates.
    EXPECT_EQ(saturating_cast<int64_t>(9.3e18), INT64_MAX);
    EXPECT_EQ(saturating_cast<uint64_t>(-0.5), 0u);
    // saturating_round rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    EXPECT_EQ(saturating_round<int32_t>(2.5f), 3);
    EXPECT_EQ(saturating_round<int32_t>(-2.5f), -3);
    // 254.5 rounds up to 255, which is still inside the byte range.
    EXPECT_EQ(saturating_round<uint8_t>(254.5), 255);
}

TEST(Numeric, WrappingTable) {
    EXPECT_EQ(wrapping_add<int32_t>(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(wrapping_sub<int32_t>(INT32_MIN, 1), INT32_MAX);
    // 65536 * 65536 is 2^32, whose low 32 bits are all zero. Likewise 0xFFFF * 0xFFFF is
    // 0xFFFE0001, leaving 1 in 16 bits.
    EXPECT_EQ(wrapping_mul<int32_t>(65536, 65536), 0);
    EXPECT_EQ(wrapping_mul<uint16_t>(0xFFFF, 0xFFFF), 1);
    // 200 + 100 = 300, and 300 - 256 = 44.
    EXPECT_EQ(wrapping_add<uint8_t>(200, 100), 44);
    EXPECT_EQ(wrapping_neg<int32_t>(INT32_MIN), INT32_MIN);
    // INT64_MAX * 2 is 2^64 - 2, which reads back as -2 in two's complement.
    EXPECT_EQ(wrapping_mul<int64_t>(INT64_MAX, 2), -2);
}

TEST(Numeric, CheckedAndSaturating) {
    // 65536 * 65535 = 4294901760, just under 2^32, so it fits; 65536 * 65536 on the next line does
    // not.
    EXPECT_EQ(checked_mul<uint32_t>(65536, 65535), 65536u * 65535u);
    EXPECT_FALSE(checked_mul<uint32_t>(65536, 65536).has_value());
    EXPECT_FALSE(checked_add<uint64_t>(UINT64_MAX, 1).has_value());
    EXPECT_FALSE(checked_sub<uint32_t>(0, 1).has_value());
    EXPECT_EQ(checked_sub<int32_t>(0, 1), -1);
    EXPECT_EQ(saturating_add<uint64_t>(UINT64_MAX - 1, 5), UINT64_MAX);
    EXPECT_EQ(saturating_add<int32_t>(INT32_MIN, -5), INT32_MIN);
    // -70000 * 70000 = -4.9e9, which is below INT32_MIN.
    EXPECT_EQ(saturating_mul<int32_t>(-70000, 70000), INT32_MIN);
    EXPECT_EQ(clamp_cast<uint8_t>(-3), 0);
    EXPECT_EQ(clamp_cast<uint8_t>(300u), 255);
    EXPECT_EQ(clamp_cast<int16_t>(int64_t{-40000}), INT16_MIN);
}

namespace {

// clamp_byte against clamp_cast<uint8_t> for one source type, at the type's ends, around the
// byte range's ends and at zero.
template <typename T>
void expect_byte_clamp_agrees() {
    using L = std::numeric_limits<T>;
    // __int128 holds every int64_t and uint64_t value, so the probes can be compared with any
    // source type's range without overflowing.
    const __int128 low = static_cast<__int128>(L::min()), high = static_cast<__int128>(L::max());
    const __int128 probes[] = {low, -65536, -257, -256, -1, 0, 1, 127, 128, 254, 255, 256, 65535, high};
    for (__int128 p : probes) {
        // Probes outside T's range are skipped, for example -1 for unsigned types or 256 for
        // int8_t.
        if (p < low || p > high) continue;
        const T v = static_cast<T>(p);
        EXPECT_EQ(pictor::numeric::clamp_byte(v), pictor::numeric::clamp_cast<std::uint8_t>(v))
            << sizeof(T) << (L::is_signed ? " signed " : " unsigned ") << static_cast<long long>(p);
    }
}

}  // namespace

TEST(Numeric, ByteClampOfEverySourceType) {
    expect_byte_clamp_agrees<std::int8_t>();
    expect_byte_clamp_agrees<std::uint8_t>();
    expect_byte_clamp_agrees<std::int16_t>();
    expect_byte_clamp_agrees<std::uint16_t>();
    expect_byte_clamp_agrees<std::int32_t>();
    expect_byte_clamp_agrees<std::uint32_t>();
    expect_byte_clamp_agrees<std::int64_t>();
    expect_byte_clamp_agrees<std::uint64_t>();
    EXPECT_EQ(pictor::numeric::clamp_byte(-1), 0);
    EXPECT_EQ(pictor::numeric::clamp_byte(256), 255);
    EXPECT_EQ(pictor::numeric::clamp_byte(std::int64_t{INT64_MIN}), 0);
    EXPECT_EQ(pictor::numeric::clamp_byte(UINT64_MAX), 255);
    EXPECT_EQ(pictor::numeric::clamp_byte(std::int8_t{-128}), 0);
    EXPECT_EQ(pictor::numeric::clamp_byte(std::int8_t{127}), 127);
}
