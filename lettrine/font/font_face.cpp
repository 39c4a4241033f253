#include "lettrine/font/font_face.hpp"

namespace lettrine::font {

using error::FontResult;

// Everything but the raster scratch: each copy renders into its own.
Font::Font(const Font& o)
    : family_name(o.family_name),
      style_name(o.style_name),
      properties(o.properties),
      sfnt_bdf(o.sfnt_bdf),
      pfr(o.pfr),
      winfnt(o.winfnt),
      autohint_globals(o.autohint_globals),
      scaler_globals(o.scaler_globals),
      kind(o.kind),
      font_data(o.font_data),
      scale(o.scale),
      bytecode_contexts(o.bytecode_contexts),
      charmap_index(o.charmap_index),
      char_size(o.char_size),
      size_metrics(o.size_metrics),
      italic(o.italic),
      load_mode(o.load_mode),
      type1(o.type1),
      type1_mm_weights(o.type1_mm_weights),
      type1_mm_coords_set(o.type1_mm_coords_set) {}

Font& Font::operator=(const Font& o) {
    if (this != &o) *this = Font(o);
    return *this;
}

void Font::set_active_size(const SizeMetrics& size) {
    size_metrics = size;
    sync_active_size_metrics(scale, *font_data, size);
    autohint_globals = std::make_shared<const autohint::globals::FaceGlobals>(font_data, italic);
    scaler_globals = std::make_shared<const autohint::globals::FaceGlobals>(font_data, italic);
    bytecode_contexts = BytecodeContextCache{};
}

int Font::request_size(const SizeRequest& request) {
    const RequestedSize wanted =
        winfnt ? winfnt_size_for_request(request, *winfnt) : size_for_request(request, *font_data);
    if (!wanted.size) return wanted.outcome;
    set_active_size(*wanted.size);
    char_size = static_cast<float>(wanted.size->y_ppem);
    return kSizeApplied;
}

void Font::reset_size_to_undefined() {
    set_active_size(SizeMetrics{});
    char_size = 0;
}

FontResult<std::vector<std::uint8_t>> Font::load_sfnt_table(std::uint32_t tag) const {
    if (kind != FaceKind::Sfnt) return error::invalid_truetype_font("face is not SFNT");
    return tt::copy_table(font_data->data, font_data->table_directory, tag);
}

}  // namespace lettrine::font
