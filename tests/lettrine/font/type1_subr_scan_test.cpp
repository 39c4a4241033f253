// Subroutine calls in Type 1 glyph programs: a call of subroutines that
// hold only hints draws the glyph as its own charstring does; one that
// could draw, builds a flex or cannot be followed refuses the glyph.
#include "type1_fixtures.hpp"

#include "lettrine/font/type1_charstring.hpp"
#include "lettrine/font/type1_subr_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace f = lettrine::font;
using lettrine::error::FontError;
using Kind = FontError::Kind;
using lettrine_test::type1::charstring;
using lettrine_test::type1::Token;
using Subrs = std::vector<f::Type1Subr>;

std::vector<std::uint8_t> bytes(std::vector<Token> program, std::vector<std::uint8_t> tail = {}) {
    auto out = charstring(program);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The subroutines of the fonts of the wild: the three of flex, an empty one,
// and the hint-replacement trampoline that reaches the empty one through
// OtherSubr 3; then subroutines of hints only.
Subrs standard_subrs() {
    return {
        {0, charstring({3, 0, "callothersubr", "pop", "pop", "setcurrentpoint", "return"})},
        {1, charstring({0, 1, "callothersubr", "return"})},
        {2, charstring({0, 2, "callothersubr", "return"})},
        {3, charstring({"return"})},
        {4, charstring({3, 1, 3, "callothersubr", "pop", "callsubr", "return"})},
        {5, charstring({10, 80, "hstem", 300, 90, "vstem", 0, 50, 100, 50, 200, 50, "hstem3", "dotsection", "return"})},
        {6, charstring({5, "callsubr", 4, "callsubr", 20, 30, "vstem", "return"})},
    };
}

// A box drawn in two parts, with `call` between them.
std::vector<Token> glyph_calling(std::vector<Token> call) {
    std::vector<Token> p{20, 500, "hsbw", 0, 0, "rmoveto", 100, "hlineto", 100, "vlineto"};
    p.insert(p.end(), call.begin(), call.end());
    p.insert(p.end(), {-100, "hlineto", "closepath", "endchar"});
    return p;
}

const f::Type1GlyphOutline& box_outline() {
    static const auto box = f::run_type1_charstring(charstring(glyph_calling({}))).value();
    return box;
}

TEST(Type1Subroutines, CallsOfHintsOnlyDrawTheGlyphWhole) {
    const Subrs subrs = standard_subrs();
    const std::vector<Token> calls[] = {
        {4, "callsubr"},                                            // the trampoline, nested call included
        {5, "callsubr"},                                            // hints, called by number
        {5, 1, 3, "callothersubr", "pop", "callsubr"},              // the hint-replacement idiom
        {6, "callsubr", 6, "callsubr", 3, "callsubr"},              // nested twice, called again
        {4, "callsubr", 1, 1, "hstem", 5, "callsubr"},              // hints of the glyph between calls
        {5, 1, 3, "callothersubr", 8, "hstem", "pop", "callsubr"},  // the handed-back number waits
    };
    for (const auto& call : calls) {
        const auto got = f::run_type1_charstring(charstring(glyph_calling(call)), subrs);
        ASSERT_TRUE(got) << got.error().display();
        EXPECT_EQ(*got, box_outline());
    }
}

TEST(Type1Subroutines, RefusedCalls) {
    const FontError draws(Kind::InvalidGlyphOutline, "Type 1 charstring subroutine draws");
    const FontError flex(Kind::InvalidGlyphOutline, "Type 1 charstring flex unsupported");
    const FontError lost(Kind::InvalidGlyphOutline, "Type 1 charstring subroutine cannot be followed");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> subr;  // subroutine 7 (4 and 5 of the standard set also exist)
        std::vector<Token> call;
        FontError error;
    } cases[] = {
        {"a path operator", charstring({10, 20, "rlineto", "return"}), {7, "callsubr"}, draws},
        {"a moveto", charstring({5, "hmoveto", "return"}), {7, "callsubr"}, draws},
        {"a curve", charstring({1, 2, 3, 4, "hvcurveto", "return"}), {7, "callsubr"}, draws},
        {"closepath", charstring({"closepath", "return"}), {7, "callsubr"}, draws},
        {"endchar", charstring({"endchar"}), {7, "callsubr"}, draws},
        {"hsbw", charstring({0, 300, "hsbw", "return"}), {7, "callsubr"}, draws},
        {"sbw", charstring({0, 0, 300, 0, "sbw", "return"}), {7, "callsubr"}, draws},
        {"seac", charstring({0, 0, 0, 65, 194, "seac", "return"}), {7, "callsubr"}, draws},
        {"drawing behind hints",
         charstring({1, 2, "hstem", 5, "callsubr", 3, "vlineto", "return"}),
         {7, "callsubr"},
         draws},
        {"drawing one call deeper", charstring({8, "callsubr", "return"}), {7, "callsubr"}, draws},
        {"drawing reached by the idiom",
         charstring({7, "hlineto", "return"}),
         {7, 1, 3, "callothersubr", "pop", "callsubr"},
         draws},
        {"flex start", charstring({0, 1, "callothersubr", "return"}), {7, "callsubr"}, flex},
        {"flex point", {}, {1, "callsubr"}, flex},
        {"flex end", {}, {50, 10, 20, 0, "callsubr"}, lost},  // operands below the number
        {"flex end alone", {}, {0, "callsubr"}, flex},
        {"setcurrentpoint", charstring({1, 2, "setcurrentpoint", "return"}), {7, "callsubr"}, flex},
        {"no number", {}, {"callsubr"}, lost},
        {"a subroutine the font lacks", {}, {9, "callsubr"}, lost},
        {"a negative number", {}, {-1, "callsubr"}, lost},
        {"operands below the number", {}, {1, 2, 5, "callsubr"}, lost},
        {"a number from another OtherSubr", {}, {5, 1, 12, "callothersubr", "pop", "callsubr"}, lost},
        {"a number from pop alone", {}, {"pop", "callsubr"}, lost},
        {"two numbers popped", {}, {5, 5, 2, 3, "callothersubr", "pop", "pop", "callsubr"}, lost},
        {"a number computed by div", {}, {10, 2, "div", "callsubr"}, lost},
        {"a call of itself", charstring({7, "callsubr", "return"}), {7, "callsubr"}, lost},
        {"operands left for the caller", charstring({30, 40, "return"}), {7, "callsubr"}, lost},
        {"a computed nested number", charstring({10, 2, "div", "callsubr", "return"}), {7, "callsubr"}, lost},
        {"an unknown operator", bytes({1, 2}, {2, 11}), {7, "callsubr"}, lost},
        {"an unknown escape", bytes({}, {12, 20, 11}), {7, "callsubr"}, lost},
        {"a number cut short", std::vector<std::uint8_t>{255, 0, 1}, {7, "callsubr"}, lost},
        {"too many operands", bytes(std::vector<Token>(49, 1), {1, 11}), {7, "callsubr"}, lost},
    };
    for (const auto& c : cases) {
        Subrs subrs = standard_subrs();
        subrs.push_back({7, c.subr});
        subrs.push_back({8, charstring({0, 10, "rlineto", "return"})});
        EXPECT_EQ(f::run_type1_charstring(charstring(glyph_calling(c.call)), subrs).error(), c.error) << c.what;
    }
    // Without subroutines every call is refused.
    EXPECT_EQ(f::run_type1_charstring(charstring(glyph_calling({4, "callsubr"}))).error(), lost);
    // The first refused call refuses the glyph, whatever came before.
    Subrs subrs = standard_subrs();
    subrs.push_back({7, charstring({1, "hlineto", "return"})});
    EXPECT_EQ(f::run_type1_charstring(charstring(glyph_calling({4, "callsubr", 7, "callsubr"})), subrs).error(), draws);
}

