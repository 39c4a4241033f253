// The handle layer's glyph slot: what the text layer reads of one loaded
// glyph (metrics, advance, boxes, the bitmap or outline or SVG document),
// and the load that makes it. Every load returns a fresh record that holds
// its own copies; nothing in it points back into the face record, so a
// slot may outlive the face it came from.
#pragma once

#include "lettrine/api/face.hpp"
#include "lettrine/ffi/handles/face.hpp"
#include "lettrine/ffi/handles/outline.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace lettrine::ffi::handles {

// The slot formats, as encoding tags.
inline constexpr std::uint32_t LT_GLYPH_FORMAT_NONE = 0;
inline constexpr std::uint32_t LT_GLYPH_FORMAT_OUTLINE = encoding_tag("outl");
inline constexpr std::uint32_t LT_GLYPH_FORMAT_COMPOSITE = encoding_tag("comp");
inline constexpr std::uint32_t LT_GLYPH_FORMAT_BITMAP = encoding_tag("bits");
inline constexpr std::uint32_t LT_GLYPH_FORMAT_SVG = encoding_tag("SVG ");

// The handle API's pixel modes.
inline constexpr std::uint32_t LT_PIXEL_MODE_MONO = 1;
inline constexpr std::uint32_t LT_PIXEL_MODE_GRAY = 2;
inline constexpr std::uint32_t LT_PIXEL_MODE_GRAY2 = 3;
inline constexpr std::uint32_t LT_PIXEL_MODE_GRAY4 = 4;
inline constexpr std::uint32_t LT_PIXEL_MODE_LCD = 5;
inline constexpr std::uint32_t LT_PIXEL_MODE_LCD_V = 6;
inline constexpr std::uint32_t LT_PIXEL_MODE_BGRA = 7;

// 26.6, widened from the engine's 32-bit values.
struct LT_Glyph_Metrics {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t horiBearingX = 0;
    std::int64_t horiBearingY = 0;
    std::int64_t horiAdvance = 0;
    std::int64_t vertBearingX = 0;
    std::int64_t vertBearingY = 0;
    std::int64_t vertAdvance = 0;
    friend bool operator==(const LT_Glyph_Metrics&, const LT_Glyph_Metrics&) = default;
};

// The other fields describe `buffer` and mean nothing without it.
struct LT_Bitmap {
    std::uint32_t rows = 0;
    std::uint32_t width = 0;
    std::int32_t pitch = 0;
    std::optional<std::vector<std::uint8_t>> buffer;
    std::uint16_t num_grays = 0;
    std::uint32_t pixel_mode = 0;  // LT_PIXEL_MODE_*, 0 without a bitmap
    friend bool operator==(const LT_Bitmap&, const LT_Bitmap&) = default;
};

struct LT_SVG_Document {
    std::vector<std::uint8_t> svg_document;
    LT_Size_Metrics metrics;
    std::uint16_t units_per_EM = 0;
    std::uint16_t start_glyph_id = 0;
    std::uint16_t end_glyph_id = 0;
    LT_Matrix transform;  // 16.16
    LT_Vector delta;      // 26.6
    friend bool operator==(const LT_SVG_Document&, const LT_SVG_Document&) = default;
};

struct LT_GlyphSlot {
    LT_LibraryValue library;
    api::GlyphSlot engine_slot;
    // A copy of the face's font: it shares the parsed tables and the file
    // bytes, and keeps its own size state.
    font::Font font;
    std::shared_ptr<api::Face::RenderFontCache> render_cache;

    std::uint32_t glyph_index = 0;
    LT_Glyph_Metrics metrics;
    LT_Vector advance;
    // The two boxes of the engine slot (zero for a composite slot).
    LT_BBox cbox;
    LT_BBox cbox_copy;
    std::uint32_t format = LT_GLYPH_FORMAT_NONE;
    LT_Bitmap bitmap;
    std::int32_t bitmap_left = 0;
    std::int32_t bitmap_top = 0;
    // Contour ends are the engine's 16-bit values bit for bit.
    std::optional<LT_Outline> outline;
    std::optional<LT_SVG_Document> svg_document;
    std::uint32_t num_subglyphs = 0;
    std::uint32_t load_flags = 0;  // the core flags of the load
    // A present buffer in a Bitmap slot.
    bool owns_bitmap = false;
    // The slot's bitmap holds the glyph's own pixels (rendered, or an
    // embedded bitmap with an image).
    bool rendered = false;
    // Set by LT_Load_Glyph_Window when the bitmap is part of the rendered
    // glyph: where it lies in the whole bitmap (whose position
    // bitmap_left and bitmap_top give).
    std::optional<api::BitmapCut> bitmap_cut;
};

// The pixel mode code of an engine pixel mode: grey 2, mono 1, 2- and
// 4-bit grey 3 and 4, LCD 5, vertical LCD 6, colour 7.
std::uint32_t pixel_mode_code(api::GlyphPixelMode mode) noexcept;

// The format tag of an engine slot format; every format past Bitmap is SVG.
std::uint32_t glyph_format_tag(api::GlyphFormat format) noexcept;

// The record of an engine slot loaded from `face` with `core_flags`.
LT_GlyphSlot slot_to_ffi(const LT_Face& face, api::GlyphSlot slot, std::uint32_t core_flags);

// Loads glyph `glyph_index` of `face` at its active size with the handle
// API's flag word: 0x24 without a usable active size, 6 for an index
// beyond 0xFFFF or the glyph count, an sbix strike's refusal on a bitmap
// face, 0x13 for an unknown render target with RENDER, else the loader's
// outcome. The face transform applies unless IGNORE_TRANSFORM is set.
std::expected<LT_GlyphSlot, std::int32_t> LT_Load_Glyph(const LT_Face& face, std::uint32_t glyph_index,
                                                        std::uint32_t load_flags);

// LT_Load_Glyph with RENDER, except that an outline's bitmap is rasterised
// only inside `window` (columns and rows of the whole bitmap, rows from its
// top): the slot then holds that part (`bitmap_cut` says where it lies;
// no bitmap when the window misses the glyph) and the whole bitmap's
// position. Embedded bitmaps come whole. The outcome (success or the code
// of the failure) is LT_Load_Glyph's with RENDER, wherever the window lies.
std::expected<LT_GlyphSlot, std::int32_t> LT_Load_Glyph_Window(const LT_Face& face, std::uint32_t glyph_index,
                                                               std::uint32_t load_flags,
                                                               const api::BitmapWindow& window);

}  // namespace lettrine::ffi::handles
