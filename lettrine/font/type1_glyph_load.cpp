// The Type 1 loaders. Type 1 faces are recognised by the format probe and
// refused, so no Type 1 face reaches a load mode yet; these entries are
// where the Type 1 glyph programs will be scaled and hinted.
#include "lettrine/font/font_face.hpp"

namespace lettrine::font {

namespace {

std::unexpected<error::FontError> type1_not_supported() {
    return std::unexpected(
        error::FontError(error::FontError::Kind::UnimplementedFeature, "Type 1 fonts are not supported yet"));
}

}  // namespace

error::FontResult<LoadedGlyph> Font::glyph_slot_load_type1_unscaled(std::uint16_t) const {
    return type1_not_supported();
}

error::FontResult<LoadedGlyph> Font::glyph_slot_load_type1_scaled(std::uint16_t, bool) const {
    return type1_not_supported();
}

error::FontResult<LoadedGlyph> Font::glyph_slot_load_type1_autohinted(std::uint16_t, bool, RenderMode) const {
    return type1_not_supported();
}

}  // namespace lettrine::font
