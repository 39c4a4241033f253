// Instructions that measure, move and interpolate points, and the delta
// instructions, on small glyph zones (scale 1: unscaled = scaled).
#include "bytecode_fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lettrine_test::bytecode;
using Kind = lettrine::error::FontError::Kind;
using Stack = std::vector<std::int32_t>;

TEST(BytecodePoints, MiapRoundsTheCvtValueOnlyWithinTheCutIn) {
    struct Case {
        std::int32_t cvt, x, want;
    };
    // |100 - 170| > 68: the current position is rounded instead.
    for (const Case k : {Case{100, 170, 192}, Case{150, 170, 128}, Case{-30, 10, 0}}) {
        auto c = make_context(small_limits(), {k.cvt});
        auto z = zone_of({{k.x, 5}});
        ASSERT_TRUE(run(c, z, Asm().push({0, 0}).op(op::MIAP1).code));
        EXPECT_EQ(z.cur_x[0], k.want) << k.cvt << " " << k.x;
        EXPECT_EQ(z.cur_y[0], 5);
        EXPECT_EQ(z.flags[0], 0x1);  // touched in x
    }
    // MIAP[0] takes the CVT value as it is.
    auto c = make_context(small_limits(), {100});
    auto z = zone_of({{170, 0}});
    ASSERT_TRUE(run(c, z, Asm().push({0, 0}).op(op::MIAP0).code));
    EXPECT_EQ(z.cur_x[0], 100);
}

TEST(BytecodePoints, MdrpSingleWidthRoundingAndMinimumDistance) {
    struct Case {
        const char* name;
        std::int32_t x;
        std::uint8_t flags;
        std::int32_t want;
    };
    const Case cases[] = {
        {"single width replaces 60", 60, 0, 64},
        {"-60 is outside the cut-in", -60, 0, -60},
        {"rounded", 90, 0x04, 64},
        {"minimum distance", 20, 0x0C, 64},
        {"negative minimum distance", -20, 0x0C, -64},
    };
    for (const Case& k : cases) {
        auto c = make_context();
        auto z = zone_of({{0, 0}, {k.x, 0}});
        Asm a;
        a.push({16}).op(op::SSWCI).push({64}).op(op::SSW).push({1}).op(static_cast<std::uint8_t>(op::MDRP | k.flags));
        ASSERT_TRUE(run(c, z, a.code)) << k.name;
        EXPECT_EQ(z.cur_x[1], k.want) << k.name;
        EXPECT_EQ(c.gs.rp1, 0u);
        EXPECT_EQ(c.gs.rp2, 1u);
    }
}

TEST(BytecodePoints, MirpCutInFlipAndNegativeCvtIndex) {
    // CVT 0 = 64; point 1 is 100 from point 0.
    auto c = make_context(small_limits(), {64});
    auto z = zone_of({{0, 0}, {100, 0}});
    ASSERT_TRUE(run(c, z, Asm().push({1, 0}).op(op::MIRP | 0x04).code));
    EXPECT_EQ(z.cur_x[1], 64);  // |64 - 100| <= 68: the CVT value
    // Auto flip gives the CVT value the sign of the original distance, and
    // beyond the cut-in the original distance (-200) wins, rounded.
    auto d = make_context(small_limits(), {64});
    auto zz = zone_of({{0, 0}, {-200, 0}});
    ASSERT_TRUE(run(d, zz, Asm().push({1, 0}).op(op::MIRP | 0x04).code));
    EXPECT_EQ(zz.cur_x[1], -192);
    // A negative CVT index is distance 0, without an error even when pedantic.
    auto e = make_context(small_limits(), {64});
    e.pedantic = true;
    auto z3 = zone_of({{10, 0}, {100, 0}});
    ASSERT_TRUE(run(e, z3, Asm().push({1, -1}).op(op::MIRP).code));
    EXPECT_EQ(z3.cur_x[1], 10);
    auto f = make_context(small_limits(), {64});
    f.pedantic = true;
    auto z4 = zone_of({{10, 0}, {100, 0}});
    EXPECT_EQ(run(f, z4, Asm().push({1, 5}).op(op::MIRP).code).error().kind(), Kind::InvalidBytecodePointReference);
}

