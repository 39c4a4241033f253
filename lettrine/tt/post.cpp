/*
 * Decodes the 'post' header and, for versions 2.0 and 2.5, a name number per glyph; version 2.0
 * also reads the custom name strings. glyph_name maps a glyph through that list either to a
 * standard Macintosh name or to names. Any other version keeps only the header fields.
 */
#include "lettrine/tt/post.hpp"

#include "lettrine/be_reader.hpp"
#include "lettrine/tt/mac_glyph_names.hpp"
#include "lettrine/utf8.hpp"

#include <algorithm>

namespace lettrine::tt::post {

std::optional<std::string_view> PostTable::glyph_name(std::uint32_t glyph) const noexcept {
    if (glyph >= glyph_name_index.size()) return std::nullopt;
    const std::uint16_t number = glyph_name_index[glyph];
    if (number < mac_glyph_names::kCount) return mac_glyph_names::name(number);
    // Numbers from kCount upward index names, so kCount + 2 reads names[2].
    const std::size_t k = number - mac_glyph_names::kCount;
    if (k >= names.size()) return std::nullopt;
    return names[k];
}

std::optional<PostTable> parse_post(std::span<const std::uint8_t> table) {
    const be_reader::BeReader r(table);
    if (r.size() < 16) return std::nullopt;
    PostTable t;
    t.version = r.u32_in(0);
    t.underline_position = r.i16_in(8);
    t.underline_thickness = r.i16_in(10);
    t.is_fixed_pitch = r.u32_in(12);
    // A table of 16 to 33 bytes yields the header fields and no glyph names.
    if (r.size() < 34) return t;

    const std::uint64_t glyphs = r.u16_in(32);
    if (t.version == 0x00020000) {
        // A zero count, or an index array running past the table, leaves both lists empty.
        if (glyphs == 0 || r.size() < 34 + 2 * glyphs) return t;
        t.glyph_name_index.reserve(glyphs);
        std::uint16_t most = 0;
        for (std::uint64_t i = 0; i < glyphs; ++i) {
            t.glyph_name_index.push_back(r.u16_in(34 + 2 * i));
            most = std::max(most, t.glyph_name_index.back());
        }
        if (most < mac_glyph_names::kCount) return t;
        // names must reach the largest number seen: if that number is kCount + 2, three strings
        // are wanted.
        const std::size_t wanted = std::size_t{most} - (mac_glyph_names::kCount - 1);
        t.names.reserve(wanted);
        std::uint64_t at = 34 + 2 * glyphs;
        // Each string is one length byte followed by that many bytes; the loop stops once enough
        // strings are read or the table ends.
        while (t.names.size() < wanted && at < r.size()) {
            const std::uint64_t len = r.u8_in(at);
            const std::uint64_t start = at + 1;
            const std::uint64_t end = std::min<std::uint64_t>(start + len, r.size());
            t.names.push_back(utf8::decode_lossy(table.subspan(start, end - start)));
            at = end;
        }
        // A table that ends early still names every glyph.
        t.names.resize(wanted, ".notdef");
    } else if (t.version == 0x00025000) {
        if (glyphs == 0 || glyphs > 386 || r.size() < 34 + glyphs) return t;
        t.glyph_name_index.reserve(glyphs);
        for (std::uint64_t i = 0; i < glyphs; ++i) {
            // Each byte is a signed offset added to the glyph's own index. Glyph 3 with byte 0xFF
            // gets 2, while a sum outside 0..257, such as glyph 0 with offset -1, becomes 0.
            const std::int64_t index = static_cast<std::int64_t>(i) + static_cast<std::int8_t>(r.u8_in(34 + i));
            t.glyph_name_index.push_back(index < 0 || index > 257 ? 0 : static_cast<std::uint16_t>(index));
        }
    }
    return t;
}

}  // namespace lettrine::tt::post
