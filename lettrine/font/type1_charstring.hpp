// Type 1 charstrings: the glyph programs of a Type 1 face run into an
// outline in font units with the advance from hsbw or sbw. The interpreter
// draws with the path operators only: hints, dotsection, seac, div and pop
// clear the operand stack and nothing else, and callothersubr has its
// arguments checked but runs no procedure. Subroutines are not run, so a
// glyph that calls one (callsubr) fails, naming the operator; an inline
// flex fails at its setcurrentpoint, which finds no operands. The
// multiple-master weights are not used here.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/tt/glyf.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace lettrine::font {

struct Type1Face;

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

// Runs one decrypted charstring (lenIV bytes already dropped).
error::FontResult<Type1GlyphOutline> run_type1_charstring(std::span<const std::uint8_t> charstring);

// Runs the program of `glyph` of a face's dictionaries: "Type 1 glyph
// index out of range" for a glyph without one.
error::FontResult<Type1GlyphOutline> run_type1_glyph_program(const Type1Face& face, std::uint16_t glyph);

// The byte at `position`, which then moves on; "Type 1 number truncated"
// at or past the end.
error::FontResult<std::uint8_t> type1_next_byte(std::span<const std::uint8_t> bytes, std::size_t& position);

// The font-unit outline the automatic hinter and the outline dump take: the
// program's points with their tags as flag bytes, its contour ends, the box
// of its points, cubic, lsb 0.
tt::glyf::GlyphOutline type1_hinter_outline(const Type1GlyphOutline& program);

}  // namespace lettrine::font
