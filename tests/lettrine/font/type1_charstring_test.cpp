// The Type 1 charstring interpreter: numbers, every operator, the rules of
// the pending moveto and of closing contours, and every failure.
#include "type1_fixtures.hpp"

#include "lettrine/font/type1_charstring.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace f = lettrine::font;
using lettrine::error::FontError;
using Kind = FontError::Kind;
using lettrine_test::type1::charstring;
using lettrine_test::type1::Token;
using Points = std::vector<f::Type1Point>;

lettrine::error::FontResult<f::Type1GlyphOutline> run(const std::vector<Token>& program) {
    return f::run_type1_charstring(charstring(program));
}

f::Type1GlyphOutline ok(const std::vector<Token>& program) {
    auto r = run(program);
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : f::Type1GlyphOutline{};
}

f::Type1Point on(std::int32_t x, std::int32_t y) { return {x, y, 1}; }
f::Type1Point off(std::int32_t x, std::int32_t y) { return {x, y, 0}; }

TEST(Type1Charstring, EmptyAndTheBasicGlyph) {
    EXPECT_EQ(f::run_type1_charstring({}).value(), f::Type1GlyphOutline{});
    const auto g = ok({50, 500, "hsbw", 10, 20, "rmoveto", 100, 0, "rlineto", "closepath", "endchar"});
    EXPECT_EQ(g.points, (Points{on(60, 20), on(160, 20)}));
    EXPECT_EQ(g.tags, (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(g.contour_ends, (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(g.advance, 500);
}

TEST(Type1Charstring, Numbers) {
    // The four encodings, 255 as a plain 32-bit integer.
    EXPECT_EQ(ok({0, 0, "rmoveto", -107, 107, 108, -108, 1131, -1131, 70000, -70000, "rlineto", "endchar"}).points,
              (Points{on(0, 0), on(-107, 107), on(1, -1), on(1132, -1132), on(71132, -71132)}));
    const std::vector<std::uint8_t> v256{139, 139, 21, 255, 0, 0, 1, 0, 139, 5};
    EXPECT_EQ(f::run_type1_charstring(v256)->points, (Points{on(0, 0), on(256, 0)}));
    const FontError truncated(Kind::InvalidGlyphOutline, "Type 1 number truncated");
    EXPECT_EQ(f::run_type1_charstring(std::vector<std::uint8_t>{255, 0, 0, 1}).error(), truncated);
    EXPECT_EQ(f::run_type1_charstring(std::vector<std::uint8_t>{139, 247}).error(), truncated);
    EXPECT_EQ(f::run_type1_charstring(std::vector<std::uint8_t>{251}).error(), truncated);
    std::size_t at = 1;
    EXPECT_EQ(f::type1_next_byte(std::vector<std::uint8_t>{7, 9}, at), 9);
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(f::type1_next_byte(std::vector<std::uint8_t>{7, 9}, at).error(), truncated);
}

TEST(Type1Charstring, LinesDoNotAlternate) {
    EXPECT_EQ(ok({5, "hmoveto", 10, 20, 30, "hlineto", "endchar"}).points,
              (Points{on(5, 0), on(15, 0), on(35, 0), on(65, 0)}));
    EXPECT_EQ(ok({5, "vmoveto", 10, 20, "vlineto", "endchar"}).points, (Points{on(0, 5), on(0, 15), on(0, 35)}));
    // rlineto takes pairs; an odd last operand is ignored, fewer than two draw nothing.
    EXPECT_EQ(ok({0, 0, "rmoveto", 1, 2, 3, 4, 5, "rlineto", "endchar"}).points, (Points{on(0, 0), on(1, 2), on(4, 6)}));
    const auto nothing = ok({0, 0, "rmoveto", 7, "rlineto", "hlineto", "vlineto", 1, 2, 3, 4, 5, "rrcurveto", "endchar"});
    EXPECT_TRUE(nothing.points.empty());
    EXPECT_TRUE(nothing.contour_ends.empty());
}

TEST(Type1Charstring, Curves) {
    const auto rr = ok({0, 0, "rmoveto", 1, 2, 3, 4, 5, 6, 99, "rrcurveto", "endchar"});
    EXPECT_EQ(rr.points, (Points{on(0, 0), off(1, 2), off(4, 6), on(9, 12)}));
    EXPECT_EQ(rr.tags, (std::vector<std::uint8_t>{1, 2, 2, 1}));
    // Every group of four has the same orientation.
    EXPECT_EQ(ok({0, 0, "rmoveto", 10, 20, 30, 40, 1, 2, 3, 4, "hvcurveto", "endchar"}).points,
              (Points{on(0, 0), off(10, 0), off(30, 30), on(30, 70), off(31, 70), off(33, 73), on(33, 77)}));
    // vhcurveto with five operands: the fifth moves the end point's y.
    EXPECT_EQ(ok({0, 0, "rmoveto", 10, 20, 30, 40, 5, "vhcurveto", "endchar"}).points,
              (Points{on(0, 0), off(0, 10), off(20, 40), on(60, 45)}));
    // hvcurveto with two operands draws nothing: the current x moves by the
    // top operand and the last point already drawn goes there.
    const auto two = ok({0, 0, "rmoveto", 100, 0, "rlineto", 7, 9, "hvcurveto", 0, 10, "rlineto", "endchar"});
    EXPECT_EQ(two.points, (Points{on(0, 0), on(109, 0), on(109, 10)}));
    // With a moveto pending, two operands append no start point.
    EXPECT_TRUE(ok({0, 0, "rmoveto", 7, 9, "vhcurveto", "endchar"}).points.empty());
    EXPECT_EQ(run({0, 0, "rmoveto", 5, "hvcurveto"}).error(),
              FontError(Kind::InvalidFileFormat, "Type 1 alternating curve stack underflow"));
    EXPECT_TRUE(ok({"vhcurveto", "endchar"}).points.empty());
}

TEST(Type1Charstring, MovesAndContours) {
    // A second moveto with nothing drawn closes nothing; the contour starts there.
    const auto twice = ok({10, 10, "rmoveto", 5, 5, "rmoveto", 1, "hlineto", "closepath", "endchar"});
    EXPECT_EQ(twice.points, (Points{on(15, 15), on(16, 15)}));
    EXPECT_EQ(twice.contour_ends, (std::vector<std::uint16_t>{1}));
    // A moveto closes the open contour; so do endchar and the end of the data.
    const auto three = ok({0, 0, "rmoveto", 10, "hlineto", 5, "vmoveto", 10, "vlineto", 7, "hmoveto", 1, "hlineto"});
    EXPECT_EQ(three.contour_ends, (std::vector<std::uint16_t>{1, 3, 5}));
    EXPECT_EQ(three.points.back(), on(18, 15));
    // Points drawn after a closepath, before any moveto, belong to the next
    // contour that closes.
    const auto loose = ok({0, 0, "rmoveto", 1, "hlineto", "closepath", 2, "hlineto", 0, 5, "rmoveto", 3, "hlineto",
                           "endchar"});
    EXPECT_EQ(loose.points, (Points{on(0, 0), on(1, 0), on(3, 0), on(3, 5), on(6, 5)}));
    EXPECT_EQ(loose.contour_ends, (std::vector<std::uint16_t>{1, 4}));
    // Nothing closes after a closepath, and endchar ends the program.
    const auto after = ok({0, 0, "rmoveto", 1, "hlineto", "closepath", "closepath", "endchar", 1, "hlineto"});
    EXPECT_EQ(after.contour_ends, (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(after.points.size(), 2u);
    // An escape byte with nothing after it ends the program like the end of the data.
    auto bytes = charstring({0, 0, "rmoveto", 1, "hlineto"});
    bytes.push_back(12);
    EXPECT_EQ(f::run_type1_charstring(bytes)->contour_ends, (std::vector<std::uint16_t>{1}));
}

TEST(Type1Charstring, SideBearingsAndCurrentPoint) {
    const auto sbw = ok({30, 40, 700, 1000, "sbw", 0, 0, "rmoveto", 1, "hlineto", "endchar"});
    EXPECT_EQ(sbw.points.front(), on(30, 40));
    EXPECT_EQ(sbw.advance, 700);
    // hsbw ignores operands above its two and resets y.
    const auto hsbw = ok({0, 5, "rmoveto", 1, 2, 30, 600, "hsbw", 0, 0, "rmoveto", 1, "hlineto", "endchar"});
    EXPECT_EQ(hsbw.points.front(), on(1, 0));
    EXPECT_EQ(hsbw.advance, 2);
    // setcurrentpoint moves a pending start point too.
    EXPECT_EQ(ok({0, 0, "rmoveto", 300, 400, "setcurrentpoint", 5, "hlineto", "endchar"}).points,
              (Points{on(300, 400), on(305, 400)}));
    // Coordinates saturate.
    EXPECT_EQ(ok({2147483647, 0, "rmoveto", 10, "hlineto", -2147483647 - 1, "vmoveto", -5, "vlineto", "endchar"}).points,
              (Points{on(2147483647, 0), on(2147483647, 0), on(2147483647, INT32_MIN), on(2147483647, INT32_MIN)}));
}

TEST(Type1Charstring, OperatorsThatOnlyClearTheStack) {
    // Hints, dotsection, div, pop, return and undefined bytes draw nothing
    // and leave no operand behind.
    const char* ops[] = {"hstem", "vstem", "hstem3", "vstem3", "dotsection", "div", "pop", "return"};
    for (const char* op : ops) {
        const auto g = ok({0, 0, "rmoveto", 1, 2, 3, 4, 5, 6, op, "rlineto", 9, "hlineto", "endchar"});
        EXPECT_EQ(g.points, (Points{on(0, 0), on(9, 0)})) << op;
    }
    for (std::uint8_t undefined : {0, 2, 15, 16, 17, 18, 19, 20, 23, 24, 25, 26, 27, 28, 29}) {
        auto bytes = charstring({0, 0, "rmoveto", 1, 2});
        bytes.push_back(undefined);
        const auto more = charstring({"rlineto", 9, "hlineto", "endchar"});
        bytes.insert(bytes.end(), more.begin(), more.end());
        EXPECT_EQ(f::run_type1_charstring(bytes)->points, (Points{on(0, 0), on(9, 0)})) << int(undefined);
    }
}

TEST(Type1Charstring, SeacIsRefused) {
    // An accented glyph built with seac is its base and accent glyphs,
    // which are not composed: run as a stack-clearing operator it would
    // load empty as if drawn. Whatever its operands, and whatever the
    // program drew before it, the glyph that runs seac is refused.
    const FontError refused(Kind::InvalidGlyphOutline, "Type 1 charstring seac unsupported");
    const std::vector<Token> refused_programs[] = {
        {0, 500, "hsbw", 0, 0, 0, 65, 194, "seac", "endchar"},       // Aacute as written: A and acute
        {30, 40, 700, 1000, "sbw", 0, 0, 0, 65, 194, "seac", "endchar"},
        {0, 500, "hsbw", 0, 0, "rmoveto", 10, "hlineto", "closepath", 0, 0, 0, 65, 194, "seac", "endchar"},
        {0, 0, "rmoveto", 10, "hlineto", 0, 0, 0, 65, 194, "seac"},  // no endchar after it, contour still open
        {"seac", "endchar"},                                         // no operands
        {1, 2, 3, 4, 5, 6, 7, "seac"},
    };
    for (const auto& program : refused_programs) {
        const auto r = run(program);
        ASSERT_FALSE(r) << ::testing::PrintToString(charstring(program));
        EXPECT_EQ(r.error(), refused) << ::testing::PrintToString(charstring(program));
    }
    // A program that ends before reaching seac never runs it: endchar, or
    // an escape byte with nothing after it.
    const auto ended = ok({0, 500, "hsbw", 0, 0, "rmoveto", 10, "hlineto", "endchar", 0, 0, 0, 65, 194, "seac"});
    EXPECT_EQ(ended.points, (Points{on(0, 0), on(10, 0)}));
    EXPECT_EQ(ended.advance, 500);
    auto cut = charstring({0, 0, "rmoveto", 10, "hlineto", 0, 0, 0, 65, 194});
    cut.push_back(12);
    const auto cut_short = f::run_type1_charstring(cut);
    ASSERT_TRUE(cut_short);
    EXPECT_EQ(cut_short->points, (Points{on(0, 0), on(10, 0)}));
}

TEST(Type1Charstring, CallothersubrChecksAndFlex) {
    // Counter control, multiple-master blends and others pass and do nothing.
    EXPECT_TRUE(run({1, 2, 2, 12, "callothersubr", 5, 1, 14, "callothersubr", 0, 19, "callothersubr", "endchar"}));
    const auto invalid = [](const char* m) { return FontError(Kind::InvalidFileFormat, m); };
    struct Case {
        std::vector<Token> program;
        const char* message;
    } cases[] = {
        {{1, "callothersubr"}, "Type 1 callothersubr stack underflow"},
        {{-1, 5, "callothersubr"}, "Type 1 callothersubr argument count is invalid"},
        {{7, 3, "callothersubr"}, "Type 1 callothersubr arguments are missing"},
        {{1, 2, 2, 0, "callothersubr"}, "Type 1 callothersubr procedure is invalid"},
        {{1, 1, 1, "callothersubr"}, "Type 1 callothersubr procedure is invalid"},
        {{0, -1, "callothersubr"}, "Type 1 callothersubr procedure is invalid"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.program).error(), invalid(c.message)) << c.message;
    // Flex: each of its three OtherSubrs, once past the checks, refuses the
    // glyph; drawn without them the moves between the calls would leave
    // stray contours where the curve should be. So an inline flex fails at
    // its start.
    const FontError flex_refused(Kind::InvalidGlyphOutline, "Type 1 charstring flex unsupported");
    EXPECT_EQ(run({50, 10, 20, 3, 0, "callothersubr", "endchar"}).error(), flex_refused);
    EXPECT_EQ(run({0, 1, "callothersubr", "endchar"}).error(), flex_refused);
    EXPECT_EQ(run({7, 1, 2, "callothersubr", "endchar"}).error(), flex_refused);
    std::vector<Token> flex{0, 0, "rmoveto", 0, 1, "callothersubr"};
    for (int i = 0; i < 7; ++i) flex.insert(flex.end(), {10, 5, "rmoveto", 0, 2, "callothersubr"});
    flex.insert(flex.end(), {50, 80, 40, 3, 0, "callothersubr", "pop", "pop", "setcurrentpoint", "endchar"});
    EXPECT_EQ(run(flex).error(), flex_refused);
}

TEST(Type1Charstring, StackUnderflows) {
    struct Case {
        std::vector<Token> program;
        const char* message;
    } cases[] = {
        {{"vmoveto"}, "Type 1 charstring stack underflow"},
        {{"hmoveto"}, "Type 1 charstring stack underflow"},
        {{1, "rmoveto"}, "Type 1 rmoveto stack underflow"},
        {{1, "hsbw"}, "Type 1 hsbw stack underflow"},
        {{1, 2, 3, "sbw"}, "Type 1 sbw stack underflow"},
        {{1, "setcurrentpoint"}, "Type 1 setcurrentpoint stack underflow"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.program).error(), FontError(Kind::InvalidFileFormat, c.message)) << c.message;
    }
}

TEST(Type1Charstring, ContourPointLimit) {
    // hlineto appends one point per operand; the moveto's start point is the first.
    auto contour = [](int points) {
        std::vector<Token> p{0, 0, "rmoveto"};
        for (int i = 1; i < points; ++i) p.push_back(1);
        p.insert(p.end(), {"hlineto", "closepath", "endchar"});
        return charstring(p);
    };
    const auto full = f::run_type1_charstring(contour(32768));
    ASSERT_TRUE(full) << full.error().display();
    EXPECT_EQ(full->contour_ends, (std::vector<std::uint16_t>{32767}));
    EXPECT_EQ(f::run_type1_charstring(contour(32769)).error(),
              FontError(Kind::InvalidGlyphOutline, "Type 1 contour endpoint out of range"));
}

TEST(Type1Charstring, HinterOutline) {
    const auto g = ok({0, 0, "rmoveto", -10, 20, "rlineto", 1, 2, 3, 4, 5, 6, "rrcurveto", "closepath", "endchar"});
    const auto o = f::type1_hinter_outline(g);
    EXPECT_TRUE(o.is_cubic);
    EXPECT_FALSE(o.is_composite);
    EXPECT_EQ(o.contour_count, 1);
    EXPECT_EQ(o.end_points, (std::vector<std::uint16_t>{4}));
    ASSERT_EQ(o.points.size(), 5u);
    EXPECT_EQ(o.points[2], (lettrine::tt::glyf::GlyphPoint{-9, 22, 2, false}));
    EXPECT_EQ(o.points[4], (lettrine::tt::glyf::GlyphPoint{-1, 32, 1, true}));
    EXPECT_EQ(std::vector<int>({o.x_min, o.y_min, o.x_max, o.y_max, o.base_x_min, o.base_y_max, o.lsb}),
              std::vector<int>({-10, 0, 0, 32, -10, 32, 0}));
    lettrine::tt::glyf::GlyphOutline empty;
    empty.is_cubic = true;
    EXPECT_EQ(f::type1_hinter_outline({}), empty);
}

}  // namespace
