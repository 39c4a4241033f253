/*
 * Reads the SFNT 'BDF ' table into per-strike property lists. The header holds a version that must
 * be 1, a strike count and the offset of the string area. A 4-byte record (ppem, item count) for
 * each strike comes next, then the 10-byte items of every strike packed back to back. Items are
 * read strike by strike with one running cursor. Names and text values are offsets into the string
 * area, and one bad string makes the whole table absent.
 */
#include "lettrine/font/sfnt_bdf.hpp"

#include "lettrine/be_reader.hpp"
#include "lettrine/utf8.hpp"

namespace lettrine::font {

namespace {

// The NUL-terminated UTF-8 text at `offset` of the string area.
std::optional<std::string> text_at(std::span<const std::uint8_t> strings, std::uint64_t offset) {
    // An offset at or past the end of the area has no text.
    if (offset >= strings.size()) return std::nullopt;
    // Scans for the terminating NUL. With no NUL before the end there is no text. For example, in
    // "AB\0" offset 0 stops at end 2 and gives "AB", and offset 2 gives "".
    for (std::uint64_t end = offset; end < strings.size(); ++end) {
        if (strings[end] != 0) continue;
        const auto bytes = strings.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(end - offset));
        if (!utf8::is_valid(bytes)) return std::nullopt;
        return std::string(bytes.begin(), bytes.end());
    }
    return std::nullopt;
}

}  // namespace

std::optional<SfntBdfTable> parse_sfnt_bdf_table(std::span<const std::uint8_t> table) {
    const be_reader::BeReader r(table);
    // The 8-byte header (version, strike count, string offset) must fit.
    if (r.size() <= 7 || r.u16_in(0) != 1) return std::nullopt;
    const std::uint16_t strike_count = r.u16_in(2);
    const std::uint64_t strings_at = r.u32_in(4);
    // The string area must start after the last strike record and inside the table. For example, 2
    // strikes put the records at 8..15, so strings_at must be at least 16.
    if (strings_at < 8 + 4 * std::uint64_t{strike_count} || strings_at >= r.size()) return std::nullopt;
    const auto strings = table.subspan(static_cast<std::size_t>(strings_at));
    SfntBdfTable t;
    // One cursor shared by all strikes: strike s's items follow strike s-1's.
    std::uint64_t item = 8 + 4 * std::uint64_t{strike_count};
    for (std::uint64_t s = 0; s < strike_count; ++s) {
        SfntBdfStrike strike;
        strike.ppem = r.u16_in(8 + 4 * s);
        const std::uint16_t items = r.u16_in(10 + 4 * s);
        // This strike's items must end at or before the string area. For example, cursor 16 with 3
        // items needs strings_at of at least 46.
        if (item + 10 * std::uint64_t{items} > strings_at) return std::nullopt;
        for (std::uint64_t i = 0; i < items; ++i, item += 10) {
            // The name is checked before the type, so a bad name fails the table even for an item
            // that is then skipped.
            auto name = text_at(strings, r.u32_in(item));
            if (!name) return std::nullopt;
            const std::uint16_t type = r.u16_in(item + 4);
            const std::uint32_t value = r.u32_in(item + 6);
            // Only items with bit 0x10 of the type set become properties.
            if ((type & 0x10) == 0) continue;
            // The low four bits choose the value's form: 0 and 1 are text in the string area, 2 is
            // signed, 3 is unsigned, and any other form is dropped.
            switch (type & 15) {
            case 0:
            case 1: {
                auto text = text_at(strings, value);
                if (!text) return std::nullopt;
                strike.properties.push_back({std::move(*name), std::move(*text)});
                break;
            }
            case 2:
                strike.properties.push_back({std::move(*name), static_cast<std::int32_t>(value)});
                break;
            case 3:
                strike.properties.push_back({std::move(*name), value});
                break;
            default:
                break;
            }
        }
        t.strikes.push_back(std::move(strike));
    }
    return t;
}

}  // namespace lettrine::font
