// The automatic hinter's writing-system styles: one record per style, in a
// fixed order that the glyph coverage and the handle layer's per-glyph
// style map both walk (the first style in table order that reaches a glyph
// keeps it). Index 58 is the fallback for glyphs no range reaches.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace lettrine::autohint::styles {

inline constexpr std::size_t kStyleCount = 59;
inline constexpr std::size_t kFallbackStyle = 58;
inline constexpr std::size_t kLatinStyle = 32;
// The character that splits a blue string into two groups.
inline constexpr char32_t kBlueSeparator = U'|';

// Inclusive code point range.
struct CodeRange {
    char32_t first;
    char32_t last;
};

// Characteristic letters measured for one blue zone; `flags` says which
// kind of zone (top, neutral, x-height, ...).
struct BlueString {
    std::u32string_view chars;
    std::uint32_t flags;
};

struct StyleRecord {
    std::string_view name;
    std::string_view tag;
    std::span<const BlueString> blues;
    std::span<const CodeRange> ranges;
    std::span<const CodeRange> non_base;
};

extern const std::array<StyleRecord, kStyleCount> kStyles;

// The style index of a property-array style code (codes not in the map
// give the fallback style).
std::size_t style_for_code(std::uint32_t code) noexcept;
// The style code of a style index (the inverse of style_for_code on the
// codes it maps); the handle layer writes these into its style map.
std::uint16_t code_for_style(std::size_t style) noexcept;

// Reference characters for a style's stem widths, by script tag; empty for
// an unknown tag.
std::span<const char32_t> standard_characters(std::string_view tag) noexcept;

// Style classes by tag.
bool uses_cjk_writing_system(std::string_view tag) noexcept;
bool has_no_blue_zones(std::string_view tag) noexcept;
bool has_cjk_blue_zones(std::string_view tag) noexcept;
// Scripts whose horizontal edges are ordered from the top down.
bool has_script_flag(std::string_view tag) noexcept;

}  // namespace lettrine::autohint::styles
