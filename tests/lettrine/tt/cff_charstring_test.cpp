/*
 * Tests the Type 2 charstring decoder directly. `run` feeds a charstring and optional global
 * subroutines to a Type2Decoder with a fresh random state, and `xy` turns its points into integer
 * pairs. The cases cover moves, lines, curves and contour closing, and dropping the leading width.
 * They also cover argument-count errors, refused operators, subroutine bias and call depth, the
 * limits on work and points, the 48-slot operand stack, arithmetic on 16.16 values, the random
 * operator's state, and loading glyphs through CffTable and Cff2Table.
 */
#include "cff_fixtures.hpp"

#include "lettrine/tt/cff.hpp"
#include "tests/lettrine/tt/result_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using lettrine::error::FontError;
using Kind = FontError::Kind;
using namespace lettrine::tt::cff;
using namespace lettrine_test;
using lettrine::tt::glyf::GlyphOutline;

using lettrine_test::message_of;

lettrine::error::FontResult<GlyphOutline> run(const Cs& cs, const std::vector<Bytes>& subrs = {},
                                              std::uint32_t seed = 0) {
    std::vector<std::vector<std::uint8_t>> g;
    // The decoder takes subroutines as raw byte vectors, so each fixture's bytes are copied out.
    for (const auto& s : subrs) g.push_back(s.v);
    // Each run starts from its own state; the decoder changes the object it is given, as the
    // random test below shows.
    RandomState random{seed};
    return Type2Decoder(cs.b.v, g, random).decode();
}

std::vector<std::pair<int, int>> xy(const GlyphOutline& o) {
    std::vector<std::pair<int, int>> v;
    for (const auto& p : o.points) v.emplace_back(p.x, p.y);
    return v;
}

TEST(Type2, LinesMakeOneContour) {
    // A move to (100, 100), then +50 in x and +50 in y, gives the three absolute points below.
    auto o = run(Cs().ns({100, 100}).op(kRmoveto).ns({50, 0}).op(kRlineto).ns({0, 50}).op(kRlineto).op(kEndchar));
    ASSERT_TRUE(o) << message_of(o);
    EXPECT_EQ(xy(*o), (std::vector<std::pair<int, int>>{{100, 100}, {150, 100}, {150, 150}}));
    EXPECT_EQ(o->end_points, std::vector<std::uint16_t>{2});
    EXPECT_EQ(std::tie(o->x_min, o->y_min, o->x_max, o->y_max), std::tuple(100, 100, 150, 150));
    EXPECT_EQ(std::tie(o->base_x_min, o->base_y_max), std::tuple(100, 150));
    EXPECT_EQ(o->contour_count, 1);
    EXPECT_TRUE(o->is_cubic);
    EXPECT_TRUE(o->points[0].on_curve);
    // Flag 1 marks an on-curve point.
    EXPECT_EQ(o->points[0].flags, 1);
    ASSERT_TRUE(o->fixed_points);
    // The fixed points keep 16.16 positions, so 150 appears as 150 << 16.
    EXPECT_EQ((*o->fixed_points)[2], std::pair(150 << 16, 150 << 16));
}

TEST(Type2, WidthIsDroppedOnlyBeforeTheFirstStackClearingOperator) {
    // rmoveto takes two operands, so the leading 500 of three is the width and is dropped.
    auto w = run(Cs().ns({500, 100, 100}).op(kRmoveto).ns({10, 0}).op(kRlineto).op(kEndchar));
    ASSERT_TRUE(w) << message_of(w);
    EXPECT_EQ(xy(*w)[0], std::pair(100, 100));
    // The second rmoveto comes after a stack-clearing operator, so its extra operand is no longer
    // a width and the count is wrong.
    auto second = run(Cs().ns({1, 1}).op(kRmoveto).ns({500, 100, 100}).op(kRmoveto).op(kEndchar));
    EXPECT_EQ(second.error(), FontError(Kind::InvalidGlyphOutline, "CFF: rmoveto argument count"));
    // hmoveto takes one operand; of 500 and 7, 500 is the width and the move is (7, 0).
    auto h = run(Cs().ns({500, 7}).op(kHmoveto).ns({0, 5}).op(kRlineto).op(kEndchar));
    ASSERT_TRUE(h) << message_of(h);
    EXPECT_EQ(xy(*h)[0], std::pair(7, 0));
    EXPECT_EQ(run(Cs().op(kVmoveto)).error(), FontError(Kind::InvalidGlyphOutline, "CFF: vmoveto argument count"));
    // An odd operand count cannot form rlineto pairs.
    EXPECT_EQ(run(Cs().ns({1, 2, 3}).op(kRlineto)).error(),
              FontError(Kind::InvalidGlyphOutline, "CFF: rlineto argument count"));
    // endchar with a lone width leaves nothing.
    auto e = run(Cs().n(500).op(kEndchar));
    ASSERT_TRUE(e);
    // With the width dropped nothing is left to draw, and the outline equals a default one.
    EXPECT_EQ(*e, GlyphOutline{});
}

