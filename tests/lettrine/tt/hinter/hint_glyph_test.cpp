// Preparing a context (font program, CVT program, CVT scaling, resets,
// compatibility mode) and hinting one glyph on a copy of it (phantom
// points, metrics, tags, drop-out settings, lenient and pedantic failures).
#include "bytecode_fixtures.hpp"

#include "lettrine/tt/hinter.hpp"
#include "lettrine/tt/hinter/tables.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lettrine_test::bytecode;
using lettrine::tt::glyf::GlyphPoint;
using namespace lettrine::tt::hinter;
using Kind = lettrine::error::FontError::Kind;

ContextLimits limits(std::int32_t scale = 0x10000, std::uint8_t mode = 0) {
    auto l = small_limits();
    l.x_scale = l.y_scale = l.scale = scale;
    l.render_mode = mode;
    return l;
}

TEST(BytecodeHinting, CvtTableReaderAndScaling) {
    EXPECT_FALSE(tables::parse_cvt(std::vector<std::uint8_t>{0, 100, 0xFF, 0xFD, 0}));
    EXPECT_EQ(tables::parse_cvt(std::vector<std::uint8_t>{0, 100, 0xFF, 0xFD}),
              (std::vector<std::int32_t>{6400, -192}));
    EXPECT_EQ(tables::parse_cvt({}), std::vector<std::int32_t>{});
    // Scale one half: 100 font units become 50/64 pixel; -3 truncates to -2.
    auto c = prepare_context(std::vector<std::int32_t>{6400, -192}, {}, {}, limits(0x8000));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->cvt, (std::vector<std::int32_t>{50, -2}));
}

TEST(BytecodeHinting, FontProgramStateAndCvtProgramSettingsReachGlyphs) {
    // The font program turns the freedom vector and writes storage; the CVT
    // program reads that storage and sets the minimum distance to 0.
    Asm fpgm;
    fpgm.op(op::SFVTCA_Y).push({1, 5}).op(op::WS).push({0}).op(op::FDEF).push({2}).op(op::ENDF);
    Asm prep;
    prep.push({0}).op(op::SMD).push({2, 1}).op(op::RS).op(op::WS).op(op::SVTCA_Y).op(op::RTHG);
    auto c = prepare_context({}, fpgm.code, prep.code, limits());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->gs.freedom_vector, (gs::Vector{0x4000, 0}));
    EXPECT_EQ(c->gs.proj_vector, (gs::Vector{0x4000, 0}));
    EXPECT_EQ(c->gs.round_state, gs::kRoundGrid);
    EXPECT_EQ(c->gs.min_distance, 0);
    EXPECT_EQ(c->storage[1], 5);
    EXPECT_EQ(c->storage[2], 5);
    EXPECT_TRUE((*c->function_defs)[0].defined);
    EXPECT_TRUE(c->stack.empty());

    // An error in either program fails the preparation.
    EXPECT_EQ(prepare_context({}, Asm().op(op::DEBUG).code, {}, limits()).error().kind(), Kind::BytecodeDebugOpcode);
    EXPECT_EQ(prepare_context({}, {}, Asm().op(op::ENDF).code, limits()).error().kind(),
              Kind::BytecodeEndfOutsideExecution);
}

TEST(BytecodeHinting, CompatibilityModeAfterTheCvtProgram) {
    struct Case {
        std::uint8_t mode;
        bool instctrl;
        std::uint8_t want;
    };
    for (const Case k : {Case{0, false, 4}, Case{0, true, 0}, Case{1, false, 0}, Case{2, false, 4}, Case{3, true, 0}}) {
        Asm prep;
        if (k.instctrl) prep.push({4, 3}).op(op::INSTCTRL);
        auto c = prepare_context({}, {}, prep.code, limits(0x10000, k.mode));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->compat_state, k.want) << int(k.mode) << " " << k.instctrl;
    }
}

// A square of 100 font units at scale 0.5: scaled points 0..50.
struct Square {
    std::vector<GlyphPoint> scaled{{0, 0, 1, true}, {0, 50, 1, true}, {50, 50, 1, true}, {50, 0, 1, true}};
    std::vector<GlyphPoint> units{{0, 0, 1, true}, {0, 100, 1, true}, {100, 100, 1, true}, {100, 0, 1, true}};
    std::vector<std::uint16_t> ends{3};
    HorizontalMetrics h{.origin_x = 5, .origin_units = 10, .advance_units = 111};
    VerticalMetrics v{.top_units = 150, .bottom_units = -50};
    GlyphHintParams params{.x_scale = 0x8000, .y_scale = 0x8000};
};

