// The 258 standard Macintosh glyph names that 'post' tables of version 2.0
// and 2.5 refer to by number, in their fixed order.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace lettrine::tt::mac_glyph_names {

inline constexpr std::size_t kCount = 258;

// The name of standard glyph `number` (below kCount).
std::string_view name(std::size_t number) noexcept;

}  // namespace lettrine::tt::mac_glyph_names