TEST(Type2, ClosingDropsDuplicatesAndLonelyMoves) {
    // The first contour returns to (0, 0), and that duplicate of its start is dropped, leaving
    // indices 0 to 2. The second contour adds (50, 50), (55, 50) and (55, 55) as indices 3 to 5.
    auto o = run(Cs().ns({0, 0}).op(kRmoveto).ns({10, 0, 0, 10, -10, -10}).op(kRlineto).ns({50, 50}).op(kRmoveto)
                     .ns({5, 0, 0, 5}).op(kRlineto).op(kEndchar));
    ASSERT_TRUE(o) << message_of(o);
    EXPECT_EQ(o->end_points, (std::vector<std::uint16_t>{2, 5}));
    EXPECT_EQ(o->points.size(), 6u);
    // Moves that draw nothing leave no points.
    auto empty = run(Cs().ns({10, 10}).op(kRmoveto).ns({20, 20}).op(kRmoveto).op(kEndchar));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, GlyphOutline{});
    EXPECT_EQ(*run(Cs()), GlyphOutline{});
    EXPECT_EQ(*run(Cs().op(kEndchar)), GlyphOutline{});
    // Without endchar the open contour's points stay, with no end index.
    auto open = run(Cs().ns({0, 0}).op(kRmoveto).ns({5, 0}).op(kRlineto));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->points.size(), 2u);
    EXPECT_TRUE(open->end_points.empty());
}

TEST(Type2, Curves) {
    // Seven operands make one curve from the first six, (10, 0), (20, 10) and (20, 20); the
    // trailing 99 adds nothing.
    auto rr = run(Cs().ns({0, 0}).op(kRmoveto).ns({10, 0, 10, 10, 0, 10, 99}).op(kRrcurveto).op(kEndchar));
    ASSERT_TRUE(rr) << message_of(rr);
    EXPECT_EQ(xy(*rr), (std::vector<std::pair<int, int>>{{0, 0}, {10, 0}, {20, 10}, {20, 20}}));
    // Flag 2 marks a cubic control point.
    EXPECT_EQ(rr->points[1].flags, 2);
    EXPECT_FALSE(rr->points[1].on_curve);
    EXPECT_EQ(run(Cs().n(1).op(kHvcurveto)).error(),
              FontError(Kind::InvalidFileFormat, "CFF: hvcurveto/vhcurveto argument count"));
    // Three operands are fewer than one curve needs; they draw nothing and raise no error.
    EXPECT_EQ(*run(Cs().ns({1, 2, 3}).op(kHvcurveto).op(kEndchar)), GlyphOutline{});
    // Six operands: one curve (horizontal first), the last two ignored.
    auto hv = run(Cs().ns({10, 20, 30, 40, 7, 7}).op(kHvcurveto).op(kEndchar));
    ASSERT_TRUE(hv) << message_of(hv);
    // dx1 = 10 gives (10, 0), then (20, 30) gives (30, 30), and dy3 = 40 gives (30, 70).
    EXPECT_EQ(xy(*hv), (std::vector<std::pair<int, int>>{{0, 0}, {10, 0}, {30, 30}, {30, 70}}));
    // Five: the fifth is the last curve's other coordinate; then vertical-first
    // with two curves alternating.
    auto five = run(Cs().ns({10, 20, 30, 40, 5}).op(kHvcurveto).op(kEndchar));
    // The fifth operand moves the last point 5 in x, from (30, 70) to (35, 70).
    EXPECT_EQ(xy(*five).back(), std::pair(35, 70));
    auto vh = run(Cs().ns({10, 1, 2, 3, 4, 5, 6, 7}).op(kVhcurveto).op(kEndchar));
    ASSERT_TRUE(vh) << message_of(vh);
    // The first curve starts vertical: (0, 10), (1, 12), then horizontal to (4, 12). The second
    // starts horizontal: (8, 12), (13, 18), then vertical to (13, 25).
    EXPECT_EQ(xy(*vh), (std::vector<std::pair<int, int>>{{0, 0}, {0, 10}, {1, 12}, {4, 12}, {8, 12}, {13, 18}, {13, 25}}));
    // hlineto alternates, starting horizontal: 10 across, 20 up, 30 across, and then vlineto adds
    // 5 up.
    auto lines = run(Cs().ns({0, 0}).op(kRmoveto).ns({10, 20, 30}).op(kHlineto).ns({5}).op(kVlineto).op(kEndchar));
    EXPECT_EQ(xy(*lines), (std::vector<std::pair<int, int>>{{0, 0}, {10, 0}, {10, 20}, {40, 20}, {40, 25}}));
}

