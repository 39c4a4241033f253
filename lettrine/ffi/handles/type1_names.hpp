// Character lookup by glyph name, for Type 1 faces searched through their
// built-in names rather than a character map.
#pragma once

#include "lettrine/font/type1_dict.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace lettrine::ffi::handles {

// The character a glyph name denotes once cut at its first ".": "uniXXXX"
// (exactly four upper-case hexadecimal digits), "uXXXX" to "uXXXXXX" (four
// to six), a single ASCII letter, or one of the standard names of the
// table in type1_names.cpp. Nothing for any other name.
std::optional<std::uint32_t> char_code_for_glyph_name(std::string_view name) noexcept;

// The first glyph, in index order and below 65536, whose name denotes
// `code`; 0 when none does.
std::uint32_t glyph_index_by_name(std::span<const font::Type1GlyphProgram> glyphs, std::uint32_t code) noexcept;

}  // namespace lettrine::ffi::handles
