// The 391 standard strings of CFF fonts: string identifiers 0..390 name
// them; identifiers from 391 on index a font's own String INDEX.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lettrine::tt::cff {

inline constexpr std::uint16_t kStandardStringCount = 391;

// The standard string of `sid`, or nothing for sid >= 391.
std::optional<std::string_view> standard_string(std::uint32_t sid) noexcept;

}  // namespace lettrine::tt::cff
