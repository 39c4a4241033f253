// Commands over faces that have no SFNT tables of their own (PCF, BDF,
// Windows FNT, PFR, Type 1, CID Type 1) or are relabelled (Type 42):
//   info FONT [--size S]
//       "family", "style", "glyphs", "upem", one "property NAME VALUE" line
//       per font property (strings quoted, integers as "i N" or "u N"),
//       "charmap (p,e) fN" per item of the face's charmap list,
//       "pfr_kerning N" and "pfr_characters N" for PFR, the dictionaries of
//       the Type 1 kinds (type1_info.hpp), then what face_info_command
//       prints.
//   cmap FONT       "U+XXXX -> gid" for every code of the face's map
#pragma once

#include "lettrine/font/font_face.hpp"

#include <optional>

namespace lettrine_dump {

int own_face_info_command(const lettrine::font::Font& font, std::optional<float> size);
int own_face_cmap_command(const lettrine::font::Font& font);

}  // namespace lettrine_dump
