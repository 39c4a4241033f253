/*
 * Decodes the big-endian 'OS/2' table into Os2Table. The first 78 bytes are required and are read
 * without bounds checks. Every later field is read with a checked read that falls back to 0 when
 * the table ends before that field does.
 */
#include "lettrine/tt/os2.hpp"

#include "lettrine/be_reader.hpp"

namespace lettrine::tt::os2 {

std::optional<Os2Table> parse_os2(std::span<const std::uint8_t> table) {
    const be_reader::BeReader r(table);
    // 78 bytes reach the end of us_win_descent at offset 76, so every unchecked read below stays
    // inside the table.
    if (r.size() < 78) return std::nullopt;
    Os2Table t;
    t.version = r.u16_in(0);
    t.x_avg_char_width = r.i16_in(2);
    t.us_weight_class = r.u16_in(4);
    t.us_width_class = r.u16_in(6);
    t.fs_type = r.u16_in(8);
    t.y_subscript_x_size = r.i16_in(10);
    t.y_subscript_y_size = r.i16_in(12);
    t.y_subscript_x_offset = r.i16_in(14);
    t.y_subscript_y_offset = r.i16_in(16);
    t.y_superscript_x_size = r.i16_in(18);
    t.y_superscript_y_size = r.i16_in(20);
    t.y_superscript_x_offset = r.i16_in(22);
    t.y_superscript_y_offset = r.i16_in(24);
    t.y_strikeout_size = r.i16_in(26);
    t.y_strikeout_position = r.i16_in(28);
    t.s_family_class = r.i16_in(30);
    for (std::size_t i = 0; i < 10; ++i) t.panose[i] = r.u8_in(32 + i);
    t.ul_unicode_range1 = r.u32_in(42);
    t.ul_unicode_range2 = r.u32_in(46);
    t.ul_unicode_range3 = r.u32_in(50);
    t.ul_unicode_range4 = r.u32_in(54);
    // The four vendor bytes are kept raw, with no check that they are printable.
    for (std::size_t i = 0; i < 4; ++i) t.ach_vend_id[i] = r.u8_in(58 + i);
    t.fs_selection = r.u16_in(62);
    t.us_first_char_index = r.u16_in(64);
    t.us_last_char_index = r.u16_in(66);
    t.s_typo_ascender = r.i16_in(68);
    t.s_typo_descender = r.i16_in(70);
    t.s_typo_line_gap = r.i16_in(72);
    t.us_win_ascent = r.u16_in(74);
    t.us_win_descent = r.u16_in(76);
    // Each later field only when the whole field is there.
    t.ul_code_page_range1 = r.u32(78).value_or(0);
    // A table of 86 bytes, for example, yields both code page ranges, while sx_height at offset 86
    // needs 88 bytes and stays 0.
    t.ul_code_page_range2 = r.u32(82).value_or(0);
    t.sx_height = r.i16(86).value_or(0);
    t.s_cap_height = r.i16(88).value_or(0);
    t.us_default_char = r.u16(90).value_or(0);
    t.us_break_char = r.u16(92).value_or(0);
    t.us_max_context = r.u16(94).value_or(0);
    t.us_lower_optical_point_size = r.u16(96).value_or(0);
    t.us_upper_optical_point_size = r.u16(98).value_or(0);
    return t;
}

}  // namespace lettrine::tt::os2
