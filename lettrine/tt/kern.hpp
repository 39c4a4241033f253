// Pair kerning from the 'kern' table: horizontal format 0 subtables only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::tt::kern {

struct KernPair {
    std::uint16_t left;
    std::uint16_t right;
    std::int16_t value;  // font units
    friend bool operator==(const KernPair&, const KernPair&) = default;
};

// Pairs sorted by (left, right), one per glyph pair: of duplicates the first
// in file order stays. Absent for a table shorter than 4 bytes. At most the
// first 32 subtables are read.
std::optional<std::vector<KernPair>> parse_kern(std::span<const std::uint8_t> table);

// The value of a pair in a list made by parse_kern, or 0.
std::int16_t kern_value(std::span<const KernPair> pairs, std::uint16_t left, std::uint16_t right) noexcept;

}  // namespace lettrine::tt::kern