TEST(Type2, RefusedOperators) {
    for (int op : {1, 3, 10, 16, 18, 19, 20, 23, 24, 25, 26, 27}) {
        // Two operands are pushed first, so the error comes from the operator itself and not from
        // an empty stack.
        auto r = run(Cs().ns({0, 0}).op(op));
        ASSERT_FALSE(r) << op;
        EXPECT_EQ(r.error(), FontError(Kind::InvalidGlyphOutline, "CFF: Type2 op " + std::to_string(op) + " unsupported"));
    }
    // Unknown escapes are skipped with their operands.
    auto skipped = run(Cs().ns({1, 2, 3}).op(1200 + 30).ns({4, 5}).op(kRmoveto).ns({1, 0}).op(kRlineto).op(kEndchar));
    ASSERT_TRUE(skipped) << message_of(skipped);
    // The first point is (4, 5), so 1, 2 and 3 were not left behind as rmoveto operands or a
    // width.
    EXPECT_EQ(xy(*skipped)[0], std::pair(4, 5));
}

TEST(Type2, GlobalSubroutines) {
    // With fewer than 1240 subroutines the bias is 107, so operand -107 calls subroutine 0.
    const std::vector<Bytes> three{Cs().ns({5, 6}).op(kRmoveto).op(kReturn).b, Bytes(), Bytes()};
    auto ok = run(Cs().n(-107).op(kCallgsubr).ns({1, 0}).op(kRlineto).op(kEndchar), three);
    ASSERT_TRUE(ok) << message_of(ok);
    EXPECT_EQ(xy(*ok)[0], std::pair(5, 6));
    // Operand 0 plus the bias of 107 is far past the three subroutines.
    EXPECT_EQ(run(Cs().n(0).op(kCallgsubr), three).error(),
              FontError(Kind::InvalidFileFormat, "CFF: global subroutine index out of range"));
    // 0x10000 is 1.0 in 16.16, but it is pushed as a fixed value and is refused for not being an
    // integer.
    EXPECT_EQ(run(Cs().fixed(0x10000).op(kCallgsubr), three).error(),
              FontError(Kind::InvalidFileFormat, "CFF: global subroutine operand is not an integer"));
    EXPECT_EQ(run(Cs().op(kCallgsubr), three).error(), FontError(Kind::CffTooFewArguments));
    // A return with no subroutine call to return from is an error.
    EXPECT_EQ(run(Cs().op(kReturn)).error(),
              FontError(Kind::InvalidFileFormat, "CFF: return outside global subroutine"));
    // 1240 subroutines take the bias 1131.
    std::vector<Bytes> many(1240, Cs().op(kReturn).b);
    many[0] = Cs().ns({8, 9}).op(kRmoveto).b;  // ends without return
    // -1131 plus the bias of 1131 calls subroutine 0. It runs off its end without return, and the
    // caller's rlineto and endchar still run after it.
    auto biased = run(Cs().n(-1131).op(kCallgsubr).ns({1, 0}).op(kRlineto).op(kEndchar), many);
    ASSERT_TRUE(biased) << message_of(biased);
    EXPECT_EQ(xy(*biased)[0], std::pair(8, 9));
}

