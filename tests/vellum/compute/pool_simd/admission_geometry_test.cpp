/*
 * Checks the rotation geometry of the vector pool against the CPU rotate. simd_rotate_geometry
 * returns a six-coefficient matrix (a to f) with an output size, or nothing when an input is not
 * finite. The rotate predicates decide three things: whether a rotation is an identity, whether it
 * takes the discrete fast path, and whether nearest or bilinear admits a shape. Coefficients are
 * compared exactly, so any change in rounding order shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/ops/rotate.hpp"
#include "admission_fixtures.hpp"

namespace {

namespace ps = vellum::compute::pool_simd;
using ps::OptPair;

using adm_fix::Inf;
using adm_fix::NaN;

// Uses exact equality on all six coefficients, in the order a, b, c, d, e, f, so the expected
// literals must match bit for bit.
void expect_matrix(const ps::RotateGeometry& g, std::array<double, 6> want) {
    EXPECT_EQ(g.a, want[0]);
    EXPECT_EQ(g.b, want[1]);
    EXPECT_EQ(g.c, want[2]);
    EXPECT_EQ(g.d, want[3]);
    EXPECT_EQ(g.e, want[4]);
    EXPECT_EQ(g.f, want[5]);
}

TEST(SimdRotateGeometry, MatricesAndSizes) {
    // Expanding 100 x 50 at 30 degrees gives an output box of 100·cos30 + 50·sin30 ≈ 111.6 by
    // 100·sin30 + 50·cos30 ≈ 93.3, and the expected 112 x 94 rounds both up.
    const auto expanded = ps::simd_rotate_geometry(100, 50, true, std::nullopt, std::nullopt, 30);
    ASSERT_TRUE(expanded);
    EXPECT_EQ(expanded->width, 112u);
    EXPECT_EQ(expanded->height, 94u);
    // a and e hold cos 30, and b and d hold -sin 30 and sin 30, written to 15 decimals. c and f
    // are the offsets.
    expect_matrix(*expanded, {0.866025403784439, -0.5, 25.002577388071415, 0.5, 0.866025403784439, -43.70319397786864});

    // Without expand the size stays 100 x 50. c = 50 - 0.866·50 + 0.5·25 ≈ 19.199 and f = 25 -
    // 0.5·50 - 0.866·25 ≈ -21.651, taken about the centre (50, 25).
    const auto kept = ps::simd_rotate_geometry(100, 50, false, std::nullopt, std::nullopt, 30);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width, 100u);
    EXPECT_EQ(kept->height, 50u);
    EXPECT_EQ(kept->c, 19.198729810778048);
    EXPECT_EQ(kept->f, -21.650635094610976);

    // For a quarter turn of 3 x 2 about (1.5, 1): c = 1.5 - 0·1.5 + 1·1 = 2.5 and f = 1 - 1·1.5 -
    // 0·1 = -0.5.
    const auto quarter = ps::simd_rotate_geometry(3, 2, false, std::nullopt, std::nullopt, 90);
    ASSERT_TRUE(quarter);
    expect_matrix(*quarter, {0.0, -1.0, 2.5, 1.0, 0.0, -0.5});

    // The two roundings of 45 degrees differ in the last digit.
    const auto diag = ps::simd_rotate_geometry(10, 10, false, std::nullopt, std::nullopt, 45);
    ASSERT_TRUE(diag);
    EXPECT_EQ(diag->a, 0.707106781186548);
    EXPECT_EQ(diag->b, -0.707106781186547);

    // A zero-width image still expands, to 10·sin45 ≈ 7.07, which rounds up to 8 on each side.
    const auto empty = ps::simd_rotate_geometry(0, 10, true, std::nullopt, std::nullopt, 45);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->width, 8u);
    EXPECT_EQ(empty->height, 8u);

    // Angle 0 keeps the negative zero of -sin(0) rounded.
    for (const bool expand : {false, true}) {
        const auto zero = ps::simd_rotate_geometry(7, 5, expand, std::nullopt, std::nullopt, 0);
        ASSERT_TRUE(zero);
        expect_matrix(*zero, {1.0, -0.0, 0.0, 0.0, 1.0, 0.0});
        // EXPECT_EQ counts -0.0 equal to 0.0, so only signbit proves that b keeps its negative
        // zero.
        EXPECT_TRUE(std::signbit(zero->b));
        EXPECT_EQ(zero->width, 7u);
        EXPECT_EQ(zero->height, 5u);
    }
}

// A NaN or infinity in either pair, or in the angle, yields nothing whether or not the box
// expands.
TEST(SimdRotateGeometry, NonFiniteInputsGiveNothing) {
    for (const bool expand : {false, true}) {
        EXPECT_FALSE(ps::simd_rotate_geometry(4, 4, expand, OptPair{{NaN, 1.0}}, std::nullopt, 30)) << expand;
        EXPECT_FALSE(ps::simd_rotate_geometry(4, 4, expand, std::nullopt, OptPair{{0.0, Inf}}, 30)) << expand;
        EXPECT_FALSE(ps::simd_rotate_geometry(4, 4, expand, std::nullopt, std::nullopt, Inf)) << expand;
    }
    // A centre so far out that the expanded box is not finite.
    EXPECT_FALSE(ps::simd_rotate_geometry(4, 4, true, OptPair{{1.7e308, 1.7e308}}, std::nullopt, 45));
}

// The CPU rotate and admission take one matrix and one size for every rotation.
TEST(SimdRotateGeometry, SameMatrixAsTheCpuRotate) {
    // The angles cover exact quarter turns, odd fractions and 359.9. Each angle runs with no
    // centre and with an off-centre one, and the size and four coefficients must equal
    // plan_rotation's exactly.
    for (const double angle : {0.0, 1.5, 30.0, 45.0, 90.0, 133.25, 180.0, 270.0, 359.9})
        for (const bool expand : {false, true})
            for (const OptPair& centre : {OptPair{}, OptPair{{2.5, -1.0}}}) {
                const auto g = ps::simd_rotate_geometry(37, 21, expand, centre, std::nullopt, angle);
                const auto cpu = vellum::ops::rotate::plan_rotation(37, 21, angle, expand, centre, std::nullopt);
                ASSERT_TRUE(g);
                EXPECT_EQ(g->width, cpu.width);
                EXPECT_EQ(g->height, cpu.height);
                EXPECT_EQ(g->c, cpu.m.c) << angle;
                EXPECT_EQ(g->f, cpu.m.f) << angle;
                EXPECT_EQ(g->a, cpu.m.a);
                EXPECT_EQ(g->d, cpu.m.d);
            }
}

TEST(SimdRotateGeometry, AnglePredicates) {
    // 720 counts as an identity, as 0 does. A centre, the second pair, or a NaN angle each rules
    // the identity out.
    EXPECT_TRUE(ps::rotate_identity_contract(std::nullopt, std::nullopt, 0.0));
    EXPECT_TRUE(ps::rotate_identity_contract(std::nullopt, std::nullopt, 720.0));
    EXPECT_FALSE(ps::rotate_identity_contract(OptPair{{1.0, 1.0}}, std::nullopt, 0.0));
    EXPECT_FALSE(ps::rotate_identity_contract(std::nullopt, OptPair{{0.0, 0.0}}, 0.0));
    EXPECT_FALSE(ps::rotate_identity_contract(std::nullopt, std::nullopt, NaN));
    // -90 takes the fast path like 90, since it is the same turn as 270. Setting the first flag or
    // using a non-quarter angle refuses.
    EXPECT_TRUE(ps::rotate_uses_discrete_fast_path(false, false, 90.0));
    EXPECT_TRUE(ps::rotate_uses_discrete_fast_path(false, false, -90.0));  // 270
    EXPECT_FALSE(ps::rotate_uses_discrete_fast_path(true, false, 90.0));
    EXPECT_FALSE(ps::rotate_uses_discrete_fast_path(false, false, 45.0));
    // Nearest needs the rotated buffer within 32 bits.
    EXPECT_TRUE(ps::rotate_nearest_supported_for_shape(100, 50, 4u, true, 30, std::nullopt, std::nullopt));
    EXPECT_FALSE(ps::rotate_nearest_supported_for_shape(70000, 70000, 1u, true, 45, std::nullopt, std::nullopt));
    EXPECT_FALSE(ps::rotate_nearest_supported_for_shape(100, 50, std::nullopt, true, 30, std::nullopt, std::nullopt));
    // With both flags set, bilinear refuses at exactly 90 degrees and admits at 91.
    EXPECT_FALSE(ps::rotate_bilinear_supported_for_shape(100, 50, true, true, 90, std::nullopt, std::nullopt));
    EXPECT_TRUE(ps::rotate_bilinear_supported_for_shape(100, 50, true, true, 91, std::nullopt, std::nullopt));
}

}  // namespace
