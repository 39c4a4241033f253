#include "lettrine/font/font_face.hpp"

#include "lettrine/font/readers.hpp"

#include <algorithm>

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
      size_request(o.size_request),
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
    size_request = request;
    return kSizeApplied;
}

void Font::reset_size_to_undefined() {
    set_active_size(SizeMetrics{});
    char_size = 0;
    size_request.reset();
}

void Font::take_place_of(const Font& previous) {
    const auto charmaps = static_cast<std::ptrdiff_t>(data().cmap.entries.size());
    charmap_index =
        charmaps == 0 || previous.charmap_index == -1 ? -1 : std::min(previous.charmap_index, charmaps - 1);
    // A Type 42 face stays one: its SFNT face is rebuilt, its dictionary kept.
    if (previous.kind == FaceKind::Type42) relabel_as_type42(*this, previous.type1);
    const SizeMetrics& size = previous.size_metrics;
    if (size.x_ppem == 0 && size.y_ppem == 0 && size.x_scale == 0 && size.y_scale == 0) {
        reset_size_to_undefined();
    } else if (previous.size_request && request_size(*previous.size_request) != kSizeApplied) {
        // Nothing a request reads (units per em, the head box, hhea's extents,
        // the strikes) varies, so a request that held holds again; should
        // one not, the face keeps the size it had rather than the builder's.
        set_active_size(previous.size_metrics);
        char_size = previous.char_size;
        size_request = previous.size_request;
    }
}

FontResult<std::vector<std::uint8_t>> Font::load_sfnt_table(std::uint32_t tag) const {
    if (kind != FaceKind::Sfnt) return error::invalid_truetype_font("face is not SFNT");
    return tt::copy_table(font_data->data, font_data->table_directory, tag);
}

}  // namespace lettrine::font
