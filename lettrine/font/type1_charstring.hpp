// Type 1 charstrings: the glyph programs of a Type 1 face run into an
// outline in font units with the advance from hsbw or sbw. The interpreter
// draws with the path operators only: hints, dotsection, div, pop,
// callsubr and return clear the operand stack and nothing else, and
// callothersubr has its arguments checked but runs no procedure. So no
// subroutine is run: a glyph drawn from its own charstring is whole only
// when the subroutines it calls hold nothing but hints, and each call is
// looked into (type1_subr_scan.hpp) to refuse the glyph otherwise, with
// "Type 1 charstring subroutine draws" or "... subroutine cannot be
// followed". Flex, whose OtherSubrs 0, 1 and 2 build a curve from the
// points around them, is refused with "Type 1 charstring flex unsupported",
// called inline or from a subroutine. seac, which draws an accented glyph
// as two other glyphs of the font, is not composed: a glyph whose program
// reaches it is refused with "Type 1 charstring seac unsupported" (one
// that ends before it is not). The multiple-master weights are not used
// here.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/tt/glyf.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace lettrine::font {

struct Type1Face;
struct Type1Subr;

struct Type1Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t on_curve = 0;  // 1 on-curve, 0 cubic control point
    friend bool operator==(const Type1Point&, const Type1Point&) = default;
};

// A glyph program's result, in font units.
struct Type1GlyphOutline {
    std::vector<Type1Point> points;
    std::vector<std::uint8_t> tags;            // 1 on-curve, 2 cubic control, one per point
    std::vector<std::uint16_t> contour_ends;   // the last point of each closed contour
    std::int32_t advance = 0;                  // 0 without hsbw or sbw
    friend bool operator==(const Type1GlyphOutline&, const Type1GlyphOutline&) = default;
};

// The most points a closed contour may end after.
inline constexpr std::size_t kMaxType1ContourPoints = 32768;

// Runs one decrypted charstring (lenIV bytes already dropped) of a face
// whose subroutines are `subrs` (each call is looked into, not run).
error::FontResult<Type1GlyphOutline> run_type1_charstring(std::span<const std::uint8_t> charstring,
                                                          std::span<const Type1Subr> subrs = {});

// Runs the program of `glyph` of a face's dictionaries: "Type 1 glyph
// index out of range" for a glyph without one.
error::FontResult<Type1GlyphOutline> run_type1_glyph_program(const Type1Face& face, std::uint16_t glyph);

// The byte at `position`, which then moves on; "Type 1 number truncated"
// at or past the end.
error::FontResult<std::uint8_t> type1_next_byte(std::span<const std::uint8_t> bytes, std::size_t& position);

// The charstring operators by their byte, and the escape operators by the
// byte that follows 12.
namespace type1_ops {
// clang-format off
enum Op : std::uint8_t {
    kHstem = 1, kVstem = 3, kVmoveto = 4, kRlineto = 5, kHlineto = 6, kVlineto = 7, kRrcurveto = 8,
    kClosepath = 9, kCallsubr = 10, kReturn = 11, kEscape = 12, kHsbw = 13, kEndchar = 14,
    kRmoveto = 21, kHmoveto = 22, kVhcurveto = 30, kHvcurveto = 31,
};
enum EscapeOp : std::uint8_t {
    kDotsection = 0, kVstem3 = 1, kHstem3 = 2, kSeac = 6, kSbw = 7, kDiv = 12, kCallothersubr = 16, kPop = 17,
    kSetcurrentpoint = 33,
};
// clang-format on
}  // namespace type1_ops

// One element of a charstring: a number, an operator (its byte), an
// escape operator (the byte after 12), or the end of the program (the end
// of the bytes, or a 12 with nothing after it).
struct Type1Element {
    enum class Kind : std::uint8_t { Number, Operator, Escape, End };
    Kind kind = Kind::End;
    std::int32_t value = 0;  // a number's value
    std::uint8_t op = 0;     // an operator's byte
};

// The element at `position`, which moves past it; "Type 1 number
// truncated" for a number cut short.
error::FontResult<Type1Element> type1_next_element(std::span<const std::uint8_t> bytes, std::size_t& position);

// The font-unit outline the automatic hinter and the outline dump take: the
// program's points with their tags as flag bytes, its contour ends, the box
// of its points, cubic, lsb 0.
tt::glyf::GlyphOutline type1_hinter_outline(const Type1GlyphOutline& program);

}  // namespace lettrine::font