TEST(BytecodePoints, IsectCrossingParallelAndOutOfRange) {
    // Push order: p, a0, a1, b0, b1 (b1 on top).
    auto crossing = zone_of({{0, 0}, {0, 64}, {256, 64}, {128, 0}, {128, 256}});
    auto c = make_context();
    ASSERT_TRUE(run(c, crossing, Asm().push({0, 1, 2, 3, 4}).op(op::ISECT).code));
    EXPECT_EQ(crossing.cur_x[0], 128);
    EXPECT_EQ(crossing.cur_y[0], 64);
    EXPECT_EQ(crossing.flags[0], 0x3);

    auto parallel = zone_of({{7, 7}, {0, 0}, {256, 0}, {0, 64}, {256, 64}});
    auto d = make_context();
    ASSERT_TRUE(run(d, parallel, Asm().push({0, 1, 2, 3, 4}).op(op::ISECT).code));
    EXPECT_EQ(parallel.cur_x[0], 128);
    EXPECT_EQ(parallel.cur_y[0], 32);

    for (bool pedantic : {false, true}) {
        auto out = zone_of({{7, 7}, {0, 64}, {256, 64}, {128, 0}, {128, 256}});
        auto e = make_context();
        e.pedantic = pedantic;
        ASSERT_TRUE(run(e, out, Asm().push({0, 1, 2, 3, 99}).op(op::ISECT).code));
        EXPECT_EQ(out.cur_x[0], 7);
        EXPECT_EQ(out.flags[0], 0);
    }
}

TEST(BytecodePoints, CompatibilityModeLimitsDeltapAndShpix) {
    // ppem 16, delta base 9: argument 0x7F moves by +8 steps of 1/8 pixel.
    struct Case {
        const char* name;
        std::uint8_t compat;
        bool touched_y;
        std::uint8_t vectors;
        std::int32_t want_x, want_y;
    };
    const Case cases[] = {
        {"off, x", 0, false, op::SVTCA_X, 64, 0},
        {"on, untouched point", 4, false, op::SVTCA_Y, 0, 0},
        {"on, touched in y", 4, true, op::SVTCA_Y, 0, 64},
        {"on, never in x", 4, true, op::SVTCA_X, 0, 0},
        {"after both IUPs nothing moves", 7, true, op::SVTCA_Y, 0, 0},
    };
    for (const Case& k : cases) {
        auto c = make_context();
        c.compat_state = k.compat;
        auto z = zone_of({{0, 0}, {64, 64}});
        if (k.touched_y) z.flags[0] = 0x2;
        ASSERT_TRUE(run(c, z, Asm().op(k.vectors).push({0x7F, 0, 1}).op(op::DELTAP1).code)) << k.name;
        EXPECT_EQ(z.cur_x[0], k.want_x) << k.name;
        EXPECT_EQ(z.cur_y[0], k.want_y) << k.name;
    }
    // A ppem outside the instruction's range pops the pairs without effect.
    auto c = make_context();
    auto z = zone_of({{0, 0}});
    ASSERT_TRUE(run(c, z, Asm().push({5, 0x0F, 0, 1}).op(op::DELTAP2).code));
    EXPECT_EQ(z.cur_x[0], 0);
    EXPECT_EQ(c.stack, (Stack{5}));

    // SHPIX along a diagonal freedom vector: x never changes in compatibility mode.
    for (std::uint8_t compat : {0, 4}) {
        auto s = make_context();
        s.compat_state = compat;
        auto zz = zone_of({{0, 0}});
        zz.flags[0] = 0x2;
        ASSERT_TRUE(run(s, zz, Asm().push({0x2D41, 0x2D41}).op(op::SFVFS).push({0, 64}).op(op::SHPIX).code));
        EXPECT_EQ(zz.cur_x[0], compat ? 0 : 45) << int(compat);
        EXPECT_EQ(zz.cur_y[0], 45) << int(compat);
    }
}

