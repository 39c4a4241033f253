// The face operations the text layer drives besides glyph loading: open a
// face from memory, choose a charmap by its encoding tag, set a nominal
// size, map characters to glyphs, kern glyph pairs, and record the text
// colour for colour glyphs. Each returns a handle code (0 success) or a
// value that is 0 for "none"; bad arguments change nothing.
#pragma once

#include "lettrine/ffi/handles/face.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lettrine::ffi::handles {

// The module names every library starts with.
extern const std::array<std::string_view, 19> kDefaultModuleNames;

// The library record the text layer makes for each font it opens.
struct LT_Library {
    LT_LibraryValue value;                                     // absent in this system
    std::array<std::optional<std::string>, 32> added_modules;  // names of added modules; all empty
    std::span<const std::string_view> default_modules = kDefaultModuleNames;
};

// Opens face `face_index` (bits 0-15 the face, 16-30 a named instance) of
// `data` and builds its record with one registered, active size that has
// no dimensions yet. `data` must outlive the record: its stream points
// there. A font that cannot be opened gives its error code.
std::expected<LT_Face, std::int32_t> LT_Open_Memory_Face(const LT_Library& library, std::span<const std::uint8_t> data,
                                                         std::int64_t face_index);

// 'unic' chooses the face's preferred Unicode charmap (0x26 when it has
// none); any other tag the first charmap carrying it (6 when none does).
std::int32_t LT_Select_Charmap(LT_Face& face, std::uint32_t encoding);

// Requests a nominal size of `char_size` (26.6) at 72 dpi: 0, 0x24 without
// a usable active size, 6 for a negative size, else the request's outcome
// (0x85, 0x17, 0x97 or 7); on failure the face keeps its size.
std::int32_t LT_Set_Char_Size(LT_Face& face, std::int64_t char_size);

// The glyph of `char_code` through the selected charmap; 0 for none. The
// value is returned whole when its low 16 bits name a glyph of the face.
std::uint32_t LT_Glyph_Index_For_Char(const LT_Face& face, std::uint32_t char_code);

// The horizontal kerning of a glyph pair in 26.6 at the active size, with
// sizes below 25 ppem shrunk by ppem / 25; 0 for pairs without a value.
std::int64_t LT_Pair_Kerning(const LT_Face& face, std::uint32_t left, std::uint32_t right);

// Records `color` as the foreground of colour glyphs; SFNT faces only.
void LT_Palette_Set_Foreground_Color(LT_Face& face, LT_Color color);

}  // namespace lettrine::ffi::handles
