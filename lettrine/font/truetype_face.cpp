// An SFNT face: the per-face record from the tables, then what every opened
// face gets (hinter state, initial size, default charmap, names).
#include "lettrine/font/font_face.hpp"

#include "lettrine/font.hpp"

namespace lettrine::font {

using error::FontResult;

FontResult<Font> Font::truetype_face_with_load_mode_and_design_coords(tables::FileBytes data,
                                                                      std::uint64_t face_word,
                                                                      std::uint8_t load_mode,
                                                                      const std::vector<std::int32_t>* design_coords,
                                                                      bool coords_non_default, float size) {
    auto fd = tables::build_sfnt_font_data(std::move(data), face_word, design_coords, coords_non_default, size);
    if (!fd) return std::unexpected(fd.error());
    tables::FontData& face = **fd;
    Font font;
    font.kind = FaceKind::Sfnt;
    font.load_mode = load_mode;
    font.italic = (face.head.mac_style & 0x2) != 0;
    // A 'BDF ' table that fails to parse leaves sfnt_bdf empty and does not fail the face.
    if (auto bdf = tt::table_bytes(face.data, face.table_directory, tt::make_tag("BDF "))) {
        font.sfnt_bdf = parse_sfnt_bdf_table(*bdf);
    }
    font.font_data = *fd;
    const std::int32_t size_26_6 = char_size_26_6(size);
    // The initial size is the float size in 26.6 on both axes. An unusable size falls back to 1 x
    // 1 pixel inside from_char_size.
    font.set_active_size(SizeMetrics::from_char_size(size_26_6, size_26_6, face));
    // Without a default Unicode charmap, charmap_index keeps its default.
    if (auto index = default_unicode_charmap_index(face.cmap.entries)) {
        font.charmap_index = static_cast<std::ptrdiff_t>(*index);
    }
    font.family_name = face.name->family_name;
    font.style_name = face.name->subfamily_name;
    font.char_size = size;
    return font;
}

}  // namespace lettrine::font
