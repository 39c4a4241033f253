// The 'post' table: underline metrics, the fixed-pitch flag and glyph names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lettrine::tt::post {

struct PostTable {
    std::uint32_t version = 0;  // 16.16
    std::int16_t underline_position = 0;
    std::int16_t underline_thickness = 0;
    std::uint32_t is_fixed_pitch = 0;
    std::vector<std::uint16_t> glyph_name_index;  // one per glyph, possibly empty
    std::vector<std::string> names;               // the names numbered from 258

    // The name of `glyph`: a standard Macintosh name below 258, else
    // names[number - 258]; nothing past either list.
    std::optional<std::string_view> glyph_name(std::uint32_t glyph) const noexcept;
};

// Nothing for a table shorter than 16 bytes; never an error. Names are
// decoded as UTF-8 with invalid sequences replaced by U+FFFD; names the table
// runs out before are ".notdef".
std::optional<PostTable> parse_post(std::span<const std::uint8_t> table);

}  // namespace lettrine::tt::post
