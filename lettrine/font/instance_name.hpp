// PostScript names of a variable font's named instances (part of
// lettrine::font): a family prefix from the name table, then the instance's
// own PostScript name, its subfamily name, or its coordinates, shortened by
// a hash when too long.
#pragma once

#include "lettrine/tt/fvar.hpp"
#include "lettrine/tt/name.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lettrine::font {

// Instance n is 1-based; none without fvar, for n outside the instances, or
// when no family name gives a prefix.
std::optional<std::string> named_instance_postscript_name(std::span<const tt::name::NameRecord> records,
                                                          const tt::fvar::FvarTable* fvar, std::uint32_t instance);

// The name unchanged when shorter than 127 bytes; otherwise the prefix, "-",
// the 128-bit hash of the name (and a zero byte) in 32 hexadecimal digits,
// and "...".
std::string limit_variation_postscript_name(std::string_view prefix, std::string_view name);

// A 16.16 coordinate as PostScript names write it: "700", "87.5", "-.25".
std::string variation_coordinate_text(std::int32_t value);

// MurmurHash3, x86 128-bit variant: the four 32-bit words h1..h4.
std::array<std::uint32_t, 4> murmur3_x86_128(std::span<const std::uint8_t> data, std::uint32_t seed) noexcept;

}  // namespace lettrine::font
