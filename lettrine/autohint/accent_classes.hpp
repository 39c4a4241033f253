// The character classes the accent rules of the automatic hinter act on:
// which characters carry a separate mark above or below, a tilde, a hook or
// an attached mark, or a separated dot.
#pragma once

#include "lettrine/tt/cmap.hpp"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace lettrine::autohint::accents {

namespace cls {
inline constexpr std::uint32_t kAbove = 0x1;
inline constexpr std::uint32_t kBelow = 0x2;
inline constexpr std::uint32_t kDoubleAbove = 0x4;
inline constexpr std::uint32_t kTildeTop = 0x10;
inline constexpr std::uint32_t kTildeBottom = 0x20;
inline constexpr std::uint32_t kAboveTilde = 0x40;
inline constexpr std::uint32_t kCapitalHookTop = 0x100;
inline constexpr std::uint32_t kCapitalAttachedBelow = 0x200;
inline constexpr std::uint32_t kSmallHookTop = 0x400;
inline constexpr std::uint32_t kSmallAttachedBelow = 0x800;
inline constexpr std::uint32_t kSeparatedDot = 0x1000;
}  // namespace cls

struct ClassEntry {
    char32_t code_point;
    std::uint32_t flags;
};

// The whole table, sorted by code point, one entry per character.
std::span<const ClassEntry> class_table();

// The class of `glyph` (0 for glyph 0): the flags of the first table entry (in code-point
// order) whose character the map sends to the glyph; 0 when none does.
std::uint32_t glyph_class(const tt::cmap::CmapTable& cmap, std::uint16_t glyph);

// The class of every glyph below `glyph_count` at once: the same answer as
// glyph_class, from one pass over the table.
std::vector<std::uint32_t> glyph_class_map(const tt::cmap::CmapTable& cmap, std::size_t glyph_count);

}  // namespace lettrine::autohint::accents
