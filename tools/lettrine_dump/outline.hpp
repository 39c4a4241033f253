// The outline command of lettrine_dump:
//   outline FONT GLYPH [--coords V,V,... | --instance I]
// loads glyph GLYPH (a glyph index, or "all" for every glyph) through the
// face's per-face glyph data, in font units with variations applied, and
// prints per glyph:
//   "glyph GID KIND contours C points P box XMIN YMIN XMAX YMAX lsb L advance A"
//     (KIND simple, composite or empty; A the advance with HVAR or gvar)
//   "ends E E ..."                  contour end-point indexes
//   "pt X Y FLAGS"                  one line per point, FLAGS the flag byte
//   "comp GID FLAGS A1 A2 XX XY YX YY" per component record
//   "ins N"                         instruction bytes
//   "path D"                        an SVG path of the outline
// A glyph that fails prints "glyph GID error MESSAGE" (and the command exits
// with status 1 when one glyph was asked for).
#pragma once

#include "face_tables.hpp"

#include "lettrine/tt/glyf.hpp"

#include <functional>
#include <optional>
#include <string>

namespace lettrine_dump {

// One glyph in the form above (advance "-" when absent), or its error line.
std::string describe_glyph(std::uint16_t glyph, const lettrine::tt::glyf::GlyphOutline& outline,
                           std::optional<std::int32_t> advance);
std::string describe_error(std::uint16_t glyph, const lettrine::error::FontError& error);

// Prints what `describe_one` gives for GLYPH, or for every glyph below
// `count` when GLYPH is "all"; the exit status of the command.
int print_glyphs(const std::string& glyph, std::uint32_t count,
                 const std::function<std::string(std::uint16_t, bool&)>& describe_one);

int outline_command(const FaceTables& face, const std::string& glyph, const std::optional<std::string>& coords,
                    std::optional<std::uint32_t> instance);

// Design values written as decimals ("650,-4.3"), rounded to 16.16.
std::optional<std::vector<std::int32_t>> parse_coords(const std::string& text);

}  // namespace lettrine_dump
