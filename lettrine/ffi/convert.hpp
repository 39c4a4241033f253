// The two translations between the handle layer's vocabulary and the
// engine's: the handle API's load-flag word into the glyph loader's core
// flags, and an engine FontError into a handle error code. Both are pure;
// every handle operation that loads glyphs or rebuilds a face goes through
// them.
#pragma once

#include "lettrine/error.hpp"

#include <cstdint>
#include <expected>

namespace lettrine::ffi {

// The handle API's load-flag word (LOAD_FLAGS) and its meaningful bits.
// Bits 16-19 hold the render target (0 normal, 1 light, 2 mono, 3 LCD,
// 4 vertical LCD); every bit not named here is ignored.
namespace load_flags {
inline constexpr std::uint32_t NO_SCALE = 0x1;
inline constexpr std::uint32_t NO_HINTING = 0x2;
inline constexpr std::uint32_t RENDER = 0x4;
inline constexpr std::uint32_t NO_BITMAP = 0x8;
inline constexpr std::uint32_t VERTICAL_LAYOUT = 0x10;
inline constexpr std::uint32_t FORCE_AUTOHINT = 0x20;
inline constexpr std::uint32_t PEDANTIC = 0x80;
inline constexpr std::uint32_t NO_RECURSE = 0x400;
inline constexpr std::uint32_t IGNORE_TRANSFORM = 0x800;  // read by the glyph load itself, never translated
inline constexpr std::uint32_t MONOCHROME = 0x1000;
inline constexpr std::uint32_t SBITS_ONLY = 0x4000;
inline constexpr std::uint32_t NO_AUTOHINT = 0x8000;
inline constexpr std::uint32_t COLOR = 0x100000;
inline constexpr unsigned TARGET_SHIFT = 16;
inline constexpr std::uint32_t TARGET_MASK = 0xF0000;
}  // namespace load_flags

namespace convert {

// The core flag set of `flags`, or code 0x13 for a render target of 5 to 15
// together with RENDER (without RENDER such a target adds nothing).
std::expected<std::uint32_t, std::int32_t> load_flags_to_core(std::uint32_t flags) noexcept;

// The handle code of an engine error: by variant, and for the two variants
// whose message decides, by that message.
std::int32_t error_to_lt(error::FontError error) noexcept;

}  // namespace convert

}  // namespace lettrine::ffi
