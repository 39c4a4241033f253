// What lettrine_dump prints of Type 1, CID Type 1 and Type 42 faces.
//   info FONT    besides the face lines: "fontname", "weight", "version",
//                "notice", "full_name" (the latter three when present),
//                "italic_angle", "fixed_pitch", "encoding KIND" (none,
//                unrecognised, custom, standard, isolatin1, expert) with
//                "encoding_entry CODE NAME" per named code of a custom
//                array, one "private KEY VALUE..." line per Private value,
//                "mm_axis NAME MIN MAX" and "mm_map DESIGN NORM..." per
//                axis, "mm_master X..." per master, "mm_weights W...", and
//                "cid REGISTRY ORDERING SUPPLEMENT COUNT".
//   outline FONT GLYPH   a Type 1 glyph program's outline in font units,
//                in the outline command's form (outline.hpp) with a
//                "name NAME" line after each glyph or error line; a
//                CID-keyed face's glyphs are empty.
#pragma once

#include "lettrine/font/font_face.hpp"

#include <string>

namespace lettrine_dump {

void print_type1_dictionaries(const lettrine::font::Font& font);

int type1_outline_command(const lettrine::font::Font& font, const std::string& glyph);

}  // namespace lettrine_dump
