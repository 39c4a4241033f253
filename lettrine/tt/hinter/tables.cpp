/*
 * Copies the 'fpgm' bytes as they are and turns 'cvt ' into control values in font units times 64.
 */
#include "lettrine/tt/hinter/tables.hpp"

namespace lettrine::tt::hinter::tables {

std::vector<std::uint8_t> parse_fpgm(std::span<const std::uint8_t> table) { return {table.begin(), table.end()}; }

std::optional<std::vector<std::int32_t>> parse_cvt(std::span<const std::uint8_t> table) {
    if (table.size() % 2 != 0) return std::nullopt;
    std::vector<std::int32_t> out;
    out.reserve(table.size() / 2);
    for (std::size_t at = 0; at + 1 < table.size(); at += 2) {
        // The int16_t cast makes high bytes at 0x80 or above negative: bytes FF 9C give -100,
        // which is stored as -6400.
        const auto v = static_cast<std::int16_t>((table[at] << 8) | table[at + 1]);
        out.push_back(std::int32_t{v} * 64);
    }
    return out;
}

}  // namespace lettrine::tt::hinter::tables
