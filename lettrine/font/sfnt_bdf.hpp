// The SFNT 'BDF ' table: per-strike font properties of a bitmap-only SFNT
// face, in the property form the BDF and PCF readers share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace lettrine::font {

// A font property: a text, a signed integer or an unsigned cardinal.
struct BdfPropertyEntry {
    std::string name;
    std::variant<std::string, std::int32_t, std::uint32_t> value;
    friend bool operator==(const BdfPropertyEntry&, const BdfPropertyEntry&) = default;
};

struct SfntBdfStrike {
    std::uint16_t ppem = 0;
    std::vector<BdfPropertyEntry> properties;
};

struct SfntBdfTable {
    std::vector<SfntBdfStrike> strikes;  // file order
};

// Absent when the header, a strike's items or any name or text is damaged.
std::optional<SfntBdfTable> parse_sfnt_bdf_table(std::span<const std::uint8_t> table);

}  // namespace lettrine::font
