// Huffman tables built from symbol counts, with code lengths limited to 16 bits.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pictor/codecs/jpeg/encode/huffman/derived_table.hpp"

namespace pictor::codecs::jpeg::encode::huffman {

struct OptimalTable {
    std::vector<std::uint8_t> values;       // HUFFVAL
    std::array<std::uint8_t, 16> bits{};    // BITS: counts of codes of lengths 1..16
    DerivedTable derived;
};

// Counts of at most 1,000,000,000 each (larger ones count as already merged), at least one
// non-zero. A reserved extra symbol keeps every code from being all 1-bits. Ties go to the
// larger symbol as the smaller frequency; values are listed by unlimited code size, then symbol.
OptimalTable optimal_table(std::span<const std::uint64_t, 256> counts);

}  // namespace pictor::codecs::jpeg::encode::huffman