TEST(Type2, NestingLimitIsTenCalls) {
    // Subroutine k calls k + 1; the last draws.
    auto chain = [](int depth) {
        std::vector<Bytes> subrs;
        // Subroutine k pushes k + 1 - 107, which the bias of 107 turns into a call to subroutine k
        // + 1.
        for (int k = 0; k + 1 < depth; ++k) subrs.push_back(Cs().n(k + 1 - 107).op(kCallgsubr).op(kReturn).b);
        subrs.push_back(Cs().ns({3, 4}).op(kRmoveto).ns({1, 0}).op(kRlineto).op(kEndchar).b);
        // The charstring calls subroutine 0, so the depth equals the number of subroutines: 10
        // succeed and 11 fail.
        return run(Cs().n(-107).op(kCallgsubr), subrs);
    };
    auto ten = chain(10);
    ASSERT_TRUE(ten) << message_of(ten);
    EXPECT_EQ(xy(*ten)[0], std::pair(3, 4));
    EXPECT_EQ(chain(11).error(), FontError(Kind::InvalidFileFormat, "CFF: global subroutine recursion limit"));
}

TEST(Type2, BombsEndAfterBoundedWork) {
    // Each level calls the level below forty times: 40^9 calls unbounded.
    std::vector<Bytes> subrs{Cs().op(kReturn).b};
    for (int k = 1; k < 10; ++k) {
        Cs s;
        // Level k calls level k - 1 forty times.
        for (int i = 0; i < 40; ++i) s.n(k - 1 - 107).op(kCallgsubr);
        subrs.push_back(s.op(kReturn).b);
    }
    // Calling level 9 stops at the operator budget rather than after the full count of calls.
    EXPECT_EQ(run(Cs().n(9 - 107).op(kCallgsubr), subrs).error(),
              FontError(Kind::InvalidGlyphOutline, "CFF: charstring operator budget exceeded"));
    // Points: 24 lines per rlineto, 30 x 30 x 4 times over an open contour.
    Cs lines;
    // 24 pairs fill the 48-slot stack, so each call of this subroutine draws 24 lines.
    for (int i = 0; i < 24; ++i) lines.ns({1, 0});
    std::vector<Bytes> fan{lines.op(kRlineto).op(kReturn).b};
    for (int k = 1; k <= 2; ++k) {
        Cs s;
        for (int i = 0; i < 30; ++i) s.n(k - 1 - 107).op(kCallgsubr);
        fan.push_back(s.op(kReturn).b);
    }
    Cs glyph = Cs().ns({0, 0}).op(kRmoveto);
    // Four calls of level 2 come to 4 × 30 × 30 × 24 = 86400 lines, which stops at the point
    // limit.
    for (int i = 0; i < 4; ++i) glyph.n(2 - 107).op(kCallgsubr);
    EXPECT_EQ(run(glyph, fan).error(), FontError(Kind::InvalidGlyphOutline, "CFF: too many points"));
}

TEST(Type2, OperandStackHoldsFortyEight) {
    Cs full;
    // 24 pairs are 48 operands, exactly the stack's capacity.
    for (int i = 0; i < 24; ++i) full.ns({1, 1});
    Cs lines = Cs().ns({0, 0}).op(kRmoveto);
    lines.b.append(full.b);
    lines.op(kRlineto).op(kEndchar);
    auto ok = run(lines);
    ASSERT_TRUE(ok) << message_of(ok);
    // The start plus 24 diagonal lines gives 25 points; no line returns to the start, so none is
    // dropped.
    EXPECT_EQ(ok->points.size(), 25u);
    Cs over = full;
    // The 49th number overflows the stack.
    over.n(1);
    EXPECT_EQ(run(over).error(), FontError(Kind::CffOperandStackOverflow));
    // random pushes without the check; the next number then fails.
    Cs rnd = full;
    rnd.op(kRandom).n(1);
    EXPECT_EQ(run(rnd).error(), FontError(Kind::CffOperandStackOverflow));
}

