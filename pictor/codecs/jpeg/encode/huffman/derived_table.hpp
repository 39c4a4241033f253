// Huffman codes by symbol: the coding form of a table (its code counts per length and values),
// the standard tables in that form, and the standard AC codes ready for coefficient values.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

#include "pictor/codecs/jpeg/tables.hpp"

namespace pictor::codecs::jpeg::encode::huffman {

// Code (right-aligned) and length of every symbol; a symbol the table lacks has both 0.
struct DerivedTable {
    std::array<std::uint32_t, 256> codes{};
    std::array<std::uint8_t, 256> lengths{};
};

// Canonical codes of a table: consecutive codes per length in value order, the code
// doubling after each length.
constexpr DerivedTable derive_table(std::span<const std::uint8_t, 16> bits, std::span<const std::uint8_t> values) {
    DerivedTable t;
    std::uint32_t code = 0;
    std::size_t k = 0;
    for (std::uint8_t len = 1; len <= 16; ++len) {
        for (std::uint8_t i = 0; i < bits[len - 1] && k < values.size(); ++i, ++k, ++code) {
            t.codes[values[k]] = code;
            t.lengths[values[k]] = len;
        }
        code <<= 1;
    }
    return t;
}

namespace standard_derived_tables {

// The standard tables in the order DC luminance, DC chrominance, AC luminance, AC chrominance.
// Built at compile time, so they are ready before any use and never change.
inline constexpr std::array<DerivedTable, 4> TABLES = {
    derive_table(tables::kDcLuminance.bits, tables::kDcLuminance.values),
    derive_table(tables::kDcChrominance.bits, tables::kDcChrominance.values),
    derive_table(tables::kAcLuminance.bits, tables::kAcLuminance.values),
    derive_table(tables::kAcChrominance.bits, tables::kAcChrominance.values),
};

inline constexpr std::size_t kDcLuminance = 0, kDcChrominance = 1, kAcLuminance = 2, kAcChrominance = 3;

}  // namespace standard_derived_tables

// |v| as an unsigned number (defined for INT32_MIN too).
constexpr std::uint32_t magnitude_of(std::int32_t v) noexcept {
    return v < 0 ? 0U - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

// Bit length of a magnitude (0 for 0).
constexpr std::uint32_t magnitude_size(std::uint32_t magnitude) noexcept {
    return static_cast<std::uint32_t>(std::bit_width(magnitude));
}

// The magnitude bits of a value of the given size: the value itself when positive, else
// (value - 1) in the low `size` bits.
constexpr std::uint32_t magnitude_bits(std::int32_t value, std::uint32_t size) noexcept {
    const std::uint32_t bits = value < 0 ? static_cast<std::uint32_t>(value) - 1U : static_cast<std::uint32_t>(value);
    return size == 0 ? 0 : bits & ((std::uint32_t{1} << size) - 1);
}

// For run 0..15 and value -127..127 at index run * 255 + (value + 127): the whole bit string
// of the pair, (code << size | magnitude bits) << 8 | (code length + size); 0 for value 0.
using CoefficientReadyTable = std::array<std::uint32_t, 16 * 255>;

constexpr CoefficientReadyTable coefficient_ready(const DerivedTable& ac) {
    CoefficientReadyTable t{};
    for (std::uint32_t run = 0; run < 16; ++run) {
        for (std::int32_t value = -127; value <= 127; ++value) {
            if (value == 0) continue;
            const std::uint32_t size = magnitude_size(static_cast<std::uint32_t>(value < 0 ? -value : value));
            const std::uint32_t symbol = run * 16 + size;
            const std::uint32_t bits = (ac.codes[symbol] << size) | magnitude_bits(value, size);
            t[run * 255 + static_cast<std::uint32_t>(value + 127)] = (bits << 8) | (ac.lengths[symbol] + size);
        }
    }
    return t;
}

inline constexpr CoefficientReadyTable STANDARD_AC_LUMA_COEFFICIENT_READY =
    coefficient_ready(standard_derived_tables::TABLES[standard_derived_tables::kAcLuminance]);
inline constexpr CoefficientReadyTable STANDARD_AC_CHROMA_COEFFICIENT_READY =
    coefficient_ready(standard_derived_tables::TABLES[standard_derived_tables::kAcChrominance]);

}  // namespace pictor::codecs::jpeg::encode::huffman
