// Commands over faces that have no SFNT tables (PCF, BDF, Windows FNT, PFR):
//   info FONT [--size S]
//       "family", "style", "glyphs", "upem", one "property NAME VALUE" line
//       per font property (strings quoted, integers as "i N" or "u N"),
//       "charmap (p,e) f12" for the made-up character map, "pfr_kerning N"
//       and "pfr_characters N" for PFR, then what face_info_command prints.
//   cmap FONT       "U+XXXX -> gid" for every code of the face's map
#pragma once

#include "lettrine/font/font_face.hpp"

#include <optional>

namespace lettrine_dump {

int own_face_info_command(const lettrine::font::Font& font, std::optional<float> size);
int own_face_cmap_command(const lettrine::font::Font& font);

}  // namespace lettrine_dump
