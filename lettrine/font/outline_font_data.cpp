/*
 * Builds the per-face record for an outline face that has no SFNT tables. It copies the file into
 * a shared buffer, then fills the hmtx, name, head, hhea and maxp members from the dictionary
 * values and the caller's numbers, and wraps the result with FontData::make_shared. Values that do
 * not fit a 16-bit field are clamped or narrowed on the way.
 */
#include "lettrine/font/outline_font_data.hpp"

#include <algorithm>
#include <limits>

namespace lettrine::font {

std::shared_ptr<tables::FontData> non_sfnt_outline_font_data(std::span<const std::uint8_t> bytes,
                                                             const Type1Metadata& meta, std::int32_t glyph_count,
                                                             std::int32_t units_per_em, std::int32_t default_advance,
                                                             std::int32_t max_advance, float char_size) {
    tables::FontData fd;
    // The file is copied into shared storage first, because `data` on the next line is taken from
    // that copy rather than from the caller's span.
    fd.file = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    fd.data = *fd.file;
    // Clamps to the unsigned 16-bit range: -5 becomes 0, 70000 becomes 65535 and 600 stays 600.
    const auto clamp16 = [](std::int32_t v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 65535)); };
    // This is the only long metric, with a left side bearing of 0; number_of_h_metrics is set to 1
    // further down to match.
    fd.hmtx.metrics.push_back({clamp16(default_advance), 0});
    tt::name::NameTable name;
    name.family_name = meta.family_name;
    name.subfamily_name = meta.weight;
    name.postscript_name = meta.font_name;
    fd.name = std::move(name);
    // The record's fields are 16-bit, as in the tables they stand for.
    fd.head.units_per_em = static_cast<std::uint16_t>(units_per_em);
    fd.head.x_min = static_cast<std::int16_t>(meta.bbox_x_min);
    fd.head.y_min = static_cast<std::int16_t>(meta.bbox_y_min);
    fd.head.x_max = static_cast<std::int16_t>(meta.bbox_x_max);
    fd.head.y_max = static_cast<std::int16_t>(meta.bbox_y_max);
    // Bit 0 is set only for the exact weights "Bold" and "Black", and bit 1 for any non-zero
    // ItalicAngle. For example, Weight "Bold" with angle -12 gives 3, and "Semibold" with angle 0
    // gives 0.
    fd.head.mac_style = static_cast<std::uint16_t>((meta.weight == "Bold" || meta.weight == "Black" ? 1 : 0) |
                                                   (meta.italic_angle != 0 ? 2 : 0));
    fd.head.lowest_rec_ppem = 0;
    // Ascender and descender are the FontBBox top and bottom, narrowed to 16 bits.
    fd.hhea.ascender = static_cast<std::int16_t>(meta.bbox_y_max);
    fd.hhea.descender = static_cast<std::int16_t>(meta.bbox_y_min);
    // floor(12 * upem / 10) - (yMax - yMin) in 32 bits; an overflowing
    // subtraction gives the largest value.
    const std::int64_t gap = (std::int64_t{12} * units_per_em) / 10 -
                             (((std::int64_t{12} * units_per_em) % 10 < 0) ? 1 : 0);
    // Worked example: with upem 1000 and a bbox running from y -250 to 900, gap is 1200, extent is
    // 1150 and line_gap is 50. With upem 2048, gap is 24576 / 10, which is 2457.
    const std::int64_t extent = std::int64_t{meta.bbox_y_max} - meta.bbox_y_min;
    const std::int64_t line_gap = gap - extent;
    // The check is done in 64 bits: it tests the extent itself and the difference against the
    // 32-bit range.
    const bool overflow = !(extent >= std::numeric_limits<std::int32_t>::min() &&
                            extent <= std::numeric_limits<std::int32_t>::max()) ||
                          line_gap > std::numeric_limits<std::int32_t>::max() ||
                          line_gap < std::numeric_limits<std::int32_t>::min();
    fd.hhea.line_gap = static_cast<std::int16_t>(overflow ? std::numeric_limits<std::int32_t>::max() : line_gap);
    fd.hhea.advance_width_max = clamp16(max_advance);
    fd.hhea.number_of_h_metrics = 1;
    // The glyph count is narrowed to maxp's 16-bit field without clamping.
    fd.maxp.num_glyphs = static_cast<std::uint16_t>(glyph_count);
    fd.size = char_size;
    return tables::FontData::make_shared(std::move(fd));
}

}  // namespace lettrine::font
