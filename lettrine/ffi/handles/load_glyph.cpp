// The handle layer's glyph load: the checks the engine's load entry relies
// on (a usable size, a glyph of the face, an sbix strike that can serve a
// bitmap face), then the flags translated, the face transform and the
// style map handed over, and the engine's slot turned into a record.
#include "lettrine/ffi/handles/glyph_slot.hpp"

#include "lettrine/ffi/convert.hpp"
#include "lettrine/ffi/error_codes.hpp"
#include "lettrine/fixed.hpp"

namespace lettrine::ffi::handles {

namespace {

// The code of an sbix strike's refusal of the glyph, when it ends the load:
// a glyph merely missing from the strike still loads (without an image),
// and a scalable face falls back to its outline.
std::optional<std::int32_t> sbix_refusal(const font::Font& font, std::uint16_t glyph, std::uint16_t y_ppem) {
    const tables::FontData& fd = font.data();
    if (!fd.sbix) return std::nullopt;
    for (const tt::sbix::SbixStrike& strike : fd.sbix->strikes) {
        if (strike.ppem != y_ppem) continue;
        error::FontError why = fd.sbix->load_glyph_error(glyph, fd.maxp.num_glyphs, strike.ppem);
        if (why.kind() == error::FontError::Kind::MissingEmbeddedBitmap) return std::nullopt;
        if ((font.face_flags() & font::face_flag::kScalable) != 0) return std::nullopt;
        return convert::error_to_lt(std::move(why));
    }
    return std::nullopt;
}

// The face transform as one load takes it, disabled when it changes
// nothing; values beyond 32 bits keep their low 32.
api::GlyphTransform face_transform(const LT_Face& face) {
    const LT_Matrix& m = face.transform_matrix;
    const LT_Vector& d = face.transform_delta;
    api::GlyphTransform t;
    if (m == LT_Matrix{} && d == LT_Vector{}) return t;
    using fixed::wrap32;
    t = {1, wrap32(m.xx), wrap32(m.xy), wrap32(m.yx), wrap32(m.yy), wrap32(d.x), wrap32(d.y)};
    return t;
}

// The load, rendering only `window` of the bitmap when one is given.
std::expected<LT_GlyphSlot, std::int32_t> load_glyph(const LT_Face& face, std::uint32_t glyph_index,
                                                     std::uint32_t flags, const api::BitmapWindow* window) {
    if (face.no_sizes || face.sizes->active_record() == nullptr) {
        return std::unexpected(LT_Err_Invalid_Size_Handle);
    }
    if (glyph_index > 0xFFFF) return std::unexpected(LT_Err_Invalid_Argument);
    const font::Font& font = face.face_state->font();
    // The face summary's glyph count, read without building the summary.
    if (glyph_index >= font.data().maxp.num_glyphs) return std::unexpected(LT_Err_Invalid_Argument);
    const auto glyph = static_cast<std::uint16_t>(glyph_index);
    if (auto code = sbix_refusal(font, glyph, face.size_metrics.y_ppem)) return std::unexpected(*code);

    const auto core = convert::load_flags_to_core(flags);
    if (!core) return std::unexpected(core.error());
    api::GlyphTransform transform;
    if ((flags & load_flags::IGNORE_TRANSFORM) == 0) transform = face_transform(face);
    if (font.autohint_globals) font.autohint_globals->set_property_state(face.glyph_style_map, face.autohint_property);

    auto slot = api::Face::load_glyph_from_font(font, glyph, font::CoreLoadFlags{*core}, transform, window);
    if (!slot) return std::unexpected(convert::error_to_lt(std::move(slot.error())));
    return slot_to_ffi(face, std::move(*slot), *core);
}

}  // namespace

std::expected<LT_GlyphSlot, std::int32_t> LT_Load_Glyph(const LT_Face& face, std::uint32_t glyph_index,
                                                        std::uint32_t load_flags) {
    return load_glyph(face, glyph_index, load_flags, nullptr);
}

std::expected<LT_GlyphSlot, std::int32_t> LT_Load_Glyph_Window(const LT_Face& face, std::uint32_t glyph_index,
                                                               std::uint32_t flags, const api::BitmapWindow& window) {
    return load_glyph(face, glyph_index, flags | load_flags::RENDER, &window);
}

}  // namespace lettrine::ffi::handles