TEST(BytecodePoints, ShiftsSpareReferencesAndPhantomPoints) {
    // Point 0 is moved by 10 in x (rp2 = 0), then shifted instructions copy it.
    auto base = [] {
        auto z = zone_of({{0, 0}, {64, 0}, {128, 0}});
        z.cur_x[0] = 10;
        z.cur_x[3] = 500;  // a phantom point
        return z;
    };
    auto z = base();
    auto c = make_context();
    ASSERT_TRUE(run(c, z, Asm().push({0}).op(op::SHZ0).code));
    EXPECT_EQ(z.cur_x, (std::vector<std::int32_t>{10, 74, 138, 500, 0, 0, 0}));

    auto zc = base();
    auto d = make_context();
    ASSERT_TRUE(run(d, zc, Asm().push({0}).op(op::SHC0).code));
    EXPECT_EQ(zc.cur_x[1], 74);
    EXPECT_EQ(zc.cur_x[0], 10);

    auto zp = base();
    auto e = make_context();
    ASSERT_TRUE(run(e, zp, Asm().push({2, 99, 2}).op(op::SLOOP).op(op::SHP0).code));
    EXPECT_EQ(zp.cur_x[2], 138);
    EXPECT_EQ(zp.cur_x[1], 64);
    auto zq = base();
    auto f = make_context();
    f.pedantic = true;
    EXPECT_EQ(run(f, zq, Asm().push({99}).op(op::SHP0).code).error().kind(), Kind::InvalidBytecodePointReference);
}

TEST(BytecodePoints, InterpolationAndAlignment) {
    // IP: 50 between 0 and 100, with the upper reference moved to 200.
    auto z = zone_of({{0, 0}, {100, 0}, {50, 0}, {150, 0}});
    z.cur_x[1] = 200;
    auto c = make_context();
    ASSERT_TRUE(run(c, z, Asm().push({1}).op(op::SRP2).push({2, 3, 2}).op(op::SLOOP).op(op::IP).code));
    EXPECT_EQ(z.cur_x[2], 100);
    EXPECT_EQ(z.cur_x[3], 300);
    // References at the same original position: points keep their original distance.
    auto s = zone_of({{0, 0}, {0, 0}, {50, 0}});
    s.cur_x[0] = s.cur_x[1] = 20;
    auto d = make_context();
    ASSERT_TRUE(run(d, s, Asm().push({1}).op(op::SRP2).push({2}).op(op::IP).code));
    EXPECT_EQ(s.cur_x[2], 70);
    // At scale one half the unscaled distance (100 font units) is brought to
    // pixels first: 50 from rp1, not 100.
    auto l = small_limits();
    l.x_scale = l.y_scale = l.scale = 0x8000;
    auto h = make_context(l);
    auto half = zone_of({{0, 0}, {0, 0}, {50, 0}});
    half.orus_x[2] = 100;
    half.cur_x[0] = half.cur_x[1] = 20;
    ASSERT_TRUE(run(h, half, Asm().push({1}).op(op::SRP2).push({2}).op(op::IP).code));
    EXPECT_EQ(half.cur_x[2], 70);

    // ALIGNRP onto rp0, ALIGNPTS halfway.
    auto a = zone_of({{30, 0}, {100, 0}, {0, 0}});
    auto e = make_context();
    ASSERT_TRUE(run(e, a, Asm().push({1}).op(op::ALIGNRP).push({1, 2}).op(op::ALIGNPTS).code));
    EXPECT_EQ(a.cur_x[1], 15);
    EXPECT_EQ(a.cur_x[2], 15);
}