TEST(Type2, Arithmetic) {
    // 2 + 3 = 5 (integer); 1.5 * 4 = 6.0; 3 == 3 -> 1.
    auto o = run(Cs().ns({2, 3}).op(kAdd).n(0).op(kRmoveto).fixed(0x18000).n(4).op(kMul).ns({3, 3}).op(kEq).op(kRlineto)
                     .op(kEndchar));
    ASSERT_TRUE(o) << message_of(o);
    // rmoveto moves by (5, 0), then rlineto adds (6, 1), giving (11, 1).
    EXPECT_EQ(xy(*o), (std::vector<std::pair<int, int>>{{5, 0}, {11, 1}}));
    // A fractional move: positions floor, 16.16 positions stay exact.
    auto half = run(Cs().fixed(-0x8000).fixed(0x8000).op(kAdd).fixed(-0x8000).op(kRmoveto).ns({1, 0}).op(kRlineto).op(kEndchar));
    ASSERT_TRUE(half) << message_of(half);
    EXPECT_EQ(xy(*half)[0], std::pair(0, -1));
    EXPECT_EQ((*half->fixed_points)[0], std::pair(0, -0x8000));
    // Each operator needs more operands than the stack holds.
    EXPECT_EQ(run(Cs().n(1).op(kAdd)).error(), FontError(Kind::CffTooFewArguments));
    EXPECT_EQ(run(Cs().n(1).op(kMul)).error(), FontError(Kind::CffTooFewArguments));
    EXPECT_EQ(run(Cs().op(kEq)).error(), FontError(Kind::CffTooFewArguments));
}

TEST(Type2, RandomAdvancesTheSharedState) {
    // With state 0 random always gives 1/65536.
    RandomState zero{0};
    const Cs draw_random = Cs().op(kRandom).n(0).op(kRmoveto).ns({1, 0}).op(kRlineto).op(kEndchar);
    auto a = Type2Decoder(draw_random.b.v, {}, zero).decode();
    ASSERT_TRUE(a) << message_of(a);
    // 1 in 16.16 is 1/65536.
    EXPECT_EQ((*a->fixed_points)[0].first, 1);
    // Shifting and XOR-ing 0 gives 0, so this state never moves.
    EXPECT_EQ(zero.value, 0u);
    RandomState seven{7};
    auto b = Type2Decoder(draw_random.b.v, {}, seven).decode();
    ASSERT_TRUE(b);
    // The draw is (7 & 0xFFFF) + 1 = 8, in 16.16 units.
    EXPECT_EQ((*b->fixed_points)[0].first, 8);
    // The state advances by an xorshift with shifts 13, 17 and 5, after the value has been drawn
    // from it.
    std::uint32_t s = 7;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    EXPECT_EQ(seven.value, s);
    // The same state object, now advanced, gives the next decode a different value.
    auto c = Type2Decoder(draw_random.b.v, {}, seven).decode();
    EXPECT_EQ((*c->fixed_points)[0].first, static_cast<std::int32_t>((s & 0xFFFF) + 1));
}

TEST(Type2, TablesLoadTheirGlyphs) {
    CffTable cff;
    cff.charstrings = {Cs().ns({1, 2}).op(kRmoveto).ns({3, 0}).op(kRlineto).op(kEndchar).b.v};
    // Index 1 is past the single charstring.
    EXPECT_EQ(cff.load_glyph(1).error(), FontError(Kind::InvalidArgument, "CFF: glyph index out of range"));
    EXPECT_EQ(cff.load_glyph(0)->points.size(), 2u);
    Cff2Table cff2;
    cff2.charstrings = {Cs().ns({10, 20}).op(kRmoveto).ns({5, 0, 0, 5}).op(kRlineto).b.v,
                        Cs().ns({0, 0}).op(kRmoveto).ns({1}).op(16).b.v};
    auto o = cff2.load_glyph(0);
    ASSERT_TRUE(o) << message_of(o);
    EXPECT_EQ(o->end_points, std::vector<std::uint16_t>{2});  // closed by the added endchar
    // Operator 16 is refused by the CFF2 decode as well.
    EXPECT_EQ(cff2.load_glyph(1).error(), FontError(Kind::InvalidGlyphOutline, "CFF: Type2 op 16 unsupported"));
    // Index 2 is past the two charstrings.
    EXPECT_EQ(cff2.load_glyph(2).error(), FontError(Kind::InvalidArgument, "CFF2: glyph index out of range"));
}

}  // namespace
