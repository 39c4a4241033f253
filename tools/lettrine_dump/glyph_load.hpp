// Commands that load glyphs through the engine's glyph loader
// (api::Face::load_glyph_from_font) at a size:
//
//   load FONT GLYPH [--face N] [--size PX] [--load MODE] [--render KIND] [--flags N] [--coords V,V]
//     GLYPH is a glyph index or "all"; MODE is default, auto (forced
//     automatic hinting), light, none (no hinting), noautohint, unscaled
//     or norecurse; KIND renders gray, mono, lcd or lcdv; --flags ORs raw
//     load flags in; --coords moves a variable face first. Prints per glyph:
//       "glyph GID format F advance AX AY"
//       "metrics W H BX BY HA VBX VBY VA"         (26.6, font units unscaled)
//       "box XMIN YMIN XMAX YMAX exact XMIN YMIN XMAX YMAX"
//       "outline contours C flags F" "ends E ..." and "pt X Y TAG" per point
//       "sub GID FLAGS A1 A2" per component reported without recursion
//       "bitmap W ROWS PITCH LEFT TOP MODE GREYS" for a rendered glyph
//     or "glyph GID error MESSAGE" (status 1 when one glyph was asked for).
//
//   render FONT --size PX [--face N] [--mode gray|mono|lcd|lcdv] [--load MODE] TEXT
//   render FONT --size PX ... --glyphs LIST
//     renders a sheet: the UTF-8 TEXT (a newline starts a new line) or the
//     glyph indexes of LIST ("3,5,10-20") laid out on their advances,
//     written as PGM (grey), PBM (mono) or PPM (LCD, sub-pixels as red,
//     green and blue), ink dark on white, with a "# size load mode" comment.
#pragma once

#include <span>
#include <string_view>

namespace lettrine_dump {

int load_command(std::span<const std::string_view> args);
int sheet_command(std::span<const std::string_view> args);

}  // namespace lettrine_dump