TEST(BytecodeHinting, GlyphWithoutInstructionsGetsRoundedPhantomPoints) {
    for (std::uint8_t mode : {0, 1}) {
        Square s;
        auto c = prepare_context({}, {}, {}, limits(0x8000, mode));
        ASSERT_TRUE(c);
        auto r = hint_glyph(s.scaled, s.units, {}, s.ends, s.h, s.v, s.params, {}, *c);
        ASSERT_TRUE(r);
        if (mode == 1) {
            // pp1 5 -> 0, pp2 round16(0x8000 * 121) = 61 -> 64: hinted metrics.
            EXPECT_EQ(r->origin_x, 0);
            EXPECT_EQ(r->advance_point_x, 64);
            EXPECT_EQ(r->advance_x, 64);
            EXPECT_EQ(r->top_y, 64);      // 75 rounded
            EXPECT_EQ(r->bottom_y, -0);   // -25 rounded
            EXPECT_EQ(s.scaled[2].x, 50);  // shifted by the hinted pp1.x (0)
        } else {
            // Compatibility mode keeps the unrounded metrics and shifts by origin_x.
            EXPECT_EQ(r->origin_x, 5);
            EXPECT_EQ(r->advance_point_x, 61);
            EXPECT_EQ(r->advance_x, 56);
            EXPECT_EQ(r->top_y, 75);
            EXPECT_EQ(r->bottom_y, -25);
            EXPECT_EQ(s.scaled[2].x, 45);
        }
        EXPECT_EQ(s.scaled[2].y, 50);
        EXPECT_EQ(r->tags, (std::vector<std::uint8_t>{1, 1, 1, 1}));
        EXPECT_EQ(r->contour_modes, (std::vector<std::uint8_t>{3}));
        EXPECT_EQ(r->outline_flags, 8);
    }
}

TEST(BytecodeHinting, OriginAtZeroShiftsTheZoneButNotTheMetrics) {
    Square s;
    s.params.origin_at_zero = true;
    auto c = prepare_context({}, {}, {}, limits(0x8000, 1));
    ASSERT_TRUE(c);
    // The program reads pp1 and pp2 (points 4 and 5) into the stack.
    auto r = hint_glyph(s.scaled, s.units, {}, s.ends, s.h, s.v, s.params, Asm().push({4}).op(op::GC0).push({5}).op(op::GC0).code, *c);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->context.stack, (std::vector<std::int32_t>{0, 64}));  // pp2: 61 - 5 = 56, rounded
    EXPECT_EQ(r->advance_x, 64);
}

TEST(BytecodeHinting, TagsAndDropoutSettingsFromTheGlyphProgram) {
    struct Case {
        std::int32_t scan_type;
        std::uint8_t mode;
        std::int32_t flags;
    };
    for (const Case k : {Case{0, 0, 0x20}, Case{1, 1, 0}, Case{2, 3, 8}, Case{4, 4, 0x30}, Case{5, 5, 0x10}}) {
        Square s;
        s.ends = {1, 3};
        auto c = prepare_context({}, {}, {}, limits(0x8000, 1));
        ASSERT_TRUE(c);
        Asm a;
        a.push({0xFF}).op(op::SCANCTRL).push({k.scan_type}).op(op::SCANTYPE).push({1}).op(op::MDAP1);
        auto r = hint_glyph(s.scaled, s.units, {}, s.ends, s.h, s.v, s.params, a.code, *c);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->outline_flags, k.flags) << k.scan_type;
        EXPECT_EQ(r->contour_modes, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(k.scan_type & 7), k.mode}));
        EXPECT_EQ(r->tags[0], 1 | 0x04 | (k.scan_type << 5)) << k.scan_type;
        EXPECT_EQ(r->tags[1], 1 | 0x08);  // MDAP touched it in x
    }
}

