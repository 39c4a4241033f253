// The engine's face object: it owns the opened Font and a cache of Fonts
// derived from it for rendering. Moving the face in its design space
// rebuilds the Font from the face's own copy of the file bytes.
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
    explicit Face(font::Font font) : font_(std::move(font)) {}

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
    // the face's glyph count.
    static error::FontResult<GlyphSlot> load_glyph_from_font(const font::Font& font, std::uint32_t glyph,
                                                             font::CoreLoadFlags flags, GlyphTransform& transform);
    error::FontResult<GlyphSlot> load_glyph(std::uint32_t glyph, font::CoreLoadFlags flags,
                                            GlyphTransform& transform) const {
        return load_glyph_from_font(font_, glyph, flags, transform);
    }

    std::map<RenderFontKey, font::Font>& render_fonts() noexcept { return render_fonts_; }

private:
    font::Font font_;
    std::map<RenderFontKey, font::Font> render_fonts_;
};

}  // namespace lettrine::api
