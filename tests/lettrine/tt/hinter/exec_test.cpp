// The execution context: its sizes, CVT access through the ppem ratio,
// GETINFO, the move vector, super rounding and the eight round states.
#include "bytecode_fixtures.hpp"

#include "lettrine/tt/hinter/gs.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lettrine_test::bytecode;
using lettrine::tt::hinter::exec::ppem_ratios;
using lettrine::tt::hinter::gs::GraphicsState;
using Kind = lettrine::error::FontError::Kind;

// The stack cases expect 128 when maxp gives zero, and otherwise one and a half times the maxp
// count, rounded down: 300 → 450, 257 → 385. The rest checks three things: zero storage still
// yields one slot, a function count of 3 is raised to 64, and the twilight size follows maxp
// exactly.
TEST(BytecodeContext, StackLimitStorageAndDefinitionLimitFromMaxp) {
    struct Case {
        std::uint32_t max_stack;
        std::uint64_t limit;
    };
    for (const Case k : {Case{0, 128}, Case{257, 385}, Case{300, 450}, Case{1000, 1500}}) {
        auto l = small_limits();
        l.max_stack_elements = k.max_stack;
        EXPECT_EQ(make_context(l).stack_limit, k.limit) << k.max_stack;
    }
    auto l = small_limits();
    l.max_storage = 0;
    l.max_function_defs = 3;
    l.max_twilight_points = 7;
    const auto c = make_context(l);
    EXPECT_EQ(c.storage.size(), 1u);  // never zero slots
    EXPECT_EQ(c.max_function_defs, 64u);
    EXPECT_EQ(c.twilight.size(), 7u);
    EXPECT_EQ(c.twilight.point_count, 7u);
    EXPECT_EQ(c.gs, GraphicsState{});
}

// Filling the stack exactly to the limit is allowed; one value more is an overflow error.
TEST(BytecodeContext, StackDeeperThanTheLimitFailsEqualPasses) {
    auto l = small_limits();
    l.max_stack_elements = 0;  // limit 128
    auto c = make_context(l);
    std::vector<std::uint8_t> fill;
    // 0xB7 is PUSHB with eight byte operands.
    for (int i = 0; i < 16; ++i) fill.insert(fill.end(), {0xB7, 1, 2, 3, 4, 5, 6, 7, 8});  // 16 x 8 = 128 values
    ASSERT_TRUE(run(c, fill));
    EXPECT_EQ(c.stack.size(), 128u);
    auto c2 = make_context(l);
    // c2 runs the same 128 pushes plus a PUSHB of 9, making 129 values.
    fill.insert(fill.end(), {0xB0, 9});
    auto r = run(c2, fill);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Kind::BytecodeStackOverflow);
}

TEST(BytecodeContext, PpemRatiosAndMppemAlongEachAxis) {
    // 12/16 is 0.75, which is 0xC000 in 16.16; 16/16 gives 1.0.
    const auto [xr, yr] = ppem_ratios(12, 16);
    EXPECT_EQ(xr, 0xC000);
    EXPECT_EQ(yr, 0x10000);
    auto l = small_limits();
    l.ppem = 16;
    l.x_ratio = xr;
    l.y_ratio = yr;
    auto c = make_context(l);
    // MPPEM scales the context's ppem by the ratio of the projection axis: 16 × 0.75 = 12 along x,
    // and 16 along y.
    ASSERT_TRUE(run(c, Asm().op(op::SVTCA_X).op(op::MPPEM).op(op::SVTCA_Y).op(op::MPPEM).code));
    EXPECT_EQ(c.stack, (std::vector<std::int32_t>{12, 16}));
    // Along the diagonal the ratio is the length of the projected ratios.
    auto d = make_context(l);
    // SPVFS takes the projection from two stacked 2.14 components; because both components are
    // equal, their order does not matter.
    ASSERT_TRUE(run(d, Asm().push({0x2D41, 0x2D41}).op(op::SPVFS).op(op::MPPEM).code));
    ASSERT_EQ(d.stack.size(), 1u);
    EXPECT_GT(d.stack[0], 12);
    EXPECT_LT(d.stack[0], 16);
}

