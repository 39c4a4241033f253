// Commands over an opened face (Font::memory_face):
//   info FONT [--face N] [--instance I] [--size S]
//       after the table facts: "format", "postscript_name" (a named
//       instance's own), "face_flags 0x..", "style_flags 0x..",
//       the face metrics ("bbox", "ascender", ...), one "strike" line per
//       embedded bitmap strike (ppem x, ppem y, bit depth, then its line
//       metrics in 26.6) or "sbix_strike ppem ppi", and with --size the
//       active size ("size ppem X Y scale X Y ascender ..." in 26.6).
//   bitmap FONT GLYPH [--face N] [--strike I]
//       the glyph's image in strike I (default 0) as PBM (1 bit), PGM (2, 4,
//       8 bits; maxval = levels - 1) or PAM RGB_ALPHA (colour), with a
//       "# width W rows R pitch P bearing X Y advance A" comment.
#pragma once

#include "lettrine/font/font_face.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace lettrine_dump {

int face_info_command(const lettrine::font::Font& font, std::optional<float> size);
int bitmap_command(const lettrine::font::Font& font, const std::string& glyph, std::uint32_t strike);

}  // namespace lettrine_dump