TEST(BytecodeHinting, PreparedContextIsNotChangedAndHintingRepeats) {
    auto c = prepare_context(std::vector<std::int32_t>{64 * 10}, Asm().push({0}).op(op::FDEF).push({0}).op(op::RCVT).op(op::ENDF).code, {},
                             limits(0x8000, 0));
    ASSERT_TRUE(c);
    const auto before = *c;
    Asm a;
    a.push({0, 1000}).op(op::WCVTP).push({3, 7}).op(op::WS).op(op::SVTCA_Y).push({1, 0}).op(op::MIAP1);
    a.push({0}).op(op::CALL).op(op::IUP_Y);
    std::vector<std::vector<GlyphPoint>> results;
    for (int round = 0; round < 2; ++round) {
        Square s;
        auto r = hint_glyph(s.scaled, s.units, {}, s.ends, s.h, s.v, s.params, a.code, *c);
        ASSERT_TRUE(r);
        results.push_back(s.scaled);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(c->cvt, before.cvt);
    EXPECT_EQ(c->storage, before.storage);
    EXPECT_EQ(c->gs, before.gs);
    EXPECT_EQ(c->compat_state, before.compat_state);
    EXPECT_EQ(c->twilight, before.twilight);
}

TEST(BytecodeHinting, FailingGlyphProgramIsAnErrorOnlyWhenPedantic) {
    // Moves point 1 up by one pixel, then ends with an ENDF outside a call.
    Asm a;
    a.op(op::SVTCA_Y).push({1, 64}).op(op::SHPIX).op(op::ENDF);
    auto c = prepare_context({}, {}, {}, limits(0x8000, 1));
    ASSERT_TRUE(c);
    Square s;
    s.params.pedantic = true;
    auto r = hint_glyph(s.scaled, s.units, {}, s.ends, s.h, s.v, s.params, a.code, *c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Kind::BytecodeEndfOutsideExecution);
    Square l;
    auto ok = hint_glyph(l.scaled, l.units, {}, l.ends, l.h, l.v, l.params, a.code, *c);
    ASSERT_TRUE(ok);
    EXPECT_EQ(l.scaled[1].y, 114);  // kept the move made before the failure
}

TEST(BytecodeHinting, EmptyProgramLeavesScaledPointsAndOddGlyphsDoNotFail) {
    auto c = prepare_context({}, {}, {}, limits(0x8000, 1));
    ASSERT_TRUE(c);
    Square s;
    s.h.origin_x = 0;
    s.h.origin_units = 0;
    const auto before = s.scaled;
    ASSERT_TRUE(hint_glyph(s.scaled, s.units, {}, s.ends, s.h, s.v, s.params, {}, *c));
    EXPECT_EQ(s.scaled, before);
    // Instructions but no points or contours: nothing to mark, no failure.
    std::vector<GlyphPoint> none;
    auto r = hint_glyph(none, none, {}, {}, s.h, s.v, s.params, Asm().op(op::RTG).code, *c);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->tags.empty());
    EXPECT_TRUE(r->contour_modes.empty());
    // Points without contours: tags, but no first-contour mark on the first.
    Square p;
    auto marks = hint_glyph(p.scaled, p.units, {}, {}, p.h, p.v, p.params, Asm().op(op::RTG).code, *c);
    ASSERT_TRUE(marks);
    EXPECT_EQ(marks->tags, (std::vector<std::uint8_t>{1, 1, 1, 1}));
    EXPECT_TRUE(marks->contour_modes.empty());
    // Fewer unscaled points than points: only those get tags.
    Square t;
    std::vector<GlyphPoint> fewer(t.units.begin(), t.units.begin() + 2);
    auto f = hint_glyph(t.scaled, fewer, {}, t.ends, t.h, t.v, t.params, Asm().op(op::RTG).code, *c);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->tags.size(), 2u);
}

TEST(BytecodeHinting, CompositeMeasuresScaledPointsAndDropsInheritedTouchBits) {
    auto c = prepare_context({}, {}, {}, limits(0x8000, 1));
    ASSERT_TRUE(c);
    Square s;
    for (auto& p : s.units) p.flags |= 0x18;  // touch bits carried over from a component
    s.params.is_composite = true;
    // MD[1] of points 2 and 0: with a composite the unscaled positions are
    // the scaled ones, at scale 1.
    auto r = hint_glyph(s.scaled, s.units, {}, s.ends, s.h, s.v, s.params, Asm().push({2, 0}).op(op::MD1).code, *c);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->context.stack, (std::vector<std::int32_t>{50}));
    EXPECT_EQ(r->tags[1], 1);
}

}  // namespace