TEST(Type1Subroutines, NestingIsBoundedAtTenCalls) {
    // Subroutine i calls i + 1; the last holds a hint.
    const auto chain = [](std::uint32_t length) {
        Subrs subrs;
        for (std::uint32_t i = 0; i + 1 < length; ++i) {
            subrs.push_back({i, charstring({static_cast<std::int32_t>(i + 1), "callsubr", "return"})});
        }
        subrs.push_back({length - 1, charstring({1, 2, "hstem", "return"})});
        return subrs;
    };
    const Subrs ten_calls = chain(f::kMaxType1SubrDepth), eleven_calls = chain(f::kMaxType1SubrDepth + 1);
    f::Type1SubrScan ten(ten_calls);
    EXPECT_EQ(ten.look_into(0), f::SubrVerdict::HintsOnly);
    f::Type1SubrScan eleven(eleven_calls);
    EXPECT_EQ(eleven.look_into(0), f::SubrVerdict::Unfollowable);
    // Entered lower down, the same chain is short enough.
    EXPECT_EQ(eleven.look_into(1), f::SubrVerdict::HintsOnly);
    // Once found to hold hints only, a subroutine is not looked through again.
    EXPECT_EQ(eleven.look_into(0), f::SubrVerdict::HintsOnly);
    EXPECT_EQ(eleven.look_into(std::nullopt), f::SubrVerdict::Unfollowable);
}

TEST(Type1Subroutines, EndsOfASubroutine) {
    // The end of its bytes returns like return; nothing after a return is
    // looked at; a 12 at the very end ends it too.
    const Subrs subrs{{0, charstring({1, 2, "hstem"})},
                      {1, bytes({"return", 5, "hlineto"})},
                      {2, bytes({1, 2, "vstem"}, {12})},
                      {3, {}}};
    f::Type1SubrScan scan(subrs);
    for (std::int32_t i = 0; i < 4; ++i) EXPECT_EQ(scan.look_into(i), f::SubrVerdict::HintsOnly) << i;
}

}  // namespace
