// The hinting tables in the forms an execution context takes: the font
// program as bytes and the control values in font units times 64.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::tt::hinter::tables {

// An owned copy of the 'fpgm' bytes.
std::vector<std::uint8_t> parse_fpgm(std::span<const std::uint8_t> table);

// Each big-endian FWORD of 'cvt ' times 64; an odd length gives no CVT.
std::optional<std::vector<std::int32_t>> parse_cvt(std::span<const std::uint8_t> table);

}  // namespace lettrine::tt::hinter::tables