TEST(BytecodeContext, CvtReadsAndWritesConvertByTheProjectionRatio) {
    auto l = small_limits();
    l.x_ratio = 0x8000;  // x ppem half the y ppem
    // CVT entries are held at the y ppem, and reads along x multiply by the ratio: 256 × 0.5 =
    // 128.
    auto c = make_context(l, {256, -256});
    c.gs.set_proj_to_x();
    EXPECT_EQ(*c.get_cvt(0), 128);
    EXPECT_EQ(*c.get_cvt(1), -128);
    // Writes divide by the ratio, so 100 along x is stored as 200.
    ASSERT_TRUE(c.set_cvt(0, 100));
    EXPECT_EQ(c.cvt[0], 200);
    c.gs.set_proj_to_y();
    EXPECT_EQ(*c.get_cvt(0), 200);
    // move_cvt adds in projection units; along y the ratio is 1, so −256 + 6 = −250.
    ASSERT_TRUE(c.move_cvt(1, 6));
    EXPECT_EQ(c.cvt[1], -250);
    // Out of range: 0 and ignored, or an error when pedantic; negative
    // indices never wrap.
    EXPECT_EQ(*c.get_cvt(2), 0);
    EXPECT_EQ(*c.get_cvt(-1), 0);
    // An out-of-range write reports success unless pedantic is set.
    EXPECT_TRUE(c.set_cvt(-1, 5));
    c.pedantic = true;
    EXPECT_EQ(c.get_cvt(-1).error().kind(), Kind::InvalidBytecodePointReference);
    EXPECT_EQ(c.set_cvt(2, 5).error().kind(), Kind::InvalidBytecodePointReference);
}

TEST(BytecodeContext, GetInfoBitsPerRenderMode) {
    using lettrine::tt::hinter::exec::get_info;
    // Selector bit 0 asks for the version, 40 here. The other bits depend on render mode: mode 1
    // adds none, mode 2 lacks 0x80000 compared with mode 0, and mode 3 adds 0x8000.
    EXPECT_EQ(get_info(40, 1, 0x1FFF), 40u);
    EXPECT_EQ(get_info(40, 0, 0x1FFF), 40u | 0x2000 | 0x20000 | 0x40000 | 0x80000);
    EXPECT_EQ(get_info(40, 2, 0x1FFF), 40u | 0x2000 | 0x20000 | 0x40000);
    EXPECT_EQ(get_info(40, 3, 0x1FFF), 40u | 0x2000 | 0x8000 | 0x20000 | 0x40000);
    EXPECT_EQ(get_info(40, 0, 0x1000), 0x80000u);  // no version without bit 0
    // Through the instruction too.
    for (std::uint8_t mode : {0, 1}) {
        auto l = small_limits();
        l.render_mode = mode;
        auto c = make_context(l);
        // GETINFO pops the selector and pushes what get_info computes for the context's render
        // mode.
        ASSERT_TRUE(run(c, Asm().push({0x1FFF}).op(op::GETINFO).code));
        EXPECT_EQ(static_cast<std::uint32_t>(c.stack.at(0)), get_info(40, mode, 0x1FFF));
    }
}

TEST(BytecodeGraphicsState, MoveVectorFollowsFreedomAndProjection) {
    // Freedom and projection both start along x, so the move vector is 1.0 in 16.16 along x.
    GraphicsState g;
    EXPECT_EQ(g.move_vector, (lettrine::tt::hinter::gs::Vector{0x10000, 0}));
    g.set_free_to_y();  // perpendicular to the projection: nothing moves
    EXPECT_EQ(g.move_vector, (lettrine::tt::hinter::gs::Vector{0, 0}));
    g.proj_vector = {0x2D41, 0x2D41};  // 45 degrees: fp = 0x2D41
    g.compute_move_vector();
    EXPECT_EQ(g.move_vector.x, 0);
    // The freedom component 0x4000 is divided by the dot product 0x2D41 into 16.16. A move along y
    // therefore stretches so that its projection equals the requested distance.
    EXPECT_EQ(g.move_vector.y, static_cast<std::int32_t>((std::int64_t{0x4000} << 16) / 0x2D41));
    g.set_proj_to_y();
    EXPECT_EQ(g.move_vector, (lettrine::tt::hinter::gs::Vector{0, 0x10000}));
}