TEST(BytecodePoints, IupMovesOnlyUntouchedPoints) {
    // One contour: 0 and 2 touched and moved; 1 between them, 3 beyond.
    auto z = zone_of({{0, 0}, {50, 10}, {100, 20}, {150, 30}});
    z.cur_x[0] = 10;
    z.cur_x[2] = 210;
    z.flags[0] = z.flags[2] = 0x1;
    auto c = make_context();
    ASSERT_TRUE(run(c, z, Asm().op(op::IUP_X).code));
    EXPECT_EQ(z.cur_x[0], 10);
    EXPECT_EQ(z.cur_x[2], 210);
    EXPECT_EQ(z.cur_x[1], 110);  // halfway
    EXPECT_EQ(z.cur_x[3], 260);  // beyond the upper reference: shifted with it
    EXPECT_EQ(z.cur_y, (std::vector<std::int32_t>{0, 10, 20, 30, 0, 0, 0, 0}));
    // One touched point shifts the whole contour.
    auto one = zone_of({{0, 0}, {50, 10}, {100, 20}});
    one.cur_y[1] = 30;
    one.flags[1] = 0x2;
    auto d = make_context();
    ASSERT_TRUE(run(d, one, Asm().op(op::IUP_Y).code));
    EXPECT_EQ(one.cur_y[0], 20);
    EXPECT_EQ(one.cur_y[2], 40);
    // In compatibility mode IUP records itself, and after both does nothing.
    auto e = make_context();
    e.compat_state = 4;
    auto zz = zone_of({{0, 0}});
    ASSERT_TRUE(run(e, zz, Asm().op(op::IUP_Y).op(op::IUP_X).code));
    EXPECT_EQ(e.compat_state, 7);
}

TEST(BytecodePoints, TwilightPointsArePlacedBeforeTheyMove) {
    struct Case {
        const char* name;
        Asm program;
        std::size_t point;
        std::int32_t want_x;
    };
    // Glyph point 0 (rp0) sits at x 10; CVT 0 is two pixels.
    const Case cases[] = {
        {"MIAP at the CVT distance along the freedom vector",
         Asm().push({0}).op(op::SZP0).push({2, 0}).op(op::MIAP0), 2, 128},
        {"MSIRP at the distance from rp0", Asm().push({0}).op(op::SZP1).push({1, 64}).op(op::MSIRP0), 1, 74},
        {"MIRP at the CVT distance from rp0", Asm().push({0}).op(op::SZP1).push({3, 0}).op(op::MIRP), 3, 138},
    };
    for (const Case& k : cases) {
        auto c = make_context(small_limits(), {128});
        auto z = zone_of({{10, 0}});
        ASSERT_TRUE(run(c, z, k.program.code)) << k.name;
        EXPECT_EQ(c.twilight.cur_x[k.point], k.want_x) << k.name;
        EXPECT_EQ(c.twilight.org_x[k.point], k.want_x) << k.name;
        EXPECT_EQ(z.cur_x[0], 10) << k.name;
    }
}

TEST(BytecodePoints, MeasuringAndTwilightPlacement) {
    auto z = zone_of({{10, 20}, {74, 20}});
    z.cur_x[1] = 100;
    auto c = make_context();
    ASSERT_TRUE(
        run(c, z, Asm().push({1}).op(op::GC0).push({1}).op(op::GC1).push({0, 1}).op(op::MD0).push({0, 1}).op(op::MD1).code));
    EXPECT_EQ(c.stack, (Stack{100, 74, -90, -64}));  // MD pops p1 then p2: p2 - p1

    // SCFS in the twilight zone sets the original position too; MDAP rounds.
    auto d = make_context();
    auto g = zone_of({{0, 0}});
    ASSERT_TRUE(run(d, g, Asm().push({0}).op(op::SZP2).push({1, 100}).op(op::SCFS).code));
    EXPECT_EQ(d.twilight.cur_x[1], 100);
    EXPECT_EQ(d.twilight.org_x[1], 100);
    auto e = make_context();
    auto m = zone_of({{0, 0}, {95, 0}});
    ASSERT_TRUE(run(e, m, Asm().push({1}).op(op::MDAP1).code));
    EXPECT_EQ(m.cur_x[1], 64);
    EXPECT_EQ(e.gs.rp0, 1u);
    EXPECT_EQ(e.gs.rp1, 1u);
    // UTP clears the touch bit of the freedom axis.
    ASSERT_TRUE(run(e, m, Asm().push({1}).op(op::UTP).code));
    EXPECT_EQ(m.flags[1], 0);
    // DELTAC changes a CVT entry at the matching ppem.
    auto f = make_context(small_limits(), {0});
    ASSERT_TRUE(run(f, Asm().push({0x70, 0, 1}).op(op::DELTAC1).code));
    EXPECT_EQ(f.cvt[0], -64);
}

}  // namespace
