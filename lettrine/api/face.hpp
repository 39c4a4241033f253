// The engine's face object: it owns the opened Font and a cache of Fonts
// derived from it for rendering. Moving the face in its design space
// rebuilds the Font from the face's own copy of the file bytes.
//
// The cache is a shared cell, so that a glyph slot can keep a reference to
// the cache of the face it came from; a copy of the face gets a cache of
// its own, since what one copy caches need not fit the other's state.
#pragma once

#include "lettrine/api/glyph_slot.hpp"
#include "lettrine/error.hpp"
#include "lettrine/font/font_face.hpp"
#include "lettrine/font/load_flags.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <tuple>

namespace lettrine::api {

// Orders the derived Fonts of a face's render cache.
struct RenderFontKey {
    std::uint32_t char_size_bits = 0;  // the f32 size's bit pattern
    std::uint32_t load_flags = 0;
    friend auto operator<=>(const RenderFontKey&, const RenderFontKey&) = default;
};

// What the handle layer reads of the active size.
struct ActiveSizeState {
    std::shared_ptr<const autohint::globals::FaceGlobals> autohint_globals;
    font::BytecodeContextCache bytecode_contexts;
    float char_size = 0;
    font::SizeMetrics size_metrics;
};

class Face {
public:
    using RenderFontCache = std::map<RenderFontKey, font::Font>;

    explicit Face(font::Font font) : font_(std::move(font)) {}
    Face(const Face& other)
        : font_(other.font_), render_fonts_(std::make_shared<RenderFontCache>(*other.render_fonts_)) {}
    Face& operator=(const Face& other) {
        if (this != &other) *this = Face(other);
        return *this;
    }
    Face(Face&&) noexcept = default;
    Face& operator=(Face&&) noexcept = default;

    const font::Font& font() const noexcept { return font_; }
    font::Font& font() noexcept { return font_; }

    // Moves an SFNT face to the given 16.16 design coordinates (missing axes
    // take their defaults; an empty list returns to the default instance and
    // drops a named instance). On an error, including a variation table
    // error the face's build put aside, the face is unchanged. A Type 1
    // multiple-master face recomputes its blend at the coordinates' whole
    // design units instead; another Type 1 face fails "face has no Type 1 MM
    // design coordinates".
    error::FontResult<void> set_var_design_coordinates(std::span<const std::int32_t> coords);

    ActiveSizeState active_size_state() const;

    // Loads glyph `glyph` (its low 16 bits) of `font` at the active size:
    // an sbix glyph without image, an SVG document (with COLOR), an
    // embedded bitmap, or an outline by the load mode the flags choose,
    // then transformed by `transform` when it is enabled and rendered with
    // the font's raster scratch when RENDER asks. NO_RECURSE clears
    // `transform.enabled`. The caller has checked the glyph index against
    // the face's glyph count. With a `window`, a rendered outline's bitmap
    // is rasterised only there (render::render_loaded_outline_window): the
    // slot's position is the whole bitmap's, its bitmap the part, and
    // `bitmap_cut` says where the part lies.
    static error::FontResult<GlyphSlot> load_glyph_from_font(const font::Font& font, std::uint32_t glyph,
                                                             font::CoreLoadFlags flags, GlyphTransform& transform,
                                                             const BitmapWindow* window = nullptr);
    error::FontResult<GlyphSlot> load_glyph(std::uint32_t glyph, font::CoreLoadFlags flags,
                                            GlyphTransform& transform) const {
        return load_glyph_from_font(font_, glyph, flags, transform);
    }

    RenderFontCache& render_fonts() noexcept { return *render_fonts_; }
    // Another reference to the same cache cell.
    std::shared_ptr<RenderFontCache> shared_render_fonts() const noexcept { return render_fonts_; }

private:
    font::Font font_;
    std::shared_ptr<RenderFontCache> render_fonts_ = std::make_shared<RenderFontCache>();
};

}  // namespace lettrine::api
