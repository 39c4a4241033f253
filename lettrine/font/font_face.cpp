#include "lettrine/font/font_face.hpp"

namespace lettrine::font {

using error::FontResult;

Font::Font(const Font& o)
    : family_name(o.family_name),
      style_name(o.style_name),
      properties(o.properties),
      sfnt_bdf(o.sfnt_bdf),
      pfr(o.pfr),
      winfnt(o.winfnt),
      autohint_globals(o.autohint_globals),
      kind(o.kind),
      font_data(o.font_data),
      bytecode_contexts(o.bytecode_contexts),
      charmap_index(o.charmap_index),
      char_size(o.char_size),
      size_metrics(o.size_metrics),
      italic(o.italic),
      load_mode(o.load_mode),
      type1(o.type1),
      type1_mm_weights(o.type1_mm_weights),
      type1_mm_coords_set(o.type1_mm_coords_set),
      copy_group_(o.copy_group_ ? o.copy_group_ : std::make_shared<const int>(0)) {}

Font& Font::operator=(const Font& o) {
    if (this != &o) *this = Font(o);
    return *this;
}

tables::FontData& Font::own_font_data() {
    if (!copy_group_ || copy_group_.use_count() > 1) {
        font_data = tables::FontData::make_shared(tables::FontData(*font_data));
        copy_group_ = std::make_shared<const int>(0);
    }
    return *font_data;
}

void Font::apply_size(const SizeMetrics& size) {
    tables::FontData& fd = own_font_data();
    size_metrics = size;
    char_size = static_cast<float>(size.y_ppem);
    fd.size = char_size;
    sync_active_size_metrics(fd, size);
    autohint_globals = std::make_shared<const autohint::globals::FaceGlobals>(font_data, italic);
    bytecode_contexts = BytecodeContextCache{};
}

int Font::request_size(const SizeRequest& request) {
    const RequestedSize wanted =
        winfnt ? winfnt_size_for_request(request, *winfnt) : size_for_request(request, *font_data);
    if (!wanted.size) return wanted.outcome;
    apply_size(*wanted.size);
    return kSizeApplied;
}

void Font::reset_size_to_undefined() {
    apply_size(SizeMetrics{});
    char_size = 0;
    font_data->size = 0;
}

FontResult<std::vector<std::uint8_t>> Font::load_sfnt_table(std::uint32_t tag) const {
    if (kind != FaceKind::Sfnt) return error::invalid_truetype_font("face is not SFNT");
    return tt::copy_table(font_data->data, font_data->table_directory, tag);
}

}  // namespace lettrine::font
