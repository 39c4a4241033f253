/*
 * Checks the CORDIC-based fixed-point trigonometry against exact cases and against
 * double-precision math. It covers the arctangent table, rotating a length by an angle, the angle
 * and length of a vector, unit vectors, tangents, angle differences and a rounding 16.16 multiply.
 * Angles count 65536ths of a degree, so the helpers below convert them to radians or compare them
 * in degrees across the ±180 seam. The sweeps use seeded generators, so a failing input repeats
 * from run to run.
 */
#include "lettrine/fixed.hpp"
#include "lettrine/fixed/trig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace fx = lettrine::fixed;

namespace {

// Angles are 16.16 degrees: 65536 units per degree, so 45 degrees is 2949120 units and half a
// degree is 32768.
constexpr double kUnitsPerDegree = 65536.0;

double radians(std::int64_t angle) { return static_cast<double>(angle) / kUnitsPerDegree * std::numbers::pi / 180.0; }

// Distance between two angles in 16.16 degrees, across the +-180 seam.
double angle_error(std::int64_t got, double want_degrees) {
    // fmod leaves the difference in (-360, 360) degrees and the two tests fold it into [-180,
    // 180]. For example, got = 179 and want = -179 gives 358, which folds to -2, an error of
    // 131072 units.
    double d = std::fmod(static_cast<double>(got) / kUnitsPerDegree - want_degrees, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return std::abs(d) * kUnitsPerDegree;
}

}  // namespace

// Entry i-1 must equal atan(2^-i) in 16.16 degrees, rounded to nearest; for i = 1 that is
// atan(0.5), about 26.57 degrees.
TEST(CordicTrig, ArctangentTableIsTheRoundedArctangentOfPowersOfTwo) {
    for (int i = 1; i <= 22; ++i) {
        const double want = std::atan(std::ldexp(1.0, -i)) * 180.0 / std::numbers::pi * 65536.0;
        EXPECT_EQ(fx::kCordicArctan[i - 1], std::llround(want)) << "step " << i;
    }
}

TEST(CordicTrig, ExactAnglesAndAxes) {
    struct Case {
        std::int64_t length, angle;
        fx::LongVector want;
    };
    // Each case must come out exactly: a zero length stays zero at any angle, and a negative
    // length points the opposite way.
    const Case cases[] = {
        {96, 0, {96, 0}},                   // no rotation at all
        {0, fx::kAngle45, {0, 0}},          // nothing to rotate
        {96, fx::kAngle90, {0, 96}},
        {96, -fx::kAngle90, {0, -96}},
        {96, fx::kAngle180, {-96, 0}},
        {96, fx::kAngle360 + fx::kAngle90, {0, 96}},  // whole turns change nothing
        {-64, fx::kAngle90, {0, -64}},
        {1 << 20, 3 * fx::kAngle90, {0, -(1 << 20)}},
    };
    for (const Case& c : cases) {
        const auto v = fx::lt_vector_rotate_long(c.length, c.angle);
        EXPECT_EQ(v, c.want) << c.length << " at " << c.angle;
    }
    EXPECT_EQ(fx::lt_vector_angle_long({0, 0}), 0);
    EXPECT_EQ(fx::lt_vector_angle_long({5, 0}), 0);
    EXPECT_EQ(fx::lt_vector_angle_long({0, 5}), fx::kAngle90);
    EXPECT_EQ(fx::lt_vector_angle_long({0, -5}), -fx::kAngle90);
    EXPECT_EQ(fx::lt_vector_angle_long({7, 7}), fx::kAngle45);
    // Straight left is ±180, and either sign is accepted.
    EXPECT_EQ(std::abs(fx::lt_vector_angle_long({-5, 0})), fx::kAngle180);
    EXPECT_EQ(fx::lt_vector_unit_long(0), (fx::LongVector{0x10000, 0}));
    EXPECT_EQ(fx::lt_vector_unit_long(fx::kAngle90), (fx::LongVector{0, 0x10000}));
    EXPECT_EQ(fx::lt_tan_long(fx::kAngle45), 0x10000);
    EXPECT_EQ(fx::lt_tan_long(0), 0);
}

TEST(CordicTrig, AgreesWithDoublePrecisionOverASweep) {
    std::mt19937_64 rng(51);
    // Radii go 2^0, 2^4, … 2^40, each plus a random offset below 1024, so one tolerance formula is
    // tried at every scale.
    for (int bits = 0; bits <= 40; bits += 4) {
        for (int step = 0; step < 720; ++step) {
            // Every half degree, plus a random fraction, at radii of every scale.
            const std::int64_t angle = (step - 360) * (fx::kAngle180 / 360) + static_cast<std::int64_t>(rng() % 0x8000);
            const std::int64_t length = (std::int64_t{1} << bits) + static_cast<std::int64_t>(rng() % (1u << 10));
            const double a = radians(angle);
            const double len = static_cast<double>(length);

            const auto v = fx::lt_vector_rotate_long(length, angle);
            // 22 steps with a table rounded to 1/65536 degree leave the
            // direction within about six such units (1.6e-6 of the length).
            const double tol = 2.0 + len * 2e-6;
            ASSERT_NEAR(static_cast<double>(v.x), len * std::cos(a), tol) << length << " at " << angle;
            ASSERT_NEAR(static_cast<double>(v.y), len * std::sin(a), tol) << length << " at " << angle;

            // The angle of a vector (a few units, then rounded to 16) and
            // its length, from the same point.
            const double want_deg = std::atan2(static_cast<double>(v.y), static_cast<double>(v.x)) * 180.0 / std::numbers::pi;
            if (length >= 256) {
                ASSERT_LE(angle_error(fx::lt_vector_angle_long(v), want_deg), 16.0) << v.x << "," << v.y;
                ASSERT_EQ(fx::lt_vector_angle_long(v) % 16, 0);
            }
            if (bits <= 28) {
                const double hyp = std::hypot(static_cast<double>(v.x), static_cast<double>(v.y));
                ASSERT_NEAR(static_cast<double>(fx::lt_vector_length_long(v.x, v.y)), hyp, 1.0 + hyp * 2e-7);
            }
        }
    }
    // Half-degree steps from -360 to +360, shifted by 1234 units so no sample lands exactly on an
    // axis.
    for (int step = -720; step <= 720; ++step) {
        const std::int64_t angle = step * (fx::kAngle180 / 360) + 1234;
        const double a = radians(angle);
        const auto u = fx::lt_vector_unit_long(angle);
        ASSERT_NEAR(static_cast<double>(u.x), 65536.0 * std::cos(a), 1.5) << angle;
        ASSERT_NEAR(static_cast<double>(u.y), 65536.0 * std::sin(a), 1.5) << angle;
        if (std::abs(step) < 150) {  // tangents up to 75 degrees
            const double t = 65536.0 * std::tan(a);
            ASSERT_NEAR(static_cast<double>(fx::lt_tan_long(angle)), t, 2.0 + std::abs(t) * 2e-5) << angle;
        }
    }
}

// lt_angle_diff(a, b) is the turn from a to b folded into (-180, 180]. Going from -135 to +135
// degrees is +270, which becomes -90, and the last case crosses the seam as +32 units.
TEST(CordicTrig, AngleDifferenceAndLongMultiply) {
    struct Case {
        std::int64_t a, b, want;
    };
    const Case cases[] = {
        {0, fx::kAngle90, fx::kAngle90},
        {fx::kAngle90, 0, -fx::kAngle90},
        {0, fx::kAngle180, fx::kAngle180},    // +180 stays
        {fx::kAngle180, 0, fx::kAngle180},    // -180 becomes +180
        {-fx::kAngle90 - fx::kAngle45, fx::kAngle90 + fx::kAngle45, -fx::kAngle90},
        {fx::kAngle180 - 16, -fx::kAngle180 + 16, 32},
    };
    for (const Case& c : cases) EXPECT_EQ(fx::lt_angle_diff(c.a, c.b), c.want) << c.a << " -> " << c.b;

    // lt_mul_fix_long(a, b) is a * b / 65536 on 64-bit values: 96 times 0x8000 (0.5) gives 48. The
    // last case needs the 2^70 product before shifting down to 2^54.
    EXPECT_EQ(fx::lt_mul_fix_long(96, 0x8000), 48);
    EXPECT_EQ(fx::lt_mul_fix_long(1, 0x8000), 1);    // half rounds away from zero
    EXPECT_EQ(fx::lt_mul_fix_long(-1, 0x8000), -1);
    EXPECT_EQ(fx::lt_mul_fix_long(std::int64_t{1} << 40, std::int64_t{3} << 16), std::int64_t{3} << 40);
    // A product beyond 64 bits is taken exactly before the shift.
    EXPECT_EQ(fx::lt_mul_fix_long(std::int64_t{1} << 50, std::int64_t{1} << 20), std::int64_t{1} << 54);
}