TEST(BytecodeGraphicsState, RoundStates) {
    struct Case {
        std::uint8_t state;
        std::int32_t v, want;
    };
    // Grid rounding keeps the sign and ties away from zero (32 → 64, −32 → −64). Half grid lands
    // on a value of the form n·64 + 32, so 70 → 96. Down and up move toward zero (127 → 64) and
    // away from it (1 → 64).
    const Case cases[] = {
        {0, 0, 32},   {0, 70, 96},    {0, -70, -96},  // half grid
        {1, 31, 0},   {1, 32, 64},    {1, -32, -64},  {1, -31, 0},  // grid
        {2, 15, 0},   {2, 16, 32},    {2, -48, -64},  // double grid
        {3, 127, 64}, {3, -127, -64},                 // down to grid
        {4, 1, 64},   {4, 0, 0},      {4, -1, -64},   // up to grid
        {5, -77, -77},                                // off
    };
    for (const Case& k : cases) {
        GraphicsState g;
        g.round_state = k.state;
        EXPECT_EQ(g.round(k.v), k.want) << int(k.state) << " " << k.v;
    }
}

TEST(BytecodeGraphicsState, SuperRoundPeriodPhaseThreshold) {
    GraphicsState g;
    // Period 1 pixel, phase 1/4, threshold t = 4 + 4: (4 * 0x4000 / 8) >> 8 = 32.
    g.set_super_round(0x4000, 0x40 | 0x10 | 0x8);
    EXPECT_EQ(g.round_period, 64);
    EXPECT_EQ(g.round_phase, 16);
    EXPECT_EQ(g.round_threshold, 32);
    // Super rounding computes v − phase + threshold, clears the bits below the period, then adds
    // the phase back. For 47: 47 − 16 + 32 = 63 → 0 → 16. For 48 the sum is 64, giving 80.
    // Negatives round on the magnitude.
    g.round_state = 6;
    EXPECT_EQ(g.round(0), 16);
    EXPECT_EQ(g.round(47), 16);
    EXPECT_EQ(g.round(48), 80);
    EXPECT_EQ(g.round(-48), -80);
    // Threshold 0 means period - 1: everything rounds up.
    g.set_super_round(0x4000, 0x40);
    EXPECT_EQ(g.round_threshold, 63);
    EXPECT_EQ(g.round(1), 64);
    // Half-pixel period with S45ROUND's base divides instead of masking.
    g.set_super_round(0x2d41, 0x40);
    g.round_state = 7;
    // This period comes from the 0x2d41 base, which is not a power of two, so the check only asks
    // for a multiple of it.
    EXPECT_EQ(g.round_period, 0x2d41 >> 8);
    EXPECT_EQ(g.round(45) % g.round_period, 0);
}

TEST(BytecodeContext, CloneSharesDefinitionsAndCopiesWhatGlyphsChange) {
    auto c = make_context();
    ASSERT_TRUE(run(c, Asm().push({3}).op(op::FDEF).op(op::ENDF).code, 1));
    // A copy shares function definitions and programs by pointer but gets its own storage.
    auto copy = c;
    EXPECT_EQ(copy.function_defs.get(), c.function_defs.get());
    EXPECT_EQ(copy.font_program.get(), c.font_program.get());
    copy.storage[0] = 9;
    EXPECT_EQ(c.storage[0], 0);
    // A definition made later in the original does not reach the copy.
    ASSERT_TRUE(run(c, Asm().push({4}).op(op::FDEF).op(op::ENDF).code, 1));
    EXPECT_TRUE((*c.function_defs)[4].defined);
    EXPECT_FALSE((*copy.function_defs)[4].defined);
}

}  // namespace
