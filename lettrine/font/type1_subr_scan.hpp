// Looking into the subroutines a Type 1 glyph program calls, without
// running them. The glyph is drawn from its own charstring alone, which is
// the whole glyph only when every subroutine it reaches holds hints and
// nothing else: fonts call subroutines mostly to replace their hints
// part-way through a glyph, and such a glyph draws complete without them.
// A subroutine that could draw, or one that cannot be followed with
// certainty, makes the glyph refused rather than drawn with a part missing.
//
// What is looked for in a subroutine's bytes, up to its return (or its end):
// - numbers, the hint operators (hstem, vstem, hstem3, vstem3, dotsection),
//   div, pop, and callothersubr of OtherSubr 3 and above: these draw
//   nothing;
// - path operators, closepath, endchar, hsbw, sbw and seac: the subroutine
//   draws;
// - callothersubr of OtherSubr 0, 1 or 2, and setcurrentpoint: flex, a
//   curve the subroutine builds;
// - callsubr: the subroutine it calls is looked into in turn. Its number is
//   the one operand on the stack, a number written there or the value the
//   hint-replacement idiom "n 1 3 callothersubr pop" gives back (OtherSubr 3
//   hands back its one argument);
// - anything else is not followed: an operator this reader does not know,
//   a callsubr whose number is unknown, comes with other operands below it,
//   or names a subroutine the font does not have, calls nested more than
//   kMaxType1SubrDepth deep (a subroutine calling itself among them), more
//   than kMaxType1SubrOperands operands, a number cut short, and a
//   subroutine that returns with operands left for its caller (which its
//   caller could draw with).
#pragma once

#include "lettrine/font/type1_dict.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::font {

// Type 1 interpreters nest subroutine calls at most ten deep.
inline constexpr std::size_t kMaxType1SubrDepth = 10;
// The Type 1 operand stack holds 24 values; a few more are tolerated.
inline constexpr std::size_t kMaxType1SubrOperands = 48;

enum class SubrVerdict : std::uint8_t {
    HintsOnly,     // draws nothing: the glyph stays whole without it
    Draws,         // a path operator, or hsbw, sbw, seac, closepath, endchar
    Flex,          // OtherSubr 0, 1 or 2, or setcurrentpoint
    Unfollowable,  // cannot be looked through with certainty
};

// A value on the operand stack as far as it is known without running
// anything: the number, or nothing when it came out of an OtherSubr.
using Type1KnownValue = std::optional<std::int32_t>;

// The subroutines found to hold only hints during one glyph's run, so a
// glyph calling one many times looks into it once.
class Type1SubrScan {
public:
    explicit Type1SubrScan(std::span<const Type1Subr> subrs) : subrs_(subrs) {}

    // What calling subroutine `index` (and what it calls in turn) does.
    SubrVerdict look_into(Type1KnownValue index);

private:
    std::span<const Type1Subr> subrs_;
    std::vector<bool> hints_only_;  // by position in subrs_, filled on first use
};

}  // namespace lettrine::font
