// Characters by glyph name, for Type 1 faces, which carry no character
// map: the rule by which a name denotes a character, the search by name,
// and the Unicode map a face makes of its glyph names.
#pragma once

#include "lettrine/tt/cmap.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lettrine::font {

struct Type1GlyphProgram;

// The character a glyph name denotes once cut at its first ".": "uniXXXX"
// (exactly four upper-case hexadecimal digits), "uXXXX" to "uXXXXXX" (four
// to six), a single ASCII letter, or one of the standard names of the
// table in type1_glyph_names.cpp. Nothing for any other name.
std::optional<std::uint32_t> char_code_for_glyph_name(std::string_view name) noexcept;

// The first glyph, in index order and below 65536, whose name denotes
// `code`; 0 when none does.
std::uint32_t glyph_index_by_name(std::span<const std::string> names, std::uint32_t code) noexcept;

// The (3,1) map of a Type 1 face: every character some glyph name denotes,
// to the first glyph (in index order, below 65536) whose name denotes it,
// so that a lookup in it answers as glyph_index_by_name does.
tt::cmap::CmapTable type1_unicode_cmap(std::span<const Type1GlyphProgram> programs);

}  // namespace lettrine::font
